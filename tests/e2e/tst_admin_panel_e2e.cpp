// End to end: the real korvane program under the test session's X display against the stand-in
// service. The administrator, in the panel, adds a subdepartment and moves it under another
// department, approves a phone request, opens the company code, then arranges the employees
// with the arrows and the departments by dragging a handle. Once in English, once in Arabic.
#include "support/program_session.h"
#include "support/service_fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace testing;

class AdminPanelEndToEnd : public ProgramTest {
    Q_OBJECT

    // Where things are on a 1280 x 800 window, measured on the shots of each language.
    struct Places {
        QPoint dashboard, employees, departments, requests, arrange, companyCode;  // the code: in the requests section   // in the requests section
        QPoint firstAddSubdepartment, thirdEdit, firstApprove;
        QPoint firstDown, saveOrder, firstHandle, belowLast;   // on the arrange screens
    };
    const Places &places() const {
        static const Places english{{1030, 100}, {105, 198}, {268, 198}, {446, 198}, {718, 198}, {640, 198},
                                    {91, 418}, {984, 598}, {97, 391},
                                    {998, 194}, {527, 764}, {39, 268}, {39, 398}};
        static const Places arabicPlaces{{26, 100}, {958, 234}, {828, 234}, {692, 234}, {433, 234}, {533, 234},
                                         {965, 426}, {72, 606}, {958, 443},
                                         {55, 219}, {527, 757}, {1015, 305}, {1015, 435}};
        return arabic ? arabicPlaces : english;
    }
    void click(const QPoint &p) { session->click(p.x(), p.y()); }

    QJsonObject lastBody(const char *method, const QString &path) const {
        const auto received = service->receivedFor(QString::fromLatin1(method), path);
        return received.isEmpty() ? QJsonObject{} : received.last().json();
    }

private Q_SLOTS:
    void initTestCase() {
        if (const QString missing = missingForPrograms(); !missing.isEmpty()) QFAIL(qPrintable(missing));
    }

    void init() {
        const QString why = startRow(QStringLiteral("admin-panel-e2e"));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void cleanup() {
        endRun();
        service.reset();
    }

    void panelChanges_data() {
        QTest::addColumn<int>("unused");
        QTest::newRow("en") << 0;
        QTest::newRow("ar") << 0;
    }

    void panelChanges() {
        QString why;
        QVERIFY2(session->signIn(*service, QStringLiteral("admin"), &why), qPrintable(why));
        ProgramSession::settle(1500);
        click(places().dashboard);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("device-requests")) > 0, 10000);
        ProgramSession::settle(1500);

        // Departments: the first row's "Add subdepartment", a name, Add.
        click(places().departments);
        ProgramSession::settle(800);
        QVERIFY(!shoot(QStringLiteral("departments")).isNull());
        click(places().firstAddSubdepartment);
        ProgramSession::settle(1200);
        QVERIFY(!shootScreen(QStringLiteral("department-dialog")).isNull());
        session->type(QStringLiteral("Design"));
        session->key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", QStringLiteral("departments")) == 1, 10000);
        ProgramSession::settle(1200);
        const QJsonObject added = lastBody("POST", QStringLiteral("departments"));
        QCOMPARE(added.value(QStringLiteral("name")).toString(), QStringLiteral("Design"));
        QCOMPARE(added.value(QStringLiteral("parent_id")).toString(), QStringLiteral("d-eng"));
        QString designId;
        for (const QJsonValue &v : std::as_const(service->departments))
            if (v.toObject().value(QStringLiteral("name")).toString() == u"Design") designId = v.toObject().value(QStringLiteral("id")).toString();
        QVERIFY(!designId.isEmpty());
        QVERIFY(!shoot(QStringLiteral("added")).isNull());

        // Its pencil (the third row), then the parent list: Engineering, Mobile, Sales.
        click(places().thirdEdit);
        ProgramSession::settle(1200);
        session->key(QStringLiteral("Tab"));
        session->key(QStringLiteral("Down"));
        session->key(QStringLiteral("Down"));
        ProgramSession::settle(300);
        QVERIFY(!shootScreen(QStringLiteral("department-edit")).isNull());
        session->key(QStringLiteral("Return"));
        const QString designPath = QStringLiteral("departments/") + designId;
        QTRY_VERIFY_WITH_TIMEOUT(count("PATCH", designPath) == 1, 10000);
        QCOMPARE(lastBody("PATCH", designPath).value(QStringLiteral("parent_id")).toString(), QStringLiteral("d-sales"));
        ProgramSession::settle(1200);
        QVERIFY(!shoot(QStringLiteral("moved")).isNull());

