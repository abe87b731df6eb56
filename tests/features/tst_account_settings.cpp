// The account page against the stand-in service on loopback: the company code row and its
// second request, the language change and when the page turns, the photo and avatar changes
// with their sheet and confirmation, the failure texts and sign-out, the rows by role and the
// pages they open.
#include "support/service_fixture.h"

#include "platform/file_dialogs.h"
#include "platform/widgets/bottom_sheet.h"
#include "platform/widgets/modal_dialog.h"
#include "platform/widgets/navigator.h"
#include "platform/widgets/segmented_control.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/appearance.h"
#include "zentaro/core/profile_avatar.h"
#include "zentaro/core/time_texts.h"
#include "zentaro/features/account_settings.h"
#include "zentaro/features/change_password.h"
#include "zentaro/features/devices.h"
#include "zentaro/features/safety_page.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

namespace {

// Encodes a one-colour square in memory, so the tests need no picture file on disk. The buffer
// writes straight into the byte array that is returned. With side 300 the picture is larger than
// the 256 x 256 the upload test expects, so that test also proves the page scales it down.
QByteArray pngOf(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(0x2F8F83));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Stands in for the system's file picker and answers at once, so no native dialog can block a
// test. Only openFile can yield a file; the other three calls answer as if the user had cancelled.
class Dialogs : public platform::FileDialogs {
public:
    // The name stays me.png whatever the bytes hold, so when a test puts plain text into them the
    // page has to refuse the file for its content and not for its name.
    QCoro::Task<std::optional<platform::PickedFile>> openFile(QStringList) override {
        ++opened;
        // Empty bytes play the user who closes the picker without choosing; the call has been
        // counted by then all the same.
        if (bytes.isEmpty()) co_return std::nullopt;
        // The buffer is shared with the returned PickedFile and so outlives this coroutine. The
        // data must be set before opening, because QBuffer ignores setData on an open buffer.
        auto buffer = std::make_shared<QBuffer>();
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        co_return platform::PickedFile{QStringLiteral("me.png"), buffer, bytes.size()};
    }
    QCoro::Task<std::optional<platform::PickedFile>> pickPicture(platform::PictureRequest) override { co_return std::nullopt; }
    QCoro::Task<std::optional<platform::PickedFile>> pickVideo(bool) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> saveFile(QString) override { co_return std::nullopt; }
    // The picture handed out by default. A test that wants another file replaces these bytes
    // before it clicks the button that picks one.
    QByteArray bytes = pngOf(300);
    int opened = 0;
};

// Looks through all top-level windows and their descendants, because sheets and dialogs need not
// be children of the account page. Hidden widgets of the same name are passed over, and null means
// that nothing by that name is on screen now.
QWidget *shownNamed(const QString &name) {
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && w->isVisible()) return w;
        for (QWidget *child : w->findChildren<QWidget *>(name))
            if (child->isVisible()) return child;
    }
    return nullptr;
}

// One signed-in user with an account page on show, together with the service it talks to. The
// order of the members matters: api needs the address from fx, and the override points at dialogs.
// Destruction runs backwards, so scope, declared last, takes the widgets down while api, the
// dialogs and the service still exist.
struct Page {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    Dialogs dialogs;
    platform::FileDialogsOverride dialogsInPlace{&dialogs};
    // Counts calls of the page's first plain callback, which the tests expect after a 401. The
    // second callback, counted in logouts, belongs to the sign-out button; keeping two counters
    // shows that neither path triggers the other.
    int exits = 0;
    int logouts = 0;
    QList<QJsonObject> changes;
    // Runs before the change is added to the list, so once a test sees the list filled, this hook
    // has already looked at the page in the state it had during the callback.
    std::function<void(const QJsonObject &)> onChange;
    // A test clears this in its before function when it wants to see the page between the
    // profile's arrival and the company code's.
    bool waitForCode = true;
    // A guarded pointer that turns null when the page is deleted. The waits and the destructor
    // check it, since a test may take the page down early.
    QPointer<AccountSettings> page;
    QPointer<platform::Navigator> navigator;
    std::unique_ptr<ProfilePhotoScope> scope;

