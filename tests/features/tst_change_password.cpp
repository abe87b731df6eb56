// The password change: its local rules, each answer of the service (the stand-in on loopback),
// the busy lock and the sign-out.
#include "support/service_fixture.h"

#include "devservice/policy.h"
#include "platform/widgets/navigator.h"
#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/features/change_password.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace zentaro;
using devservice::Answer;
using testing::await;

namespace {

// Scripting and counting must use the same method and path, or a test would count requests it did
// not script.
const QString kPost = QStringLiteral("POST");
const QString kPath = QStringLiteral("me/password");

// Counts UTF-16 units, not characters: a character outside the BMP needs two units and cannot be
// passed as one QChar, so the rows append it as a string.
QString repeated(QChar c, int n) { return QString(n, c); }

// A signed-in client with the page on top. The exit callback captures this, so the object must not
// be moved or copied.
struct Page {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    int exits = 0;
    // Declared last and so destroyed first, while the api and the counter that it refers to still
    // exist.
    std::unique_ptr<ChangePassword> page;

    // Any user other than "admin" is treated as an employee, whose new password needs 1 character;
    // the admin's needs 12.
    explicit Page(const QString &user = QStringLiteral("sara"), bool arabic = false) {
        await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
        const bool employee = user != u"admin";
        page = std::make_unique<ChangePassword>(api, arabic, employee, [this] { ++exits; });
        page->resize(700, 700);
        page->show();
    }
    // Index 0 is the current password, 1 the new one and 2 its confirmation; the eye and message
    // helpers use the same numbers.
    QLineEdit *field(int i) const { return page->findChild<QLineEdit *>(QStringLiteral("password-%1").arg(i)); }
    QAction *eye(int i) const { return page->findChild<QAction *>(QStringLiteral("password-%1-eye").arg(i)); }
    QLabel *message(int i) const { return page->findChild<QLabel *>(QStringLiteral("password-%1-message").arg(i)); }
    QLabel *error() const { return page->findChild<QLabel *>(QStringLiteral("password-error")); }
    QPushButton *save() const { return page->findChild<QPushButton *>(QStringLiteral("password-save")); }
    void fill(const QString &current, const QString &next, const QString &confirmation) {
        field(0)->setText(current);
        field(1)->setText(next);
        field(2)->setText(confirmation);
    }
    // The right current password and a matching confirmation, so only the new text can fail a
    // local check. For the admin a text under 12 characters still does.
    void fill(const QString &next) { fill(fx.service->password, next, next); }
    // Counts scripted answers as well as the service's own, so 0 means that nothing left the page.
    int sent() const { return int(fx.service->receivedFor(kPost, kPath).size()); }
};

} // namespace

// Rules are tested first through the static checks, then through the page, whose submit() runs the
// same checks before it sends anything. Each test that needs a page builds its own Page with a
// fresh service and sign-in, so a changed password or a used-up attempt limit does not reach the
// next test. Tests that look at the waiting state script a slow answer before submitting. Tests
// that change the application's layout direction must set it back.
class TestChangePassword : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void newPasswordRule_data();
    void newPasswordRule();
    void otherChecks();
    void failedChecksSendNothing();
    void answers_data();
    void answers();
    void successOnTheRealService();
    void busyLocksThePage();
    void pushedPageClosesOnlyWhenIdle();
    void eyeButtons();
    void keyboardMovesOnAndSubmits();
    void lateAnswerAfterThePageWentChangesNothing();
    void lateAnswerForAnOlderSessionSignsNobodyOut();
    void arabicTexts();
    void screenshots();
};

