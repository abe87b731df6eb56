// End to end: the real korvane program under the test session's X display against the stand-in
// service. Sara starts a discussion group from the header: a topic, members ticked in the
// picker, the confirmation; the new group opens, and Omar has its invitation. English and Arabic.
#include "support/program_session.h"
#include "support/service_fixture.h"

#include "devservice/groups.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using namespace testing;

class GroupCreationEndToEnd : public ProgramTest {
    Q_OBJECT

    // x measured from the reading start of the page (the window less the side dock).
    int x(int fromStart, int page) const { return arabic ? page - fromStart : fromStart; }

private Q_SLOTS:
    void initTestCase() {
        if (const QString missing = missingForPrograms(); !missing.isEmpty()) QFAIL(qPrintable(missing));
    }

    void init() {
        const QString why = startRow(QStringLiteral("group-creation-e2e"));
        QVERIFY2(why.isEmpty(), qPrintable(why));
    }

    void cleanup() {
        const QByteArray printed = endRun();
        QVERIFY2(printed.isEmpty(), printed.constData());
        service.reset();
    }

    void cleanupTestCase() { ProgramSession::clearRememberedCompany(); }

    void createFromTheHeader_data() {
        QTest::addColumn<int>("unused");
        QTest::newRow("en") << 0;
        QTest::newRow("ar") << 0;
    }

    void createFromTheHeader() {
        QString why;
        QVERIFY2(session->signIn(*service, QStringLiteral("sara"), &why), qPrintable(why));
        const QImage start = shoot(QStringLiteral("signed-in"));
        QVERIFY(!start.isNull());
        const int page = start.width() - kSideDock;

        // The header's "New discussion group": the form takes the topic at once.
        session->click(x(927, page), 104);
        QTRY_VERIFY_WITH_TIMEOUT(service->receivedFor(QStringLiteral("GET"), QStringLiteral("group-audience")).size() == 1, 10000);
        session->settle(1000);
        session->type(QStringLiteral("Release plan"));
        session->settle(500);
        QVERIFY(!shoot(QStringLiteral("form")).isNull());

        // The picker takes the search at once.
        session->click(528, arabic ? 445 : 417);
        session->settle(1200);
        session->type(QStringLiteral("nadia"));
        session->settle(800);
        QVERIFY(!shoot(QStringLiteral("picker")).isNull());
        session->click(x(300, page), arabic ? 298 : 285);   // Nadia's check box row
        session->settle(600);
        QVERIFY(!shoot(QStringLiteral("picker-ticked")).isNull());
        session->click(528, arabic ? 758 : 764);            // "Use selection (1)"
        session->settle(1000);

        // "Review invitations", then the dialog's default button, "Create".
        const qsizetype posts = service->receivedFor(QStringLiteral("POST"), QStringLiteral("groups")).size();
        session->click(528, arabic ? 559 : 502);
        session->settle(1000);
        QVERIFY(!session->shootScreen(QStringLiteral("group-creation-e2e-confirm-%1.png").arg(tag)).isNull());
        session->key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(service->receivedFor(QStringLiteral("POST"), QStringLiteral("groups")).size() == posts + 1, 10000);
        const QJsonObject body =
            QJsonDocument::fromJson(service->receivedFor(QStringLiteral("POST"), QStringLiteral("groups")).last().body).object();
        QCOMPARE(body.value(QStringLiteral("title")).toString(), QStringLiteral("Release plan"));
        QCOMPARE(body.value(QStringLiteral("days")).toInt(), 1);
        QCOMPARE(body.value(QStringLiteral("people")).toArray(), QJsonArray{QStringLiteral("u-nadia")});

        // The new group opens; Nadia has its invitation.
        QString id;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (const devservice::Request &r : service->received())
                if (r.method == u"GET" && r.path.startsWith(u"groups/g-new-")) id = r.segments.value(1);
            return !id.isEmpty();
        }(), 10000);
        const std::optional<devservice::groups::Facts> facts = devservice::groups::facts(*service, id);
        QVERIFY(facts);
        QCOMPARE(facts->ownerId, QStringLiteral("u-sara"));
        QCOMPARE(facts->states.value(QStringLiteral("u-nadia")), QStringLiteral("pending"));
        session->settle(1000);
        QVERIFY(!shoot(QStringLiteral("group-opened")).isNull());
    }
};

QTEST_GUILESS_MAIN(GroupCreationEndToEnd)
#include "tst_group_creation_e2e.moc"