    // Signs in, lets the test prepare, then builds and shows the page and waits for its first
    // load. The page is created in Arabic or English as told, but the loaded user's own language
    // then decides: Omar's page turns Arabic even when the flag is false.
    explicit Page(const QString &user, bool arabic = false, std::function<void(Page &)> before = {}) {
        // Nadia signs in with her authenticator code.
        const QString code = user == u"nadia" ? QStringLiteral("246810") : QString();
        await(api.login(fx.service->company.id, user, fx.service->password, false, code));
        // Runs after the sign-in and before the page exists. Answers scripted here therefore meet
        // the page's very first requests and leave the login alone.
        if (before) before(*this);
        page = new AccountSettings(
            api, arabic,
            [this](QJsonObject u) {
                if (onChange) onChange(u);
                changes.append(u);
            },
            [this] { ++exits; }, [this] { ++logouts; });
        navigator = new platform::Navigator(page.data());
        // The scope holds the navigator, which holds the page, so resetting the scope deletes all
        // three. It gets the API's session requests, and it is also the window that is sized,
        // shown and grabbed.
        scope = std::make_unique<ProfilePhotoScope>(api.sessionRequests(), navigator.data());
        scope->resize(760, 900);
        scope->show();
        settle();
    }
    // Also runs when a failed check ends a test early with a dialog or sheet still open. Those are
    // finished without a choice, dialogs first, so that the page's waiting action can end; then
    // the page gets up to five seconds to stop being busy before the members it uses are
    // destroyed.
    ~Page() {
        for (const char *name : {"profile-photo-dialog", "company-invite-dialog"})
            if (auto *d = qobject_cast<platform::ModalDialog *>(shownNamed(QLatin1StringView(name)))) d->finish(std::nullopt);
        if (auto *sheet = platform::ModalLayer::of(shownNamed(QStringLiteral("profile-photo-sheet")))) sheet->finish();
        if (page) (void)QTest::qWaitFor([this] { return !page->busy(); }, 5000);
        QTest::qWait(20);
    }
    // Until the load is over: the user, and the company code when the user has one.
    void settle() {
        // The load can end in three ways: with a user, with an error text, or with an exit after a
        // 401. A failed check here leaves only this function and not the calling test, which is
        // why tests check the user again themselves.
        QVERIFY(QTest::qWaitFor([this] { return page && (page->user() || page->error() || exits) && !page->busy(); }, 8000));
        // The wait for the second request applies only when the user has a company code: a null or
        // absent key means no such request is made. An error ends the wait too, so a failing code
        // request does not cost the full eight seconds.
        if (waitForCode && page->user() && !page->user()->value(QStringLiteral("company_code")).isNull() &&
            !page->user()->value(QStringLiteral("company_code")).isUndefined())
            (void)QTest::qWaitFor([this] { return page->companyCode() || page->error(); }, 8000);
        QTest::qWait(30);
    }
    template <typename T = QWidget>
    T *child(const QString &name) const {
        return page->findChild<T *>(name);
    }
    QString text(const QString &name) const { return child<QLabel>(name)->text(); }
    // Asks whether the row would be visible if the page were, so only hiding between the row and
    // the page counts. A row that was never built and one that is hidden both give false.
    bool shown(const QString &name) const {
        QWidget *w = child(name);
        return w && w->isVisibleTo(page);
    }
    // The button must be enabled, because a click on a disabled one would do nothing and the test
    // would only fail later, in some wait, without showing why.
    void click(const QString &name) {
        auto *button = child<QAbstractButton>(name);
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QList<devservice::Request> sent(const QString &method, const QString &path) const {
        return fx.service->receivedFor(method, path);
    }
    // Sheets and dialogs may appear some time after the click that asks for them, so this polls
    // for up to five seconds. It gives null on timeout, which callers check before they use the
    // widget.
    QWidget *waitFor(const QString &name) {
        if (!QTest::qWaitFor([&] { return shownNamed(name) != nullptr; }, 5000)) return nullptr;
        return shownNamed(name);
    }
};

} // namespace

// Each test function builds its own Page with its own service, so request counts start from
// nothing and scripted answers cannot leak from one test to the next. The theme and the appearance
// controller are shared by the whole process, so tests that change them put the light look back.
class TestAccountSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(false); }
    void profileRows_data();
    void profileRows();
    void outsideValues_data();
    void outsideValues();
    void companyCodeRowAfterTheSecondAnswer();
    void companyCodeRowOpensTheInvitation();
    void language();
    void failedLanguageChangeGoesBack();
    void removeSendsNullWithoutSheet();
    void tileSendsItsIdEvenWhenCurrent();
    void devicePhotoOnlyAfterSavePhoto_data();
    void devicePhotoOnlyAfterSavePhoto();
    void failures_data();
    void failures();
    void lateAnswerAfterThePageWent();
    void appearanceFollowsTheController();
    void pagesItOpens_data();
    void pagesItOpens();
    void signOut();
    void screenshots();
};

