// The stand-in's message search and audit log: filters by word, sender and time, pages with
// has_more, the empty filter and malformed bodies refused, the log for the administrator only.
#include "support/service_fixture.h"

#include "devservice/audit_log.h"
#include "devservice/message_search.h"
#include "zentaro/core/api.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QtTest>

using namespace zentaro;
using testing::await;

namespace {

// A client whose constructor waits for the login, so a finished object can send requests at once.
// The fixture is used only during construction but its service has to outlive the object; several
// people can share one fixture and thus one service.
struct Person {
    Person(testing::ServiceFixture &fx, const QString &user) : api(fx.base()) {
        await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
    }
    QJsonObject post(const QString &path, const JsonBody &body) {
        return await(api.request(QStringLiteral("POST"), path, body)).toObject();
    }
    // The counterpart of post() for requests that must be refused. Callers check the optional
    // before they read the status.
    std::optional<ApiFailure> failure(const QString &path, const JsonBody &body) {
        return testing::failureOf<ApiFailure>(api.request(QStringLiteral("POST"), path, body));
    }
    Api api;
};

} // namespace

// Search tests take their expected numbers from the fixture's messages: Sara has 26 hits for
// "report", split over pages of 20.
class TestSearchAuditService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void searchFilters_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<int>("firstPage");
        QTest::addColumn<bool>("more");
        // Twenty items with more to come; searchPagesAndTimes() fetches the remaining six from
        // offset 20.
        QTest::newRow("a word over two pages") << "report" << "" << 20 << true;
        QTest::newRow("a word, any case") << "QUARTERLY" << "" << 2 << false;
        QTest::newRow("a file name") << "Quarterly plan.pdf" << "" << 1 << false;
        QTest::newRow("an Arabic word") << QStringLiteral("التقرير") << "" << 1 << false;
        // An empty query does not filter, so the sender alone selects. Part of the name in lower
        // case is enough.
        QTest::newRow("a part of a sender's name") << "" << "lina" << 11 << false;
        // Both filters must hold: "report" alone finds 26 messages, and with Sara as sender one is
        // left.
        QTest::newRow("word and sender together") << "report" << "Sara" << 1 << false;
        QTest::newRow("nothing holds it") << "zzz-none" << "" << 0 << false;
    }
    void searchFilters() {
        QFETCH(QString, query);
        QFETCH(QString, sender);
        QFETCH(int, firstPage);
        QFETCH(bool, more);
        testing::ServiceFixture fx;
        Person sara(fx, QStringLiteral("sara"));
        const JsonBody body{{"query", query}, {"sender", sender}, {"offset", 0}};
        const QJsonObject answer = sara.post(QStringLiteral("message-search"), body);
        QCOMPARE(answer.value("items").toArray().size(), firstPage);
        // Compared as a JSON value, so a missing has_more fails even where false is expected.
        QCOMPARE(answer.value("has_more"), QJsonValue(more));
    }

    void searchPagesAndTimes() {
        testing::ServiceFixture fx;
        Person sara(fx, QStringLiteral("sara"));
        const JsonBody second{{"query", "report"}, {"sender", ""}, {"offset", 20}};
        const QJsonObject page = sara.post(QStringLiteral("message-search"), second);
        QCOMPARE(page.value("items").toArray().size(), 6);
        QCOMPARE(page.value("has_more"), QJsonValue(false));
        // A time range alone is a filter; a hit without a time never falls in one.
        const double now = double(QDateTime::currentSecsSinceEpoch());
        // Covers the last 24 hours. The upper end is one second ahead because now is cut to whole
        // seconds: with now at 1000, a message created at 1000.4 would otherwise fall outside.
        const JsonBody today{{"query", ""}, {"sender", ""}, {"from", now - 86400}, {"to", now + 1}, {"offset", 0}};
        const QJsonArray recent = sara.post(QStringLiteral("message-search"), today).value("items").toArray();
        QCOMPARE(recent.size(), 2);
        for (const QJsonValue &hit : recent) QVERIFY(hit.toObject().value("created").isDouble());
        // Each person searches their own.
        Person omar(fx, QStringLiteral("omar"));
        const JsonBody all{{"query", "report"}, {"sender", ""}, {"offset", 0}};
        // The word that gives Sara 26 hits gives Omar one on the same service.
        QCOMPARE(omar.post(QStringLiteral("message-search"), all).value("items").toArray().size(), 1);
    }

    // Rows hold raw JSON so that a field can have the wrong type or be left out.
    void searchRefusals_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("reason");
        // Spaces count as no query, and with no sender and no time range nothing is left to filter
        // by. That has its own reason, apart from the malformed bodies.
        QTest::newRow("empty filter") << QByteArray(R"({"query":"  ","sender":"","offset":0})") << "empty_filter";
        QTest::newRow("query not text") << QByteArray(R"({"query":5,"sender":"","offset":0})") << "invalid_search";
        QTest::newRow("no offset") << QByteArray(R"({"query":"a","sender":""})") << "invalid_search";
        QTest::newRow("from not a number") << QByteArray(R"({"query":"a","sender":"","from":"x","offset":0})")
                                           << "invalid_search";
    }
    void searchRefusals() {
        QFETCH(QByteArray, json);
        QFETCH(QString, reason);
        testing::ServiceFixture fx;
        Person sara(fx, QStringLiteral("sara"));
        const std::optional<ApiFailure> refused = testing::failureOf<ApiFailure>(rawPost(sara.api, fx, json));
        QVERIFY(refused);
        QCOMPARE(refused->status, 400);
        QCOMPARE(refused->body.value("reason").toString(), reason);
    }

    // The log holds 60 entries in pages of 50: offset 0 gives 50 with more to come, offset 50
    // gives the last 10.
    void auditPagesForTheAdministratorOnly() {
        testing::ServiceFixture fx;
        Person admin(fx, QStringLiteral("admin"));
        const QJsonObject first = admin.post(QStringLiteral("audit-log"), JsonBody{{"offset", 0}});
        QCOMPARE(first.value("items").toArray().size(), 50);
        QCOMPARE(first.value("has_more"), QJsonValue(true));
        const QJsonObject second = admin.post(QStringLiteral("audit-log"), JsonBody{{"offset", 50}});
        QCOMPARE(second.value("items").toArray().size(), 10);
        QCOMPARE(second.value("has_more"), QJsonValue(false));
        // Far past the end, and beyond what a 32-bit integer can hold, the answer is still an
        // empty page and not a refusal.
        const QJsonObject past = admin.post(QStringLiteral("audit-log"), JsonBody{{"offset", 1e12}});
        QCOMPARE(past.value("items").toArray().size(), 0);
        Person sara(fx, QStringLiteral("sara"));
        const auto refused = sara.failure(QStringLiteral("audit-log"), JsonBody{{"offset", 0}});
        QVERIFY(refused);
        QCOMPARE(refused->status, 403);
        // Sent as the administrator, so the role cannot be the cause and the text offset alone
        // accounts for the 400.
        const auto bad = admin.failure(QStringLiteral("audit-log"), JsonBody{{"offset", "0"}});
        QVERIFY(bad);
        QCOMPARE(bad->status, 400);
    }

private:
    // The JSON is taken by value because a coroutine keeps its own copy of such a parameter while
    // it is suspended. The client is only referenced and must live until the task ends.
    static QCoro::Task<QJsonValue> rawPost(Api &api, testing::ServiceFixture &, QByteArray json) {
        JsonBody body;
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        // Keys in the order written: the fixture's texts list them so.
        for (const QString &key : {QStringLiteral("query"), QStringLiteral("sender"), QStringLiteral("from"), QStringLiteral("offset")})
            if (o.contains(key)) body.insert(key, JsonValue::fromJson(o.value(key)));
        co_return co_await api.request(QStringLiteral("POST"), QStringLiteral("message-search"), body);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in this source
// file.
QTEST_MAIN(TestSearchAuditService)
#include "tst_search_audit_service.moc"
