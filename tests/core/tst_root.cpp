// The root: the session trees, sign-out, the language and the shared-device idle sign-out.
#include "support/service_fixture.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/profile_avatar.h"
#include "zentaro/core/device_identity.h"
#include "zentaro/main.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/features/safety.h"
#include "platform/widgets/clamped_label.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QSysInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace zentaro;
using namespace std::chrono_literals;

namespace {

// An idle timer the test fires by hand.
class ManualIdleTimer : public IdleTimer {
public:
    // Shared between test and timer because the root owns the timer: the test can still read the
    // counts and call fire after the root has dropped it.
    struct Log {
        int starts = 0;
        int cancels = 0;
        std::chrono::milliseconds interval{0};
        std::function<void()> fire;
        bool active = false;
    };
    explicit ManualIdleTimer(std::shared_ptr<Log> log) : _log(std::move(log)) {}
    // A restart simply replaces the stored callback and interval; starts counts restarts as well
    // as first starts.
    void start(std::chrono::milliseconds interval, std::function<void()> fire) override {
        ++_log->starts;
        _log->interval = interval;
        _log->fire = std::move(fire);
        _log->active = true;
    }
    // Leaves interval and fire in place, so only active tells whether the timer is running.
    void cancel() override {
        ++_log->cancels;
        _log->active = false;
    }
    bool active() const override { return _log->active; }

private:
    std::shared_ptr<Log> _log;
};

// The smallest record the root needs here. The id reappears in the tree's object name, and _shared
// decides whether the idle timer runs.
UserRecord user(const QString &id, bool shared, const QString &language = QStringLiteral("en")) {
    return UserRecord{{QStringLiteral("id"), id},
                      {QStringLiteral("name"), QStringLiteral("User ") + id},
                      {QStringLiteral("language"), language},
                      {QStringLiteral("_shared"), shared}};
}

// Owns a visible root together with what its options report back. zentaro is declared last and so
// destroyed first, while idle and badgeClears still exist. The badge callback captures this, so a
// Root must stay where it was built.
struct Root {
    std::shared_ptr<ManualIdleTimer::Log> idle = std::make_shared<ManualIdleTimer::Log>();
    int badgeClears = 0;
    std::unique_ptr<Zentaro> zentaro;

    // Nothing answers at the default address, so requests fail quickly; tests that need answers
    // pass a fixture's address.
    explicit Root(const QString &base = QStringLiteral("http://127.0.0.1:9")) {
        RootOptions options;
        options.baseAddress = base;
        // The lambda holds its own reference to the log, so any timer the root creates reports to
        // the same one.
        options.idleTimer = [log = idle] { return std::make_unique<ManualIdleTimer>(log); };
        options.clearBadge = [this] { ++badgeClears; };
        zentaro = std::make_unique<Zentaro>(std::move(options));
        // The width matters to signedInNavigatorInTheFrame, which expects the desktop frame to be
        // in effect.
        zentaro->resize(800, 600);
        zentaro->show();
    }
    ZentaroState &state() { return zentaro->state(); }
    // The name tells the session: app- followed by the user's id, or app-signed-out.
    QString treeName() const { return zentaro->tree() ? zentaro->tree()->objectName() : QString(); }
};

} // namespace

// Drives the root through its state, mostly by calling onSignedIn and exit directly, and reads the
// outcome from the current widget tree. Old trees are deleted later from the event loop, which is
// why their end is awaited with QTRY_VERIFY on a QPointer.
class TestRoot : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The layout direction belongs to the application, not to a root, so an Arabic test would
    // otherwise leak into the next one.
    void cleanup() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
    void startsSignedOutInEnglish();
    void everySessionRebuildsTheTree();
    void exitSignsOutAndKeepsTheLanguage();
    void exitFromTheTreeItselfDeletesItLater();
    void exitClosesOpenDialogs();
    void repeatedExitIsHarmless();
    void idleSignOut_data();
    void idleSignOut();
    void inputRestartsTheIdleTimer();
    void userChangesSwitchLanguageAtOnce();
    void toggleLanguageWhileSignedOut();
    void linkWhileSignedOutWaitsForSignIn();
    void linkNoticeShownOnceAtATime();
    void linkDuringSignInIsNoticedAfterIt();
    void exitForgetsTheToken();
    void realIdleTimerSignsOut();
    void photoScopeOnlyWhileSignedIn();
    void noticeScreenshots_data();
    void noticeScreenshots();
    void signedInNavigatorInTheFrame();
    void selectDock_data();
    void selectDock();
};