// The number of seconds is midnight UTC at the start of 1 January 2026. The expected text is built
// with the date helpers and not written out, so the rows do not depend on the date format.
void TestAccountSettings::profileRows_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("department");
    QTest::addColumn<QString>("joined");
    QTest::addColumn<bool>("companyRow");
    QTest::addColumn<bool>("devices");
    QTest::addColumn<bool>("remove");
    QTest::newRow("employee with a photo") << "sara" << "Engineering" << mediumDate(fromEpochSeconds(1'767'225'600).date(), false)
                                           << true << true << true;
    QTest::newRow("no company code") << "nadia" << "Engineering" << mediumDate(fromEpochSeconds(1'767'225'600).date(), false)
                                     << false << true << false;
    // The administrator has neither department nor joining date and so gets the two fallback
    // texts. The company code row is there, while the devices and the button to remove a photo are
    // not.
    QTest::newRow("administrator") << "admin" << "Not assigned" << "Not recorded" << true << false << false;
}

void TestAccountSettings::profileRows() {
    QFETCH(QString, user);
    QFETCH(QString, department);
    QFETCH(QString, joined);
    QFETCH(bool, companyRow);
    QFETCH(bool, devices);
    QFETCH(bool, remove);
    Page p(user);
    QVERIFY(p.page->user());
    QCOMPARE(p.text(QStringLiteral("account-title")), QStringLiteral("My account"));
    QCOMPARE(p.text(QStringLiteral("account-username-value")), user);
    QCOMPARE(p.text(QStringLiteral("account-department-value")), department);
    QCOMPARE(p.text(QStringLiteral("account-joined-value")), joined);
    // The flag lets the user mark the name with the mouse and copy it, which a plain label does
    // not allow.
    QVERIFY(p.child<QLabel>(QStringLiteral("account-name-value"))->textInteractionFlags() & Qt::TextSelectableByMouse);
    QCOMPARE(p.shown(QStringLiteral("account-company-code")), companyRow);
    // The second request only for a user with a company code, and only after the first.
    QCOMPARE(p.sent(QStringLiteral("GET"), QStringLiteral("company-code")).size(), companyRow ? 1 : 0);
    QCOMPARE(p.shown(QStringLiteral("account-devices")), devices);
    QVERIFY(p.shown(QStringLiteral("account-password")));
    QVERIFY(p.shown(QStringLiteral("account-safety")));
    QCOMPARE(p.shown(QStringLiteral("account-remove-photo")), remove);
    QVERIFY(!p.shown(QStringLiteral("account-retry")));
    QVERIFY(!p.shown(QStringLiteral("account-error")));
    QCOMPARE(p.child<ProfileAvatar>(QStringLiteral("account-avatar"))->diameter(), 80.0);
}

// The two huge numbers lie far outside a 64-bit integer, whose limit is about 9.2e18, so
// converting them unchecked would overflow. A date written as text is not accepted in place of a
// number, however well it reads.
void TestAccountSettings::outsideValues_data() {
    QTest::addColumn<QJsonValue>("joinedAt");
    QTest::addColumn<bool>("dated");
    QTest::newRow("far future") << QJsonValue(1e300) << true;
    QTest::newRow("far past") << QJsonValue(-1e300) << true;
    QTest::newRow("text") << QJsonValue(QStringLiteral("2026-01-01")) << false;
    QTest::newRow("null") << QJsonValue() << false;
}

void TestAccountSettings::outsideValues() {
    QFETCH(QJsonValue, joinedAt);
    QFETCH(bool, dated);
    // Markup stays text, values of the wrong type count as absent, and no number overflows.
    Page p(QStringLiteral("sara"), false, [&](Page &pg) {
        // This answer also leaves out company_code and language altogether. The checks below
        // therefore cover absent keys as well as wrong types: no company code row, and English in
        // the selector.
        pg.fx.service->script(QStringLiteral("GET"), QStringLiteral("me"),
                              Answer::ok(QJsonObject{{QStringLiteral("name"), QStringLiteral("<b>Sara</b>")},
                                                     {QStringLiteral("username"), QStringLiteral("<i>sara</i>")},
                                                     {QStringLiteral("avatar_id"), 7},
                                                     {QStringLiteral("department_name"), 5},
                                                     {QStringLiteral("joined_at"), joinedAt},
                                                     {QStringLiteral("role"), true}}));
    });
    QVERIFY(p.page->user());
    // The text check below cannot prove this alone: a label that guesses its format would draw the
    // tags as bold or italic and still return the same raw string from text().
    for (const char *name : {"account-name-value", "account-username-value"})
        QCOMPARE(p.child<QLabel>(QLatin1StringView(name))->textFormat(), Qt::PlainText);
    QCOMPARE(p.text(QStringLiteral("account-name-value")), QStringLiteral("<b>Sara</b>"));
    QCOMPARE(p.text(QStringLiteral("account-department-value")), QStringLiteral("Not assigned"));
    QVERIFY(!p.shown(QStringLiteral("account-remove-photo")));
    QVERIFY(!p.shown(QStringLiteral("account-devices")));
    QVERIFY(!p.shown(QStringLiteral("account-company-code")));
    QCOMPARE(p.child<QComboBox>(QStringLiteral("account-language"))->currentData().toString(), QStringLiteral("en"));
    const QString joined = p.text(QStringLiteral("account-joined-value"));
    // For the extreme numbers only the presence of some date is checked, not which one, so the
    // limit the page clamps to may change without breaking this test.
    if (dated) {
        QVERIFY(!joined.isEmpty());
        QVERIFY(joined != u"Not recorded");
    } else {
        QCOMPARE(joined, QStringLiteral("Not recorded"));
    }
}

// Holds the company code back for 600 ms to open a gap between the two answers, and looks at the
// page once inside the gap and once after it.
void TestAccountSettings::companyCodeRowAfterTheSecondAnswer() {
    Page p(QStringLiteral("sara"), false, [](Page &pg) {
        Answer slow = Answer::ok(QJsonObject{{QStringLiteral("company_name"), QStringLiteral("Demo Company")},
                                             {QStringLiteral("join_code"), QStringLiteral("482913")},
                                             {QStringLiteral("url"), QStringLiteral("korvane://join?company=a1b2c3d4e5f60718")}});
        slow.delayMs = 600;
        // Without this the constructor would wait until the code had come, and the first check
        // below would find the row already shown.
        pg.waitForCode = false;
        pg.fx.service->script(QStringLiteral("GET"), QStringLiteral("company-code"), slow);
    });
    // The profile stands before the code has come.
    QVERIFY(!p.shown(QStringLiteral("account-company-code")));
    QVERIFY(QTest::qWaitFor([&] { return p.shown(QStringLiteral("account-company-code")); }, 5000));
    QCOMPARE(p.text(QStringLiteral("account-company-code-value")), QStringLiteral("482913"));
    // The digits keep their left-to-right order whatever the direction of the page around them.
    QCOMPARE(p.child(QStringLiteral("account-company-code-value"))->layoutDirection(), Qt::LeftToRight);
    const QList<devservice::Request> all = p.fx.service->received();
    // The loop keeps the first request for the profile and the last for the code. Both start at
    // -1, so a request that never came fails the check as surely as a wrong order does.
    int me = -1, code = -1;
    for (int i = 0; i < all.size(); ++i) {
        if (all[i].path == u"me" && me < 0) me = i;
        if (all[i].path == u"company-code") code = i;
    }
    QVERIFY(me >= 0 && code > me);
}

void TestAccountSettings::companyCodeRowOpensTheInvitation() {
    // A code of null: the row with an empty value, and a dialog with the link alone, in the
    // user's language.
    Page p(QStringLiteral("omar"), false, [](Page &pg) {
        pg.fx.service->script(QStringLiteral("GET"), QStringLiteral("company-code"),
                              Answer::ok(QJsonObject{{QStringLiteral("company_name"), QStringLiteral("Demo Company")},
                                                     {QStringLiteral("join_code"), QJsonValue()},
                                                     {QStringLiteral("url"), QStringLiteral("korvane://join?company=a1b2c3d4e5f60718")}}));
    });
    QVERIFY(p.shown(QStringLiteral("account-company-code")));
    // The null QString equals an empty one here, so this asks for a row without a value and not
    // for a missing row.
    QCOMPARE(p.text(QStringLiteral("account-company-code-value")), QString());
    p.click(QStringLiteral("account-company-code"));
    QWidget *dialog = p.waitFor(QStringLiteral("company-invite-dialog"));
    QVERIFY(dialog);
    QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("company-invite-copy-code")));
    QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("company-invite-copy-link")));
    // The Page was built with the English flag, so the right-to-left layout can only come from
    // Omar's stored language.
    QCOMPARE(dialog->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("رمز الشركة"));
}

