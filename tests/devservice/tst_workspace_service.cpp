// The stand-in service's workspace data: every state the screens draw is in the demo, the
// controls under "dev/" change it and poke the stream, and the data needs a session.
#include "support/service_fixture.h"

#include "devservice/workspace.h"
#include "zentaro/core/api.h"
#include "zentaro/core/json_body.h"

#include <QJsonDocument>

#include <QtTest>

using namespace zentaro;
using testing::await;

namespace {

// Returns the first record with this peer. The empty object for no match is used both ways: some
// callers need a record, and the deletion case needs there to be none.
QJsonObject byPeer(const QJsonArray &list, const QString &peer) {
    for (const QJsonValue &v : list)
        if (v.toObject().value(QStringLiteral("peer_id")).toString() == peer) return v.toObject();
    return {};
}

} // namespace

// The tests sign in as Sara, except dataNeedsASession, and read the data back through the same
// requests a client uses. Each row or test has its own fixture, so changes made by a control or an
// action do not reach the next one.
class TestWorkspaceService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void demoReachesEveryState_data();
    void demoReachesEveryState();
    void directoryStates();
    void controlsChangeAndPoke();
    void dataNeedsASession();
    void actionsRefuseWhatTheyCannotDo_data();
    void actionsRefuseWhatTheyCannotDo();
};

void TestWorkspaceService::demoReachesEveryState_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("key");
    // A QJsonValue column lets one table hold booleans, numbers, texts and null. The comparison
    // respects the type, so a number 1 does not equal true.
    QTest::addColumn<QJsonValue>("value");
    QTest::newRow("pinned with unread") << "u-lina" << "pinned" << QJsonValue(true);
    QTest::newRow("unread") << "u-lina" << "unread_count" << QJsonValue(2);
    QTest::newRow("archived") << "u-rania" << "archived" << QJsonValue(true);
    // The default QJsonValue is null, and a missing key reads as undefined, which is not equal to
    // it. The record must therefore contain "delete_through" with an explicit null.
    QTest::newRow("one-to-one without history") << "u-yusuf" << "delete_through" << QJsonValue();
    // This flag is the number 1, unlike "pinned" and "archived", which are booleans. Writing true
    // here would fail.
    QTest::newRow("a colleague who left") << "u-maha" << "deleted" << QJsonValue(1);
    QTest::newRow("pending group") << "g-offsite" << "state" << QJsonValue(QStringLiteral("pending"));
    QTest::newRow("closed group") << "g-q3" << "open" << QJsonValue(false);
    QTest::newRow("group that cannot be deleted") << "g-board" << "can_delete" << QJsonValue(false);
}

void TestWorkspaceService::demoReachesEveryState() {
    QFETCH(QString, peer);
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    testing::ServiceFixture fx;
    Api api(fx.base());
    await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    const QJsonArray list = await(api.request(QStringLiteral("GET"), QStringLiteral("conversations"))).toArray();
    const QJsonObject record = byPeer(list, peer);
    // A missing conversation is reported by its peer id here. Without this check it would show up
    // below only as an undefined value.
    QVERIFY2(!record.isEmpty(), qPrintable(peer));
    QCOMPARE(record.value(key), value);
}

void TestWorkspaceService::directoryStates() {
    testing::ServiceFixture fx;
    Api api(fx.base());
    await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    const QJsonArray people = await(api.request(QStringLiteral("GET"), QStringLiteral("employees"))).toArray();
    // Indexing by id keeps the checks below independent of the order in which people are listed.
    QHash<QString, QJsonObject> byId;
    for (const QJsonValue &v : people) byId.insert(v.toObject().value(QStringLiteral("id")).toString(), v.toObject());
    QCOMPARE(byId.value(QStringLiteral("u-sara")).value(QStringLiteral("department_path")).toString(), QStringLiteral("Engineering"));
    // A nested department is written from the top down with " / " between the names, while a
    // top-level one, as for Sara above, is its name alone.
    QCOMPARE(byId.value(QStringLiteral("u-rania")).value(QStringLiteral("department_path")).toString(),
             QStringLiteral("Engineering / Mobile"));
    // As with "delete_through", the key must be present and null, since a missing key would not
    // pass isNull().
    QVERIFY(byId.value(QStringLiteral("u-yusuf")).value(QStringLiteral("department_id")).isNull());
    QCOMPARE(byId.value(QStringLiteral("u-maha")).value(QStringLiteral("deleted")).toInt(), 1);
    QCOMPARE(byId.value(QStringLiteral("u-admin")).value(QStringLiteral("role")).toString(), QStringLiteral("admin"));
    QCOMPARE(byId.value(QStringLiteral("u-salma")).value(QStringLiteral("can_contact")).toBool(), false);
    const QJsonObject me = await(api.request(QStringLiteral("GET"), QStringLiteral("me"))).toObject();
    QCOMPARE(me.value(QStringLiteral("status")).toString(), QStringLiteral("online"));
    QVERIFY(me.value(QStringLiteral("break_until")).isNull());
    QCOMPARE(me.value(QStringLiteral("language")).toString(), QStringLiteral("en"));
}