void TestRoot::startsSignedOutInEnglish() {
    Root root;
    QCOMPARE(root.treeName(), QStringLiteral("app-signed-out"));
    QVERIFY(root.zentaro->findChild<Login *>());
    QVERIFY(!root.state().arabic());
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    QVERIFY(!root.state().user());
}

void TestRoot::everySessionRebuildsTheTree() {
    Root root;
    QPointer<QWidget> signedOut = root.zentaro->tree();
    root.state().onSignedIn(user(QStringLiteral("u1"), false));
    QCOMPARE(root.treeName(), QStringLiteral("app-u1"));
    // The pointer clears itself when the widget is deleted, which needs a turn of the event loop.
    QTRY_VERIFY(!signedOut);
    QVERIFY(!root.zentaro->findChild<Login *>());

    // Signing in again as the same user still builds everything anew.
    QPointer<QWidget> first = root.zentaro->tree();
    root.state().exit();
    root.state().onSignedIn(user(QStringLiteral("u1"), false));
    QCOMPARE(root.treeName(), QStringLiteral("app-u1"));
    // Holds whether the old tree still waits for deletion or is gone already, since the QPointer
    // then reads null; a reused address cannot mislead it.
    QVERIFY(root.zentaro->tree() != first.data());
    QTRY_VERIFY(!first);
}

void TestRoot::exitSignsOutAndKeepsTheLanguage() {
    Root root;
    // A shared device in Arabic, so one sign-out can show both that the timer stops and that the
    // language stays.
    root.state().onSignedIn(user(QStringLiteral("u2"), true, QStringLiteral("ar")));
    QVERIFY(root.state().arabic());
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    QVERIFY(root.idle->active);
    root.state().exit();
    QVERIFY(!root.state().user());
    QVERIFY(!root.idle->active);
    // Counted since the root was built: the start and the sign-in must not clear the badge, only
    // the exit.
    QCOMPARE(root.badgeClears, 1);
    QCOMPARE(root.treeName(), QStringLiteral("app-signed-out"));
    // The sign-in screen shows in the language last used.
    QVERIFY(root.state().arabic());
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
}

void TestRoot::exitFromTheTreeItselfDeletesItLater() {
    Root root;
    root.state().onSignedIn(user(QStringLiteral("u3"), false));
    // The terms page's "Sign out", once its load has failed (nothing answers at port 9).
    auto *signOut = root.zentaro->tree()->findChild<QPushButton *>(QStringLiteral("policy-sign-out"));
    QVERIFY(signOut);
    // The button is enabled only after the failed load, and a click on a disabled button would do
    // nothing.
    QTRY_VERIFY(signOut->isEnabled());
    QPointer<QPushButton> guard(signOut);
    // The button's own click handler calls exit: the tree must survive until it returns.
    QTest::mouseClick(signOut, Qt::LeftButton);
    // Still set right after the click, which proves that the deletion was put off; the last check
    // then lets the event loop carry it out.
    QVERIFY(guard);
    QCOMPARE(root.treeName(), QStringLiteral("app-signed-out"));
    QTRY_VERIFY(!guard);
}

void TestRoot::exitClosesOpenDialogs() {
    Root root;
    root.state().onSignedIn(user(QStringLiteral("u4"), false));
    // A child of the tree, so it is deleted along with it.
    auto *dialog = new QDialog(root.zentaro->tree());
    QPointer<QDialog> guard(dialog);
    bool finished = false;
    // A zero timer fires once the event loop runs, which here is the nested loop inside exec.
    QTimer::singleShot(0, dialog, [&] {
        root.state().exit();
        finished = true;
    });
    // A screen waiting in a nested loop of its dialog: exit ends the loop, then the tree goes.
    dialog->exec();
    // Shows that exec returned because of the exit and not for some other reason.
    QVERIFY(finished);
    QTRY_VERIFY(!guard);
    QCOMPARE(root.treeName(), QStringLiteral("app-signed-out"));
}