// Length is counted in code points, from the minimum up to 128, and a text of white space alone
// fails at any length.
void TestChangePassword::newPasswordRule_data() {
    QTest::addColumn<bool>("employee");
    QTest::addColumn<QString>("next");
    QTest::addColumn<bool>("passes");
    // One code point but two UTF-16 units, which is what tells a count of characters apart from
    // QString::size().
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("employee: one character is enough") << true << "x" << true;
    QTest::newRow("employee: empty") << true << "" << false;
    // Twenty spaces exceed both minimums, so only the white-space rule can refuse them.
    QTest::newRow("spaces only fail even when long enough") << true << repeated(u' ', 20) << false;
    QTest::newRow("tab and spaces only fail") << false << QStringLiteral(" \t          ") << false;
    QTest::newRow("spaces around a text pass") << true << QStringLiteral("  ab  ") << true;
    QTest::newRow("128 code points pass") << true << repeated(u'a', 128) << true;
    // 127 + 1 code points make 128, while the string's size() is 127 + 2 = 129; a limit on size()
    // would refuse it.
    QTest::newRow("128 code points with one outside the BMP pass (129 UTF-16 units)")
        << true << repeated(u'a', 127) + emoji << true;
    QTest::newRow("129 code points fail") << true << repeated(u'a', 129) << false;
    QTest::newRow("129 code points with one outside the BMP fail") << true << repeated(u'a', 128) + emoji << false;
    QTest::newRow("admin: 11 fail") << false << repeated(u'b', 11) << false;
    QTest::newRow("admin: 12 pass") << false << repeated(u'b', 12) << true;
    // 11 + 1 = 12 code points reach the minimum. The row below is the opposite case: 6 code points
    // fill 12 units and must still fail.
    QTest::newRow("admin: 11 BMP plus one outside pass as 12") << false << repeated(u'b', 11) + emoji << true;
    QTest::newRow("admin: 6 outside the BMP are 6, not 12") << false << QString(emoji).repeated(6) << false;
}

void TestChangePassword::newPasswordRule() {
    QFETCH(bool, employee);
    QFETCH(QString, next);
    QFETCH(bool, passes);
    const int minimum = employee ? 1 : 12;
    // The current password differs from each row's text, so the "different password" rule cannot
    // interfere.
    const auto message = ChangePassword::checkNew(false, minimum, QStringLiteral("old one"), next);
    // The check returns a message when it refuses and nothing when it accepts.
    QCOMPARE(!message.has_value(), passes);
    // Too short, too long and blank share one message, built from the minimum: "Use 1–128
    // characters." for an employee, "Use 12–128 characters." for the admin.
    if (message) QCOMPARE(*message, QStringLiteral("Use %1–128 characters.").arg(minimum));
}

void TestChangePassword::otherChecks() {
    QCOMPARE(ChangePassword::checkCurrent(false, {}), std::optional<QString>(QStringLiteral("Enter your current password.")));
    // Only an empty current password is refused here. Spaces may be the real password, so they go
    // on to the service.
    QCOMPARE(ChangePassword::checkCurrent(false, QStringLiteral("   ")), std::nullopt);
    QCOMPARE(ChangePassword::checkNew(false, 1, QStringLiteral(" same "), QStringLiteral(" same ")),
             std::optional<QString>(QStringLiteral("Choose a different password.")));
    // Not trimmed: a different spacing is a different password.
    QCOMPARE(ChangePassword::checkNew(false, 1, QStringLiteral("same"), QStringLiteral("same ")), std::nullopt);
    QCOMPARE(ChangePassword::checkConfirmation(false, QStringLiteral("abc"), QStringLiteral("abc ")),
             std::optional<QString>(QStringLiteral("Passwords do not match.")));
    QCOMPARE(ChangePassword::checkConfirmation(false, QStringLiteral("abc"), QStringLiteral("abc")), std::nullopt);
}

// A refused submit must not reach the service, whether it starts from submit() or from the button.
void TestChangePassword::failedChecksSendNothing() {
    Page p;
    // Equal to the current one: refused locally, with every message at once.
    p.fill(p.fx.service->password, p.fx.service->password, QStringLiteral("other"));
    await(p.page->submit());
    // The current password is filled in, so its message stays hidden while the other two show.
    QCOMPARE(p.message(0)->isVisible(), false);
    QCOMPARE(p.message(1)->text(), QStringLiteral("Choose a different password."));
    QCOMPARE(p.message(2)->text(), QStringLiteral("Passwords do not match."));
    // The blank texts match each other, so the confirmation passes and the new password fails by
    // the white-space rule although it has 3 characters.
    p.fill({}, QStringLiteral("   "), QStringLiteral("   "));
    QTest::mouseClick(p.save(), Qt::LeftButton);
    QCOMPARE(p.message(0)->text(), QStringLiteral("Enter your current password."));
    QCOMPARE(p.message(1)->text(), QStringLiteral("Use 1–128 characters."));
    QVERIFY(p.message(1)->isVisible());
    // Gives the event loop time to deliver a request, had one been sent; without the wait a count
    // of 0 would prove little.
    QTest::qWait(50);
    QCOMPARE(p.sent(), 0);
    QCOMPARE(p.exits, 0);
    QVERIFY(!p.page->busy());
}