void TestAccountSettings::language() {
    Page p(QStringLiteral("sara"));
    auto *selector = p.child<QComboBox>(QStringLiteral("account-language"));
    QCOMPARE(selector->currentData().toString(), QStringLiteral("en"));
    QCOMPARE(selector->itemText(0), QStringLiteral("العربية"));
    QCOMPARE(selector->itemText(1), QStringLiteral("English"));

    // The language already stored sends nothing.
    await(p.page->changeLanguage(QStringLiteral("en")));
    QVERIFY(p.sent(QStringLiteral("PATCH"), QStringLiteral("me")).isEmpty());
    QVERIFY(p.changes.isEmpty());

    // The other one: exactly that key, and the page has turned when the workspace hears of it.
    bool turnedFirst = false;
    // Looks at the page from inside the callback. Checking after the wait would also pass if the
    // page turned only once the workspace had been told.
    p.onChange = [&](const QJsonObject &) {
        turnedFirst = p.page->arabic() && p.page->layoutDirection() == Qt::RightToLeft &&
                      p.text(QStringLiteral("account-title")) == QStringLiteral("حسابي");
    };
    // Setting the index in code does not emit activated, which Qt sends only for a choice by the
    // user, so the test emits it by hand. Index 0 is Arabic.
    selector->setCurrentIndex(0);
    Q_EMIT selector->activated(0);
    QVERIFY(QTest::qWaitFor([&] { return !p.changes.isEmpty() && !p.page->busy(); }, 5000));
    const QList<devservice::Request> patches = p.sent(QStringLiteral("PATCH"), QStringLiteral("me"));
    QCOMPARE(patches.size(), 1);
    // Compares the raw bytes, so an extra key or a whole profile sent along would fail.
    QCOMPARE(patches[0].body, QByteArray(R"({"language":"ar"})"));
    QVERIFY(turnedFirst);
    QCOMPARE(p.changes[0].value(QStringLiteral("language")).toString(), QStringLiteral("ar"));
    QCOMPARE(p.text(QStringLiteral("account-joined-value")), mediumDate(fromEpochSeconds(1'767'225'600).date(), true));
    // The department is the company's own data and stays as it was written, while the title and
    // the date change language.
    QCOMPARE(p.text(QStringLiteral("account-department-value")), QStringLiteral("Engineering"));
}

// The selector already shows Arabic when the request fails. The page has to put it back to the
// stored language, or it would display a choice that was never saved.
void TestAccountSettings::failedLanguageChangeGoesBack() {
    Page p(QStringLiteral("sara"));
    p.fx.service->script(QStringLiteral("PATCH"), QStringLiteral("me"), Answer::fail(500, QStringLiteral("Broken")));
    auto *selector = p.child<QComboBox>(QStringLiteral("account-language"));
    selector->setCurrentIndex(0);
    Q_EMIT selector->activated(0);
    QVERIFY(QTest::qWaitFor([&] { return p.page->error().has_value() && !p.page->busy(); }, 5000));
    QCOMPARE(selector->currentData().toString(), QStringLiteral("en"));
    QVERIFY(!p.page->arabic());
    QCOMPARE(*p.page->error(), QStringLiteral("Could not save. Please try again."));
    QVERIFY(p.changes.isEmpty());
}

void TestAccountSettings::removeSendsNullWithoutSheet() {
    Page p(QStringLiteral("sara"));
    p.click(QStringLiteral("account-remove-photo"));
    QVERIFY(QTest::qWaitFor([&] { return !p.changes.isEmpty() && !p.page->busy(); }, 5000));
    QVERIFY(!shownNamed(QStringLiteral("profile-photo-sheet")));
    QVERIFY(!shownNamed(QStringLiteral("profile-photo-dialog")));
    const QList<devservice::Request> patches = p.sent(QStringLiteral("PATCH"), QStringLiteral("me"));
    QCOMPARE(patches.size(), 1);
    // The null has to be sent explicitly: a body without the key would not tell the service to
    // clear the photo.
    QCOMPARE(patches[0].body, QByteArray(R"({"avatar_id":null})"));
    // With no photo left there is nothing to remove, so the button goes as soon as the change is
    // done.
    QVERIFY(!p.shown(QStringLiteral("account-remove-photo")));
    QCOMPARE(p.child<ProfileAvatar>(QStringLiteral("account-avatar"))->avatarId(), std::nullopt);
}

// Picking the avatar already in use still sends a request, unlike picking the current language,
// which sends nothing.
void TestAccountSettings::tileSendsItsIdEvenWhenCurrent() {
    Page p(QStringLiteral("omar"));   // friendly-04 is Omar's avatar
    QVERIFY(p.page->arabic());
    p.click(QStringLiteral("account-choose-photo"));
    QWidget *sheet = p.waitFor(QStringLiteral("profile-photo-sheet"));
    QVERIFY(sheet);
    const QStringList ids = builtInAvatarIds();
    QCOMPARE(ids.size(), 12);
    for (int i = 0; i < ids.size(); ++i) {
        auto *tile = sheet->findChild<QAbstractButton *>(ids[i]);
        QVERIFY(tile);
        // The spoken names count from one: the tile at index 0 is number 1 and the one at index 11
        // is number 12.
        QCOMPARE(tile->accessibleName(), QStringLiteral("رمز ") + QString::number(i + 1));
        QCOMPARE(tile->isChecked(), ids[i] == u"friendly-04");
        QCOMPARE(tile->findChild<QLabel *>(QStringLiteral("avatar-selected")) != nullptr, ids[i] == u"friendly-04");
    }
    QVERIFY(sheet->findChild<QPushButton *>(QStringLiteral("pick-profile-photo")));
    // The sheet takes 65 % of the window's height.
    auto *layer = qobject_cast<platform::BottomSheet *>(platform::ModalLayer::of(sheet));
    QVERIFY(layer);
    QCOMPARE(layer->options().heightShare, 0.65);
    QTest::mouseClick(sheet->findChild<QAbstractButton *>(QStringLiteral("friendly-04")), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !p.changes.isEmpty() && !p.page->busy(); }, 5000));
    const QList<devservice::Request> patches = p.sent(QStringLiteral("PATCH"), QStringLiteral("me"));
    QCOMPARE(patches.size(), 1);
    QCOMPARE(patches[0].body, QByteArray(R"({"avatar_id":"friendly-04"})"));
    // Choosing a built-in avatar must not open the file picker on the way.
    QCOMPARE(p.dialogs.opened, 0);
}

void TestAccountSettings::devicePhotoOnlyAfterSavePhoto_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("sends");
    QTest::newRow("Save photo") << "save-profile-photo" << true;
    QTest::newRow("Cancel") << "profile-photo-cancel" << false;
}