void TestRoot::repeatedExitIsHarmless() {
    Root root;
    root.state().onSignedIn(user(QStringLiteral("u5"), true));
    // Kept in a variable as a screen would keep it, so that it can be called twice and again once
    // the root is gone.
    auto exit = root.state().exitCallback();
    exit();
    exit();
    QCOMPARE(root.treeName(), QStringLiteral("app-signed-out"));
    QVERIFY(!root.state().user());
    // A callback kept by a screen beyond the root's life does nothing.
    root.zentaro.reset();
    exit();
}

void TestRoot::idleSignOut_data() {
    // A JSON value instead of a bool, so that rows can also carry a text or, as Undefined, a
    // missing key.
    QTest::addColumn<QJsonValue>("shared");
    QTest::addColumn<bool>("starts");
    QTest::newRow("shared device signs out after the idle limit") << QJsonValue(true) << true;
    QTest::newRow("personal device never starts the timer") << QJsonValue(false) << false;
    QTest::newRow("missing _shared counts as personal") << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("text \"true\" is not true") << QJsonValue(QStringLiteral("true")) << false;
}

void TestRoot::idleSignOut() {
    QFETCH(QJsonValue, shared);
    QFETCH(bool, starts);
    Root root;
    UserRecord record = user(QStringLiteral("u6"), false);
    // user() sets the key, so it is taken out first and put back only for rows that have a value.
    record.remove(QStringLiteral("_shared"));
    if (!shared.isUndefined()) record.insert(QStringLiteral("_shared"), shared);
    root.state().onSignedIn(record);
    QCOMPARE(root.idle->active, starts);
    // Without a start there is no stored callback to fire.
    if (!starts) return;
    // 900,000 ms is 15 minutes.
    QCOMPARE(root.idle->interval, 900'000ms);
    // Runs the callback the root handed to the timer, as if the time had passed.
    root.idle->fire();
    QVERIFY(!root.state().user());
    QCOMPARE(root.treeName(), QStringLiteral("app-signed-out"));
}

void TestRoot::inputRestartsTheIdleTimer() {
    Root root;
    root.state().onSignedIn(user(QStringLiteral("u7"), true));
    // The sign-in has already started the timer, so only an increase counts. The checks ask for
    // more and not for exactly one more, because a click or key press is several events.
    const int before = root.idle->starts;
    QWidget *tree = root.zentaro->tree();
    QTest::keyClick(tree, Qt::Key_A);
    QVERIFY(root.idle->starts > before);
    const int afterKey = root.idle->starts;
    QTest::mouseClick(tree, Qt::LeftButton);
    QVERIFY(root.idle->starts > afterKey);
    QVERIFY(root.idle->active);
    // Input elsewhere in the application (a dialog of the session) counts too.
    auto *dialog = new QDialog(tree);
    // The field sits in a window of its own and takes the key itself, so the tree's own event
    // handlers would not see it.
    auto *field = new QLineEdit(dialog);
    dialog->show();
    const int afterClick = root.idle->starts;
    QTest::keyClick(field, Qt::Key_B);
    QVERIFY(root.idle->starts > afterClick);
    // Signed out, input starts nothing.
    root.state().exit();
    const int signedOut = root.idle->starts;
    // This is the new sign-in tree; the user's tree was replaced by the exit.
    QTest::keyClick(root.zentaro->tree(), Qt::Key_C);
    QCOMPARE(root.idle->starts, signedOut);
    QVERIFY(!root.idle->active);
}

void TestRoot::userChangesSwitchLanguageAtOnce() {
    Root root;
    root.state().onSignedIn(user(QStringLiteral("u8"), false));
    QPointer<QWidget> tree = root.zentaro->tree();
    QList<bool> seen;
    // Records each announcement, so the comparison below also catches a repeated one.
    connect(&root.state(), &ZentaroState::arabicChanged, this, [&](bool arabic) { seen << arabic; });
    // Only the changed keys are given; the id is left out on purpose to test the merge.
    root.state().onUserChanged({{QStringLiteral("language"), QStringLiteral("ar")},
                                {QStringLiteral("name"), QStringLiteral("Renamed")}});
    QVERIFY(root.state().arabic());
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    // The existing tree must turn around too, not just widgets created later.
    QCOMPARE(root.zentaro->tree()->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(seen, QList<bool>{true});
    // Merged over the old map, and the tree stays.
    QCOMPARE(json::text(*root.state().user(), "name"), QStringLiteral("Renamed"));
    QCOMPARE(json::text(*root.state().user(), "id"), QStringLiteral("u8"));
    QCOMPARE(root.zentaro->tree(), tree.data());
    // Signed out, changes are ignored.
    root.state().exit();
    // Asks for English while Arabic is in use, so a change that was wrongly applied would show.
    root.state().onUserChanged({{QStringLiteral("language"), QStringLiteral("en")}});
    QVERIFY(!root.state().user());
    QVERIFY(root.state().arabic());
}

void TestRoot::toggleLanguageWhileSignedOut() {
    Root root;
    auto *toggle = root.zentaro->tree()->findChild<QPushButton *>(QStringLiteral("language-toggle"));
    QVERIFY(toggle);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(root.state().arabic());
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    // Qt's own texts follow.
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    // The button text comes from Qt's own translation, so this fails if only the application's
    // texts were switched.
    QVERIFY(!buttons.button(QDialogButtonBox::Cancel)->text().contains(QStringLiteral("Cancel")));
    // The sign-in screen stays (what was typed is kept).
    QCOMPARE(root.zentaro->tree()->findChild<QPushButton *>(QStringLiteral("language-toggle")), toggle);
    root.state().onToggleLanguage();
    QVERIFY(!root.state().arabic());
    // Created after switching back, so it shows that the Arabic translation was removed again.
    QDialogButtonBox english(QDialogButtonBox::Cancel);
    QVERIFY(english.button(QDialogButtonBox::Cancel)->text().contains(QStringLiteral("Cancel")));
    // A user's language replaces the toggle's choice.
    root.state().onToggleLanguage();
    // The toggle has just chosen Arabic, so English here can only come from the user's record.
    root.state().onSignedIn(user(QStringLiteral("u9"), false, QStringLiteral("en")));
    QVERIFY(!root.state().arabic());
}

void TestRoot::linkWhileSignedOutWaitsForSignIn() {
    Root root;
    const QUrl link(QStringLiteral("korvane://join?company=0123456789abcdef"));
    root.state().receiveCompanyLink(link);
    // The sign-in screen takes it into its company field.
    QVERIFY(!root.state().pendingLink().value());
    auto *field = root.zentaro->tree()->findChild<QLineEdit *>(QStringLiteral("company-link-input"));
    QVERIFY(field);
    QCOMPARE(field->text(), link.toString());
    // Lets queued events run, so a notice that was wrongly scheduled would have appeared by now.
    QTest::qWait(0);
    QVERIFY(!root.zentaro->findChild<QMessageBox *>(QStringLiteral("company-link-notice")));
}

void TestRoot::linkNoticeShownOnceAtATime() {
    Root root;
    root.state().onSignedIn(user(QStringLiteral("u10"), false));
    const QUrl first(QStringLiteral("korvane://join?company=0123456789abcdef"));
    const QUrl second(QStringLiteral("korvane://join?company=fedcba9876543210"));
    root.state().receiveCompanyLink(first);
    // Arrives before the event loop has run again, so both links must share one notice.
    root.state().receiveCompanyLink(second);
    QTRY_VERIFY(root.state().linkNoticeShown());
    QApplication::processEvents();
    auto notices = root.zentaro->findChildren<QMessageBox *>(QStringLiteral("company-link-notice"));
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.front()->windowTitle(), QStringLiteral("Company link"));
    // Plain text keeps Qt from reading anything in the message as markup.
    QCOMPARE(notices.front()->textFormat(), Qt::PlainText);
    // The last link stays pending for the sign-in screen.
    QCOMPARE(root.state().pendingLink().value(), std::optional<QUrl>(second));
    root.state().receiveCompanyLink(first);
    QApplication::processEvents();
    // Still one: a link that comes while the notice is open adds no second box.
    QCOMPARE(root.zentaro->findChildren<QMessageBox *>(QStringLiteral("company-link-notice")).size(), 1);

    auto *ok = notices.front()->findChild<QPushButton *>(QStringLiteral("company-link-ok"));
    QVERIFY(ok);
    QTest::mouseClick(ok, Qt::LeftButton);
    // The box must report its closing back to the state, or the next link would show no notice.
    QTRY_VERIFY(!root.state().linkNoticeShown());
    // A link after the notice closed shows it again.
    root.state().receiveCompanyLink(second);
    QTRY_VERIFY(root.state().linkNoticeShown());
    // Signing out removes it with the tree.
    root.state().exit();
    QTRY_VERIFY(!root.state().linkNoticeShown());
    QTRY_COMPARE(root.zentaro->findChildren<QMessageBox *>(QStringLiteral("company-link-notice")).size(), 0);
    // The new sign-in screen takes the last link received.
    QVERIFY(!root.state().pendingLink().value());
    QCOMPARE(root.zentaro->tree()->findChild<QLineEdit *>(QStringLiteral("company-link-input"))->text(),
             second.toString());
}

void TestRoot::linkDuringSignInIsNoticedAfterIt() {
    testing::ServiceFixture fixture;
    // Saved before the root is built, so that the sign-in screen finds a company and shows the
    // user name and password fields.
    testing::await(CompanySelection(SecureDraftStore{}, fixture.base())
                       .save(LinkedCompany{fixture.service->company.id, fixture.service->company.name}));
    // The sign-in answer comes late.
    devservice::Answer late = devservice::Answer::ok(QJsonObject{
        {QStringLiteral("token"), fixture.service->issueToken(QStringLiteral("u-sara"))},
        {QStringLiteral("user"), fixture.service->userRecord(*fixture.service->personByUsername(QStringLiteral("sara")))}});
    // Half a second leaves time for the link to arrive while the request is still running.
    late.delayMs = 500;
    // Must be in place before the Return key below sends the login.
    fixture.service->script(QStringLiteral("POST"), QStringLiteral("login"), late);
    Root root(fixture.base());
    QWidget *tree = root.zentaro->tree();
    auto *username = tree->findChild<QLineEdit *>(QStringLiteral("login-username"));
    auto *password = tree->findChild<QLineEdit *>(QStringLiteral("login-password"));
    // The screen shows the field only after some turns of the event loop. The null test turns a
    // missing field into a plain failure instead of a crash.
    QTRY_VERIFY(password && password->isVisible());
    QTest::keyClicks(username, QStringLiteral("sara"));
    QTest::keyClicks(password, fixture.service->password);
    QTest::keyClick(password, Qt::Key_Return);
    // While the sign-in runs, the screen leaves the link pending.
    root.state().receiveCompanyLink(QUrl(QStringLiteral("korvane://join?company=0123456789abcdef")));
    // Here the same kind of screen leaves the link alone, unlike one that is idle.
    QVERIFY(root.state().pendingLink().value().has_value());
    QTRY_VERIFY(root.state().user());
    QTRY_VERIFY(root.state().linkNoticeShown());
    // Showing the notice does not use up the link; it waits for the next sign-in screen.
    QVERIFY(root.state().pendingLink().value().has_value());
}

void TestRoot::exitForgetsTheToken() {
    testing::ServiceFixture fixture;
    Root root(fixture.base());
    // The token lives in the Api and the user in the state, so this test signs in to both, one
    // after the other.
    Api &api = root.state().api();
    const auto signedIn = testing::await(api.login(fixture.service->company.id, QStringLiteral("sara"),
                                                   fixture.service->password, false, QString()));
    QVERIFY(api.token());
    // The root describes the device at sign-in.
    const auto logins = fixture.service->receivedFor(QStringLiteral("POST"), QStringLiteral("login"));
    // Exactly one, so front() below is the request just made.
    QCOMPARE(logins.size(), 1);
    QCOMPARE(logins.front().json().value(QStringLiteral("device")).toObject(),
             DeviceIdentity::describe(QSysInfo::machineHostName()).toObject());
    // Gives the state a user, so that exit has a session to end.
    root.state().onSignedIn(signedIn);
    root.state().exit();
    // At once, without waiting for the request.
    QVERIFY(!api.token());
    // The request goes out by itself and reaches the local service through the event loop, hence
    // the polling.
    QTRY_VERIFY(std::any_of(fixture.service->received().begin(), fixture.service->received().end(),
                            [](const auto &r) { return r.path == QStringLiteral("logout"); }));
}

void TestRoot::realIdleTimerSignsOut() {
    // The product's own timer, with the limit shortened.
    RootOptions options;
    options.baseAddress = QStringLiteral("http://127.0.0.1:9");
    // No idleTimer is set in the options, so the root falls back on its own timer, and 30 ms keeps
    // the test short.
    options.idleLimit = 30ms;
    Zentaro root(std::move(options));
    root.state().onSignedIn(user(QStringLiteral("u12"), true));
    QVERIFY(root.state().user());
    // No input arrives meanwhile, so nothing restarts the timer before it runs out.
    QTRY_VERIFY(!root.state().user());
    QCOMPARE(root.tree()->objectName(), QStringLiteral("app-signed-out"));
}

void TestRoot::photoScopeOnlyWhileSignedIn() {
    Root root;
    // The sign-in screen has no photo cache, so the lookup finds none.
    QVERIFY(!ProfilePhotoScope::cacheFor(root.zentaro->tree()));
    root.state().onSignedIn(user(QStringLiteral("u14"), false));
    QWidget *tree = root.zentaro->tree();
    QCOMPARE(tree->objectName(), QStringLiteral("app-u14"));
    ProfilePhotoCache *first = ProfilePhotoScope::cacheFor(tree);
    QVERIFY(first);
    // Guards the first cache, so that its deletion can be seen after the plain pointer has become
    // useless.
    QPointer<ProfilePhotoCache> firstGuard(first);
    // Every session has its own cache; the old one goes with its tree.
    root.state().exit();
    root.state().onSignedIn(user(QStringLiteral("u15"), false));
    ProfilePhotoCache *second = ProfilePhotoScope::cacheFor(root.zentaro->tree());
    QVERIFY(second);
    // Waits because the cache goes with the old tree, which is deleted from the event loop.
    QTRY_VERIFY(!firstGuard);
    root.state().exit();
    QVERIFY(!ProfilePhotoScope::cacheFor(root.zentaro->tree()));
}

void TestRoot::noticeScreenshots_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("english") << QStringLiteral("en");
    QTest::newRow("arabic") << QStringLiteral("ar");
}