// Each row names a way to bring about an answer. The status matters only for "script"; the other
// rows make the service itself produce it.
void TestChangePassword::answers_data() {
    QTest::addColumn<QString>("how");     // the real service's case, or "script"
    QTest::addColumn<int>("status");      // for "script"; -1 drops the connection
    QTest::addColumn<int>("exits");
    QTest::addColumn<QString>("error");   // empty: none shown

    const QString other = QStringLiteral("Could not change the password. Please try again.");
    QTest::newRow("200 signs out") << "right" << 0 << 1 << "";
    QTest::newRow("401 signs out without a message") << "expired" << 0 << 1 << "";
    QTest::newRow("409 signs out without a message") << "reset-pending" << 0 << 1 << "";
    QTest::newRow("403 wrong current password") << "wrong" << 0 << 0 << "The current password is incorrect.";
    QTest::newRow("429 too many attempts") << "limited" << 0 << 0 << "Too many attempts. Try again in 10 minutes.";
    QTest::newRow("400 is another failure") << "script" << 400 << 0 << other;
    QTest::newRow("500 is another failure") << "script" << 500 << 0 << other;
    QTest::newRow("dropped connection is another failure") << "script" << -1 << 0 << other;
}

// Prepares the service for the row's case, submits once and then checks the exits, the message,
// the sent body and what is left in the fields.
void TestChangePassword::answers() {
    QFETCH(QString, how);
    QFETCH(int, status);
    QFETCH(int, exits);
    QFETCH(QString, error);

    Page p;
    // The spaces at both ends would be lost if the page trimmed the text, and the comparison of
    // the body would then fail.
    const QString next = QStringLiteral(" new password ");
    QString current = p.fx.service->password;
    if (how == u"expired") {
        // The service forgot the session (signed out elsewhere); the client learns it now.
        QVERIFY(p.fx.service->revokeToken(*p.api.token()));
    } else if (how == u"reset-pending") {
        devservice::policy::setResetPending(*p.fx.service, QStringLiteral("u-sara"), true);
    } else if (how == u"wrong") {
        current = QStringLiteral("not it");
    } else if (how == u"limited") {
        current = QStringLiteral("not it");
        // Uses up the allowed wrong attempts. Each of these is still answered as an incorrect
        // password; the submit after the branches is the one that meets the limit.
        for (int i = 0; i < devservice::policy::kWrongPasswordLimit; ++i) {
            p.fill(current, next, next);
            await(p.page->submit());
        }
        QCOMPARE(p.error()->text(), QStringLiteral("The current password is incorrect."));
    } else if (how == u"script") {
        // A dropped connection has status -1, which qMax turns into 400 so that the answer can be
        // built; drop then decides. 400 and 500 pass through unchanged.
        Answer a = Answer::fail(qMax(status, 400), QStringLiteral("nope"));
        a.drop = status < 0;
        p.fx.service->script(kPost, kPath, a, 2);
    }
    p.fill(current, next, next);
    await(p.page->submit());

    QCOMPARE(p.exits, exits);
    QVERIFY(!p.page->busy());
    // The sign-out rows expect an empty error, so for them the label must be hidden.
    QCOMPARE(p.error()->isVisible(), !error.isEmpty());
    QCOMPARE(p.page->error().value_or(QString()), error);
    const auto bodies = p.fx.service->receivedFor(kPost, kPath);
    // Comes before back(), which must not be called on an empty list. The last request is the one
    // to check, since the "limited" row sends several.
    QVERIFY(!bodies.isEmpty());
    // Both texts exactly as typed.
    QCOMPARE(bodies.back().json(), (QJsonObject{{QStringLiteral("current_password"), current},
                                                {QStringLiteral("new_password"), next}}));
    // "current_password" first.
    QVERIFY(bodies.back().body.startsWith("{\"current_password\":"));
    // Only success empties the fields. The 401 and 409 rows sign out as well, but keep the texts
    // like the other failures.
    if (how == u"right") {
        for (int i = 0; i < 3; ++i) QVERIFY(p.field(i)->text().isEmpty());
    } else {
        // The typed texts stay, so the user can correct them.
        QCOMPARE(p.field(0)->text(), current);
        QCOMPARE(p.field(1)->text(), next);
        QCOMPARE(p.field(2)->text(), next);
    }
}