void TestWorkspaceService::controlsChangeAndPoke() {
    testing::ServiceFixture fx;
    Api api(fx.base());
    await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    // The callback holds a reference to this counter. Declaring it before the listener keeps it
    // alive until the listener is destroyed.
    int events = 0;
    auto live = api.watch().listen(this, {[&] { ++events; }, {}, {}});
    // The stream opens asynchronously. A control sent before it is open could poke nobody, and the
    // count of three below would never be reached.
    QTRY_COMPARE(fx.service->openStreams(), 1);
    await(api.request(QStringLiteral("POST"), QStringLiteral("dev/message"),
                      JsonBody{{"from", "u-omar"}, {"to", "u-sara"}, {"text", "Lunch?"}}));
    await(api.request(QStringLiteral("POST"), QStringLiteral("dev/followups"),
                      JsonBody{{"user", "u-sara"}, {"reminders", 2}, {"announcements", 1}}));
    await(api.request(QStringLiteral("POST"), QStringLiteral("dev/presence"),
                      JsonBody{{"user", "u-omar"}, {"status", "break"}}));
    // Three controls were posted, and each is expected to cause one event. Events arrive over the
    // stream and not with the answers, so the check has to wait for them.
    QTRY_COMPARE(events, 3);
    // The listener only counts events, so the changed state is fetched again. One conversation
    // record shows both the message and the new presence.
    const QJsonObject omar =
        byPeer(await(api.request(QStringLiteral("GET"), QStringLiteral("conversations"))).toArray(), QStringLiteral("u-omar"));
    QCOMPARE(omar.value(QStringLiteral("unread_count")).toInt(), 1);
    QCOMPARE(omar.value(QStringLiteral("incoming_alert_count")).toInt(), 1);
    QCOMPARE(omar.value(QStringLiteral("body")).toString(), QStringLiteral("Lunch?"));
    QCOMPARE(omar.value(QStringLiteral("status")).toString(), QStringLiteral("break"));
    const QJsonObject counts = await(api.request(QStringLiteral("GET"), QStringLiteral("followup-counts"))).toObject();
    // The totals are not the posted numbers: 2 reminders and 1 announcement were sent, and both
    // totals are 3. That fits adding them to a starting 1 and 2, so changing the demo data changes
    // these values.
    QCOMPARE(counts.value(QStringLiteral("reminders")).toInt(), 3);
    QCOMPARE(counts.value(QStringLiteral("announcements")).toInt(), 3);
    QCOMPARE(counts.value(QStringLiteral("announcement_alerts")).toInt(), 3);
    // A message from a group reaches the group's conversation.
    devservice::workspace::deliverMessage(*fx.service, QStringLiteral("g-launch"), QStringLiteral("u-sara"), QStringLiteral("Ship it"));
    const QJsonObject launch =
        byPeer(await(api.request(QStringLiteral("GET"), QStringLiteral("conversations"))).toArray(), QStringLiteral("g-launch"));
    // One message was delivered and 4 are unread, so the expected value includes the unread
    // messages this group has in the demo.
    QCOMPARE(launch.value(QStringLiteral("unread_count")).toInt(), 4);
}

void TestWorkspaceService::dataNeedsASession() {
    testing::ServiceFixture fx;
    Api api(fx.base());
    // The client never signs in, and each path must be refused by itself. The first one that is
    // not ends the test.
    for (const char *path : {"employees", "conversations", "me", "followup-counts"}) {
        const auto failure = testing::failureOf<ApiFailure>(api.request(QStringLiteral("GET"), QString::fromLatin1(path)));
        QVERIFY(failure);
        QCOMPARE(failure->status, 401);
    }
}

