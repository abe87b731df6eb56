// The administrator's two-step verification page on a navigator, against the stand-in service on
// loopback: the first load, what each step sends, the views and their locks, the confirmation
// dialog of switching off, and that the setup key and recovery codes stay inside the page.
#include "support/page_waiter.h"
#include "support/service_fixture.h"

#include "devservice/admin_mfa.h"
#include "devservice/signin.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/admin_mfa.h"
#include "zentaro/features/secret_fields.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;
using View = AdminMfa::View;

// Lets a View travel through QTest::addColumn and QFETCH as a table value. The macro specialises a
// Qt template, so it has to stay at global scope, ahead of the first use in a test table.
Q_DECLARE_METATYPE(AdminMfa::View)

namespace {

// The same method and path strings script an answer and look up what the service received, so a
// script and the count that checks it always refer to the same request.
const QString kGet = QStringLiteral("GET"), kPost = QStringLiteral("POST"), kDelete = QStringLiteral("DELETE");
const QString kMfa = QStringLiteral("me/mfa"), kSetup = QStringLiteral("me/mfa/setup"),
              kConfirm = QStringLiteral("me/mfa/confirm");
const QString kAdmin = QStringLiteral("u-admin");

// Member order matters: fx comes before api because api takes its address from fx, and members are
// destroyed in reverse, so the service outlives its client. page is a QPointer because the
// navigator deletes the widget; it turns null then, and the tests wait for that.
struct Page {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    bool arabic;
    // Counts calls of the callback handed to the page, which the tests take as the page asking to
    // sign out.
    int exits = 0;
    std::unique_ptr<platform::Navigator> navigator;
    QPointer<AdminMfa> page;
    std::unique_ptr<testing::PageWaiter> waiter;