// Picks a photo from the device and stops at the confirmation. Up to there the page is busy but
// has sent nothing; then one row saves and the other cancels, and both must end the busy state.
void TestAccountSettings::devicePhotoOnlyAfterSavePhoto() {
    QFETCH(QString, button);
    QFETCH(bool, sends);
    Page p(QStringLiteral("sara"));
    p.click(QStringLiteral("account-choose-photo"));
    QWidget *sheet = p.waitFor(QStringLiteral("profile-photo-sheet"));
    QVERIFY(sheet);
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("pick-profile-photo")), Qt::LeftButton);
    QWidget *dialog = p.waitFor(QStringLiteral("profile-photo-dialog"));
    QVERIFY(dialog);
    QCOMPARE(p.dialogs.opened, 1);
    QVERIFY(p.page->busy());
    // While busy: the actions wait, the company code and the privacy page stay open to the user.
    for (const char *row : {"account-choose-photo", "account-remove-photo", "account-language", "account-appearance",
                            "account-devices", "account-password", "account-sign-out"})
        QVERIFY2(!p.child(QLatin1StringView(row))->isEnabled(), row);
    QVERIFY(p.child(QStringLiteral("account-company-code"))->isEnabled());
    QVERIFY(p.child(QStringLiteral("account-safety"))->isEnabled());
    QVERIFY(p.shown(QStringLiteral("account-progress")));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Profile photo"));
    QVERIFY(p.sent(QStringLiteral("PATCH"), QStringLiteral("me")).isEmpty());
    QTest::mouseClick(dialog->findChild<QPushButton *>(button), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !p.page->busy(); }, 5000));
    const QList<devservice::Request> patches = p.sent(QStringLiteral("PATCH"), QStringLiteral("me"));
    QCOMPARE(patches.size(), sends ? 1 : 0);
    if (!sends) {
        QVERIFY(p.changes.isEmpty());
        return;
    }
    const QJsonObject body = QJsonDocument::fromJson(patches[0].body).object();
    // The upload carries the picture alone. The service gives it an id of its own, which comes
    // back in the change and begins with "photo-".
    QCOMPARE(body.keys(), QStringList{QStringLiteral("avatar")});
    const QImage sent = QImage::fromData(QByteArray::fromBase64(body.value(QStringLiteral("avatar")).toString().toLatin1()), "PNG");
    QCOMPARE(sent.size(), QSize(256, 256));
    QCOMPARE(p.changes.size(), 1);
    QVERIFY(p.changes[0].value(QStringLiteral("avatar_id")).toString().startsWith(u"photo-"));
}