        // Requests: the first request's Approve (and the replacement's confirmation, if asked).
        click(places().requests);
        ProgramSession::settle(800);
        QVERIFY(!shoot(QStringLiteral("requests")).isNull());
        const auto approvals = [this] {
            qsizetype n = 0;
            for (const devservice::Request &r : service->received())
                if (r.method == u"POST" && r.path.startsWith(u"employees/") && r.path.contains(u"/devices/")) ++n;
            return n;
        };
        click(places().firstApprove);
        ProgramSession::settle(1200);
        if (approvals() == 0) {
            QVERIFY(!shootScreen(QStringLiteral("approve-confirm")).isNull());
            session->key(QStringLiteral("Return"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(approvals() == 1, 10000);
        ProgramSession::settle(1000);
        QVERIFY(!shoot(QStringLiteral("approved")).isNull());

        // The company code (from the requests section's chips): a window of its own; Escape closes it.
        click(places().companyCode);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("company-link")) == 1, 10000);
        ProgramSession::settle(1200);
        const QImage invitation = shootScreen(QStringLiteral("invitation"));
        QVERIFY(!invitation.isNull());
        // The QR code's black modules, inside the program's window (the screen around it is black).
        int black = 0;
        for (int y = 40; y < 780 && y < invitation.height(); ++y)
            for (int x = 40; x < 1260 && x < invitation.width(); ++x)
                if ((invitation.pixel(x, y) & 0xffffff) == 0) ++black;
        QVERIFY2(black > 2000, qPrintable(QStringLiteral("%1 black pixels: no QR code").arg(black)));
        session->key(QStringLiteral("Escape"));
        ProgramSession::settle(800);

        // Employees: Arrange, the first one down a place, save; the panel loads its lists again.
        click(places().employees);
        ProgramSession::settle(800);
        click(places().arrange);
        ProgramSession::settle(1500);
        QVERIFY(!shoot(QStringLiteral("arrange-employees")).isNull());
        click(places().firstDown);
        ProgramSession::settle(500);
        const qsizetype loads = count("GET", QStringLiteral("employees"));
        click(places().saveOrder);
        QTRY_VERIFY_WITH_TIMEOUT(count("PATCH", QStringLiteral("employees/order")) == 1, 10000);
        const QJsonArray people = lastBody("PATCH", QStringLiteral("employees/order")).value(QStringLiteral("ids")).toArray();
        QVERIFY(people.size() >= 2);
        QCOMPARE(people.at(0).toString(), QStringLiteral("u-omar"));
        QCOMPARE(people.at(1).toString(), QStringLiteral("u-sara"));
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("employees")) > loads, 10000);
        ProgramSession::settle(1200);
        QVERIFY(!shoot(QStringLiteral("arranged-employees")).isNull());

        // Departments: Arrange, the first main department dragged by its handle below the last.
        click(places().departments);
        ProgramSession::settle(800);
        click(places().arrange);
        ProgramSession::settle(1500);
        QVERIFY(!shoot(QStringLiteral("arrange-departments")).isNull());
        const QPoint from = places().firstHandle, to = places().belowLast;
        session->press(from.x(), from.y());
        for (int step = 1; step <= 8; ++step) {
            ProgramSession::settle(60);
            session->moveTo(from.x(), from.y() + (to.y() - from.y()) * step / 8);
        }
        ProgramSession::settle(300);
        session->release();
        ProgramSession::settle(600);
        QVERIFY(!shoot(QStringLiteral("dragged")).isNull());
        click(places().saveOrder);
        QTRY_VERIFY_WITH_TIMEOUT(count("PATCH", QStringLiteral("departments/order")) == 1, 10000);
        const QJsonArray departments = lastBody("PATCH", QStringLiteral("departments/order")).value(QStringLiteral("ids")).toArray();
        QCOMPARE(departments, (QJsonArray{QStringLiteral("d-sales"), QStringLiteral("d-hr"), QStringLiteral("d-eng")}));
        ProgramSession::settle(1000);
        QVERIFY(service->receivedFor(QStringLiteral("POST"), QStringLiteral("logout")).isEmpty());
        QVERIFY(session->running());
    }
};

QTEST_GUILESS_MAIN(AdminPanelEndToEnd)
#include "tst_admin_panel_e2e.moc"
