// End to end: the real korvane program under the test session's X display against the stand-in
// service. Sara opens the running "Leadership board" from the Groups page, mentions Omar through
// the suggestions, sends with Return and receives his answer over the live stream; then she opens
// a group she owns, one she is invited to and a closed one. English and Arabic.
#include "support/program_session.h"

#include "devservice/groups.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace testing;

class GroupEndToEnd : public ProgramTest {
    Q_OBJECT


private Q_SLOTS:
    void initTestCase() {
        if (const QString missing = missingForPrograms(); !missing.isEmpty()) QFAIL(qPrintable(missing));
    }

    void init() {
        const QString why = startRow(QStringLiteral("group-e2e"));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void mentionSendReceive_data() {
        QTest::addColumn<int>("unused");
        QTest::newRow("en") << 0;
        QTest::newRow("ar") << 0;
    }

    void mentionSendReceive() {
        QString why;
        QVERIFY2(session->signIn(*service, QStringLiteral("sara"), &why), qPrintable(why));
        const QImage chats = shoot(QStringLiteral("chats"));
        QVERIFY(!chats.isNull());
        const int w = chats.width();
        const int page = w - kSideDock;
        const QString board = devservice::groups::kBoard;
        const QString path = QStringLiteral("groups/") + board;

        // The Groups page; the running "Leadership board" is its second row.
        session->click(w - kSideDock + 80, 332);
        session->settle(1500);
        session->click(page / 2, arabic ? 443 : 410);
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", path) > 0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(service->openStreams() > 0, 10000);
        session->settle(1500);
        const QImage opened = shoot(QStringLiteral("member"));
        QVERIFY(!opened.isNull());

        // "@om" in the field offers Omar; a click on the suggestion completes the word. (An
        // earlier row's draft may stand in the field: it is cleared first.)
        session->click(page / 2, 769);
        session->settle(400);
        session->key(QStringLiteral("ctrl+a"));
        session->key(QStringLiteral("BackSpace"));
        session->type(QStringLiteral("Hi @om"));
        session->settle(1200);
        const QImage offered = shoot(QStringLiteral("suggestions"));
        const QRect suggestion(120, 682, page - 240, 44);
        QVERIFY2(difference(opened.copy(suggestion), offered.copy(suggestion)) > 0.05,
                 "no suggestion over the field");
        session->click(page / 2, 703);
        session->settle(500);
        session->type(QStringLiteral("ready?"));
        session->key(QStringLiteral("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(count("POST", path + QStringLiteral("/messages")), 1, 10000);
        const QJsonObject sent =
            QJsonDocument::fromJson(service->receivedFor(QStringLiteral("POST"), path + QStringLiteral("/messages")).first().body).object();
        QCOMPARE(sent.value(u"body").toString(), QStringLiteral("Hi @omar ready?"));
        QVERIFY(!sent.value(u"request_id").toString().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", path) > 1, 10000);
        session->settle(1200);
        const QImage mine = shoot(QStringLiteral("sent"));

        // Omar answers; the live stream brings his message in and the screen loads it.
        const qsizetype loads = count("GET", path);
        devservice::groups::post(*service, board, QStringLiteral("u-omar"), QStringLiteral("@sara yes, joining now"));
        QTRY_VERIFY_WITH_TIMEOUT(count("GET", path) > loads, 10000);
        session->settle(1500);
        const QImage received = shoot(QStringLiteral("received"));
        const QRect foot(100, 560, page - 200, 170);
        QVERIFY2(difference(mine.copy(foot), received.copy(foot)) > 0.02, "Omar's message did not appear");

        // The other states, from the Groups page: owner, invited, closed. Read groups sink below
        // the unread ones, so the rows are where the list stands after each visit.
        const int backX = arabic ? page - 126 : 126;
        const struct {
            const char *shot;
            QString id;
            int y;
        } others[] = {{"owner", devservice::groups::kLaunch, arabic ? 366 : 332},
                      {"invited", devservice::groups::kOffsite, arabic ? 447 : 413},
                      {"closed", devservice::groups::kQ3, arabic ? 530 : 496}};
        for (const auto &other : others) {
            session->click(backX, 97);
            session->settle(1200);
            const qsizetype before = count("GET", QStringLiteral("groups/") + other.id);
            session->click(page / 2, other.y);
            QTRY_VERIFY2_WITH_TIMEOUT(count("GET", QStringLiteral("groups/") + other.id) > before, qPrintable(other.id), 10000);
            session->settle(1500);
            QVERIFY(!shoot(QString::fromLatin1(other.shot)).isNull());
        }
    }

    void cleanup() {
        const QByteArray printed = endRun();
        QVERIFY2(printed.isEmpty(), printed.constData());
        service.reset();
    }

    void cleanupTestCase() { ProgramSession::clearRememberedCompany(); }
};

QTEST_GUILESS_MAIN(GroupEndToEnd)
#include "tst_group_e2e.moc"