// The same status can need different texts: a 400 to a picture or an avatar asks for a better
// photo, while a 400 to a language gives the general text for saving. A 401 never gives a text,
// because the session is over and the page only reports the exit.
void TestAccountSettings::failures_data() {
    QTest::addColumn<QString>("action");   // "photo", "avatar", "language" or "load"
    QTest::addColumn<int>("status");       // the failing answer; 0 for a picked file that is no photo
    QTest::addColumn<QString>("text");     // empty: signed out without a text
    const QString photo = QStringLiteral("Choose a clear photo up to 20 MB. Try JPG or PNG.");
    const QString save = QStringLiteral("Could not save. Please try again.");
    QTest::newRow("a file that is no photo") << "photo" << 0 << photo;
    QTest::newRow("400 to the upload") << "photo" << 400 << photo;
    QTest::newRow("400 to an avatar") << "avatar" << 400 << photo;
    QTest::newRow("401 to an avatar signs out") << "avatar" << 401 << "";
    QTest::newRow("500 to an avatar") << "avatar" << 500 << save;
    QTest::newRow("400 to a language") << "language" << 400 << save;
    QTest::newRow("401 to a language signs out") << "language" << 401 << "";
    QTest::newRow("failed first load") << "load" << 500 << save;
    QTest::newRow("401 to the first load signs out") << "load" << 401 << "";
    // Here the profile has loaded and only the second request fails, so the rows stay, the error
    // stands with them and there is no retry button.
    QTest::newRow("failed company code") << "code" << 503 << save;
}