// Runs the whole change without a scripted answer: the service must store the new password, and a
// new sign-in must accept it.
void TestChangePassword::successOnTheRealService() {
    Page p(QStringLiteral("admin"));
    QCOMPARE(p.page->minimumLength(), 12);
    // More than 12 characters for the admin, with one outside ASCII to show that the text survives
    // the way to the service.
    const QString next = QStringLiteral("a much longer one ✓");
    p.fill(next);
    await(p.page->submit());
    QCOMPARE(p.exits, 1);
    QCOMPARE(p.fx.service->password, next);
    // The cleared passwords cannot be brought back by showing a field and undoing.
    for (int i = 0; i < 3; ++i) {
        // Shows the field first, as an undo in Normal mode would bring the password back in
        // readable form.
        p.eye(i)->trigger();
        QCOMPARE(p.field(i)->echoMode(), QLineEdit::Normal);
        QTest::keyClick(p.field(i), Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(p.field(i)->text().isEmpty());
    }
    // That session is over on the service: the user signs in again with the new password.
    Api again(p.fx.base());
    await(again.login(p.fx.service->company.id, QStringLiteral("admin"), next, false, {}));
    QVERIFY(again.token());
}

// While a request runs, the page must refuse edits, a second submit and leaving; afterwards all of
// it must work again.
void TestChangePassword::busyLocksThePage() {
    Page p;
    Answer slow = Answer::fail(403, QStringLiteral("wrong"));
    // Long enough for the checks below to run while the page still waits.
    slow.delayMs = 300;
    p.fx.service->script(kPost, kPath, slow);
    int leaves = 0;
    connect(p.page.get(), &ChangePassword::leaveRequested, this, [&] { ++leaves; });
    p.fill(QStringLiteral("new one"));
    QTest::mouseClick(p.save(), Qt::LeftButton);
    // Busy already when the click returns, with no turn of the event loop, so a quick second click
    // finds the button disabled.
    QVERIFY(p.page->busy());
    for (int i = 0; i < 3; ++i) {
        QVERIFY(p.field(i)->isReadOnly());
        QVERIFY(!p.eye(i)->isEnabled());
    }
    QVERIFY(!p.save()->isEnabled());
    // The button gives up its text while the progress shows; the text is back once the answer has
    // arrived.
    QVERIFY(p.save()->text().isEmpty());
    QVERIFY(p.page->findChild<QWidget *>(QStringLiteral("password-progress"))->isVisible());
    QVERIFY(!p.page->canLeave());
    // A second submit, the eye and the ways back do nothing meanwhile.
    auto again = p.page->submit();
    // The action is disabled, and triggering a disabled QAction does nothing, so the field stays
    // hidden.
    p.eye(0)->trigger();
    QCOMPARE(p.field(0)->echoMode(), QLineEdit::Password);
    QTest::keyClick(p.page.get(), Qt::Key_Escape);
    QTest::mouseClick(p.page->findChild<QPushButton *>(QStringLiteral("password-back")), Qt::LeftButton);
    QCOMPARE(leaves, 0);

    QTRY_VERIFY(!p.page->busy());
    // One request in all: the second submit() sent nothing.
    QCOMPARE(p.sent(), 1);
    QVERIFY(!p.field(0)->isReadOnly());
    QVERIFY(p.save()->isEnabled());
    QCOMPARE(p.save()->text(), QStringLiteral("Save password"));
    QVERIFY(p.page->canLeave());
    // The same key that was ignored before now asks to leave, exactly once.
    QTest::keyClick(p.page.get(), Qt::Key_Escape);
    QCOMPARE(leaves, 1);
}

// The same lock seen from the navigator: the page stays on the stack while it saves, and leaving
// it afterwards ends the awaited push and deletes the page.
void TestChangePassword::pushedPageClosesOnlyWhenIdle() {
    Page p;
    auto *home = new QLabel(QStringLiteral("account"));
    platform::Navigator navigator(home);
    navigator.resize(700, 700);
    navigator.show();
    // The navigator takes the page over, so the unique_ptr must let go of it or it would be
    // deleted twice. From here on p.page is null and the helpers of Page cannot be used.
    ChangePassword *page = p.page.release();
    // Turns null when the page is deleted, which the last check waits for.
    QPointer<ChangePassword> guard(page);
    bool closed = false;
    // The lambda captures nothing and takes all it needs as arguments. Arguments live in the
    // coroutine's frame, while captures would vanish with the temporary lambda as soon as the
    // coroutine is suspended.
    [](platform::Navigator &n, QWidget *w, bool *done) -> QCoro::Task<void> {
        co_await n.push(w);
        *done = true;
    }(navigator, page, &closed);
    // The home label and the pushed page.
    QCOMPARE(navigator.depth(), 2);
    Answer slow = Answer::fail(500, QStringLiteral("later"));
    slow.delayMs = 200;
    p.fx.service->script(kPost, kPath, slow);
    page->findChild<QLineEdit *>(QStringLiteral("password-0"))->setText(p.fx.service->password);
    page->findChild<QLineEdit *>(QStringLiteral("password-1"))->setText(QStringLiteral("x"));
    page->findChild<QLineEdit *>(QStringLiteral("password-2"))->setText(QStringLiteral("x"));
    auto saving = page->submit();
    auto *back = page->findChild<QPushButton *>(QStringLiteral("password-back"));
    QTest::keyClick(page, Qt::Key_Escape);
    QCOMPARE(navigator.depth(), 2);
    QTRY_VERIFY(!page->busy());
    QTest::mouseClick(back, Qt::LeftButton);
    // The stack shrinks within the click itself. The end of the push and the deletion may need the
    // event loop, so they are waited for.
    QCOMPARE(navigator.depth(), 1);
    QTRY_VERIFY(closed);
    QTRY_VERIFY(!guard);
}

// The fields start hidden, and the tooltip names what the next click would do, so it changes along
// with the mode.
void TestChangePassword::eyeButtons() {
    Page p;
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(p.field(i)->echoMode(), QLineEdit::Password);
        QCOMPARE(p.eye(i)->toolTip(), QStringLiteral("Show password"));
    }
    p.eye(1)->trigger();
    QCOMPARE(p.field(1)->echoMode(), QLineEdit::Normal);
    QCOMPARE(p.eye(1)->toolTip(), QStringLiteral("Hide password"));
    // Each button flips only its own field.
    QCOMPARE(p.field(0)->echoMode(), QLineEdit::Password);
    QCOMPARE(p.field(2)->echoMode(), QLineEdit::Password);
    p.eye(1)->trigger();
    QCOMPARE(p.field(1)->echoMode(), QLineEdit::Password);
    // Keeps an on-screen keyboard from suggesting or storing what is typed.
    QVERIFY(p.field(0)->inputMethodHints() & Qt::ImhNoPredictiveText);
    QVERIFY(p.field(0)->inputMethodHints() & Qt::ImhSensitiveData);
}

