// The sign-in screen driven by keys and clicks against the stand-in service on loopback, with
// the remembered company in the real Secret Service of the test session.
#include "support/service_fixture.h"

#include "devservice/signin.h"
#include "platform/url_launcher.h"
#include "platform/widgets/snack_bar.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/company_links.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/session_store.h"
#include "zentaro/features/company_enrollment.h"
#include "zentaro/features/safety_links.h"
#include "zentaro/main.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGuiApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace zentaro;
using testing::await;

namespace {

// The demo company's code, which the join code 482913 also resolves to. The links in the tests
// below spell the same sixteen characters out, so a change here has to be made there too.
const QString kDemoCode = QStringLiteral("a1b2c3d4e5f60718");
// Compared character for character with the label. It covers input refused before any request as
// well as a 404 and an answer that can't be used.
const QString kNotFound = QStringLiteral("Company code or link not found. Check it with your administrator.");
// Shown for 503 and 429, where the service gave no verdict on the code, so the user isn't told the
// code is wrong.
const QString kUnreachable = QStringLiteral("Unable to check the company. Check your connection and try again.");

// Takes the place of the system launcher through UrlLauncherOverride. It notes each address and
// returns the chosen answer, so a test can play both a browser that opens and one that refuses.
struct RecordingLauncher : platform::UrlLauncher {
    QList<QUrl> opened;
    bool answer = true;
    QCoro::Task<bool> openExternal(QUrl url) override {
        opened.append(url);
        co_return answer;
    }
};

// One sign-in screen over its own service, Api and pending link, as the root would make it.
struct Screen {
    // The order of these members matters: api is built from fx.base(), so fx must come first.
    // login is last and so is destroyed first, while the api, the pending link and the fields its
    // callbacks write still exist.
    testing::ServiceFixture fx;
    Api api{fx.base()};
    PendingLink pending;
    // Empty until the screen reports a user. signIns counts the reports, so a test can tell one
    // sign-in from none or from two.
    std::optional<QJsonObject> signedIn;
    int signIns = 0;
    // Read when open() builds the screen, so a test that wants to start in Arabic sets it before
    // open().
    bool arabic = false;
    std::unique_ptr<Login> login;

    // Ports come back free for later tests, so each starts with nothing remembered.
    Screen() { await(SecureSessionStore().remove(api.companySelection().scope())); }

    // Saves through the same Api the screen will read from. Call it before open(), which is when
    // the remembered company is looked up.
    void remember(const QString &code, const QString &name) {
        await(api.companySelection().save(LinkedCompany{code, name}));
    }

    // Builds the screen and returns once it is exposed and the loading bar is hidden. Tests can
    // therefore check the first state directly, without waiting again.
    void open() {
        login = std::make_unique<Login>(
            api, pending, arabic,
            [this] {
                // The screen does not switch language on its own: it asks through this callback,
                // and the owner flips its flag and passes the new value back with setArabic().
                arabic = !arabic;
                login->setArabic(arabic);
            },
            [this](QJsonObject user) {
                // The user is stored before the count goes up, so a test that has seen signIns
                // reach 1 can read signedIn.
                signedIn = std::move(user);
                ++signIns;
            });
        login->resize(900, 760);
        login->show();
        QVERIFY(QTest::qWaitForWindowExposed(login.get()));
        QTRY_VERIFY(!w<QProgressBar>("company-loading")->isVisible());
    }

    // Finds a widget by object name and type at any depth. A missing name, or a right name with
    // the wrong type, ends the whole run through qFatal, so callers need no null check. For
    // widgets that are created on demand use findChild instead.
    template <typename T>
    T *w(const char *name) const {
        T *found = login->findChild<T *>(QString::fromLatin1(name));
        if (!found) qFatal("no widget %s", name);
        return found;
    }
    // isVisible() also needs every parent to be visible, so a child of a hidden section counts as
    // not shown. Because w() insists that the widget exists, !shown(name) means present but
    // hidden, not absent.
    bool shown(const char *name) const { return w<QWidget>(name)->isVisible(); }
    QString text(const char *name) const { return w<QLabel>(name)->text(); }

