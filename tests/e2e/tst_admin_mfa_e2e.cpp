// End to end: the real korvane program under the test session's X display against the stand-in
// service. The administrator signs in, opens the dashboard and "Admin security", sets up the
// authenticator with the current password, confirms with the demo code, ticks that the recovery
// codes are saved, presses "Done" and finds two-step verification on. English and Arabic.
#include "support/program_session.h"
#include "support/service_fixture.h"

#include <QtTest>

#include <memory>

using namespace testing;

namespace {

// Places on a 1280 x 800 window, measured on the shots of each language.
struct Places {
    QPoint dashboard, security, password, unused, saved, done;
};
constexpr Places kEnglish{{1030, 100}, {116, 245}, {526, 309}, {0, 0}, {278, 438}, {526, 483}};
constexpr Places kArabic{{26, 100}, {140, 234}, {527, 376}, {0, 0}, {777, 498}, {527, 557}};

} // namespace

class AdminMfaEndToEnd : public ProgramTest {
    Q_OBJECT

    const Places &places() const { return arabic ? kArabic : kEnglish; }
    void tap(const QPoint &at) { session->click(at.x(), at.y()); }

private Q_SLOTS:
    void initTestCase() {
        if (const QString missing = missingForPrograms(); !missing.isEmpty()) QFAIL(qPrintable(missing));
    }

    void init() {
        const QString why = startRow(QStringLiteral("admin-mfa-e2e"));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void setsUpTwoStepVerification_data() {
        QTest::addColumn<int>("unused");
        QTest::newRow("en") << 0;
        QTest::newRow("ar") << 0;
    }

    void setsUpTwoStepVerification() {
        QString why;
        QVERIFY2(session->signIn(*service, QStringLiteral("admin"), &why), qPrintable(why));
        tap(places().dashboard);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("device-requests")) > 0, 10000);
        session->settle(1500);
        QVERIFY(!shoot(QStringLiteral("dashboard")).isNull());

        // "Admin security": the state is read, and it is off.
        tap(places().security);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("me/mfa")) == 1, 10000);
        session->settle(1200);
        QVERIFY(!shoot(QStringLiteral("off")).isNull());

        // The current password, and the keyboard's Return: a setup key.
        tap(places().password);
        session->settle(300);
        session->type(service->password);
        session->key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", QStringLiteral("me/mfa/setup")) == 1, 10000);
        QCOMPARE(service->receivedFor(QStringLiteral("POST"), QStringLiteral("me/mfa/setup")).first().body,
                 QStringLiteral(R"({"password":"%1"})").arg(service->password).toUtf8());
        session->settle(1200);
        QVERIFY(!shoot(QStringLiteral("setup")).isNull());

        // The code field has the focus: the demo code with blanks around, and Return.
        session->type(QStringLiteral(" 246810 "));
        session->key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", QStringLiteral("me/mfa/confirm")) == 1, 10000);
        QCOMPARE(service->receivedFor(QStringLiteral("POST"), QStringLiteral("me/mfa/confirm")).first().body,
                 QByteArray(R"({"code":"246810"})"));
        session->settle(1200);
        const QImage codes = shoot(QStringLiteral("codes"));
        QVERIFY(!codes.isNull());

        // "Done" waits for the box; ticked, it leaves the on view and sends nothing.
        const qsizetype sent = service->received().size();
        tap(places().done);
        session->settle(600);
        QVERIFY2(difference(codes, shoot(QStringLiteral("codes-untouched"))) < 0.01, "Done worked before the box was ticked");
        tap(places().saved);
        session->settle(400);
        tap(places().done);
        session->settle(1200);
        const QImage on = shoot(QStringLiteral("on"));
        QVERIFY2(difference(codes.copy(0, kFrameHeader, 1056, 400), on.copy(0, kFrameHeader, 1056, 400)) > 0.02,
                 "the codes view stayed");
        QCOMPARE(service->received().size(), sent);
        QVERIFY(session->running());
    }

    void cleanup() {
        const QByteArray printed = endRun();
        QVERIFY2(!printed.contains(service->password.toUtf8()), "the password reached the program's output");
        QVERIFY2(!printed.contains("246810"), "the code reached the program's output");
        QVERIFY2(printed.isEmpty(), printed.constData());
        service.reset();
    }

    void cleanupTestCase() { ProgramSession::clearRememberedCompany(); }
};

QTEST_GUILESS_MAIN(AdminMfaEndToEnd)
#include "tst_admin_mfa_e2e.moc"