// Return moves from field to field and submits in the last one. The page goes to the service's own
// answer, so the "x2" typed twice is a valid change for an employee.
void TestChangePassword::keyboardMovesOnAndSubmits() {
    Page p;
    // A field has the keyboard focus only in an active window, so hasFocus() would stay false
    // without this.
    p.page->activateWindow();
    p.field(0)->setFocus();
    QTest::keyClicks(p.field(0), p.fx.service->password);
    QTest::keyClick(p.field(0), Qt::Key_Return);
    QTRY_VERIFY(p.field(1)->hasFocus());
    QTest::keyClicks(p.field(1), QStringLiteral("x2"));
    QTest::keyClick(p.field(1), Qt::Key_Return);
    QTRY_VERIFY(p.field(2)->hasFocus());
    QTest::keyClicks(p.field(2), QStringLiteral("x2"));
    QTest::keyClick(p.field(2), Qt::Key_Return);
    QVERIFY(p.page->busy());
    QTRY_COMPARE(p.exits, 1);
}

// A 401 would normally sign the user out. Once the page is gone, its answer must neither call the
// callback nor touch the deleted page.
void TestChangePassword::lateAnswerAfterThePageWentChangesNothing() {
    Page p;
    Answer slow = Answer::fail(401, QStringLiteral("Session expired"));
    slow.delayMs = 200;
    p.fx.service->script(kPost, kPath, slow);
    p.fill(QStringLiteral("new one"));
    QTest::mouseClick(p.save(), Qt::LeftButton);
    // Deletes the page while its request is still under way.
    p.page.reset();
    QTRY_COMPARE(p.sent(), 1);
    // The answer is held back for 200 ms from the request's arrival, so 300 ms more lets it come
    // in before the exits are checked.
    QTest::qWait(300);
    QCOMPARE(p.exits, 0);
}