    void click(const char *name) {
        // A simulated click on a hidden or disabled button would have no effect and the test would
        // fail later somewhere else. The check stops here and gives the button's name as the
        // message.
        auto *button = w<QAbstractButton>(name);
        QVERIFY2(button->isVisible() && button->isEnabled(), name);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Replaces the field's content with real key events, so the screen sees the edits as it would
    // from a user. Select-all and Backspace clear old text first, which lets a test call this
    // repeatedly on one field.
    void type(const char *name, const QString &text) {
        auto *field = w<QLineEdit>(name);
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        for (const QChar c : text) {
            // The char form of keyClick handles ASCII only. The digit 4 goes that way, while the
            // Arabic-Indic ٤ (U+0664) is above 0x80 and is sent as an unknown key carrying its
            // text.
            if (c.unicode() < 0x80)
                QTest::keyClick(field, char(c.unicode()));
            else   // a key that gives this character, as an Arabic keyboard would
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    // Submits from the keyboard without going through click(), so it also works while the button
    // is disabled. signInOvertakenByASecondOne relies on that to try a second submit.
    void enter(const char *name) { QTest::keyClick(w<QLineEdit>(name), Qt::Key_Return); }

    // The JSON bodies of the POSTs the service received on this path. Callers take last() for the
    // newest, which needs a non-empty list, so they first wait for something on screen that
    // follows the request.
    QList<QJsonObject> sent(const QString &path) const {
        QList<QJsonObject> out;
        for (const auto &r : fx.service->receivedFor(QStringLiteral("POST"), path)) out.append(r.json());
        return out;
    }

    // Types a company and confirms the candidate the service names.
    void chooseCompany(const QString &input) {
        // Ends with the company row visible, ready for signIn(). The candidate must appear before
        // the click because the confirm button is hidden until the lookup has answered.
        type("company-link-input", input);
        enter("company-link-input");
        QTRY_VERIFY(shown("company-candidate"));
        click("company-confirm");
        QTRY_VERIFY(shown("company-row"));
    }

    // Submits and returns at once. The caller waits for the outcome it expects, or checks the busy
    // state straight away.
    void signIn(const QString &username, const QString &password) {
        type("login-username", username);
        type("login-password", password);
        enter("login-password");
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the one it is named after. Helpers stay under plain private, otherwise
// they would be run as tests. Apart from signInThroughTheRoot, the tests work on a Screen of their
// own, so they share no service or client.
class LoginScreen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The application's theme, as the root installs it.
    void initTestCase() { AppTheme::install(false); }

    void opensOnTheEntryWithoutARememberedCompany() {
        Screen s;
        s.open();
        QVERIFY(s.shown("company-entry"));
        QVERIFY(!s.shown("sign-in-block"));
        // With no company chosen there is nothing to go back to, so the entry offers no cancel.
        // cancelOnTheCandidateKeepsTheCompany covers the case where it does.
        QVERIFY(!s.shown("company-entry-cancel"));
        QVERIFY(s.w<QLineEdit>("company-link-input")->placeholderText() == QStringLiteral("123456"));
        QCOMPARE(s.text("login-heading"), QStringLiteral("Welcome back"));
    }

    void opensOnTheRememberedCompany() {
        Screen s;
        s.remember(kDemoCode, QStringLiteral("Demo Company"));
        s.open();
        QVERIFY(s.shown("company-row"));
        QCOMPARE(s.text("company-name"), QStringLiteral("Demo Company"));
        QVERIFY(s.shown("sign-in-block"));
        // The code field stays hidden until the service asks for a second factor, while the
        // shared-device box starts out checked.
        QVERIFY(!s.shown("login-code"));
        QVERIFY(s.w<QCheckBox>("login-shared")->isChecked());
    }

    void companyByEachForm_data() {
        QTest::addColumn<QString>("input");
        // What must reach the service after the input is tidied: blanks trimmed, Arabic-Indic
        // digits turned into ASCII ones, and a link reduced to its company value. ٤٨٢٩١٣ is sent
        // as 482913.
        QTest::addColumn<QString>("sent");
        QTest::newRow("join code") << "482913" << "482913";
        QTest::newRow("join code in Arabic-Indic digits") << "٤٨٢٩١٣" << "482913";
        QTest::newRow("company code with blanks") << "  a1b2c3d4e5f60718 " << "a1b2c3d4e5f60718";
        QTest::newRow("company link") << "korvane://join?company=a1b2c3d4e5f60718" << "a1b2c3d4e5f60718";
    }
    void companyByEachForm() {
        QFETCH(QString, input);
        QFETCH(QString, sent);
        Screen s;
        s.open();
        s.type("company-link-input", input);
        s.click("company-continue");
        QTRY_VERIFY(s.shown("company-candidate"));
        QCOMPARE(s.text("company-candidate-name"), QStringLiteral("Demo Company"));
        // Not yet confirmed: no sign-in, nothing remembered.
        QVERIFY(!s.shown("sign-in-block"));
        // Join codes and company codes travel in the same company_code field, so one check serves
        // all the rows.
        QCOMPARE(s.sent(QStringLiteral("company-link/resolve")).last().value(QStringLiteral("company_code")).toString(), sent);

        s.click("company-confirm");
        QTRY_VERIFY(s.shown("company-row"));
        QCOMPARE(s.text("company-name"), QStringLiteral("Demo Company"));
        QVERIFY(s.shown("sign-in-block"));
        const auto remembered = await(s.api.companySelection().read());
        QVERIFY(remembered);
        // The stored code comes from the service's answer, not from what was typed: entering
        // 482913 leaves a1b2c3d4e5f60718 remembered.
        QCOMPARE(remembered->code, kDemoCode);
    }

    void linkFromTheDeepLinkSource() {
        Screen s;
        // Set before the screen exists, so this covers a link that was already waiting at start.
        // The second link below arrives while the screen is open.
        s.pending.set(QUrl(QStringLiteral("korvane://join?company=a1b2c3d4e5f60718")));
        s.open();
        QTRY_VERIFY(s.shown("company-candidate"));
        QVERIFY(!s.pending.value());   // taken out of the notifier
        // A link that arrives later restarts the lookup.
        s.click("company-candidate-cancel");
        // This link has a slash after join, a form that must be accepted as well.
        s.pending.set(QUrl(QStringLiteral("korvane://join/?company=0f1e2d3c4b5a6978")));
        // Waits for the name rather than for the candidate to be visible, since the label still
        // holds Demo Company from the first lookup.
        QTRY_COMPARE(s.text("company-candidate-name"), QStringLiteral("Nova Trading"));
    }

    void linkBeforeTheRememberedCompanyWins() {
        Screen s;
        // The remembered company and the link differ on purpose, so the two sources can't be
        // confused.
        s.remember(QStringLiteral("0f1e2d3c4b5a6978"), QStringLiteral("Nova Trading"));
        s.pending.set(QUrl(QStringLiteral("korvane://join?company=a1b2c3d4e5f60718")));
        s.open();
        QTRY_VERIFY(s.shown("company-candidate"));
        s.click("company-candidate-cancel");
        // The remembered company was not applied after the lookup began.
        QTRY_VERIFY(s.shown("company-entry"));
        QVERIFY(!s.shown("company-row"));
    }

    void refusedForms_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("script");   // 0: the service's own answer; else a scripted status
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("error");
        // Whether a request may go out at all. Input with a wrong form is refused on the spot, and
        // only a well-formed code or link is worth asking the service about.
        QTest::addColumn<bool>("requested");
        QTest::newRow("five digits are no code") << "48291" << 0 << QByteArray() << kNotFound << false;
        // Case matters in this field: the same characters in lower case are the demo company's
        // code.
        QTest::newRow("upper-case company code") << "A1B2C3D4E5F60718" << 0 << QByteArray() << kNotFound << false;
        // A link with anything besides the company parameter is refused whole, even though its
        // company value is valid.
        QTest::newRow("link with a second parameter")
            << "korvane://join?company=a1b2c3d4e5f60718&x=1" << 0 << QByteArray() << kNotFound << false;
        QTest::newRow("unknown join code answered 404") << "000000" << 0 << QByteArray() << kNotFound << true;
        // The code has a valid form, so it is sent. An answer for a different company must not
        // become a candidate, or the user would confirm a company they did not enter.
        QTest::newRow("answer names another company") << "b1b2c3d4e5f60718" << 0 << QByteArray() << kNotFound << true;
        // Status 200 is not enough: the body must be readable and carry a usable name. The next
        // row shows that a name made of blanks counts as none.
        QTest::newRow("answer that is not JSON") << "482913" << 200 << QByteArray("<html>") << kNotFound << true;
        QTest::newRow("answer with a blank name")
            << "482913" << 200 << QByteArray(R"({"company_code":"a1b2c3d4e5f60718","company_name":"  "})") << kNotFound
            << true;
        QTest::newRow("service failure") << "482913" << 503 << QByteArray(R"({"error":"down"})") << kUnreachable << true;
        QTest::newRow("rate limit") << "482913" << 429 << QByteArray(R"({"error":"slow down","reason":"rate_limited"})")
                                    << kUnreachable << true;
    }
    void refusedForms() {
        QFETCH(QString, input);
        QFETCH(int, script);
        QFETCH(QByteArray, raw);
        QFETCH(QString, error);
        QFETCH(bool, requested);
        Screen s;
        // With 0 nothing is scripted and the service answers by its own rules. Otherwise the row's
        // status and raw body replace that answer.
        if (script) {
            devservice::Answer answer;
            answer.status = script;
            answer.raw = raw;
            s.fx.service->script(QStringLiteral("POST"), QStringLiteral("company-link/resolve"), answer);
        }
        s.open();
        s.type("company-link-input", input);
        s.enter("company-link-input");
        QTRY_VERIFY(s.shown("company-error"));
        QCOMPARE(s.text("company-error"), error);
        QVERIFY(!s.shown("company-candidate"));
        QVERIFY(s.shown("company-entry"));
        // After a refusal the entry stays open and enabled, so the user can correct the input and
        // try again.
        QVERIFY(s.w<QPushButton>("company-continue")->isEnabled());
        // Checked after the error is visible, when any request that led to it must already have
        // arrived.
        QCOMPARE(!s.sent(QStringLiteral("company-link/resolve")).isEmpty(), requested);
    }

    void checkingDisablesTheEntryAndALateLookupDrops() {
        Screen s;
        devservice::Answer slow = devservice::Answer::ok(
            QJsonObject{{QStringLiteral("company_code"), QStringLiteral("0f1e2d3c4b5a6978")},
                        {QStringLiteral("company_name"), QStringLiteral("Nova Trading")}});
        // Long enough for the second lookup to start and finish while the first is still open.
        slow.delayMs = 800;
        s.fx.service->script(QStringLiteral("POST"), QStringLiteral("company-link/resolve"), slow);
        s.open();
        s.type("company-link-input", QStringLiteral("730154"));
        s.enter("company-link-input");
        // Compared without waiting: the busy label and the disabled fields must be in place as
        // soon as the Enter key has been handled, or a quick second press could start another
        // lookup.
        QCOMPARE(s.w<QPushButton>("company-continue")->text(), QStringLiteral("Checking…"));
        QVERIFY(!s.w<QPushButton>("company-continue")->isEnabled());
        QVERIFY(!s.w<QLineEdit>("company-link-input")->isEnabled());
        // A link arriving meanwhile starts a newer lookup; the slow answer for the older one drops.
        s.pending.set(QUrl(QStringLiteral("korvane://join?company=a1b2c3d4e5f60718")));
        QTRY_VERIFY(s.shown("company-candidate"));
        QCOMPARE(s.text("company-candidate-name"), QStringLiteral("Demo Company"));
        // The slow answer is due 800 ms after its request, so a wait of 1000 ms is sure to pass
        // that moment. The name is then compared again to show that the late answer changed
        // nothing.
        QTest::qWait(1000);
        QCOMPARE(s.text("company-candidate-name"), QStringLiteral("Demo Company"));
    }

    void cancelOnTheCandidateKeepsTheCompany() {
        Screen s;
        s.remember(kDemoCode, QStringLiteral("Demo Company"));
        s.open();
        s.click("company-change");
        QVERIFY(s.shown("company-entry"));
        QVERIFY(!s.shown("sign-in-block"));
        s.type("company-link-input", QStringLiteral("730154"));
        s.enter("company-link-input");
        QTRY_VERIFY(s.shown("company-candidate"));
        // Going back takes two steps: the first cancel returns from the candidate to the entry,
        // the second from the entry to the company that was there before.
        s.click("company-candidate-cancel");
        s.click("company-entry-cancel");
        QVERIFY(s.shown("company-row"));
        QCOMPARE(s.text("company-name"), QStringLiteral("Demo Company"));
        QVERIFY(s.shown("sign-in-block"));
    }

    void signsIn() {
        Screen s;
        s.open();
        s.chooseCompany(QStringLiteral("482913"));
        // The blanks around the name must be gone from the request, as the comparison with sara
        // below shows. The password is passed on as it is.
        s.signIn(QStringLiteral("  sara "), s.fx.service->password);
        QTRY_COMPARE(s.signIns, 1);
        QCOMPARE(json(s.signedIn, "username"), QStringLiteral("sara"));
        // The screen hands over the user record with the state of the shared-device box under
        // _shared. The request carries the same value under shared.
        QCOMPARE(s.signedIn->value(QStringLiteral("_shared")), QJsonValue(true));
        const QJsonObject body = s.sent(QStringLiteral("login")).last();
        QCOMPARE(body.value(QStringLiteral("company_id")).toString(), kDemoCode);
        QCOMPARE(body.value(QStringLiteral("username")).toString(), QStringLiteral("sara"));
        QCOMPARE(body.value(QStringLiteral("shared")), QJsonValue(true));
        // The key must be missing altogether, not sent empty, when no code was asked for.
        QVERIFY(!body.contains(QStringLiteral("mfa_code")));
        // The password does not stay behind in the screen.
        QVERIFY(s.w<QLineEdit>("login-password")->text().isEmpty());
        QVERIFY(s.api.token());
    }

    void sharedDeviceUnchecked() {
        Screen s;
        s.remember(kDemoCode, QStringLiteral("Demo Company"));
        s.open();
        auto *box = s.w<QCheckBox>("login-shared");
        // A check box reacts only on its box and label, and the widget may be wider than both.
        // Clicking 8 pixels from the left edge at half height hits the box in a left-to-right
        // layout.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QVERIFY(!box->isChecked());
        s.signIn(QStringLiteral("lina"), s.fx.service->password);
        QTRY_COMPARE(s.signIns, 1);
        QCOMPARE(s.signedIn->value(QStringLiteral("_shared")), QJsonValue(false));
        QCOMPARE(s.sent(QStringLiteral("login")).last().value(QStringLiteral("shared")), QJsonValue(false));
    }

    void twoFactorAndRecoverySteps() {
        Screen s;
        s.remember(kDemoCode, QStringLiteral("Demo Company"));
        s.open();
        // For this user the right password is only the first step: the service asks for a code,
        // and the screen shows the request for it in the error label.
        s.signIn(QStringLiteral("nadia"), s.fx.service->password);
        QTRY_VERIFY(s.shown("login-code"));
        QCOMPARE(s.text("login-error"), QStringLiteral("Enter your authenticator or recovery code."));
        // The password stays for the next attempt.
        QCOMPARE(s.w<QLineEdit>("login-password")->text(), s.fx.service->password);

        s.type("login-code", QStringLiteral("999999"));
        s.enter("login-code");
        // The error label is already visible with the earlier prompt, so waiting for visibility
        // would pass at once. Waiting for the new text makes sure the second answer has come.
        QTRY_COMPARE(s.text("login-error"), QStringLiteral("Wrong authenticator or recovery code"));
        QCOMPARE(s.signIns, 0);

        s.type("login-code", QStringLiteral(" ") + devservice::signin::kRecoveryCodes.at(0) + QStringLiteral(" "));
        s.enter("login-code");
        QTRY_COMPARE(s.signIns, 1);
        QCOMPARE(s.sent(QStringLiteral("login")).last().value(QStringLiteral("mfa_code")).toString(),
                 devservice::signin::kRecoveryCodes.at(0));
        auto *code = s.w<QLineEdit>("login-code");
        QVERIFY(code->text().isEmpty());
        // Nor can it be brought back by undo.
        QVERIFY(!code->isUndoAvailable());
    }

    // Covers the same second step with the authenticator code and the button, where the test above
    // uses a recovery code and the Enter key.
    void authenticatorCode() {
        Screen s;
        s.remember(kDemoCode, QStringLiteral("Demo Company"));
        s.open();
        s.signIn(QStringLiteral("nadia"), s.fx.service->password);
        QTRY_VERIFY(s.shown("login-code"));
        s.type("login-code", devservice::signin::kAuthenticatorCode);
        s.click("login-submit");
        QTRY_COMPARE(s.signIns, 1);
    }

    void phoneAwaitsApproval() {
        Screen s;
        s.remember(kDemoCode, QStringLiteral("Demo Company"));
        s.open();
        s.signIn(QStringLiteral("karim"), s.fx.service->password);
        QTRY_VERIFY(s.shown("login-approval"));
        // Waiting for approval is a state of its own and not a failure, so it gets a panel and the
        // error label stays hidden. Unlike the two-factor step, it clears the password.
        QVERIFY(!s.shown("login-error"));
        QCOMPARE(s.text("login-approval-title"), QStringLiteral("Waiting for your administrator"));
        QVERIFY(s.w<QLineEdit>("login-password")->text().isEmpty());
        // Typing in the user name hides the panel.
        QTest::keyClicks(s.w<QLineEdit>("login-username"), QStringLiteral("x"));
        QVERIFY(!s.shown("login-approval"));

        // Once approved, the password alone signs in.
        devservice::signin::setApprovalPending(*s.fx.service, QStringLiteral("u-karim"), false);
        // type() clears each field first, so the x added to the user name above is gone again
        // before this attempt.
        s.signIn(QStringLiteral("karim"), s.fx.service->password);
        QTRY_COMPARE(s.signIns, 1);
    }

    void refusedSignIns_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        // A wrong password stays in the field for correction. When the sign-in has to happen on
        // the phone first, repeating it here can't help and the field is emptied.
        QTest::addColumn<bool>("passwordKept");
        QTest::newRow("wrong password shows the service's text")
            << "sara" << "wrong" << "Wrong user name or password" << true;
        QTest::newRow("phone sign-in required")
            << "hani" << "korvane-demo"
            << "Sign in on your phone and ask your administrator to approve it first. Use the latest app version."
            << false;
    }
    void refusedSignIns() {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, error);
        QFETCH(bool, passwordKept);
        Screen s;
        s.remember(kDemoCode, QStringLiteral("Demo Company"));
        s.open();
        s.signIn(username, password);
        QTRY_VERIFY(s.shown("login-error"));
        QCOMPARE(s.text("login-error"), error);
        // The screen has two error labels, one for the company and one for the sign-in. A refused
        // sign-in must not touch the company's.
        QVERIFY(!s.shown("company-error"));
        QCOMPARE(!s.w<QLineEdit>("login-password")->text().isEmpty(), passwordKept);
        QCOMPARE(s.signIns, 0);
        QVERIFY(s.w<QPushButton>("login-submit")->isEnabled());
    }

    void unreadableOrLostSignInAnswers_data() {
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("error");
        QTest::newRow("answer that is not JSON") << false << QByteArray("<html>")
                                                 << "The service sent an answer that could not be read. Try again.";
        // Valid JSON without a token is treated like an unreadable answer, since there is no
        // session to continue with.
        QTest::newRow("answer without a token") << false << QByteArray(R"({"user":{}})")
                                                << "The service sent an answer that could not be read. Try again.";
        QTest::newRow("connection lost") << true << QByteArray()
                                         << "Unable to reach the service. Check your connection and try again.";
    }
    void unreadableOrLostSignInAnswers() {
        QFETCH(bool, drop);
        QFETCH(QByteArray, raw);
        QFETCH(QString, error);
        Screen s;
        s.remember(kDemoCode, QStringLiteral("Demo Company"));
        devservice::Answer odd;
        odd.drop = drop;
        // A dropped connection has no body, so the raw bytes are set only for the rows that do get
        // an answer.
        if (!drop) odd.raw = raw;
        s.fx.service->script(QStringLiteral("POST"), QStringLiteral("login"), odd, 3);
        s.open();
        s.signIn(QStringLiteral("sara"), s.fx.service->password);
        QTRY_VERIFY(s.shown("login-error"));
        QCOMPARE(s.text("login-error"), error);
        QCOMPARE(s.signIns, 0);
        // A failed sign-in must leave the client without a session, whichever way it failed.
        QVERIFY(!s.api.token());
    }

    void tooManyAttempts() {
        Screen s;
        s.remember(kDemoCode, QStringLiteral("Demo Company"));
        s.open();
        // Runs one time more than the limit, since the loop includes it. With a limit of 5 it
        // would make six attempts, and the last is the one turned away.
        for (int i = 0; i <= devservice::signin::kFailureLimit; ++i) {
            s.signIn(QStringLiteral("sara"), QStringLiteral("wrong"));
            // Submitting is ignored while a sign-in is running, so each round waits for the button
            // to come back. Without that, some attempts would not reach the service and the limit
            // would not be hit.
            QTRY_VERIFY(s.w<QPushButton>("login-submit")->isEnabled());
        }
        QCOMPARE(s.text("login-error"), QStringLiteral("Too many attempts. Wait a minute and try again."));
    }

    void signInOvertakenByASecondOne() {
        Screen s;
        s.remember(kDemoCode, QStringLiteral("Demo Company"));
        // The first sign-in's answer comes late, carrying a real session of the service.
        const QString lateToken = s.fx.service->issueToken(QStringLiteral("u-sara"));
        devservice::Answer late = devservice::Answer::ok(QJsonObject{
            {QStringLiteral("token"), lateToken},
            {QStringLiteral("user"), s.fx.service->userRecord(*s.fx.service->personByUsername(QStringLiteral("sara")))}});
        late.delayMs = 800;
        s.fx.service->script(QStringLiteral("POST"), QStringLiteral("login"), late);
        s.open();
        s.signIn(QStringLiteral("sara"), s.fx.service->password);
        QCOMPARE(s.w<QPushButton>("login-submit")->text(), QStringLiteral("Signing in…"));
        QVERIFY(!s.w<QPushButton>("login-submit")->isEnabled());
        // Enrollment is locked as well, so the user can't leave for another page while an answer
        // is still due.
        QVERIFY(!s.w<QPushButton>("login-enroll")->isEnabled());
        // Enter again while it runs sends nothing more.
        s.enter("login-password");
        QTest::qWait(50);
        // The 50 ms pause gives an unwanted second request time to arrive, as there is nothing on
        // screen to wait for.
        QCOMPARE(s.sent(QStringLiteral("login")).size(), 1);

        // Another sign-in on the same client overtakes it.
        await(s.api.login(kDemoCode, QStringLiteral("lina"), s.fx.service->password, false, {}));
        QTRY_COMPARE(s.text("login-error"), QStringLiteral("Sign-in canceled"));
        QCOMPARE(s.signIns, 0);
        QVERIFY(s.w<QPushButton>("login-submit")->isEnabled());
        // The overtaken session was ended at the service; the newer one stands.
        const auto logouts = s.fx.service->receivedFor(QStringLiteral("POST"), QStringLiteral("logout"));
        // Exactly one logout, sent with the late token and not with the current one, otherwise the
        // newer session would be the one to end. No wait is needed, since the logout has arrived
        // by the time the canceled message shows.
        QCOMPARE(logouts.size(), 1);
        QCOMPARE(logouts.first().bearer(), lateToken);
        QVERIFY(s.api.token());
        // A token in the client isn't enough: the service must still connect it with a person.
        QVERIFY(s.fx.service->personByToken(*s.api.token()));
    }

    void aLinkWaitsWhileSigningIn() {
        Screen s;
        s.remember(kDemoCode, QStringLiteral("Demo Company"));
        devservice::Answer fail = devservice::Answer::fail(401, QStringLiteral("Wrong user name or password"));
        // The delay keeps the sign-in running while the link arrives on the next lines.
        fail.delayMs = 500;
        s.fx.service->script(QStringLiteral("POST"), QStringLiteral("login"), fail);
        s.open();
        s.signIn(QStringLiteral("sara"), QStringLiteral("x"));
        s.pending.set(QUrl(QStringLiteral("korvane://join?company=0f1e2d3c4b5a6978")));
        QTRY_VERIFY(s.w<QPushButton>("login-submit")->isEnabled());
        // Compare linkFromTheDeepLinkSource, where an idle screen takes the link out at once. Here
        // it must neither be taken nor looked up.
        QVERIFY(s.pending.value());   // left for the root to notice
        QVERIFY(s.sent(QStringLiteral("company-link/resolve")).isEmpty());
    }

    void languageToggleFlipsTheLayout() {
        Screen s;
        s.open();
        // The button is labeled with the language it switches to, not the current one. The pointer
        // stays good across the switch because the texts are changed in place.
        auto *toggle = s.w<QPushButton>("language-toggle");
        QCOMPARE(toggle->text(), QStringLiteral("العربية"));
        QCOMPARE(s.login->layoutDirection(), Qt::LeftToRight);
        s.click("language-toggle");
        QCOMPARE(s.login->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(s.w<QWidget>("company-entry")->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(toggle->text(), QStringLiteral("English"));
        QCOMPARE(s.text("login-heading"), QStringLiteral("أهلًا بعودتك"));
        QCOMPARE(s.w<QPushButton>("company-continue")->text(), QStringLiteral("متابعة"));
        // Codes and links stay left to right.
        QCOMPARE(s.w<QLineEdit>("company-link-input")->layoutDirection(), Qt::LeftToRight);
        // Errors come in the screen's language.
        s.type("company-link-input", QStringLiteral("1"));
        s.enter("company-link-input");
        QTRY_COMPARE(s.text("company-error"), QStringLiteral("رمز الشركة أو رابطها غير صحيح. تأكد منه مع مسؤول شركتك."));
        s.click("language-toggle");
        QCOMPARE(s.login->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(s.text("login-heading"), QStringLiteral("Welcome back"));
    }

    void privacyPageOpensOutside_data() {
        QTest::addColumn<bool>("opens");
        QTest::newRow("browser opens it") << true;
        QTest::newRow("browser refuses: the address to copy") << false;
    }
    void privacyPageOpensOutside() {
        QFETCH(bool, opens);
        RecordingLauncher launcher;
        launcher.answer = opens;
        // Declared after the launcher and before the screen, so the launcher outlives the override
        // and the screen is gone before either of them.
        platform::UrlLauncherOverride use(&launcher);
        Screen s;
        s.open();
        QCOMPARE(s.w<QAbstractButton>("login-privacy")->toolTip(), QStringLiteral("Privacy policy"));
        s.click("login-privacy");
        QTRY_COMPARE(launcher.opened.size(), 1);
        QCOMPARE(launcher.opened.first(), QUrl(privacyPageUrl()));
        auto *host = platform::SnackBarHost::of(s.login.get());
        if (opens) {
            // That no message appears can't be waited for, so the test allows 50 ms for one to
            // turn up and then looks.
            QTest::qWait(50);
            QVERIFY(!host->current());
        } else {
            QTRY_VERIFY(host->current());
            // When no browser opens, the address itself is shown, so the user can still reach the
            // page.
            QCOMPARE(host->current()->text(), privacyPageUrl());
        }
    }

    void enrollmentHandsBackItsValues() {
        Screen s;
        s.open();
        const auto nova = devservice::signin::enrollingCompany(*s.fx.service);
        // Blanks and upper case are typed on purpose. The user name must come back trimmed, and
        // the sign-in below must carry the company's code as the service knows it.
        enroll(s, QStringLiteral("  0F1E2D3C4B5A6978 "), nova.invitation, QStringLiteral(" rana "));
        // The enrollment has already settled the company, so the section for choosing one is
        // hidden and only the sign-in remains.
        QVERIFY(!s.shown("company-section"));
        QVERIFY(s.shown("sign-in-block"));
        QCOMPARE(s.w<QLineEdit>("login-username")->text(), QStringLiteral("rana"));
        auto *host = platform::SnackBarHost::of(s.login.get());
        QVERIFY(host->current());
        QCOMPARE(host->current()->text(), QStringLiteral("Account created. Sign in with your password."));

        // Must equal the password that enroll() types, since the account was just created with it.
        s.type("login-password", QStringLiteral("a long password 1"));
        s.enter("login-password");
        QTRY_COMPARE(s.signIns, 1);
        QCOMPARE(s.sent(QStringLiteral("login")).last().value(QStringLiteral("company_id")).toString(), nova.code);
        QCOMPARE(json(s.signedIn, "role"), QStringLiteral("admin"));
        // The new company is remembered from the signed-in user.
        const auto remembered = await(s.api.companySelection().read());
        QVERIFY(remembered);
        QCOMPARE(remembered->code, nova.code);
    }

    // Before the fix, the company chosen earlier kept precedence while the company section was
    // hidden, so the new administrator signed in to another company without seeing it.
    void enrolledCompanyReplacesTheEarlierChoice() {
        Screen s;
        s.remember(kDemoCode, QStringLiteral("Demo Company"));
        s.open();
        QVERIFY(s.shown("company-row"));
        const auto nova = devservice::signin::enrollingCompany(*s.fx.service);
        // The remembered company is different from the enrolled one, so the company_id in the
        // request shows which of the two the screen used.
        enroll(s, nova.code, nova.invitation, QStringLiteral("rana"));
        QVERIFY(!s.shown("company-section"));
        s.type("login-password", QStringLiteral("a long password 1"));
        s.click("login-submit");
        QTRY_COMPARE(s.signIns, 1);
        QCOMPARE(s.sent(QStringLiteral("login")).last().value(QStringLiteral("company_id")).toString(), nova.code);
        QCOMPARE(json(s.signedIn, "company_name"), nova.name);
    }

    void leavingEnrollmentChangesNothing() {
        Screen s;
        s.remember(kDemoCode, QStringLiteral("Demo Company"));
        s.open();
        s.click("login-enroll");
        // Uses findChild rather than w(), which would end the run if the page did not exist yet.
        // The page is made when enrollment opens.
        QTRY_VERIFY(s.login->findChild<CompanyEnrollment *>());
        QTest::mouseClick(s.login->findChild<QAbstractButton *>(QStringLiteral("enroll-back")), Qt::LeftButton);
        QTRY_VERIFY(s.shown("company-row"));
        QCOMPARE(s.text("company-name"), QStringLiteral("Demo Company"));
        // The message about a created account must not appear when the user only went back.
        QVERIFY(!platform::SnackBarHost::of(s.login.get())->current());
    }

    // Through the real root: the tree becomes the user's, and a shared device starts the idle
    // sign-out of 900 s.
    void signInThroughTheRoot() {
        // A timer that never fires. It only notes the interval it was started with, and cancel()
        // leaves that value alone so the test can still read it at the end.
        struct Idle : IdleTimer {
            std::chrono::milliseconds *seen;
            explicit Idle(std::chrono::milliseconds *seen) : seen(seen) {}
            void start(std::chrono::milliseconds interval, std::function<void()>) override { *seen = interval; }
            void cancel() override {}
            bool active() const override { return seen->count() > 0; }
        };
        testing::ServiceFixture fx;
        // Does what the Screen constructor does, but no Api exists here, so the scope is worked
        // out from the service's address.
        await(SecureSessionStore().remove(CompanySelection(SecureDraftStore{}, fx.base()).scope()));
        // Declared before root because the timer made by the factory keeps a pointer to it for as
        // long as root lives.
        std::chrono::milliseconds idle{0};
        RootOptions options;
        options.baseAddress = fx.base();
        options.idleTimer = [&idle] { return std::make_unique<Idle>(&idle); };
        Zentaro root(std::move(options));
        root.resize(900, 760);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
        // The fields exist from the start and are only shown step by step, so they can be looked
        // up first and waited for afterwards.
        auto *field = root.tree()->findChild<QLineEdit *>(QStringLiteral("company-link-input"));
        QTRY_VERIFY(field->isVisible());
        QTest::keyClicks(field, QStringLiteral("482913"));
        QTest::keyClick(field, Qt::Key_Return);
        auto *confirm = root.tree()->findChild<QPushButton *>(QStringLiteral("company-confirm"));
        QTRY_VERIFY(confirm->isVisible());
        QTest::mouseClick(confirm, Qt::LeftButton);
        auto *password = root.tree()->findChild<QLineEdit *>(QStringLiteral("login-password"));
        QTRY_VERIFY(password->isVisible());
        QTest::keyClicks(root.tree()->findChild<QLineEdit *>(QStringLiteral("login-username")), QStringLiteral("omar"));
        QTest::keyClicks(password, fx.service->password);
        QTest::keyClick(password, Qt::Key_Return);
        // Signing in replaces the tree, so the field and button pointers taken above must not be
        // used from here on.
        QTRY_COMPARE(root.tree()->objectName(), QStringLiteral("app-u-omar"));
        // The class has a static function named json too, but a name before :: is looked up among
        // namespaces and types only, so this still reaches the namespace. The value is true
        // because the box starts checked and the test leaves it so.
        QVERIFY(json::isTrue(*root.state().user(), "_shared"));
        QCOMPARE(idle, std::chrono::milliseconds(900'000));
        // The user's language takes over: Omar reads Arabic.
        QVERIFY(root.state().arabic());
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
        // The layout direction belongs to the whole application and would otherwise carry over
        // into the tests that follow.
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // Pictures of the states for a person to look at, in both languages.
    void screenshots_data() {
        QTest::addColumn<bool>("arabic");
        QTest::addColumn<bool>("dark");
        QTest::newRow("en") << false << false;
        QTest::newRow("ar") << true << false;
        QTest::newRow("ar-dark") << true << true;
    }
    void screenshots() {
        QFETCH(bool, arabic);
        QFETCH(bool, dark);
        // Installed before any screen is built, so the widgets are made under the theme being
        // pictured.
        AppTheme::install(dark);
        const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
        QDir().mkpath(dir);
        // The row name keeps the runs apart: the refused state in the ar-dark row becomes
        // login-refused-ar-dark.png.
        const QString suffix = QStringLiteral("-") + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png");
        auto save = [&](Screen &s, const QString &name) {
            // Lets pending layout and text changes take effect before the picture is taken.
            QApplication::processEvents();
            QVERIFY(s.login->grab().save(QDir(dir).filePath(QStringLiteral("login-") + name + suffix)));
        };
        // A failed check returns from the function early, and the guard puts the light theme back
        // in that case too.
        auto lightAgain = qScopeGuard([] { AppTheme::install(false); });
        {
            Screen s;
            s.arabic = arabic;
            s.open();
            s.type("company-link-input", QStringLiteral("0000"));
            s.enter("company-link-input");
            QTRY_VERIFY(s.shown("company-error"));
            save(s, QStringLiteral("refused"));
            s.type("company-link-input", QStringLiteral("482913"));
            s.enter("company-link-input");
            QTRY_VERIFY(s.shown("company-candidate"));
            save(s, QStringLiteral("candidate"));
        }
        {
            // A second screen in its own block, because these states need a remembered company and
            // the first ones need none.
            Screen s;
            s.arabic = arabic;
            s.remember(kDemoCode, QStringLiteral("Demo Company"));
            s.open();
            s.signIn(QStringLiteral("nadia"), s.fx.service->password);
            QTRY_VERIFY(s.shown("login-code"));
            save(s, QStringLiteral("two-factor"));
            // Signs in again on the same screen with another user, which takes it from the code
            // step to the approval panel.
            s.signIn(QStringLiteral("karim"), s.fx.service->password);
            QTRY_VERIFY(s.shown("login-approval"));
            save(s, QStringLiteral("approval"));
            s.click("login-enroll");
            QTRY_VERIFY(s.login->findChild<CompanyEnrollment *>());
            auto *page = s.login->findChild<CompanyEnrollment *>();
            QTest::keyClicks(page->findChild<QLineEdit *>(QStringLiteral("enroll-username")), QStringLiteral("ra"));
            // Only a short user name has been filled in, so the picture shows how the form
            // responds to an incomplete submit.
            QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("enroll-submit")), Qt::LeftButton);
            save(s, QStringLiteral("enrollment"));
        }
    }

private:
    // Gives an empty string when no user has arrived, so a comparison fails with a readable
    // message instead of reading an empty optional.
    static QString json(const std::optional<QJsonObject> &o, const char *key) {
        return o ? o->value(QString::fromLatin1(key)).toString() : QString();
    }

    // Fills in and submits the whole enrollment page, then returns when the sign-in page is back.
    // It expects success: a refused form would stay visible and the wait would run out.
    static void enroll(Screen &s, const QString &code, const QString &invitation, const QString &username) {
        s.click("login-enroll");
        QTRY_VERIFY(s.login->findChild<CompanyEnrollment *>());
        auto *page = s.login->findChild<CompanyEnrollment *>();
        QTRY_VERIFY(page->isVisible());
        // Adds the enroll- prefix, so the key company-code finds the field enroll-company-code.
        // The keys are added to what is there, which works because the page has just been opened
        // and its fields are empty.
        auto fill = [page](const char *key, const QString &text) {
            auto *field = page->findChild<QLineEdit *>(QStringLiteral("enroll-") + QString::fromLatin1(key));
            QVERIFY(field);
            QTest::keyClicks(field, text);
        };
        fill("company-code", code);
        fill("invitation", invitation);
        fill("name", QStringLiteral("Rana Odeh"));
        fill("username", username);
        fill("password", QStringLiteral("a long password 1"));
        fill("confirmation", QStringLiteral("a long password 1"));
        QTest::mouseClick(page->findChild<QPushButton *>(QStringLiteral("enroll-submit")), Qt::LeftButton);
        // The page may be deleted or merely hidden after success, and deletion can come later than
        // hiding, so either counts. The order of the two tests keeps isVisible() from being called
        // on a null pointer.
        QTRY_VERIFY(!s.login->findChild<CompanyEnrollment *>() ||
                    !s.login->findChild<CompanyEnrollment *>()->isVisible());
        QTRY_VERIFY(s.shown("sign-in-page"));
    }
};

// Creates the application object and runs the slots. The moc output is included after it because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(LoginScreen)
#include "tst_login.moc"
