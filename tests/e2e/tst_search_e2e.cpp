// End to end: the real korvane program under the test session's X display against the stand-in
// service. Sara searches her messages from the Chats page and opens a hit's conversation; the
// administrator opens the audit log from the dashboard and loads its second page. English and
// Arabic.
#include "support/program_session.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace testing;

class SearchEndToEnd : public ProgramTest {
    Q_OBJECT


private Q_SLOTS:
    void initTestCase() {
        if (const QString missing = missingForPrograms(); !missing.isEmpty()) QFAIL(qPrintable(missing));
    }

    void init() {
        const QString why = startRow(QStringLiteral("search-e2e"));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void employeeSearches_data() {
        QTest::addColumn<int>("unused");
        QTest::newRow("en") << 0;
        QTest::newRow("ar") << 0;
    }

    void employeeSearches() {
        QString why;
        QVERIFY2(session->signIn(*service, QStringLiteral("sara"), &why), qPrintable(why));
        const QImage chats = shoot(QStringLiteral("chats"));
        QVERIFY(!chats.isNull());
        const int page = chats.width() - kSideDock;
        // "Messages" beside the conversation search.
        session->click(arabic ? page - 886 : 886, arabic ? 309 : 266);
        session->settle(1500);
        shoot(QStringLiteral("search-empty"));
        session->click(page / 2, 155);
        session->settle(300);
        session->type(QStringLiteral("quarterly"));
        session->key(QStringLiteral("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(count("POST", QStringLiteral("message-search")), 1, 10000);
        QCOMPARE(service->receivedFor(QStringLiteral("POST"), QStringLiteral("message-search")).first().body,
                 QByteArray(R"({"query":"quarterly","sender":"","offset":0})"));
        session->settle(1500);
        const QImage hits = shoot(QStringLiteral("hits"));
        QVERIFY2(colours(hits.copy(20, 390, page - 40, 40)) > 3, "no hit under the form");

        // The newest hit is Omar's report: "Open conversation" opens his chat.
        session->click(arabic ? page - 60 : 60, arabic ? 435 : 412);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", QStringLiteral("messages/u-omar")) > 0, 10000);
        session->settle(1500);
        const QImage opened = shoot(QStringLiteral("opened"));
        QVERIFY2(difference(hits.copy(0, kFrameHeader, page, 400), opened.copy(0, kFrameHeader, page, 400)) > 0.05,
                 "the conversation did not open");
    }

    void administratorAudit_data() {
        QTest::addColumn<int>("unused");
        QTest::newRow("en") << 0;
        QTest::newRow("ar") << 0;
    }

    void administratorAudit() {
        QString why;
        QVERIFY2(session->signIn(*service, QStringLiteral("admin"), &why), qPrintable(why));
        const QImage notice = shoot(QStringLiteral("admin-notice"));
        QVERIFY(!notice.isNull());
        const int page = notice.width() - kSideDock;
        session->click(arabic ? page - 1030 : 1030, 100);
        session->settle(1500);
        QVERIFY(!shoot(QStringLiteral("dashboard")).isNull());
        // "Audit log" at the foot of the dashboard, under the administration panel: the first
        // page of 50.
        session->click(page / 2, 768);
        QTRY_COMPARE_WITH_TIMEOUT(count("POST", QStringLiteral("audit-log")), 1, 10000);
        QCOMPARE(service->receivedFor(QStringLiteral("POST"), QStringLiteral("audit-log")).first().body, QByteArray(R"({"offset":0})"));
        session->settle(1500);
        const QImage first = shoot(QStringLiteral("audit"));
        const QRect more(page / 2 - 80, 755, 160, 36);
        QVERIFY2(colours(first.copy(more)) > 3, "no \"More\" under the log");

        // "More" asks for the entries after the 50 shown; the log ends there and the button goes.
        session->click(page / 2, 773);
        QTRY_COMPARE_WITH_TIMEOUT(count("POST", QStringLiteral("audit-log")), 2, 10000);
        QCOMPARE(service->receivedFor(QStringLiteral("POST"), QStringLiteral("audit-log")).last().body, QByteArray(R"({"offset":50})"));
        session->settle(1500);
        const QImage second = shoot(QStringLiteral("audit-more"));
        QVERIFY2(colours(second.copy(more)) <= 3, "\"More\" still offered after the last page");
        // The list is the same from its top: the second page was appended, not a reload.
        QVERIFY2(difference(first.copy(0, kFrameHeader, page, 300), second.copy(0, kFrameHeader, page, 300)) < 0.02,
                 "the list's first rows changed");
    }

    void cleanup() {
        const QByteArray printed = endRun();
        QVERIFY2(printed.isEmpty(), printed.constData());
        service.reset();
    }

    void cleanupTestCase() { ProgramSession::clearRememberedCompany(); }
};

QTEST_GUILESS_MAIN(SearchEndToEnd)
#include "tst_search_e2e.moc"