// A success for the old session would normally call exit. Here it would throw out the user who has
// signed in since.
void TestChangePassword::lateAnswerForAnOlderSessionSignsNobodyOut() {
    Page p;
    Answer slow = Answer::ok(QJsonObject{{QStringLiteral("ok"), true}});
    slow.delayMs = 300;
    p.fx.service->script(kPost, kPath, slow);
    p.fill(QStringLiteral("new one"));
    QTest::mouseClick(p.save(), Qt::LeftButton);
    // Another user signs in on this Api while the answer is on its way: it fails "Session changed".
    p.api.clear();
    await(p.api.login(p.fx.service->company.id, QStringLiteral("lina"), p.fx.service->password, false, {}));
    // The page must still become idle, although the answer belongs to a session that is over.
    QTRY_VERIFY(!p.page->busy());
    QCOMPARE(p.exits, 0);
    // The new user's token must survive the old answer.
    QVERIFY(p.api.token());
}

void TestChangePassword::arabicTexts() {
    // Applies to the whole application and has to be set before the page is built. The last line
    // sets it back, as the tests that follow would otherwise run from right to left.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    Page p(QStringLiteral("admin"), true);
    QCOMPARE(p.page->findChild<QLabel *>(QStringLiteral("password-rule"))->text(),
             QStringLiteral("استخدم من 12 إلى 128 حرفًا أو رقمًا. يمكن استخدام أرقام فقط."));
    QCOMPARE(p.save()->text(), QStringLiteral("حفظ كلمة المرور"));
    QCOMPARE(p.eye(0)->toolTip(), QStringLiteral("إظهار كلمة المرور"));
    // 5 characters are below the admin's 12, so this submit ends at the local rule and shows the
    // field's message.
    p.fill(QStringLiteral("short"));
    await(p.page->submit());
    QCOMPARE(p.message(1)->text(), QStringLiteral("استخدم من 12 إلى 128 حرفًا أو رقمًا."));
    // The 15 characters pass the local rules, so this one reaches the service, which refuses the
    // current password; its message goes to the page's error label.
    p.fill(QStringLiteral("wrong"), QStringLiteral("long enough now"), QStringLiteral("long enough now"));
    await(p.page->submit());
    QCOMPARE(p.error()->text(), QStringLiteral("كلمة المرور الحالية غير صحيحة."));
    QVERIFY(p.page->isRightToLeft());
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

// Saves one picture per language with the page in a refused state; the images are not compared
// with anything.
void TestChangePassword::screenshots() {
    AppTheme::install(false);
    const QString dir = qEnvironmentVariable("KORVANE_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(dir);
    for (bool arabic : {false, true}) {
        QGuiApplication::setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
        Page p(QStringLiteral("admin"), arabic);
        // "short" is below the admin's minimum and "shorter" does not match it, so both messages
        // are in the picture.
        p.fill(QStringLiteral("wrong"), QStringLiteral("short"), QStringLiteral("shorter"));
        await(p.page->submit());
        // Shows the first field's text, so the picture has a readable and two hidden fields.
        p.eye(0)->trigger();
        QTest::qWait(20);
        const QString path =
            dir + (arabic ? QStringLiteral("/change_password_ar.png") : QStringLiteral("/change_password_en.png"));
        QVERIFY(p.page->grab().save(path));
    }
    // Restores the application-wide direction that the loop leaves at right to left.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

QTEST_MAIN(TestChangePassword)
#include "tst_change_password.moc"