void TestRoot::noticeScreenshots() {
    QFETCH(QString, language);
    Root root;
    root.state().onSignedIn(user(QStringLiteral("u13"), false, language));
    root.state().receiveCompanyLink(QUrl(QStringLiteral("korvane://join?company=0123456789abcdef")));
    QTRY_VERIFY(root.state().linkNoticeShown());
    auto *notice = root.zentaro->findChild<QMessageBox *>(QStringLiteral("company-link-notice"));
    QVERIFY(notice);
    QTRY_VERIFY(notice->isVisible());
    // The box is a window of its own, so its direction is checked separately from the tree's.
    QCOMPARE(notice->layoutDirection(), language == QStringLiteral("ar") ? Qt::RightToLeft : Qt::LeftToRight);
    const QString folder = qEnvironmentVariable("KORVANE_TEST_OUTPUT");
    // Without an output folder the test ends here; the checks above have run and no pictures are
    // written.
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    QVERIFY(notice->grab().save(QDir(folder).filePath(QStringLiteral("root-link-notice-%1.png").arg(language))));
    QVERIFY(root.zentaro->grab().save(QDir(folder).filePath(QStringLiteral("root-signed-in-%1.png").arg(language))));
    // Comes after the first two pictures, since exit takes away both the notice and the signed-in
    // tree.
    root.state().exit();
    QVERIFY(root.zentaro->grab().save(QDir(folder).filePath(QStringLiteral("root-signed-out-%1.png").arg(language))));
}

