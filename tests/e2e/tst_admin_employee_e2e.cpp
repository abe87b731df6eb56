// End to end: the real korvane program under the test session's X display against the stand-in
// service. The administrator adds an employee in the panel with a department, the head's
// announcement permission and contact protection that allows one department, then resets the
// new employee's password. Once in English, once in Arabic.
#include "support/program_session.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace testing;

class AdminEmployeeEndToEnd : public ProgramTest {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        if (const QString missing = missingForPrograms(); !missing.isEmpty()) QFAIL(qPrintable(missing));
    }

    void init() {
        const QString why = startRow(QStringLiteral("admin-employee-e2e"));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void cleanup() {
        endRun();
        service.reset();
    }

    void addEmployee_data() {
        QTest::addColumn<int>("unused");
        QTest::newRow("en") << 0;
        QTest::newRow("ar") << 0;
    }

    void addEmployee() {
        QString why;
        QVERIFY2(session->signIn(*service, QStringLiteral("admin"), &why), qPrintable(why));
        ProgramSession::settle(1500);
        session->click(arabic ? 26 : 1030, 100);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("employees")) > 0, 10000);
        ProgramSession::settle(1500);
        const qsizetype loads = count("GET", QStringLiteral("employees"));

        // "Add": the editor, a window of its own, starts in the name field.
        session->click(arabic ? 548 : 598, arabic ? 235 : 199);
        ProgramSession::settle(1500);
        const QString editorTitle = arabic ? QStringLiteral("إضافة موظف") : QStringLiteral("Add employee");
        QVERIFY(session->hasWindow(editorTitle));
        QVERIFY(!shootScreen(QStringLiteral("editor")).isNull());
        session->type(QStringLiteral("Huda Salem"));
        session->key(QStringLiteral("Tab"));
        session->type(QStringLiteral("huda.salem"));
        session->key(QStringLiteral("Tab"));
        session->type(QStringLiteral(" Start 2026 "));
        session->key(QStringLiteral("Tab"));
        session->key(QStringLiteral("Down"));   // the first department: Engineering
        session->key(QStringLiteral("Tab"));
        session->type(QStringLiteral("Team lead"));
        session->key(QStringLiteral("Tab"));   // the highlight, left as it is
        session->key(QStringLiteral("Tab"));
        session->key(QStringLiteral("Down"));
        session->key(QStringLiteral("Down"));   // "Head: department + branches": the highlight turns teal
        ProgramSession::settle(500);
        QVERIFY(!shootScreen(QStringLiteral("head")).isNull());

        // Protection on, then "Allowed departments and branches" opened and its second row ticked.
        session->key(QStringLiteral("Tab"));   // the group permission
        session->key(QStringLiteral("Tab"));
        session->key(QStringLiteral("space"));
        ProgramSession::settle(300);
        session->key(QStringLiteral("Tab"));   // "Allowed people", left closed
        session->key(QStringLiteral("Tab"));
        session->key(QStringLiteral("space"));
        ProgramSession::settle(300);
        session->key(QStringLiteral("Tab"));   // into the list, at its first row
        session->key(QStringLiteral("Down"));
        session->key(QStringLiteral("space"));
        ProgramSession::settle(500);
        QVERIFY(!shootScreen(QStringLiteral("policy")).isNull());
        session->key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", QStringLiteral("employees")) == 1, 10000);

        const devservice::Request sent = service->receivedFor(QStringLiteral("POST"), QStringLiteral("employees")).last();
        const QJsonObject added = sent.json();
        QCOMPARE(added.value(QStringLiteral("name")).toString(), QStringLiteral("Huda Salem"));
        QCOMPARE(added.value(QStringLiteral("username")).toString(), QStringLiteral("huda.salem"));
        QCOMPARE(added.value(QStringLiteral("password")).toString(), QStringLiteral(" Start 2026 "));
        QCOMPARE(added.value(QStringLiteral("department_id")).toString(), QStringLiteral("d-eng"));
        QCOMPARE(added.value(QStringLiteral("title")).toString(), QStringLiteral("Team lead"));
        QCOMPARE(added.value(QStringLiteral("color")).toString(), QStringLiteral("teal"));
        QCOMPARE(added.value(QStringLiteral("broadcast_scope")).toString(), QStringLiteral("department"));
        QCOMPARE(added.value(QStringLiteral("group_scope")).toString(), QStringLiteral("none"));
        const QJsonObject policy = added.value(QStringLiteral("contact_policy")).toObject();
        QCOMPARE(policy.value(QStringLiteral("protected")), QJsonValue(true));
        QCOMPARE(policy.value(QStringLiteral("people")).toArray(), QJsonArray{});
        QCOMPARE(policy.value(QStringLiteral("departments")).toArray(), QJsonArray{QStringLiteral("d-eng-mobile")});
        // The password travels once, in this body.
        qsizetype carrying = 0;
        for (const devservice::Request &r : service->received())
            if (r.body.contains("Start 2026")) ++carrying;
        QCOMPARE(carrying, 1);

        // The editor closes; the panel loads its list again and shows her.
        QTRY_VERIFY_WITH_TIMEOUT(!session->hasWindow(editorTitle), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("employees")) > loads, 10000);
        ProgramSession::settle(1200);
        session->click(arabic ? 516 : 490, arabic ? 333 : 325);
        session->type(QStringLiteral("Huda"));
        ProgramSession::settle(1000);
        const QImage listed = shoot(QStringLiteral("listed"));
        QVERIFY(!listed.isNull());
        // One row: the avatar's teal ring, and the space under it holds the list's plain background.
        const QRect ring = arabic ? QRect(960, 401, 62, 62) : QRect(34, 384, 62, 62);
        QVERIFY2(colours(listed.copy(ring)) > 4, "no row under the search field");
        QVERIFY2(colours(listed.copy(QRect(40, 540, 900, 160))) <= 2, "more than her row is listed");

        // Her key: the reset dialog, the new password twice, Return.
        QString id;
        for (const devservice::Person &person : std::as_const(service->people))
            if (person.username == u"huda.salem") id = person.id;
        QVERIFY(!id.isEmpty());
        session->click(arabic ? 945 : 111, arabic ? 488 : 471);
        ProgramSession::settle(1200);
        const QString resetTitle = arabic ? QStringLiteral("إعادة تعيين كلمة مرور الموظف") : QStringLiteral("Reset employee password");
        QVERIFY(session->hasWindow(resetTitle));
        QVERIFY(!shootScreen(QStringLiteral("reset")).isNull());
        session->type(QStringLiteral("Fresh-2027"));
        session->key(QStringLiteral("Tab"));
        session->type(QStringLiteral("Fresh-2027"));
        ProgramSession::settle(300);
        QVERIFY(!shootScreen(QStringLiteral("reset-filled")).isNull());
        const qsizetype before = count("GET", QStringLiteral("employees"));
        session->key(QStringLiteral("Return"));
        const QString resetPath = QStringLiteral("employees/%1/reset-password").arg(id);
        QTRY_VERIFY_WITH_TIMEOUT(count("POST", resetPath) == 1, 10000);
        QCOMPARE(service->receivedFor(QStringLiteral("POST"), resetPath).last().json(),
                 (QJsonObject{{QStringLiteral("new_password"), QStringLiteral("Fresh-2027")}}));
        ProgramSession::settle(800);
        QVERIFY(!shoot(QStringLiteral("reset-done")).isNull());
        QCOMPARE(count("GET", QStringLiteral("employees")), before);   // a reset loads nothing again
        QTRY_VERIFY_WITH_TIMEOUT(!session->hasWindow(resetTitle), 5000);
        QVERIFY(service->receivedFor(QStringLiteral("POST"), QStringLiteral("logout")).isEmpty());
        QVERIFY(session->running());
    }
};

QTEST_GUILESS_MAIN(AdminEmployeeEndToEnd)
#include "tst_admin_employee_e2e.moc"
