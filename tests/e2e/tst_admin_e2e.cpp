// End to end: the real korvane program under the test session's X display against the stand-in
// service on the program's built-in address. The administrator signs in to the panel, finds a
// colleague whose name has hamzas by typing it with bare alefs, deletes that colleague after
// the confirmation and looks at the other two sections. Once in English, once in Arabic.
#include "support/program_session.h"

#include <QImage>
#include <QtTest>

#include <memory>

using namespace testing;

namespace {

// Where the panel's controls stand on a 1280 x 800 window, in each language (the Arabic chips
// are wider and taller).
struct Places {
    QPoint departments, requests, search, firstBin;   // the bin once the count line shows
};
constexpr Places kEnglish{{268, 198}, {446, 198}, {490, 325}, {189, 470}};
constexpr Places kArabic{{828, 234}, {692, 234}, {516, 331}, {864, 476}};

} // namespace

class AdminEndToEnd : public ProgramTest {
    Q_OBJECT

    void tap(const QPoint &at) { session->click(at.x(), at.y()); }
    const Places &places() const { return arabic ? kArabic : kEnglish; }

private Q_SLOTS:
    void initTestCase() {
        if (const QString missing = missingForPrograms(); !missing.isEmpty()) QFAIL(qPrintable(missing));
    }

    void init() {
        newRun();
        setLanguage(*service, arabic, QStringLiteral("admin"));
        // A colleague whose name is written with hamzas; the search types it with bare alefs.
        devservice::Person ahmad;
        ahmad.id = QStringLiteral("u-ahmad");
        ahmad.username = QStringLiteral("ahmad");
        ahmad.name = QStringLiteral("أحمد إبراهيم");
        ahmad.departmentId = QStringLiteral("d-sales");
        service->people.append(ahmad);
        const QString why = startRun(QStringLiteral("admin-e2e-") + tag);
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void searchesDeletesAndSwitches_data() {
        QTest::addColumn<bool>("inArabic");
        QTest::newRow("en") << false;
        QTest::newRow("ar") << true;
    }

    void searchesDeletesAndSwitches() {
        // Sign in by the company's join code, then accept the terms.
        QString why;
        QVERIFY2(session->signIn(*service, QStringLiteral("admin"), &why), qPrintable(why));
        // The notice page's dashboard button opens the dashboard, whose body is the panel: its
        // three lists load.
        QCOMPARE(count("GET", QStringLiteral("device-requests")), 0);
        session->click(arabic ? 26 : 1030, 100);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("device-requests")) > 0, 10000);
        session->settle(1500);
        QVERIFY(!session->shoot(QStringLiteral("admin_e2e_employees_%1.png").arg(tag)).isNull());

        // The employee search: a name with hamzas typed with bare alefs.
        tap(places().search);
        session->settle(300);
        session->type(QStringLiteral("احمد ابراهيم"), 60);
        session->settle(1000);
        const QImage found = session->shoot(QStringLiteral("admin_e2e_search_%1.png").arg(tag));
        QVERIFY(!found.isNull());

        // The first row's bin, then "Delete" in the confirmation (its default button).
        const qsizetype loads = count("GET", QStringLiteral("employees"));
        tap(places().firstBin);
        session->settle(1200);
        session->key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(count("DELETE", QStringLiteral("employees/u-ahmad")) == 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("employees")) > loads, 10000);
        session->settle(1000);
        QVERIFY(!session->shoot(QStringLiteral("admin_e2e_deleted_%1.png").arg(tag)).isNull());

        // The other two sections.
        tap(places().departments);
        session->settle(800);
        QVERIFY(!session->shoot(QStringLiteral("admin_e2e_departments_%1.png").arg(tag)).isNull());
        tap(places().requests);
        session->settle(800);
        QVERIFY(!session->shoot(QStringLiteral("admin_e2e_requests_%1.png").arg(tag)).isNull());
        QVERIFY(service->receivedFor(QStringLiteral("POST"), QStringLiteral("logout")).isEmpty());
        QVERIFY(session->running());
    }

    void cleanup() {
        const QByteArray printed = endRun();
        QVERIFY2(!printed.contains(service->password.toUtf8()), "the password reached the program's output");
        QVERIFY2(printed.isEmpty(), printed.constData());
        service.reset();
    }

    void cleanupTestCase() { ProgramSession::clearRememberedCompany(); }
};

QTEST_GUILESS_MAIN(AdminEndToEnd)
#include "tst_admin_e2e.moc"
