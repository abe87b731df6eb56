// End to end: the real korvane program under the test session's X display against the stand-in
// service on the program's built-in address. Sara signs in, opens her account from the side dock,
// picks an avatar, turns the program to Arabic and back, opens the company code, her devices and
// "Privacy and safety", reports a person and signs out.
#include "support/program_session.h"
#include "support/service_fixture.h"

#include "zentaro/core/appearance.h"
#include "zentaro/core/session_store.h"

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace testing;

class AccountEndToEnd : public QObject {
    Q_OBJECT

    devservice::DevService service;
    std::unique_ptr<ProgramSession> session;

private Q_SLOTS:
    void initTestCase() {
        if (const QString missing = missingForPrograms(); !missing.isEmpty()) QFAIL(qPrintable(missing));
        if (const QString busy = startForProgram(service, QStringLiteral("e2e-account")); !busy.isEmpty()) QFAIL(qPrintable(busy));
        await(zentaro::protectedStore().write(zentaro::kAppearanceKey, QStringLiteral("light")));
        session = std::make_unique<ProgramSession>(testOutput());
        const bool opened = session->startAsOpened();
        QVERIFY2(opened, qPrintable(session->failure()));
    }

    void accountFromTheDock() {
        QString why;
        QVERIFY2(session->signIn(service, QStringLiteral("sara"), &why), qPrintable(why));
        QVERIFY(!session->shoot(QStringLiteral("account-e2e-signed-in.png")).isNull());

        // The side dock's "Account" entry: the page loads the user, then the company code.
        session->click(1150, 465);
        QTRY_VERIFY_WITH_TIMEOUT(!service.receivedFor(QStringLiteral("GET"), QStringLiteral("company-code")).isEmpty(), 10000);
        session->settle(1000);
        const QImage english = session->shoot(QStringLiteral("account-e2e-en.png"));
        QVERIFY(!english.isNull());
        QVERIFY2(colours(english.copy(0, 80, 300, 50)) > 3, "no title at the page's left");

        // "Choose photo": the sheet of avatars rises; the first one is her new avatar.
        session->click(474, 252);
        session->settle(1200);
        QVERIFY(!session->shoot(QStringLiteral("account-e2e-sheet.png")).isNull());
        session->click(461, 465);
        QTRY_VERIFY_WITH_TIMEOUT(service.receivedFor(QStringLiteral("PATCH"), QStringLiteral("me")).size() == 1, 10000);
        QCOMPARE(service.receivedFor(QStringLiteral("PATCH"), QStringLiteral("me"))[0].body,
                 QByteArray(R"({"avatar_id":"friendly-01"})"));
        session->settle(1000);

        // "App language": Arabic. The page and the program turn right to left.
        session->click(708, 671);
        session->settle(500);
        session->key(QStringLiteral("Up"));
        session->key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(service.receivedFor(QStringLiteral("PATCH"), QStringLiteral("me")).size() == 2, 10000);
        QCOMPARE(service.receivedFor(QStringLiteral("PATCH"), QStringLiteral("me"))[1].body, QByteArray(R"({"language":"ar"})"));
        session->settle(1500);
        const QImage arabic = session->shoot(QStringLiteral("account-e2e-ar.png"));
        QVERIFY2(colours(arabic.copy(0, 80, 300, 50)) <= 3, "the page's left still holds the title");
        QVERIFY2(colours(arabic.copy(756, 80, 300, 50)) > 3, "no title at the page's right");

        // And back to English, from the mirrored selector (the page scrolled it into view).
        session->click(346, 700);
        session->settle(500);
        session->key(QStringLiteral("Down"));
        session->key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(service.receivedFor(QStringLiteral("PATCH"), QStringLiteral("me")).size() == 3, 10000);
        QCOMPARE(service.receivedFor(QStringLiteral("PATCH"), QStringLiteral("me"))[2].body, QByteArray(R"({"language":"en"})"));
        session->settle(1500);
        QVERIFY2(colours(session->shoot(QStringLiteral("account-e2e-en-again.png")).copy(0, 80, 300, 50)) > 3,
                 "the page did not turn back");

        // The company code row (where the page's scroll left it) opens the invitation.
        session->click(398, 218);
        QTRY_VERIFY_WITH_TIMEOUT(session->hasWindow(QStringLiteral("^Company code$")), 10000);
        session->settle(1500);
        // The dialog is a window of its own: the shot is of the whole screen.
        const QImage invitation = session->shootScreen(QStringLiteral("account-e2e-invitation.png"));
        QVERIFY(!invitation.isNull());
        // The QR code's white square with black modules in the middle of the screen.
        QVERIFY2(colours(invitation.copy(invitation.width() / 2 - 150, 0, 300, invitation.height())) > 3, "no dialog");
        session->key(QStringLiteral("Escape"));
        session->settle(800);

        // "My devices": her devices page loads; back to the account.
        const qsizetype deviceLoads = service.receivedFor(QStringLiteral("GET"), QStringLiteral("me/devices")).size();
        session->click(381, 555);
        QTRY_VERIFY_WITH_TIMEOUT(service.receivedFor(QStringLiteral("GET"), QStringLiteral("me/devices")).size() > deviceLoads, 10000);
        session->settle(1500);
        QVERIFY(!session->shoot(QStringLiteral("account-e2e-devices.png")).isNull());
        session->click(27, 101);
        session->settle(1200);
        QVERIFY(!session->shoot(QStringLiteral("account-e2e-devices-back.png")).isNull());

        // "Privacy and safety": her reports and blocks load.
        session->click(411, 649);
        QTRY_VERIFY_WITH_TIMEOUT(!service.receivedFor(QStringLiteral("GET"), QStringLiteral("safety/blocks")).isEmpty(), 10000);
        session->settle(1500);
        QVERIFY(!session->shoot(QStringLiteral("account-e2e-safety.png")).isNull());

        // "Report a person": the dialog loads the people she can report.
        session->click(536, 367);
        QTRY_VERIFY_WITH_TIMEOUT(!service.receivedFor(QStringLiteral("GET"), QStringLiteral("safety/people")).isEmpty(), 10000);
        session->settle(1500);
        QVERIFY(!session->shootScreen(QStringLiteral("account-e2e-report.png")).isNull());
        // The dialog is a window of its own in the middle of the screen: screen coordinates.
        // The first person, the first reason, a description; then "Send report".
        session->clickScreen(640, 240);
        session->settle(500);
        session->key(QStringLiteral("Down"));
        session->key(QStringLiteral("Return"));
        session->settle(300);
        session->clickScreen(640, 311);
        session->settle(500);
        session->key(QStringLiteral("Down"));
        session->key(QStringLiteral("Return"));
        session->settle(300);
        session->clickScreen(640, 439);
        session->type(QStringLiteral("Keeps messaging me after hours."));
        session->settle(300);
        const QImage filled = session->shootScreen(QStringLiteral("account-e2e-report-filled.png"));
        QVERIFY(!filled.isNull());
        session->clickScreen(786, 597);
        QTRY_COMPARE_WITH_TIMEOUT(service.receivedFor(QStringLiteral("POST"), QStringLiteral("safety/reports")).size(), 1, 10000);
        const QByteArray sent = service.receivedFor(QStringLiteral("POST"), QStringLiteral("safety/reports")).first().body;
        qsizetype at = -1;
        for (const char *key : {"\"request_id\":", "\"kind\":", "\"target_id\":", "\"reason\":", "\"description\":"}) {
            const qsizetype next = sent.indexOf(key);
            QVERIFY2(next > at, key);
            at = next;
        }
        const QJsonObject report = QJsonDocument::fromJson(sent).object();
        QCOMPARE(report.keys().size(), 5);
        QCOMPARE(report.value(u"kind").toString(), QStringLiteral("person"));
        QVERIFY(!report.value(u"target_id").toString().isEmpty());
        QVERIFY(!report.value(u"reason").toString().isEmpty());
        QVERIFY(!report.value(u"request_id").toString().isEmpty());
        QCOMPARE(report.value(u"description").toString(), QStringLiteral("Keeps messaging me after hours."));
        session->settle(1000);
        // The dialog has gone: the page's "Report a person" button shows where it stood.
        const QRect underDialog(440, 365, 120, 24);
        const QImage answered = session->shootScreen(QStringLiteral("account-e2e-report-answered.png"));
        QVERIFY2(difference(filled.copy(underDialog), answered.copy(underDialog)) > 0.5, "the report dialog stayed open");
        QVERIFY(!session->shoot(QStringLiteral("account-e2e-report-sent.png")).isNull());

        // Back to the account page.
        session->click(27, 101);
        session->settle(1200);

        // "Sign out": the session ends and the sign-in screen is back.
        session->click(522, 708);
        QTRY_VERIFY_WITH_TIMEOUT(!service.receivedFor(QStringLiteral("POST"), QStringLiteral("logout")).isEmpty(), 10000);
        session->settle(1000);
        QVERIFY(!session->shoot(QStringLiteral("account-e2e-signed-out.png")).isNull());
        QVERIFY(session->running());
    }

    void cleanupTestCase() {
        if (session) session->stop();
        ProgramSession::clearRememberedCompany();
        await(zentaro::protectedStore().remove(zentaro::kAppearanceKey));
    }
};

QTEST_GUILESS_MAIN(AccountEndToEnd)
#include "tst_account_e2e.moc"
