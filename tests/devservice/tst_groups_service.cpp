// The stand-in's discussion groups: the record per member, the demo states, writes with their
// request ids and refusals, files served back, the read mark and the voice states.
#include "support/service_fixture.h"

#include "devservice/groups.h"
#include "zentaro/core/api.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/request_ids.h"

#include <QJsonDocument>
#include <QtTest>

using namespace zentaro;
using testing::await;
using testing::failureOf;
namespace groups = devservice::groups;

namespace {

// get and post turn the answer into an object, and a list would become an empty object that way;
// the conversations list is therefore read through api directly. The fixture is declared first
// because api's initialiser asks it for the address.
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

// The test slots start from a fresh Session signed in as Sara, and the ids and states in the
// tables are the demo data as she sees it. A slot that changes a group, such as membershipActions,
// can so assume the untouched starting state.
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
    void actionRefusals_data();
    void actionRefusals();
    void membershipActions();
    void pinsAndMessageActions();
};

// The state column is Sara's own membership, the open column the group's condition, and the two
// vary apart: she is still an accepted member of the closed group, and the group she left is still
// open. History is missing just for the invitation she has not answered.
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
    // isDouble is how Qt tests for a JSON number. A time sent as text would fail here, before the
    // subtraction further down reads it as 0.
    QVERIFY(g.value("expires").isDouble() && g.value("server_time").isDouble());
    // The mark is the newest message's id, none for an unanswered invitation.
    if (history)
        QCOMPARE(json::text(g, "read_through"), json::text(json::objects(g, "messages").last(), "id"));
    else
        QVERIFY(g.value("read_through").isNull());
    QCOMPARE(json::objects(g, "members").size(), 6);
    // The time left is measured against the service's own clock and may differ from
    // kExpiringAfterS by less than 30 seconds, which leaves room for the time between setting up
    // the group and reading it.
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
    // A second copy would now be the newest message under another id. This has to be checked
    // before the reply is sent, because the reply then becomes the newest.
    QCOMPARE(json::text(json::objects(g, "messages").last(), "id"), json::text(first, "id"));
    QCOMPARE(json::text(json::objects(g, "messages").last(), "sender_id"), QStringLiteral("u-sara"));
    // An id belongs to its content: the same id with another text is refused, and neither answered
    // with the old message nor stored as a new one.
    const auto reused = s.refused(QStringLiteral("POST"), path, JsonBody{{"body", "Other"}, {"request_id", id}});
    QVERIFY(reused);
    QCOMPARE(reused->status, 409);
    QCOMPARE(reused->reason(), QStringLiteral("request_id_reused"));
    // A reply quotes the message.
    const QJsonObject reply = s.post(path, JsonBody{{"body", "Re"}, {"reply_id", json::text(first, "id")}, {"request_id", groupRequestId()}});
    // The request sends just the id of the quoted message; the service looks up its text and puts
    // it in the answer.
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
    // A member who left and a person still invited get the same not_member: writing takes an
    // accepted membership, though the one who left can still read the history.
    QTest::newRow("left member") << groups::kRetro << "/messages" << QByteArray(R"({"body":"x"})") << 403 << "not_member";
    QTest::newRow("invitation") << groups::kOffsite << "/messages" << QByteArray(R"({"body":"x"})") << 403 << "not_member";
    QTest::newRow("unknown group") << "g-none" << "/messages" << QByteArray(R"({"body":"x"})") << 404 << "not_found";
    // Missing content and content that is not base64 are both reported as file_size. The third
    // file row has valid data, so what is refused there is the absent caption; the two rows before
    // it send an empty one.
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
        // Text that does not parse gives an empty object, so a typing slip in a row would send
        // just the request id and be refused for another reason than the row names.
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
    // The request names no type; the service supplies text/plain. YWJj is base64 for the three
    // bytes abc, hence size 3: the size counts the decoded bytes, not the four characters sent.
    const QJsonObject attachment = json::object(m, "attachment");
    QCOMPARE(json::text(attachment, "mime"), QStringLiteral("text/plain"));
    QCOMPARE(json::whole(attachment, "size"), 3);
    QCOMPARE(json::text(m, "caption"), QStringLiteral("Notes"));
    // The file is addressed by the attachment's message_id and not by its name, and it comes back
    // as the same base64 text.
    const QJsonObject file = s.get(QStringLiteral("groups/") + groups::kLaunch + QStringLiteral("/files/") + json::text(attachment, "message_id"));
    QCOMPARE(json::text(file, "data"), QStringLiteral("YWJj"));
    QCOMPARE(json::text(file, "name"), QStringLiteral("notes.txt"));
}

void TestGroupsService::readMark() {
    Session s;
    const QString path = QStringLiteral("groups/") + groups::kOffsite + QStringLiteral("/read");
    // value() gives Undefined for a missing key, which differs from Null, so the answer must
    // contain read_through with an explicit null. In the request, too, null is accepted while
    // leaving the key out is refused further down.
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
    // For the poll group the expected answer is a server error, so a 500 is a pass here; the
    // group's record itself still loads in demoStates().
    const auto failing = s.refused(QStringLiteral("GET"), QStringLiteral("groups/") + groups::kPoll + QStringLiteral("/voice"));
    QVERIFY(failing);
    QCOMPARE(failing->status, 500);
}