void TestWorkspaceService::actionsRefuseWhatTheyCannotDo_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    // Bodies are JSON text, parsed again in the test. Text that does not parse becomes an empty
    // object without an error, so a typo would quietly test "{}".
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("pin an unknown conversation") << "PATCH" << "pins/direct/u-nobody" << QByteArray(R"({"pinned":true})") << 404;
    // The next row finds u-lina as a "direct" conversation, so this 404 is about the kind in the
    // path and not about an unknown peer.
    QTest::newRow("pin of another kind") << "PATCH" << "pins/group/u-lina" << QByteArray(R"({"pinned":true})") << 404;
    // The conversation exists, so 400 blames the body, where the row for an unknown one answers
    // 404.
    QTest::newRow("pin without a flag") << "PATCH" << "pins/direct/u-lina" << QByteArray("{}") << 400;
    QTest::newRow("archive an unknown group") << "PATCH" << "chat-organization/group/g-nobody" << QByteArray(R"({"action":"archive"})") << 404;
    // This is the group that the demo marks with "can_delete" false. The answer is 403 and not
    // 404, because the group exists but the action is not allowed.
    QTest::newRow("delete a group that may not be") << "PATCH" << "chat-organization/group/g-board"
                                                    << QByteArray(R"({"action":"delete","through":4100})") << 403;
    QTest::newRow("delete without through") << "DELETE" << "conversations/u-lina" << QByteArray("{}") << 400;
    QTest::newRow("delete an unknown one-to-one") << "DELETE" << "conversations/u-nobody" << QByteArray(R"({"through":1})") << 404;
    // Together with the 30-minute row this shows that the length itself is checked: 20 is refused
    // and 30 is accepted with the same path and keys.
    QTest::newRow("a break of 20 minutes") << "POST" << "status" << QByteArray(R"({"status":"break","minutes":20})") << 400;
    QTest::newRow("a break without minutes") << "POST" << "status" << QByteArray(R"({"status":"break"})") << 400;
    QTest::newRow("an unknown status") << "POST" << "status" << QByteArray(R"({"status":"away"})") << 400;
    // The two rows with 200 are the counterpart to the refusals: the same endpoints accept a
    // proper request, and its effect is checked afterwards.
    QTest::newRow("a 30-minute break") << "POST" << "status" << QByteArray(R"({"status":"break","minutes":30})") << 200;
    QTest::newRow("delete a one-to-one") << "DELETE" << "conversations/u-lina" << QByteArray(R"({"through":4000})") << 200;
}

void TestWorkspaceService::actionsRefuseWhatTheyCannotDo() {
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    testing::ServiceFixture fx;
    Api api(fx.base());
    await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    const QJsonObject parsed = QJsonDocument::fromJson(body).object();
    JsonBody sent;
    // Copies the parsed members one by one into the client's own body type. For "{}" the loop does
    // not run and an empty body is sent.
    for (auto it = parsed.begin(); it != parsed.end(); ++it) sent.insert(it.key(), JsonValue::fromJson(it.value()));
    const auto failure = testing::failureOf<ApiFailure>(api.request(method, path, sent));
    // A request without a failure counts as 200, which lets one comparison serve both accepted and
    // refused rows.
    QCOMPARE(failure ? failure->status : 200, status);
    if (failure) QVERIFY(!failure->message.isEmpty());
    // Only the 30-minute break gets here. Another accepted POST row would also be expected to end
    // in the "break" status.
    if (status == 200 && method == u"POST") {
        const QJsonObject me = await(api.request(QStringLiteral("GET"), QStringLiteral("me"))).toObject();
        QCOMPARE(me.value(QStringLiteral("status")).toString(), QStringLiteral("break"));
        // The end is in seconds since the epoch. A 30-minute break ends 1800 seconds after the
        // request, and the check asks for more than 1740 from now, which leaves a minute for slow
        // runs.
        QVERIFY(me.value(QStringLiteral("break_until")).toDouble() > QDateTime::currentSecsSinceEpoch() + 29 * 60);
    }
    // The peer is fixed to u-lina, so another accepted DELETE row would need its own peer here.
    // The conversation must be gone from the list, not just emptied.
    if (status == 200 && method == u"DELETE")
        QVERIFY(byPeer(await(api.request(QStringLiteral("GET"), QStringLiteral("conversations"))).toArray(), QStringLiteral("u-lina")).isEmpty());
}

// Unlike the guiless macro, this one creates a GUI application when the test is built with Qt's
// GUI modules, and then a usable platform plugin is needed.
QTEST_MAIN(TestWorkspaceService)
#include "tst_workspace_service.moc"