void TestRoot::signedInNavigatorInTheFrame() {
    Root root;
    // A navigator exists only during a session; the last line checks that it is gone again.
    QVERIFY(!root.state().navigator());
    UserRecord record = user(QStringLiteral("u16"), false);
    // Added here because user() leaves it out and the frame's company label needs it.
    record.insert(QStringLiteral("company_name"), QStringLiteral("Demo Company"));
    root.state().onSignedIn(record);
    // When a user is signed in, the tree itself is the frame, with the navigator as its child.
    auto *frame = qobject_cast<DesktopFrame *>(root.zentaro->tree());
    QVERIFY(frame);
    platform::Navigator *navigator = root.state().navigator();
    QVERIFY(navigator);
    QCOMPARE(frame->child(), navigator);
    // The gate is the first route, and every route shares the session's photo cache.
    QVERIFY(qobject_cast<PolicyGate *>(navigator->root()));
    QVERIFY(ProfilePhotoScope::cacheFor(navigator->root()));
    QCOMPARE(root.state().navigation().value(), (DesktopNavigation::Value{0, 0}));
    QVERIFY(!root.state().navigation().select);
    auto *name = frame->findChild<platform::ClampedLabel *>(QStringLiteral("desktop-name"));
    QCOMPARE(name->text(), QStringLiteral("User u16"));
    QCOMPARE(frame->findChild<platform::ClampedLabel *>(QStringLiteral("desktop-company"))->text(), QStringLiteral("Demo Company"));
    // A changed user redraws the frame without rebuilding it.
    root.state().onUserChanged({{QStringLiteral("language"), QStringLiteral("ar")}, {QStringLiteral("name"), QStringLiteral("Renamed")}});
    QCOMPARE(root.zentaro->tree(), frame);
    // The label found before the change is asked again, so it must have been updated in place.
    QCOMPARE(name->text(), QStringLiteral("Renamed"));
    // The first dock item must follow the new language as well.
    QCOMPARE(frame->item(0)->label(), QStringLiteral("المحادثات"));
    // The 800-wide window of the fixture keeps the frame in effect.
    QVERIFY(frame->inEffect());
    root.state().exit();
    QVERIFY(!root.state().navigator());
}