// The requests are Sara's, so the outcome depends on her part in the group: owner of g-launch and
// g-q3, member of g-board, gone from g-retro.
void TestGroupsService::actionRefusals_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    // gm-101 is Lina's kickoff in the board, gm-103 Sara's reply there.
    QTest::newRow("a member does not pin") << "POST" << "groups/g-board/pin" << QByteArray(R"({"message_id":"gm-101"})") << 403 << "not_owner";
    QTest::newRow("pin needs message_id") << "POST" << "groups/g-launch/pin" << QByteArray("{}") << 400 << "invalid_message";
    QTest::newRow("pin of an unknown message") << "POST" << "groups/g-launch/pin" << QByteArray(R"({"message_id":"nope"})") << 400 << "invalid_message";
    // null is a valid message_id that takes the pin away, so the body is in order and the closed
    // group is what refuses it. The close action two rows on is refused the same way, although
    // Sara owns that group.
    QTest::newRow("pin in a closed group") << "POST" << "groups/g-q3/pin" << QByteArray(R"({"message_id":null})") << 409 << "group_closed";
    QTest::newRow("an unknown action") << "POST" << "groups/g-launch/action" << QByteArray(R"({"action":"archive"})") << 400 << "invalid_action";
    QTest::newRow("any action on a closed group") << "POST" << "groups/g-q3/action" << QByteArray(R"({"action":"close"})") << 409 << "group_closed";
    QTest::newRow("accept without an invitation") << "POST" << "groups/g-launch/action" << QByteArray(R"({"action":"accept"})") << 400 << "invalid_state";
    QTest::newRow("a member does not close") << "POST" << "groups/g-board/action" << QByteArray(R"({"action":"close"})") << 403 << "not_owner";
    QTest::newRow("the owner does not leave") << "POST" << "groups/g-launch/action" << QByteArray(R"({"action":"leave"})") << 403 << "owner_cannot_leave";
    QTest::newRow("who left does not leave again") << "POST" << "groups/g-retro/action" << QByteArray(R"({"action":"leave"})") << 403 << "not_member";
    QTest::newRow("editing another's message") << "PATCH" << "message-actions/group/gm-101" << QByteArray(R"({"action":"edit","body":"x"})") << 403 << "not_sender";
    // gm-103 is Sara's own message, so the sender check passes and the blank text is what gets
    // refused; gm-101 in the row above stops at the sender.
    QTest::newRow("editing to blank") << "PATCH" << "message-actions/group/gm-103" << QByteArray(R"({"action":"edit","body":" "})") << 400 << "invalid_message";
    QTest::newRow("a reaction needs emoji") << "PATCH" << "message-actions/group/gm-103" << QByteArray(R"({"action":"react"})") << 400 << "invalid_emoji";
    QTest::newRow("an unknown message action") << "PATCH" << "message-actions/group/gm-103" << QByteArray(R"({"action":"pin"})") << 400 << "invalid_action";
    QTest::newRow("an unknown message") << "PATCH" << "message-actions/group/nope" << QByteArray(R"({"action":"delete"})") << 404 << "message_not_found";
}

void TestGroupsService::actionRefusals() {
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, json);
    QFETCH(int, status);
    QFETCH(QString, reason);
    Session s;
    // Unlike in refusals(), no request id is added: these actions are sent without one.
    JsonBody body;
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    for (auto it = o.begin(); it != o.end(); ++it) body.insert(it.key(), JsonValue::fromJson(it.value()));
    const auto failure = s.refused(method, path, body);
    QVERIFY(failure);
    QCOMPARE(failure->status, status);
    QCOMPARE(failure->reason(), reason);
}

// Accepting, leaving and closing change what GET answers and the workspace's rows.
void TestGroupsService::membershipActions() {
    Session s;
    auto state = [&](const QString &id) { return json::text(s.get(QStringLiteral("groups/") + id), "state"); };
    s.post(QStringLiteral("groups/g-offsite/action"), JsonBody{{"action", "accept"}});
    QCOMPARE(state(groups::kOffsite), QStringLiteral("accepted"));
    s.post(QStringLiteral("groups/g-board/action"), JsonBody{{"action", "leave"}});
    QCOMPARE(state(groups::kBoard), QStringLiteral("left"));
    s.post(QStringLiteral("groups/g-launch/action"), JsonBody{{"action", "close"}});
    QVERIFY(!json::isTrue(s.get(QStringLiteral("groups/g-launch")), "open"));
    for (const QJsonValue &c : await(s.api.request(QStringLiteral("GET"), QStringLiteral("conversations"))).toArray()) {
        const QJsonObject row = c.toObject();
        const QString peer = json::text(row, "peer_id");
        if (peer == groups::kOffsite) QCOMPARE(json::text(row, "state"), QStringLiteral("accepted"));
        if (peer == groups::kBoard) QCOMPARE(json::text(row, "state"), QStringLiteral("left"));
        if (peer == groups::kLaunch) QVERIFY(!json::isTrue(row, "open"));
    }
    // The invitation in the first Session is already accepted. A second one brings its own fixture
    // with the invitation pending again, so the other answer can be tried.
    Session d;
    d.post(QStringLiteral("groups/g-offsite/action"), JsonBody{{"action", "decline"}});
    QCOMPARE(json::text(d.get(QStringLiteral("groups/g-offsite")), "state"), QStringLiteral("declined"));
}

