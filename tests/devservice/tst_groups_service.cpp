// The stand-in's discussion groups: the record per member, the demo states, writes with their
// request ids and refusals, files served back, the read mark and the voice states.
#include "support/service_fixture.h"

#include "devservice/groups.h"
#include "zentaro/core/api.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/request_ids.h"

#include <QtTest>

using namespace zentaro;
using testing::await;
using testing::failureOf;
namespace groups = devservice::groups;

namespace {

struct Session {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    Session() { await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {})); }
    QJsonObject get(const QString &path) { return await(api.request(QStringLiteral("GET"), path)).toObject(); }
    QJsonObject post(const QString &path, const JsonBody &body) {
        return await(api.request(QStringLiteral("POST"), path, body)).toObject();
    }
    std::optional<ApiFailure> refused(const QString &method, const QString &path, std::optional<JsonBody> body = std::nullopt) {
        return failureOf<ApiFailure>(api.request(method, path, body));
    }
};

} // namespace

class TestGroupsService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void demoStates_data();
    void demoStates();
    void messagesKeepOneCopyPerRequestId();
    void refusals_data();
    void refusals();
    void filesAreServedBack();
    void readMark();
    void voiceStates();
};

void TestGroupsService::demoStates_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<bool>("history");
    QTest::newRow("owned") << groups::kLaunch << "accepted" << true << "u-sara" << true;
    QTest::newRow("voice running") << groups::kBoard << "accepted" << true << "u-lina" << true;
    QTest::newRow("invitation") << groups::kOffsite << "pending" << true << "u-lina" << false;
    QTest::newRow("closed") << groups::kQ3 << "accepted" << false << "u-sara" << true;
    QTest::newRow("left") << groups::kRetro << "left" << true << "u-omar" << true;
    QTest::newRow("expiring") << groups::kPoll << "accepted" << true << "u-omar" << true;
}

void TestGroupsService::demoStates() {
    QFETCH(QString, group);
    QFETCH(QString, state);
    QFETCH(bool, open);
    QFETCH(QString, owner);
    QFETCH(bool, history);
    Session s;
    const QJsonObject g = s.get(QStringLiteral("groups/") + group);
    QCOMPARE(json::text(g, "state"), state);
    QCOMPARE(json::isTrue(g, "open"), open);
    QCOMPARE(json::text(g, "owner_id"), owner);
    QCOMPARE(json::objects(g, "messages").isEmpty(), !history);
    QVERIFY(g.value("expires").isDouble() && g.value("server_time").isDouble());
    // The mark is the newest message's id, none for an unanswered invitation.
    if (history)
        QCOMPARE(json::text(g, "read_through"), json::text(json::objects(g, "messages").last(), "id"));
    else
        QVERIFY(g.value("read_through").isNull());
    QCOMPARE(json::objects(g, "members").size(), 6);
    if (group == groups::kPoll)
        QVERIFY(std::abs(g.value("expires").toDouble() - g.value("server_time").toDouble() - groups::kExpiringAfterS) < 30);
    if (group == groups::kLaunch) QVERIFY(json::object(g, "pinned_message").contains("id"));
    if (group == groups::kBoard) {
        QVERIFY(json::object(g, "pinned_message").contains("id"));
        const QList<QJsonObject> messages = json::objects(g, "messages");
        const auto mentions = std::count_if(messages.cbegin(), messages.cend(),
                                            [](const QJsonObject &m) { return json::isTrue(m, "mentioned_you"); });
        QCOMPARE(mentions, 1);
    }
}

void TestGroupsService::messagesKeepOneCopyPerRequestId() {
    Session s;
    const QString path = QStringLiteral("groups/") + groups::kLaunch + QStringLiteral("/messages");
    const QString id = groupRequestId();
    const JsonBody body{{"body", "Hello"}, {"request_id", id}};
    const QJsonObject first = s.post(path, body);
    const QJsonObject again = s.post(path, body);
    QCOMPARE(json::text(again, "id"), json::text(first, "id"));
    const QJsonObject g = s.get(QStringLiteral("groups/") + groups::kLaunch);
    QCOMPARE(json::text(json::objects(g, "messages").last(), "id"), json::text(first, "id"));
    QCOMPARE(json::text(json::objects(g, "messages").last(), "sender_id"), QStringLiteral("u-sara"));
    const auto reused = s.refused(QStringLiteral("POST"), path, JsonBody{{"body", "Other"}, {"request_id", id}});
    QVERIFY(reused);
    QCOMPARE(reused->status, 409);
    QCOMPARE(reused->reason(), QStringLiteral("request_id_reused"));
    // A reply quotes the message.
    const QJsonObject reply = s.post(path, JsonBody{{"body", "Re"}, {"reply_id", json::text(first, "id")}, {"request_id", groupRequestId()}});
    QCOMPARE(json::text(json::object(reply, "reply"), "body"), QStringLiteral("Hello"));
}