void TestAccountSettings::failures() {
    QFETCH(QString, action);
    QFETCH(int, status);
    QFETCH(QString, text);
    Page p(QStringLiteral("sara"), false, [&](Page &pg) {
        // A failing load has to be scripted before the page is built. The failures of later
        // actions are scripted only once the profile is there, so they cannot disturb the load.
        if (action == u"load") pg.fx.service->script(QStringLiteral("GET"), QStringLiteral("me"), Answer::fail(status, QStringLiteral("x")));
        if (action == u"code")
            pg.fx.service->script(QStringLiteral("GET"), QStringLiteral("company-code"), Answer::fail(status, QStringLiteral("x")));
    });
    if (action == u"photo" || action == u"avatar" || action == u"language") {
        QVERIFY(p.page->user());
        if (status) p.fx.service->script(QStringLiteral("PATCH"), QStringLiteral("me"), Answer::fail(status, QStringLiteral("x")));
        if (status == 0) p.dialogs.bytes = QByteArray("not a picture at all");
        if (action == u"language") {
            // The change is started and not awaited here. The wait below, shared by all three
            // actions, watches for its outcome.
            auto changing = p.page->changeLanguage(QStringLiteral("ar"));
        } else {
            p.click(QStringLiteral("account-choose-photo"));
            QWidget *sheet = p.waitFor(QStringLiteral("profile-photo-sheet"));
            QVERIFY(sheet);
            const QString pick = action == u"photo" ? QStringLiteral("pick-profile-photo") : QStringLiteral("friendly-02");
            QTest::mouseClick(sheet->findChild<QAbstractButton *>(pick), Qt::LeftButton);
            // A file that is no photo never gets as far as the confirmation dialog, so waiting for
            // one with status 0 would only time out. The error text is expected straight after the
            // picking.
            if (action == u"photo" && status) {
                QWidget *dialog = p.waitFor(QStringLiteral("profile-photo-dialog"));
                QVERIFY(dialog);
                QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("save-profile-photo")), Qt::LeftButton);
            }
        }
        QVERIFY(QTest::qWaitFor([&] { return (p.page->error() || p.exits) && !p.page->busy(); }, 5000));
        // A failed action changes nothing of the profile.
        QCOMPARE(p.page->user()->value(QStringLiteral("avatar_id")).toString(), QStringLiteral("photo-demo-sara"));
        QVERIFY(p.changes.isEmpty());
    }
    // An empty text stands for the 401 rows: exactly one exit and no error left on the page. None
    // of the checks on texts below apply to them.
    if (text.isEmpty()) {
        QVERIFY(QTest::qWaitFor([&] { return p.exits == 1; }, 3000));
        QVERIFY(!p.page->error());
        return;
    }
    QCOMPARE(p.exits, 0);
    QCOMPARE(p.page->error().value_or(QString()), text);
    QVERIFY(p.shown(QStringLiteral("account-error")));
    QCOMPARE(p.text(QStringLiteral("account-error")), text);
    if (action == u"load") {
        // No profile rows, and "Try again" loads once more.
        QVERIFY(!p.shown(QStringLiteral("account-profile")));
        QVERIFY(p.shown(QStringLiteral("account-retry")));
        // The scripted failure has served one request, so the second load gets the service's
        // normal answer and the page recovers without being rebuilt.
        p.click(QStringLiteral("account-retry"));
        QVERIFY(QTest::qWaitFor([&] { return p.page->user().has_value(); }, 5000));
        QVERIFY(!p.page->error());
        QVERIFY(p.shown(QStringLiteral("account-profile")));
        QVERIFY(!p.shown(QStringLiteral("account-retry")));
        return;
    }
    QVERIFY(p.shown(QStringLiteral("account-profile")));
    QVERIFY(!p.shown(QStringLiteral("account-retry")));
    // The next successful answer clears the text.
    await(p.page->changeLanguage(QStringLiteral("ar")));
    QVERIFY(!p.page->error());
}

// The page is deleted while its request is under way. The counters live in Page and not in the
// widget, so a callback made after the deletion would still be seen.
void TestAccountSettings::lateAnswerAfterThePageWent() {
    Page p(QStringLiteral("sara"));
    Answer slow = Answer::ok(QJsonObject{{QStringLiteral("language"), QStringLiteral("ar")}});
    slow.delayMs = 300;
    p.fx.service->script(QStringLiteral("PATCH"), QStringLiteral("me"), slow);
    auto changing = p.page->changeLanguage(QStringLiteral("ar"));
    // The page may go only once the service has the request; otherwise the test might cover a
    // request that was never sent.
    QVERIFY(QTest::qWaitFor([&] { return !p.sent(QStringLiteral("PATCH"), QStringLiteral("me")).isEmpty(); }, 3000));
    p.scope.reset();
    // The answer is due 300 ms after the request, so 600 ms leaves time for it to arrive and do
    // its harm if the page were still being used.
    QTest::qWait(600);
    QVERIFY(!p.page);
    QVERIFY(p.changes.isEmpty());
    QCOMPARE(p.exits, 0);
}