// One reaction per person, null takes it away; an edit marks the message; a pin names the
// message's text; a delete takes its text and its pin, and then refuses more actions.
void TestGroupsService::pinsAndMessageActions() {
    Session s;
    const QString board = QStringLiteral("groups/g-board");
    // Fetches the board again for each lookup, so a change shows at once. Both returns have the
    // type QJsonObject, so the message is a copy that outlives the fetched list.
    auto message = [&](const QString &id) {
        for (const QJsonObject &m : json::objects(s.get(board), "messages"))
            if (json::text(m, "id") == id) return m;
        return QJsonObject();
    };
    await(s.api.request(QStringLiteral("PATCH"), QStringLiteral("message-actions/group/gm-106"),
                        JsonBody{{"action", "react"}, {"emoji", "\u2764\uFE0F"}}));
    // QJsonObject writes its keys in sorted order, so the compact text can be compared as a whole.
    // It also fixes the order of the reactions, and mine as 1 or 0 instead of true or false.
    QCOMPARE(QJsonDocument(json::array(message(QStringLiteral("gm-106")), "reactions")).toJson(QJsonDocument::Compact),
             QByteArray("[{\"count\":1,\"emoji\":\"\U0001F44D\",\"mine\":0},{\"count\":1,\"emoji\":\"\U0001F389\",\"mine\":0},"
                        "{\"count\":1,\"emoji\":\"\u2764\uFE0F\",\"mine\":1}]"));
    await(s.api.request(QStringLiteral("PATCH"), QStringLiteral("message-actions/group/gm-106"),
                        JsonBody{{"action", "react"}, {"emoji", nullptr}}));
    // The two reactions of other people stay. Sara's had a count of 1 and disappears as an entry
    // instead of staying with 0.
    QCOMPARE(json::array(message(QStringLiteral("gm-106")), "reactions").size(), 2);
    await(s.api.request(QStringLiteral("PATCH"), QStringLiteral("message-actions/group/gm-103"),
                        JsonBody{{"action", "edit"}, {"body", " Done. "}}));
    // The text is stored trimmed, so the spaces around it are gone. The edited field checked next
    // holds a number, not a flag.
    QCOMPARE(json::text(message(QStringLiteral("gm-103")), "body"), QStringLiteral("Done."));
    QVERIFY(message(QStringLiteral("gm-103")).value("edited").isDouble());

    const QString launch = QStringLiteral("groups/g-launch");
    // The launch group starts with a pinned message, so the null read back proves that a pin is
    // removed, and the pin found further down comes from this test.
    s.post(launch + QStringLiteral("/pin"), JsonBody{{"message_id", nullptr}});
    QVERIFY(s.get(launch).value("pinned_message").isNull());
    const QJsonObject sent = s.post(launch + QStringLiteral("/messages"),
                                    JsonBody{{"body", "Decision: ship Friday"}, {"request_id", groupRequestId()}});
    const QString id = json::text(sent, "id");
    s.post(launch + QStringLiteral("/pin"), JsonBody{{"message_id", id}});
    QCOMPARE(json::object(s.get(launch), "pinned_message"),
             (QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("body"), QStringLiteral("Decision: ship Friday")}}));
    await(s.api.request(QStringLiteral("PATCH"), QStringLiteral("message-actions/group/") + id, JsonBody{{"action", "delete"}}));
    const QJsonObject after = s.get(launch);
    QVERIFY(after.value("pinned_message").isNull());
    // A deleted message keeps its place at the end of the list with deleted set and its text
    // emptied, so the list does not shrink.
    QCOMPARE(json::objects(after, "messages").last().value("deleted"), QJsonValue(true));
    QCOMPARE(json::text(json::objects(after, "messages").last(), "body"), QString());
    // The message still exists as a deleted one, so a second delete gives 409; an id the service
    // does not know gives 404, as in actionRefusals_data().
    const auto again = s.refused(QStringLiteral("PATCH"), QStringLiteral("message-actions/group/") + id, JsonBody{{"action", "delete"}});
    QVERIFY(again && again->status == 409);
}

// Runs the tests under a QCoreApplication, which is enough for the event loop and networking and
// needs no display.
QTEST_GUILESS_MAIN(TestGroupsService)
#include "tst_groups_service.moc"