void TestGroupsService::refusals_data() {
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("tail");
    QTest::addColumn<QByteArray>("json");   // the body without request_id; "-" sends none
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no request id") << groups::kLaunch << "/messages" << QByteArray("-") << 400 << "invalid_request_id";
    QTest::newRow("blank text") << groups::kLaunch << "/messages" << QByteArray(R"({"body":"  "})") << 400 << "invalid_message";
    QTest::newRow("unknown reply") << groups::kLaunch << "/messages" << QByteArray(R"({"body":"x","reply_id":"nope"})") << 400 << "invalid_reply";
    QTest::newRow("closed group") << groups::kQ3 << "/messages" << QByteArray(R"({"body":"x"})") << 409 << "group_closed";
    QTest::newRow("left member") << groups::kRetro << "/messages" << QByteArray(R"({"body":"x"})") << 403 << "not_member";
    QTest::newRow("invitation") << groups::kOffsite << "/messages" << QByteArray(R"({"body":"x"})") << 403 << "not_member";
    QTest::newRow("unknown group") << "g-none" << "/messages" << QByteArray(R"({"body":"x"})") << 404 << "not_found";
    QTest::newRow("empty file") << groups::kLaunch << "/files" << QByteArray(R"({"name":"a.txt","data":"","caption":""})") << 400 << "file_size";
    QTest::newRow("file not base64") << groups::kLaunch << "/files" << QByteArray(R"({"name":"a.txt","data":"!!","caption":""})") << 400 << "file_size";
    QTest::newRow("file without caption") << groups::kLaunch << "/files" << QByteArray(R"({"name":"a.txt","data":"YWJj"})") << 400 << "invalid_file";
}

void TestGroupsService::refusals() {
    QFETCH(QString, group);
    QFETCH(QString, tail);
    QFETCH(QByteArray, json);
    QFETCH(int, status);
    QFETCH(QString, reason);
    Session s;
    JsonBody body;
    if (json != "-") {
        const QJsonObject o = QJsonDocument::fromJson(json).object();
        for (auto it = o.begin(); it != o.end(); ++it) body.insert(it.key(), JsonValue::fromJson(it.value()));
        body.insert("request_id", groupRequestId());
    }
    const auto failure = s.refused(QStringLiteral("POST"), QStringLiteral("groups/") + group + tail, body);
    QVERIFY(failure);
    QCOMPARE(failure->status, status);
    QCOMPARE(failure->reason(), reason);
}

void TestGroupsService::filesAreServedBack() {
    Session s;
    const QJsonObject m = s.post(QStringLiteral("groups/") + groups::kLaunch + QStringLiteral("/files"),
                                 JsonBody{{"name", "notes.txt"}, {"data", "YWJj"}, {"caption", " Notes "}, {"request_id", groupRequestId()}});
    const QJsonObject attachment = json::object(m, "attachment");
    QCOMPARE(json::text(attachment, "mime"), QStringLiteral("text/plain"));
    QCOMPARE(json::whole(attachment, "size"), 3);
    QCOMPARE(json::text(m, "caption"), QStringLiteral("Notes"));
    const QJsonObject file = s.get(QStringLiteral("groups/") + groups::kLaunch + QStringLiteral("/files/") + json::text(attachment, "message_id"));
    QCOMPARE(json::text(file, "data"), QStringLiteral("YWJj"));
    QCOMPARE(json::text(file, "name"), QStringLiteral("notes.txt"));
}

void TestGroupsService::readMark() {
    Session s;
    const QString path = QStringLiteral("groups/") + groups::kOffsite + QStringLiteral("/read");
    QCOMPARE(s.post(path, JsonBody{{"through", nullptr}}).value("read_through"), QJsonValue(QJsonValue::Null));
    const auto wrongType = s.refused(QStringLiteral("POST"), path, JsonBody{{"through", 5}});
    QVERIFY(wrongType && wrongType->status == 400);
    const auto missing = s.refused(QStringLiteral("POST"), path, JsonBody{});
    QVERIFY(missing && missing->status == 400);
}

void TestGroupsService::voiceStates() {
    Session s;
    const QJsonObject owned = s.get(QStringLiteral("groups/") + groups::kLaunch + QStringLiteral("/voice"));
    QVERIFY(json::isTrue(owned, "available") && !json::isTrue(owned, "active") && json::isTrue(owned, "can_start"));
    const QJsonObject running = s.get(QStringLiteral("groups/") + groups::kBoard + QStringLiteral("/voice"));
    QVERIFY(json::isTrue(running, "active") && !json::isTrue(running, "can_start"));
    const auto failing = s.refused(QStringLiteral("GET"), QStringLiteral("groups/") + groups::kPoll + QStringLiteral("/voice"));
    QVERIFY(failing);
    QCOMPARE(failing->status, 500);
}

QTEST_GUILESS_MAIN(TestGroupsService)
#include "tst_groups_service.moc"