void TestRoot::selectDock_data() {
    // Whether a workspace has set the select callback; pushed tells whether a page lies above the
    // first route.
    QTest::addColumn<bool>("withSelect");
    QTest::addColumn<bool>("pushed");
    QTest::newRow("with a pushed page and a workspace") << true << true;
    QTest::newRow("on the first route") << true << false;
    QTest::newRow("no workspace yet (terms page): only pops") << false << true;
}

void TestRoot::selectDock() {
    QFETCH(bool, withSelect);
    QFETCH(bool, pushed);
    Root root;
    root.state().onSignedIn(user(QStringLiteral("u17"), false));
    platform::Navigator *navigator = root.state().navigator();
    QList<int> selected;
    // The test takes the place of the workspace and notes which index the dock passes on.
    if (withSelect) root.state().navigation().select = [&](int index) { selected << index; };
    // Holds the pushed page's task until the end of the test; an optional because one row pushes
    // nothing.
    std::optional<QCoro::Task<platform::PageResult>> page;
    // Popping may delete the page, and the QPointer makes the later check valid in either case.
    QPointer<QLineEdit> field;
    if (pushed) {
        field = new QLineEdit;
        page.emplace(navigator->push(field));
        // Gives the page the focus, so the test can show that popping does not leave it there.
        field->setFocus();
        QCOMPARE(navigator->depth(), 2);
    }
    auto *frame = qobject_cast<DesktopFrame *>(root.zentaro->tree());
    QTest::mouseClick(frame->item(3), Qt::LeftButton);
    // Back at the first route in every row, whether or not a page had been pushed.
    QCOMPARE(navigator->depth(), 1);
    // The index must arrive exactly once and match the clicked item; without a callback the click
    // only pops.
    QCOMPARE(selected, withSelect ? QList<int>{3} : QList<int>{});
    if (pushed) QVERIFY(!field || !field->hasFocus());
    // The callback refers to selected, which is destroyed before root because it was declared
    // later, so it must be cleared first.
    root.state().navigation().select = nullptr;
}

QTEST_MAIN(TestRoot)
#include "tst_root.moc"