void TestAccountSettings::appearanceFollowsTheController() {
    Page p(QStringLiteral("sara"));
    auto *control = p.child<platform::SegmentedControl>(QStringLiteral("account-appearance"));
    // The controller is one for the whole process and may hold any mode from before, so the test
    // first sets a known one. Segment 0 is light and segment 1 is dark.
    await(AppearanceController::instance().select(ThemeMode::Light));
    QCOMPARE(control->selectedIndex(), 0);
    QTest::mouseClick(control->segment(1), Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return AppearanceController::instance().dark() && !p.page->busy(); }, 5000));
    QCOMPARE(control->selectedIndex(), 1);
    // A change made elsewhere shows here too; nothing goes to the service.
    await(AppearanceController::instance().select(ThemeMode::Light));
    QCOMPARE(control->selectedIndex(), 0);
    QVERIFY(p.sent(QStringLiteral("PATCH"), QStringLiteral("me")).isEmpty());
}

void TestAccountSettings::pagesItOpens_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("page");
    QTest::newRow("My devices") << "account-devices" << "devices-page";
    QTest::newRow("Change password") << "account-password" << "change-password";
    QTest::newRow("Privacy and safety") << "account-safety" << "safety-page";
}

void TestAccountSettings::pagesItOpens() {
    QFETCH(QString, row);
    QFETCH(QString, page);
    Page p(QStringLiteral("sara"));
    p.click(row);
    // Depth 1 is the account page alone, and depth 2 means that exactly one page was opened on top
    // of it.
    QVERIFY(QTest::qWaitFor([&] { return p.navigator->depth() == 2; }, 3000));
    QWidget *top = p.navigator->current();
    if (page == u"devices-page") QVERIFY(qobject_cast<MyDevices *>(top));
    if (page == u"change-password") QVERIFY(qobject_cast<ChangePassword *>(top));
    if (page == u"safety-page") QVERIFY(qobject_cast<SafetyPage *>(top));
    QTest::qWait(200);
    p.navigator->pop();
    QVERIFY(QTest::qWaitFor([&] { return p.navigator->depth() == 1; }, 3000));
}

void TestAccountSettings::signOut() {
    Page p(QStringLiteral("sara"));
    p.click(QStringLiteral("account-sign-out"));
    // Checked without a wait, so the callback has to run within the click itself.
    QCOMPARE(p.logouts, 1);
    QCOMPARE(p.exits, 0);
}

// Saves the page in both languages and both themes, and in the light theme also the sheet, the
// photo dialog and the administrator's page: nine pictures in all, such as account_ar_dark.png.
// Only loading and saving are checked; the pictures are for people to look at.
void TestAccountSettings::screenshots() {
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    for (bool dark : {false, true}) {
        // Installed before the pages of this round are built, so that they take up the theme from
        // the start.
        AppTheme::install(dark);
        for (bool arabic : {false, true}) {
            const QString lang = arabic ? QStringLiteral("ar") : QStringLiteral("en");
            const QString look = dark ? QStringLiteral("_dark") : QString();
            // The page takes the user's language: Omar's is Arabic.
            Page p(arabic ? QStringLiteral("omar") : QStringLiteral("sara"), arabic);
            QTest::qWait(100);
            QVERIFY(p.scope->grab().save(dir + QStringLiteral("/account_%1%2.png").arg(lang, look)));
            if (dark) continue;
            p.click(QStringLiteral("account-choose-photo"));
            QWidget *sheet = p.waitFor(QStringLiteral("profile-photo-sheet"));
            QVERIFY(sheet);
            QTest::qWait(300);
            // Grabs the whole window and not the page alone, because the sheet is a layer over the
            // page.
            QVERIFY(p.navigator->window()->grab().save(dir + QStringLiteral("/account_sheet_%1.png").arg(lang)));
            // The sheet's own button leads on to the photo dialog. Nobody answers that dialog
            // here; the Page destructor closes it at the end of the round.
            QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("pick-profile-photo")), Qt::LeftButton);
            QWidget *dialog = p.waitFor(QStringLiteral("profile-photo-dialog"));
            QVERIFY(dialog);
            QTest::qWait(50);
            QVERIFY(dialog->grab().save(dir + QStringLiteral("/account_photo_dialog_%1.png").arg(lang)));
        }
        {
            Page p(QStringLiteral("admin"));
            QTest::qWait(100);
            if (!dark) QVERIFY(p.scope->grab().save(dir + QStringLiteral("/account_admin_en.png")));
        }
    }
    // Puts the light theme back, since it belongs to the process and not to this test.
    AppTheme::install(false);
}

QTEST_MAIN(TestAccountSettings)
#include "tst_account_settings.moc"