    explicit Page(bool arabic = false) : arabic(arabic) {
        // The administrator signs in before a test can call switchOnOnTheService, so the empty
        // last argument is enough here. A sign-in made once two-step verification is on has to
        // pass a code instead, as lateAnswersAfterThePageWent does.
        await(api.login(fx.service->company.id, QStringLiteral("admin"), fx.service->password, false, {}));
        // A plain label serves as the first page. With it underneath, an open AdminMfa page means
        // depth 2, and leaving it brings the depth back to 1.
        navigator = std::make_unique<platform::Navigator>(new QLabel(QStringLiteral("panel")));
        navigator->resize(1000, 760);
        navigator->show();
    }
    ~Page() {
        // The page goes with the navigator; whoever waits on it resumes before the test ends.
        navigator.reset();
        // Delivers the queued calls that the navigator's end has posted while waiter, api and fx
        // still exist. The members go only after this body has run, so work resumed here can still
        // reach them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    }
    // Pushes a new page; its first load starts at once.
    void open() {
        // A second call overwrites the pointer to the previous page, so a test that reopens first
        // makes sure that page has gone, or keeps its own pointer to one of its children.
        page = new AdminMfa(api, arabic, [this] { ++exits; });
        waiter = std::make_unique<testing::PageWaiter>(navigator->push(page));
    }
    // Waits for the page to stop being busy rather than for loaded(), so it also serves tests
    // whose first load fails. On a timeout QTRY_VERIFY marks the test failed but returns only from
    // this helper, not from its caller.
    void openLoaded() {
        open();
        QTRY_VERIFY(!page->busy());
    }
    // Changes the service's state directly, not through the page. The page reads that state when
    // it loads, so call this before open(). The codes set here are ones a test can later type, as
    // disableDialog does with the last of them.
    void switchOnOnTheService() {
        devservice::signin::enableTwoFactor(*fx.service, kAdmin, devservice::admin_mfa::kRecoveryCodes);
    }
    // Searches the whole tree under the page, hidden widgets included. Callers use the result at
    // once, so the warning is what tells which name was missing.
    template <typename T = QWidget>
    T *child(const QString &name) const {
        T *found = page->findChild<T *>(name);
        if (!found) qWarning("no child %s", qPrintable(name));
        return found;
    }
    QLineEdit *password() const { return child<QLineEdit>(QStringLiteral("mfa-password")); }
    QLineEdit *code() const { return child<QLineEdit>(QStringLiteral("mfa-code")); }
    QPushButton *button(const char *name) const { return child<QPushButton>(QString::fromLatin1(name)); }
    QLabel *label(const char *name) const { return child<QLabel>(QString::fromLatin1(name)); }
    SecretText *secret(const char *name) const { return child<SecretText>(QString::fromLatin1(name)); }
    // Visibility is judged relative to the page, so the result depends on the widget and its
    // parents below the page, not on whether the window itself is on screen.
    bool shown(const char *name) const { return child(QString::fromLatin1(name))->isVisibleTo(page); }
    // A hidden error line reads as an empty string even if its label still holds old text, so
    // comparing with "" checks that the user sees no error.
    QString error() const { return shown("mfa-error") ? label("mfa-error")->text() : QString(); }
    QList<devservice::Request> sent(const QString &method, const QString &path) const {
        return fx.service->receivedFor(method, path);
    }
    // Uses findChild rather than child() because null is an ordinary result here: the tests poll
    // for the dialog both to appear and to go, and a warning at each poll would flood the log.
    QMessageBox *dialog() const { return page->findChild<QMessageBox *>(QStringLiteral("mfa-disable-dialog")); }
    // Every text the page shows in a label or a field.
    QStringList texts() const {
        // findChildren does not look at visibility, so a key or code left behind in a hidden view
        // is collected as well. The checks for leftover secrets depend on that.
        QStringList out;
        for (const QLabel *l : page->findChildren<QLabel *>()) out.append(l->text());
        for (const QLineEdit *e : page->findChildren<QLineEdit *>()) out.append(e->text());
        for (const SecretText *e : page->findChildren<SecretText *>()) out.append(e->text());
        return out;
    }
    void screenshot(const QString &name) const {
        // The environment variable picks the output folder, and the system's temporary folder is
        // used when it is unset.
        const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
        QDir().mkpath(dir);
        // Runs the event loop briefly so that pending layout and painting are done before the
        // window is grabbed.
        QTest::qWait(20);
        // The language is part of the name so that the rows of one test do not overwrite each
        // other: "setup" on an Arabic page becomes admin_mfa_setup_ar.png.
        QVERIFY(navigator->grab().save(dir + QStringLiteral("/admin_mfa_%1_%2.png").arg(name, arabic ? "ar" : "en")));
    }
};

// The content each view shows, by object name.
QStringList contentOf(View view) {
    // Some names belong to two views: the password field to Off and On, the code field to Setup
    // and On, the setup text to Codes' neighbours Off and Setup. The heading is in no list because
    // showsExactly asks for it in every view.
    switch (view) {
    case View::Waiting: return {};
    case View::Codes: return {"mfa-codes-text", "mfa-codes-card", "mfa-saved", "mfa-done"};
    case View::Off: return {"mfa-setup-text", "mfa-password", "mfa-begin"};
    case View::Setup: return {"mfa-setup-text", "mfa-key-card", "mfa-expires", "mfa-code", "mfa-confirm"};
    case View::On: return {"mfa-enabled-text", "mfa-password", "mfa-code", "mfa-disable"};
    }
    return {};
}

// Returns a bool instead of using QVERIFY inside, so a failure is reported at the line of the
// calling test. The loop does not stop at the first mismatch; each one is logged.
bool showsExactly(const Page &p, View view) {
    // Has to hold every name that contentOf can return. A name added there but not here would
    // never be checked, neither as shown nor as hidden.
    static const QStringList all{"mfa-codes-text", "mfa-codes-card", "mfa-saved", "mfa-done", "mfa-setup-text",
                                 "mfa-key-card", "mfa-expires", "mfa-enabled-text", "mfa-password", "mfa-code",
                                 "mfa-begin", "mfa-confirm", "mfa-disable"};
    const QStringList wanted = contentOf(view);
    bool ok = p.page->view() == view && p.shown("mfa-heading");
    for (const QString &name : all) {
        const bool visible = p.child(name)->isVisibleTo(p.page);
        // Catches both directions: a widget that should show but is hidden, and one left over from
        // another view.
        if (visible != wanted.contains(name)) {
            qWarning("%s is %s", qPrintable(name), visible ? "shown" : "hidden");
            ok = false;
        }
    }
    return ok;
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data fills the table
// for the slot of the same name, which then runs once per row. Each test builds its own Page with
// its own fixture and Api, so scripts and request counts do not carry over between rows.
class TestAdminMfa : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void firstAnswer_data();
    void firstAnswer();
    void failedFirstLoad_data();
    void failedFirstLoad();
    void whatIsSent_data();
    void whatIsSent();
    void failuresKeepTheView_data();
    void failuresKeepTheView();
    void wholeSetup_data();
    void wholeSetup();
    void busyLocksThePage();
    void disableDialog_data();
    void disableDialog();
    void leavingDropsTheSetup();
    void lateAnswersAfterThePageWent();
    void unreadableAnswersAreSaid_data();
    void unreadableAnswersAreSaid();
    void aLongKeyShowsWhole();
};

// Qt Test calls this once before the first test, so the theme is in place before any page is
// built.
void TestAdminMfa::initTestCase() { AppTheme::install(false); }

// Only a JSON true under "enabled" leads to the On view. The text "true", the number 1, null, an
// absent member and an answer that is not an object all end in Off, without an error text.
void TestAdminMfa::firstAnswer_data() {
    QTest::addColumn<QJsonValue>("answer");
    QTest::addColumn<View>("view");
    auto enabled = [](const QJsonValue &v) { return QJsonValue(QJsonObject{{QStringLiteral("enabled"), v}}); };
    QTest::newRow("true is on") << enabled(true) << View::On;
    QTest::newRow("false is off") << enabled(false) << View::Off;
    QTest::newRow("missing is off") << QJsonValue(QJsonObject{}) << View::Off;
    QTest::newRow("the text \"true\" is off") << enabled(QStringLiteral("true")) << View::Off;
    QTest::newRow("the number 1 is off") << enabled(1) << View::Off;
    QTest::newRow("null is off") << enabled(QJsonValue::Null) << View::Off;
    QTest::newRow("a list for an answer is off") << QJsonValue(QJsonArray{true}) << View::Off;
}

void TestAdminMfa::firstAnswer() {
    QFETCH(QJsonValue, answer);
    QFETCH(View, view);
    Page p;
    // Scripted before open(), because the page sends its first request as soon as it is pushed.
    p.fx.service->script(kGet, kMfa, Answer::ok(answer));
    // The checks that follow directly do not run the event loop, so the page is seen before its
    // answer can be handled.
    p.open();
    // Until the answer: the heading alone, with the progress bar.
    QVERIFY(showsExactly(p, View::Waiting));
    QVERIFY(p.shown("mfa-progress"));
    QTRY_VERIFY(p.page->loaded());
    QVERIFY(showsExactly(p, view));
    QVERIFY(!p.shown("mfa-progress"));
    QVERIFY(!p.shown("mfa-error"));
    // Exactly one request: an answer read as off does not make the page ask again.
    QCOMPARE(p.sent(kGet, kMfa).size(), 1);
}

// An error of "*" means any text that is not empty, for a dropped connection whose wording is not
// fixed here. The 429 rows expect the page's own sentence in its language, although the scripted
// answer carries "Service unavailable".
void TestAdminMfa::failedFirstLoad_data() {
    QTest::addColumn<int>("status");   // -1 drops the connection
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("exits");
    QTest::addColumn<bool>("arabic");
    QTest::newRow("429 says to wait") << 429 << "Too many attempts. Try again in 10 minutes." << 0 << false;
    QTest::newRow("429 says to wait, in Arabic") << 429 << "محاولات كثيرة. حاول مجددًا بعد 10 دقائق." << 0 << true;
    QTest::newRow("500 shows the service's text") << 500 << "Service unavailable" << 0 << false;
    QTest::newRow("403 shows the service's text") << 403 << "Service unavailable" << 0 << false;
    QTest::newRow("401 signs out without a text") << 401 << "" << 1 << false;
    QTest::newRow("a dropped connection shows its text") << -1 << "*" << 0 << false;
}

void TestAdminMfa::failedFirstLoad() {
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(int, exits);
    QFETCH(bool, arabic);
    Page p(arabic);
    // A status of -1 is raised to 400 only to have a number to build the answer with, since the
    // drop flag set next decides that row. Real statuses pass unchanged: 429 stays 429.
    Answer a = Answer::fail(qMax(status, 400), QStringLiteral("Service unavailable"));
    a.drop = status < 0;
    // Two answers are scripted because a dropped GET arrives twice, and without the second the
    // repeat would get the service's real answer. The other rows use just one.
    p.fx.service->script(kGet, kMfa, a, 2);
    p.openLoaded();
    // Only the 401 row expects an exit; every other failure keeps the user on the page.
    QCOMPARE(p.exits, exits);
    // The waiting view stays, with no retry: the page has to be opened again.
    QVERIFY(showsExactly(p, View::Waiting));
    QVERIFY(!p.shown("mfa-progress"));
    if (error == u"*")
        QVERIFY(!p.error().isEmpty());
    else
        QCOMPARE(p.error(), error);
    // Asked once (the network layer itself sends a GET again, once, when the connection drops).
    QCOMPARE(p.sent(kGet, kMfa).size(), status < 0 ? 2 : 1);
    QVERIFY(p.page->canLeave());
}

// The password goes out exactly as typed, while the code loses the white space at its ends but not
// inside: "\t12 34\n" is sent as "12 34". Empty entries are not stopped by the page, so judging
// them is left to the service.
void TestAdminMfa::whatIsSent_data() {
    QTest::addColumn<QString>("step");   // "begin", "confirm" or "disable"
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("an empty password is still sent") << "begin" << "" << "" << QByteArray(R"({"password":""})");
    QTest::newRow("the password keeps its blanks") << "begin" << " pw " << "" << QByteArray(R"({"password":" pw "})");
    QTest::newRow("the code goes trimmed") << "confirm" << "" << " 123456 " << QByteArray(R"({"code":"123456"})");
    QTest::newRow("tabs and new lines around the code go") << "confirm" << "" << "\t12 34\n"
                                                            << QByteArray(R"({"code":"12 34"})");
    QTest::newRow("an empty code is still sent") << "confirm" << "" << "   " << QByteArray(R"({"code":""})");
    QTest::newRow("switching off: the password as typed, the code trimmed")
        << "disable" << " pw " << " 246810 " << QByteArray(R"({"password":" pw ","code":"246810"})");
}

void TestAdminMfa::whatIsSent() {
    QFETCH(QString, step);
    QFETCH(QString, password);
    QFETCH(QString, code);
    QFETCH(QByteArray, body);
    Page p;
    // Has to come before the load below, or the page would open in the Off view, where there is no
    // button for switching off.
    if (step == u"disable") p.switchOnOnTheService();
    p.openLoaded();
    // The defaults fit the begin step; the other two branches replace what differs.
    QString path = kSetup, method = kPost;
    if (step == u"begin") {
        p.password()->setText(password);
        QTest::mouseClick(p.button("mfa-begin"), Qt::LeftButton);
    } else if (step == u"confirm") {
        p.password()->setText(p.fx.service->password);
        // Confirming is possible only from the Setup view, so a real setup is begun first with the
        // right password. Its POST goes to another path and does not count in the check at the
        // end.
        await(p.page->begin());
        QCOMPARE(p.page->view(), View::Setup);
        p.code()->setText(code);
        path = kConfirm;
        QTest::mouseClick(p.button("mfa-confirm"), Qt::LeftButton);
    } else {
        p.password()->setText(password);
        p.code()->setText(code);
        path = kMfa;
        method = kDelete;
        QTest::mouseClick(p.button("mfa-disable"), Qt::LeftButton);
        QTRY_VERIFY(p.dialog());
        // The click on the page's button only opens the dialog; the DELETE is sent after this
        // second click.
        p.dialog()->findChild<QPushButton *>(QStringLiteral("mfa-disable-go"))->click();
    }
    QTRY_COMPARE(p.sent(method, path).size(), 1);
    // Compared byte for byte, so the order of the members and the absence of blanks in the JSON
    // count too.
    QCOMPARE(p.sent(method, path).first().body, body);
    // Lets the answer be handled before the page is torn down. Whether the service accepted the
    // entry does not matter to this test.
    QTRY_VERIFY(!p.page->busy());
}

// Rows with a 401 expect one exit and no text, because the test stops comparing once the page has
// signed out. The 429 rows expect the page's own sentence, not the scripted one.
void TestAdminMfa::failuresKeepTheView_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("status");   // 0: the service's own answer to a wrong entry; -1 drops
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("exits");
    const QString limited = QStringLiteral("Too many attempts. Try again in 10 minutes.");
    QTest::newRow("setup: wrong password") << "begin" << 0 << "The password is incorrect" << 0;
    QTest::newRow("setup: 429") << "begin" << 429 << limited << 0;
    QTest::newRow("setup: 401 signs out") << "begin" << 401 << "" << 1;
    QTest::newRow("confirm: wrong code") << "confirm" << 0 << "The code is not valid" << 0;
    QTest::newRow("confirm: 429") << "confirm" << 429 << limited << 0;
    QTest::newRow("confirm: dropped connection") << "confirm" << -1 << "*" << 0;
    QTest::newRow("disable: wrong code") << "disable" << 0 << "The code is not valid" << 0;
    QTest::newRow("disable: 429") << "disable" << 429 << limited << 0;
    QTest::newRow("disable: 401 signs out") << "disable" << 401 << "" << 1;
}

void TestAdminMfa::failuresKeepTheView() {
    QFETCH(QString, step);
    QFETCH(int, status);
    QFETCH(QString, error);
    QFETCH(int, exits);
    Page p;
    if (step == u"disable") p.switchOnOnTheService();
    p.openLoaded();
    QString method = kPost, path = kSetup;
    if (step == u"confirm") {
        p.password()->setText(p.fx.service->password);
        await(p.page->begin());
        path = kConfirm;
    } else if (step == u"disable") {
        method = kDelete;
        path = kMfa;
    }
    // Off for begin, Setup for confirm and On for disable. A failure has to leave the page in this
    // view.
    const View before = p.page->view();
    // With status 0 nothing is scripted, so the service itself judges the wrong entry and supplies
    // the text. For the others, -1 becomes a 400 whose drop flag is set, and 429 or 401 is kept as
    // it is.
    if (status != 0) {
        Answer a = Answer::fail(qMax(status, 400), QStringLiteral("scripted"));
        a.drop = status < 0;
        p.fx.service->script(method, path, a, 2);
    }
    // The blanks around the word also show that a failed attempt does not trim what stands in the
    // field.
    const QString typedPassword = step == u"confirm" ? QString() : QStringLiteral(" wrong ");
    const QString typedCode = step == u"begin" ? QString() : QStringLiteral("111111");
    // Only fields of the current view are filled: the password in Off, the code in Setup, both in
    // On. Text put in a hidden field would be nothing a user could have typed.
    if (p.password()->isVisibleTo(p.page)) p.password()->setText(typedPassword);
    if (p.code()->isVisibleTo(p.page)) p.code()->setText(typedCode);
    // The right password is needed here so that the service refuses the code. With the wrong one,
    // the row would not be about the code at all.
    if (step == u"disable" && status == 0) p.password()->setText(p.fx.service->password);

    if (step == u"begin") {
        await(p.page->begin());
    } else if (step == u"confirm") {
        await(p.page->confirm());
    } else {
        // Not awaited here, because disable() cannot finish until its dialog is answered, and the
        // answer comes from the lines below. The variable keeps hold of the running operation
        // meanwhile.
        auto running = p.page->disable();
        QTRY_VERIFY(p.dialog());
        p.dialog()->findChild<QPushButton *>(QStringLiteral("mfa-disable-go"))->click();
        // Waiting for the request first matters: directly after the click the page may not be busy
        // yet, and the next check could pass before anything was sent.
        QTRY_COMPARE(p.sent(method, path).size(), 1);
        QTRY_VERIFY(!p.page->busy());
    }

    QCOMPARE(p.exits, exits);
    QVERIFY(!p.page->busy());
    // After signing out, the page's view, texts and fields are no longer of interest, so the 401
    // rows end here.
    if (exits) return;
    QCOMPARE(p.page->view(), before);
    if (error == u"*")
        QVERIFY(!p.error().isEmpty());
    else
        QCOMPARE(p.error(), error);
    // The fields keep what was typed, and a setup key stays.
    if (step == u"disable" && status == 0)
        QCOMPARE(p.password()->text(), p.fx.service->password);
    else if (p.password()->isVisibleTo(p.page))
        QCOMPARE(p.password()->text(), typedPassword);
    if (p.code()->isVisibleTo(p.page)) QCOMPARE(p.code()->text(), typedCode);
    if (step == u"confirm") {
        // The key has to survive in both places, the page's state and the field showing it, so
        // that the user can retry without starting a new setup.
        QCOMPARE(p.page->setupKey(), std::optional<QString>(devservice::admin_mfa::kSetupKey));
        QCOMPARE(p.secret("mfa-key")->text(), devservice::admin_mfa::kSetupKey);
    }
    // The next attempt clears the error line while it runs.
    if (step == u"begin") {
        Answer slow = Answer::fail(400, QStringLiteral("later"));
        // The delay keeps the answer away long enough to look at the page in the middle of the
        // attempt.
        slow.delayMs = 200;
        // The scripted rows queued two answers and used one. The leftover is removed so that the
        // next request gets the slow answer.
        p.fx.service->clearScripts();
        p.fx.service->script(kPost, kSetup, slow);
        auto again = p.page->begin();
        // Checked without running the event loop, so the error line has to be cleared as soon as
        // begin() is called, not when its answer comes.
        QVERIFY(!p.shown("mfa-error"));
        QTRY_VERIFY(!p.page->busy());
    }
}

void TestAdminMfa::wholeSetup_data() {
    QTest::addColumn<bool>("arabic");
    QTest::newRow("English") << false;
    QTest::newRow("Arabic") << true;
}

// Walks one page through Off, Setup, Codes and On in a single run, then cancels the dialog and
// leaves. The steps build on each other, and each view is checked for its texts, its layout and
// the secrets that must have gone by then.
void TestAdminMfa::wholeSetup() {
    QFETCH(bool, arabic);
    QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    // The layout direction belongs to the whole application. The guard puts it back even when a
    // failed check returns early, so later tests do not run mirrored.
    auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
    // A known text to compare with at the end; if the page copied the key or a code, this would be
    // replaced.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    const QString key = devservice::admin_mfa::kSetupKey;
    const QStringList codes = devservice::admin_mfa::kRecoveryCodes;
    auto t = [arabic](const char *english, const char *arabicText) {
        return QString::fromUtf8(arabic ? arabicText : english);
    };
    // Checks the fixed column width and its place in the window. In a window 1000 wide, a column
    // starting at 220 ends at 779; its centre is 499 against 500, a difference of 1, well within
    // the 8 allowed.
    auto narrowAndCentred = [](Page &p) {
        QWidget *column = p.child(QStringLiteral("mfa-column"));
        const QRect inWindow(column->mapTo(p.navigator.get(), QPoint(0, 0)), column->size());
        return column->width() == 560 && qAbs(inWindow.center().x() - p.navigator->width() / 2) <= 8;
    };

    Page p(arabic);
    p.openLoaded();
    QCOMPARE(p.navigator->depth(), 2);
    QVERIFY(showsExactly(p, View::Off));
    QVERIFY(p.page->isRightToLeft() == arabic);
    QCOMPARE(p.label("mfa-title")->text(), t("Admin security", "أمان الأدمن"));
    QCOMPARE(p.label("mfa-heading")->text(), t("Two-step verification", "التحقق بخطوتين"));
    QCOMPARE(p.label("mfa-password-label")->text(), t("Current password", "كلمة المرور الحالية"));
    QCOMPARE(p.button("mfa-begin")->text(), t("Set up authenticator", "إعداد تطبيق المصادقة"));
    QCOMPARE(p.label("mfa-setup-text")->text(),
             t("Update Korvane on your other devices before enabling. Add the setup key to your authenticator using "
               "time-based codes.",
               "حدّث Korvane على أجهزتك الأخرى قبل التفعيل. أضف مفتاح الإعداد في تطبيق المصادقة باستخدام رموز تستند "
               "إلى الوقت."));
    // The password is hidden and offers no suggestions; the code shows.
    QCOMPARE(p.password()->echoMode(), QLineEdit::Password);
    QVERIFY(p.password()->inputMethodHints() & Qt::ImhNoPredictiveText);
    QVERIFY(p.password()->inputMethodHints() & Qt::ImhSensitiveData);
    QCOMPARE(p.code()->echoMode(), QLineEdit::Normal);
    QVERIFY(p.code()->inputMethodHints() & Qt::ImhNoPredictiveText);
    QVERIFY(narrowAndCentred(p));
    p.password()->setText(QStringLiteral("korvane"));   // a first try, for the screenshot
    p.screenshot(QStringLiteral("off"));

    // The keyboard's action runs the view's button.
    p.password()->setText(p.fx.service->password);
    p.page->activateWindow();
    p.password()->setFocus();
    // Return in the field has to start the request at once, as the next check finds the page busy
    // without waiting.
    QTest::keyClick(p.password(), Qt::Key_Return);
    QVERIFY(p.page->busy());
    QTRY_VERIFY(!p.page->busy());
    QVERIFY(showsExactly(p, View::Setup));
    QCOMPARE(p.secret("mfa-key")->text(), key);
    QCOMPARE(p.secret("mfa-key")->layoutDirection(), Qt::LeftToRight);
    QVERIFY(p.secret("mfa-key")->textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(p.secret("mfa-key")->isReadOnly());
    QCOMPARE(p.label("mfa-expires")->text(), t("Setup expires after 10 minutes.", "تنتهي صلاحية الإعداد بعد 10 دقائق."));
    QCOMPARE(p.label("mfa-code-label")->text(), t("Authenticator or recovery code", "رمز المصادقة أو الاسترداد"));
    QCOMPARE(p.button("mfa-confirm")->text(), t("Verify and enable", "تحقق وفعّل"));
    // The password was emptied for good.
    QVERIFY(p.password()->text().isEmpty());
    // Undo is tried because clearing a line edit can leave the old text in its history, from where
    // Ctrl+Z would bring the password back.
    QTest::keyClick(p.password(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(p.password()->text().isEmpty());
    QVERIFY(narrowAndCentred(p));
    // The blanks are deliberate: the service accepts this entry below, so the trimming is covered
    // in the full run too.
    p.code()->setText(QStringLiteral(" 246810 "));
    p.screenshot(QStringLiteral("setup"));

    QTest::mouseClick(p.button("mfa-confirm"), Qt::LeftButton);
    QTRY_VERIFY(!p.page->busy());
    QVERIFY(showsExactly(p, View::Codes));
    // One code per line, in the order the service gave them.
    QCOMPARE(p.secret("mfa-codes")->text(), codes.join(u'\n'));
    QCOMPARE(p.secret("mfa-codes")->layoutDirection(), Qt::LeftToRight);
    QVERIFY(p.secret("mfa-codes")->textInteractionFlags() & Qt::TextSelectableByMouse);
    QCOMPARE(p.label("mfa-codes-text")->text(),
             t("Save these recovery codes in your password manager. Each code works once; they will not be shown "
               "again.",
               "احفظ رموز الاسترداد في مدير كلمات المرور. كل رمز يعمل مرة واحدة، ولن تظهر مجددًا."));
    QCOMPARE(p.child<QCheckBox>(QStringLiteral("mfa-saved"))->text(),
             t("I saved the recovery codes", "حفظت رموز الاسترداد"));
    QCOMPARE(p.button("mfa-done")->text(), t("Done", "تم"));
    // The key is gone from the state and from every label; both fields are empty for good.
    QCOMPARE(p.page->setupKey(), std::nullopt);
    // The widgets of hidden views are searched as well, so hiding the key's card without emptying
    // it would fail here.
    for (const QString &text : p.texts()) QVERIFY2(!text.contains(key), qPrintable(text));
    for (QLineEdit *field : {p.password(), p.code()}) {
        QVERIFY(field->text().isEmpty());
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(field->text().isEmpty());
    }
    // "Done" waits for the box; the way back is shut meanwhile.
    QVERIFY(!p.button("mfa-done")->isEnabled());
    QVERIFY(!p.button("mfa-back")->isEnabled());
    QVERIFY(!p.page->canLeave());
    QTest::keyClick(p.page, Qt::Key_Escape);
    QTest::mouseClick(p.button("mfa-back"), Qt::LeftButton);
    // Calls the method directly, past the disabled button, so done() itself has to refuse while
    // the box is not ticked.
    p.page->done();
    QCOMPARE(p.navigator->depth(), 2);
    QCOMPARE(p.page->view(), View::Codes);
    QVERIFY(narrowAndCentred(p));
    auto *saved = p.child<QCheckBox>(QStringLiteral("mfa-saved"));
    saved->click();
    QVERIFY(p.button("mfa-done")->isEnabled());
    // Clearing the box has to lock the button again; a lock released for good by the first tick
    // would fail here. The third click leaves it ticked for the step that follows.
    saved->click();
    QVERIFY(!p.button("mfa-done")->isEnabled());
    saved->click();
    p.screenshot(QStringLiteral("codes"));

    QTest::mouseClick(p.button("mfa-done"), Qt::LeftButton);
    QVERIFY(showsExactly(p, View::On));
    QCOMPARE(p.label("mfa-enabled-text")->text(),
             t("Enabled. Other old sessions have been signed out.", "مفعّل. تم تسجيل خروج الجلسات القديمة الأخرى."));
    QCOMPARE(p.button("mfa-disable")->text(), t("Disable two-step verification", "إيقاف التحقق بخطوتين"));
    QVERIFY(p.page->recoveryCodes().isEmpty());
    for (const QString &text : p.texts())
        for (const QString &code : codes) QVERIFY2(!text.contains(code), qPrintable(text));
    // Nothing of it went to the clipboard or a snack bar.
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QVERIFY(!platform::SnackBarHost::of(p.page)->current());
    QVERIFY(p.page->canLeave());
    QVERIFY(narrowAndCentred(p));
    // Asks the service itself, so the On view is known to reflect a real change and not only the
    // page's own state.
    QVERIFY(devservice::signin::twoFactorEnabled(*p.fx.service, kAdmin));
    QCOMPARE(p.exits, 0);
    p.screenshot(QStringLiteral("on"));

    // Disable asks first, in the page's language.
    auto asking = p.page->disable();
    // Both fields are empty at this point and the dialog still opens, so the question comes before
    // any look at the entries.
    QTRY_VERIFY(p.dialog());
    QCOMPARE(p.dialog()->text(), t("Disable two-step verification?", "إيقاف التحقق بخطوتين؟"));
    QCOMPARE(p.dialog()->informativeText(), t("You will be signed out on all devices.", "سيتم تسجيل خروجك من جميع الأجهزة."));
    QCOMPARE(p.dialog()->findChild<QPushButton *>(QStringLiteral("mfa-disable-cancel"))->text(), t("Cancel", "إلغاء"));
    QCOMPARE(p.dialog()->findChild<QPushButton *>(QStringLiteral("mfa-disable-go"))->text(), t("Disable", "إيقاف"));
    QCOMPARE(p.dialog()->isRightToLeft(), arabic);
    // Gives the dialog time to be laid out and painted before it is grabbed.
    QTest::qWait(20);
    QVERIFY(p.dialog()->grab().save(qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath()) +
                                    QStringLiteral("/admin_mfa_disable_dialog_%1.png").arg(arabic ? "ar" : "en")));
    p.dialog()->findChild<QPushButton *>(QStringLiteral("mfa-disable-cancel"))->click();
    QTRY_VERIFY(!p.dialog());

    // Leaving now closes the page.
    QTest::keyClick(p.page, Qt::Key_Escape);
    QCOMPARE(p.navigator->depth(), 1);
    // Leaving has to finish the push that open() started, not just hide the page. The deletion may
    // come later than the pop, so that is polled for separately.
    QTRY_VERIFY(p.waiter->result.has_value());
    QTRY_VERIFY(!p.page);
}

void TestAdminMfa::busyLocksThePage() {
    Page p;
    p.switchOnOnTheService();
    p.openLoaded();
    Answer slow = Answer::fail(400, QStringLiteral("The code is not valid"));
    // Long enough for the checks and attempts below to run while the request is still open.
    slow.delayMs = 300;
    p.fx.service->script(kDelete, kMfa, slow);
    // Counts the page's own wish to leave. The depth alone would not show a request that the
    // navigator had turned down.
    int leaves = 0;
    connect(p.page, &AdminMfa::leaveRequested, this, [&] { ++leaves; });
    p.password()->setText(QStringLiteral("pw"));
    p.code()->setText(QStringLiteral("1"));
    auto asking = p.page->disable();
    QTRY_VERIFY(p.dialog());
    p.dialog()->findChild<QPushButton *>(QStringLiteral("mfa-disable-go"))->click();
    QTRY_VERIFY(p.page->busy());

    QVERIFY(p.shown("mfa-progress"));
    QVERIFY(!p.password()->isEnabled());   // neither editable nor selectable
    QVERIFY(p.code()->isReadOnly());
    QVERIFY(!p.button("mfa-disable")->isEnabled());
    QVERIFY(!p.button("mfa-back")->isEnabled());
    QVERIFY(!p.page->canLeave());
    // A second operation, the dialog and every way back do nothing meanwhile.
    auto again = p.page->begin();
    auto twice = p.page->disable();
    // No dialog, so the second disable() stopped before asking. Looking straight after the call is
    // enough only together with the request counts below, which would show a late one.
    QVERIFY(!p.dialog());
    QTest::keyClick(p.page, Qt::Key_Escape);
    QTest::keyClick(p.page, Qt::Key_Left, Qt::AltModifier);
    QTest::mouseClick(p.button("mfa-back"), Qt::LeftButton);
    QCOMPARE(leaves, 0);
    QCOMPARE(p.navigator->depth(), 2);

    QTRY_VERIFY(!p.page->busy());
    // One DELETE and no POST: neither the second disable() nor begin() was queued to run after the
    // first had ended.
    QCOMPARE(p.sent(kDelete, kMfa).size(), 1);
    QCOMPARE(p.sent(kPost, kSetup).size(), 0);
    QVERIFY(p.password()->isEnabled());
    QVERIFY(!p.code()->isReadOnly());
    QVERIFY(p.button("mfa-disable")->isEnabled());
    QVERIFY(!p.shown("mfa-progress"));
    QCOMPARE(p.error(), QStringLiteral("The code is not valid"));
    // The same click that did nothing a moment ago now leaves, which shows that the lock is lifted
    // and not merely that the button looks enabled.
    QTest::mouseClick(p.button("mfa-back"), Qt::LeftButton);
    QCOMPARE(leaves, 1);
    QCOMPARE(p.navigator->depth(), 1);
}

void TestAdminMfa::disableDialog_data() {
    QTest::addColumn<QString>("answer");   // "cancel", "escape" or "disable"
    QTest::addColumn<int>("exits");
    QTest::newRow("Cancel sends nothing") << "cancel" << 0;
    QTest::newRow("dismissing sends nothing") << "escape" << 0;
    QTest::newRow("Disable switches off and signs out once") << "disable" << 1;
}

void TestAdminMfa::disableDialog() {
    QFETCH(QString, answer);
    QFETCH(int, exits);
    Page p;
    p.switchOnOnTheService();
    p.openLoaded();
    p.password()->setText(p.fx.service->password);
    // A recovery code stands in for the authenticator's, so the row that goes through also shows
    // that the page sends it like any other code.
    p.code()->setText(devservice::admin_mfa::kRecoveryCodes.last());
    QTest::mouseClick(p.button("mfa-disable"), Qt::LeftButton);
    QTRY_VERIFY(p.dialog());
    QVERIFY(p.dialog()->isModal());
    if (answer == u"cancel")
        p.dialog()->findChild<QPushButton *>(QStringLiteral("mfa-disable-cancel"))->click();
    else if (answer == u"escape")
        QTest::keyClick(p.dialog(), Qt::Key_Escape);
    else
        p.dialog()->findChild<QPushButton *>(QStringLiteral("mfa-disable-go"))->click();
    QTRY_VERIFY(!p.dialog());
    QTRY_VERIFY(!p.page->busy());
    // Time for a stray second exit or a late request to turn up, since the counts below have to be
    // exact.
    QTest::qWait(50);

    QCOMPARE(p.exits, exits);
    // The expected exits double as the number of requests: 0 when the dialog is dismissed, 1 when
    // it is confirmed.
    QCOMPARE(p.sent(kDelete, kMfa).size(), exits);
    QCOMPARE(devservice::signin::twoFactorEnabled(*p.fx.service, kAdmin), exits == 0);
    if (exits == 0) {
        QVERIFY(showsExactly(p, View::On));
        // Dismissing the dialog keeps the entries, so the user can go on without typing them
        // again.
        QCOMPARE(p.password()->text(), p.fx.service->password);
        QVERIFY(!p.shown("mfa-error"));
    } else {
        // Every session of the administrator is over on the service, this one included.
        const auto failure = testing::failureOf<ApiFailure>(p.api.request(kGet, kMfa));
        QVERIFY(failure);
        QCOMPARE(failure->status, 401);
        // After success neither secret may stay in its field, although the page still exists.
        QVERIFY(p.password()->text().isEmpty());
        QVERIFY(p.code()->text().isEmpty());
    }
}

void TestAdminMfa::leavingDropsTheSetup() {
    Page p;
    p.openLoaded();
    p.password()->setText(p.fx.service->password);
    await(p.page->begin());
    QCOMPARE(p.page->view(), View::Setup);
    // Held apart from p.page, because openLoaded() below points that at the new page. It turns
    // null when the old page's key field is really destroyed.
    QPointer<SecretText> key = p.secret("mfa-key");
    QTest::keyClick(p.page, Qt::Key_Escape);
    QCOMPARE(p.navigator->depth(), 1);
    QTRY_VERIFY(!key);
    // A new page starts again from the service's state: off, with no key.
    p.openLoaded();
    QVERIFY(showsExactly(p, View::Off));
    QCOMPARE(p.page->setupKey(), std::nullopt);
    QVERIFY(p.secret("mfa-key")->text().isEmpty());
}

// Three cases run on one Page in turn, and the DELETE count adds up across them: 1 after the
// first, still 1 after the second, 2 in the third.
void TestAdminMfa::lateAnswersAfterThePageWent() {
    Page p;
    p.switchOnOnTheService();
    p.openLoaded();
    // A 401 is chosen because it is the answer that would normally run the exit callback, so a
    // page that still reacted after its end would show in exits.
    Answer slow = Answer::fail(401, QStringLiteral("Session expired"));
    slow.delayMs = 200;
    p.fx.service->script(kDelete, kMfa, slow);
    auto asking = p.page->disable();
    QTRY_VERIFY(p.dialog());
    p.dialog()->findChild<QPushButton *>(QStringLiteral("mfa-disable-go"))->click();
    QTRY_VERIFY(p.page->busy());
    // The panel goes back to its first page while the answer is on its way.
    p.navigator->popToFirst();
    QTRY_VERIFY(!p.page);
    // Longer than the 200 ms delay of the answer, so the 401 has come in before exits is checked.
    // Two-step verification stays on, as the scripted answer stood in for the real switch-off.
    QTest::qWait(350);
    QCOMPARE(p.exits, 0);
    // That 401 ended the session in the client too: the administrator signs in again.
    await(p.api.login(p.fx.service->company.id, QStringLiteral("admin"), p.fx.service->password, false,
                      devservice::signin::kAuthenticatorCode));

    // A dialog still open when the page goes sends nothing.
    p.openLoaded();
    auto again = p.page->disable();
    QTRY_VERIFY(p.dialog());
    p.navigator->popToFirst();
    QTRY_VERIFY(!p.page);
    QTest::qWait(50);
    // Still the one request from the first case, so the dialog that went with its page was not
    // taken as a yes.
    QCOMPARE(p.sent(kDelete, kMfa).size(), 1);

    // Another user signed in on this Api meanwhile: the old session's 401 signs nobody out.
    p.openLoaded();
    // The first case used up its script, so the slow 401 has to be set again.
    p.fx.service->script(kDelete, kMfa, slow);
    auto third = p.page->disable();
    QTRY_VERIFY(p.dialog());
    p.dialog()->findChild<QPushButton *>(QStringLiteral("mfa-disable-go"))->click();
    // The request has to be on its way with the old session before the client is cleared;
    // otherwise it would go out with no session or with the new one.
    QTRY_COMPARE(p.sent(kDelete, kMfa).size(), 2);
    p.api.clear();
    await(p.api.login(p.fx.service->company.id, QStringLiteral("sara"), p.fx.service->password, false, {}));
    QTRY_VERIFY(!p.page->busy());
    QCOMPARE(p.exits, 0);
    // The new session's token has to survive too: a late 401 that belongs to the old session must
    // not clear it.
    QVERIFY(p.api.token());
}

// An answer counts as readable only if it is complete and of the right types. A single wrong entry
// spoils the whole list: "A" followed by the number 2 shows no codes at all, not just the first.
void TestAdminMfa::unreadableAnswersAreSaid_data() {
    QTest::addColumn<QString>("step");
    QTest::addColumn<QJsonValue>("answer");
    QTest::newRow("setup: no secret") << "begin" << QJsonValue(QJsonObject{});
    QTest::newRow("setup: a number for the secret") << "begin" << QJsonValue(QJsonObject{{QStringLiteral("secret"), 7}});
    QTest::newRow("confirm: no codes") << "confirm" << QJsonValue(QJsonObject{});
    QTest::newRow("confirm: a code that is no text")
        << "confirm" << QJsonValue(QJsonObject{{QStringLiteral("recovery_codes"), QJsonArray{QStringLiteral("A"), 2}}});
}

void TestAdminMfa::unreadableAnswersAreSaid() {
    QFETCH(QString, step);
    QFETCH(QJsonValue, answer);
    Page p;
    p.openLoaded();
    p.password()->setText(p.fx.service->password);
    if (step == u"confirm") {
        await(p.page->begin());
        // The setup before it ran against the service's real answer; only the confirmation is
        // replaced by a success whose content cannot be read.
        p.fx.service->script(kPost, kConfirm, Answer::ok(answer));
        p.code()->setText(QStringLiteral("246810"));
        await(p.page->confirm());
        // The setup stays for another try rather than passing silently to a page without codes.
        QCOMPARE(p.page->view(), View::Setup);
        QCOMPARE(p.code()->text(), QStringLiteral("246810"));
    } else {
        p.fx.service->script(kPost, kSetup, Answer::ok(answer));
        await(p.page->begin());
        QCOMPARE(p.page->view(), View::Off);
        // The entry stays after an unreadable success just as after a refusal, so trying again
        // needs no new typing.
        QCOMPARE(p.password()->text(), p.fx.service->password);
    }
    QCOMPARE(p.error(), QStringLiteral("The service's answer could not be read. Try again."));
    QCOMPARE(p.exits, 0);
}

void TestAdminMfa::aLongKeyShowsWhole() {
    Page p;
    p.openLoaded();
    // As the service sent it, however long: broken across lines inside the column, never cut.
    const QString key = QString(90, u'K') + QStringLiteral("END");
    p.fx.service->script(kPost, kSetup, Answer::ok(QJsonObject{{QStringLiteral("secret"), key}}));
    await(p.page->begin());
    // The field's height follows from the wrapped text, so the layout has to settle before it is
    // measured.
    QTest::qWait(20);
    SecretText *shown = p.secret("mfa-key");
    QCOMPARE(shown->text(), key);
    QVERIFY(p.child(QStringLiteral("mfa-key-card"))->width() <= 560);
    // At least two lines tall, which proves that the key was wrapped.
    QVERIFY(shown->height() >= 2 * QFontMetrics(shown->font()).height());
    // The field is exactly as tall as its text, rounded up: a document height of 50.4 needs 51.
    // Rounding down would cut into the last line.
    QCOMPARE(shown->height(), int(std::ceil(shown->document()->size().height())));
    QVERIFY(shown->document()->size().width() <= shown->viewport()->width());
    p.screenshot(QStringLiteral("long_key"));
    // Confirmed, the key is gone with nothing to undo, and its text is one line tall again.
    p.fx.service->script(kPost, kConfirm,
                         Answer::ok(QJsonObject{{QStringLiteral("recovery_codes"), QJsonArray{QStringLiteral("A")}}}));
    p.code()->setText(devservice::signin::kAuthenticatorCode);
    await(p.page->confirm());
    QCOMPARE(p.page->view(), View::Codes);
    QVERIFY(shown->text().isEmpty());
    QVERIFY(!shown->document()->isUndoAvailable());
    // The field has to shrink again with its text, or it would keep the height of the long key.
    QVERIFY(shown->height() < 2 * QFontMetrics(shown->font()).height());
}

// Creates the QApplication that the widgets need and runs the slots. The moc output is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestAdminMfa)
#include "tst_admin_mfa.moc"
