// The stand-in service's forwarding, reached through the real client over loopback: the copies
// it makes, the answers a person can meet (a refusing colleague among them) and a repeated
// request id.
#include "support/service_fixture.h"

#include "devservice/forwarding.h"
#include "zentaro/core/api.h"
#include "zentaro/core/request_ids.h"

#include <QtTest>

using namespace zentaro;
using testing::await;
using testing::failureOf;
namespace fwd = devservice::forwarding;

namespace {

const QString kPost = QStringLiteral("POST");
const QString kPath = QStringLiteral("message-forward");

// One entry of a forward's target list, with both fields set. A row that needs an incomplete entry
// writes it out by hand.
JsonValue target(const char *kind, const char *id) { return JsonBody{{"kind", kind}, {"id", id}}; }

// Takes JsonValue for each field and not strings, so a row can also pass null or an empty list and
// see how the service answers malformed input.
JsonBody forward(const JsonValue &kind, const JsonValue &messageId, const JsonValue &requestId, const JsonValue &targets) {
    return JsonBody{{"kind", kind}, {"message_id", messageId}, {"request_id", requestId}, {"targets", targets}};
}

// Gives n different group targets: manyTargets(20) holds g0 to g19. As no id repeats, the number
// of copies can be compared with n.
JsonList manyTargets(int n) {
    JsonList out;
    for (int i = 0; i < n; ++i) out.append(JsonBody{{"kind", "group"}, {"id", QStringLiteral("g%1").arg(i)}});
    return out;
}

} // namespace

class ForwardingService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
    void copiesAreMarkedAndStreamsPoked();
    void aRepeatedRequestIdCopiesOnce();
};

void ForwardingService::answers_data() {
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<JsonBody>("body");
    QTest::addColumn<int>("status");   // 200 for success
    // Empty for a success, and also where only the status of a refusal is compared.
    QTest::addColumn<QString>("reason");
    // Compared twice: with the answer's forwarded count on success, and in every row with the
    // deliveries the service recorded.
    QTest::addColumn<int>("copies");

    const QString direct = fwd::kDemoDirectMessage;
    const JsonList lina{target("direct", "u-lina")};
    QTest::newRow("needs a session") << false << forward("direct", direct, "r1", lina) << 401 << "" << 0;
    QTest::newRow("one colleague") << true << forward("direct", direct, "r1", lina) << 200 << "" << 1;
    QTest::newRow("colleague and group")
        << true << forward("group", fwd::kDemoGroupMessage, "r1", JsonList{target("direct", "u-omar"), target("group", "g-1")})
        << 200 << "" << 2;
    // Twenty is the highest number of targets accepted; the next row has one more and is refused
    // as a whole.
    QTest::newRow("twenty targets") << true << forward("direct", direct, "r1", manyTargets(20)) << 200 << "" << 20;
    QTest::newRow("twenty-one targets") << true << forward("direct", direct, "r1", manyTargets(21)) << 400
                                        << "invalid_forward" << 0;
    QTest::newRow("no targets") << true << forward("direct", direct, "r1", JsonList{}) << 400 << "invalid_forward" << 0;
    QTest::newRow("unknown chat kind") << true << forward("channel", direct, "r1", lina) << 400 << "invalid_forward" << 0;
    QTest::newRow("target of unknown kind") << true << forward("direct", direct, "r1", JsonList{target("team", "t")})
                                            << 400 << "invalid_forward" << 0;
    QTest::newRow("target without id") << true << forward("direct", direct, "r1", JsonList{JsonBody{{"kind", "direct"}}})
                                       << 400 << "invalid_forward" << 0;
    QTest::newRow("no request id") << true << forward("direct", direct, nullptr, lina) << 400 << "invalid_forward" << 0;
    // The message exists, but it is a direct one: the lookup goes by kind and id together, so
    // asking for it as a group message finds nothing.
    QTest::newRow("message of the other kind") << true << forward("group", direct, "r1", lina) << 404
                                               << "message_not_found" << 0;
    QTest::newRow("unknown message") << true << forward("direct", "m-none", "r1", lina) << 404 << "message_not_found"
                                     << 0;
    QTest::newRow("unknown colleague") << true << forward("direct", direct, "r1", JsonList{target("direct", "u-x")})
                                       << 404 << "unknown_target" << 0;
    QTest::newRow("the administrator is no colleague")
        << true << forward("direct", direct, "r1", JsonList{target("direct", "u-admin")}) << 404 << "unknown_target" << 0;
    // One refusing colleague stops the whole forward: nobody gets a copy.
    QTest::newRow("refusing colleague among others")
        << true << forward("direct", direct, "r1", JsonList{target("direct", "u-lina"), target("direct", "u-hani")})
        << 403 << "contact_restricted" << 0;
}

void ForwardingService::answers() {
    QFETCH(bool, signedIn);
    QFETCH(JsonBody, body);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(int, copies);

    // Every row starts with its own fixture, which is why all of them can use the request id "r1"
    // and count deliveries from zero.
    testing::ServiceFixture fx;
    Api api(fx.base());
    if (signedIn) await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    if (status == 200) {
        const QJsonValue answer = await(api.request(kPost, kPath, body));
        QCOMPARE(answer[u"forwarded"].toInt(), copies);
    } else {
        const auto failure = failureOf<ApiFailure>(api.request(kPost, kPath, body));
        QVERIFY(failure);
        QCOMPARE(failure->status, status);
        // A failed request need not carry a reason the row cares about: the one without a session
        // checks its status only.
        if (!reason.isEmpty()) QCOMPARE(failure->reason(), reason);
    }
    // Stands outside both branches so that a refusal is also shown to have delivered nothing.
    QCOMPARE(fwd::deliveries(*fx.service).size(), copies);
}

void ForwardingService::copiesAreMarkedAndStreamsPoked() {
    testing::ServiceFixture fx;
    Api api(fx.base());
    await(api.login(fx.service->company.id, QStringLiteral("omar"), fx.service->password, false, {}));
    int events = 0;
    // The handler writes to the local events by reference. The subscription is declared after it
    // and so is destroyed first, before that reference could dangle.
    auto subscription = api.watch().listen(this, {[&] { ++events; }, {}, {}});
    // The forward must wait for the open stream, or its event could be missed.
    QTRY_COMPARE(fx.service->openStreams(), 1);

    await(api.request(kPost, kPath,
                      forward("direct", fwd::kDemoDirectMessage, chatRequestId(),
                              JsonList{target("direct", "u-lina"), target("group", "g-launch")})));
    // At least one, because the test does not fix how many events a forward to two targets sends.
    QTRY_VERIFY(events >= 1);
    // The deliveries are expected in the order of the targets in the request, so they can be
    // checked by position.
    const auto copies = fwd::deliveries(*fx.service);
    QCOMPARE(copies.size(), 2);
    QCOMPARE(copies.at(0).kind, QStringLiteral("direct"));
    QCOMPARE(copies.at(0).targetId, QStringLiteral("u-lina"));
    QCOMPARE(copies.at(1).kind, QStringLiteral("group"));
    QCOMPARE(copies.at(1).targetId, QStringLiteral("g-launch"));
    for (const fwd::Delivery &copy : copies) {
        QCOMPARE(copy.fromId, QStringLiteral("u-omar"));
        // The mark is the number 1; a JSON true would not compare equal to it.
        QCOMPARE(copy.message.value(u"forwarded"), QJsonValue(1));
        // The copy names the person who forwarded it as its sender, here Omar.
        QCOMPARE(copy.message.value(u"sender_name").toString(), QStringLiteral("Omar Nasser"));
        QCOMPARE(copy.message.value(u"body").toString(), QStringLiteral("The quarterly figures are in the shared folder."));
    }
    // Each copy is a message of its own with its own id, even though the text is the same.
    QVERIFY(copies.at(0).message.value(u"id") != copies.at(1).message.value(u"id"));

    // Each copy shows in its target's conversation: Lina's chat with Omar, and the group for
    // its other members; neither Sara's chat with Omar nor Omar's own group row changes.
    const auto rowOf = [&](const QString &username, const QString &peerId) {
        Api viewer(fx.base());
        await(viewer.login(fx.service->company.id, username, fx.service->password, false, {}));
        for (const QJsonValue &row : await(viewer.request(QStringLiteral("GET"), QStringLiteral("conversations"))).toArray())
            if (row[u"peer_id"].toString() == peerId) return row.toObject();
        return QJsonObject();
    };
    const QString text = QStringLiteral("The quarterly figures are in the shared folder.");
    QCOMPARE(rowOf(QStringLiteral("lina"), QStringLiteral("u-omar"))[u"body"].toString(), text);
    QCOMPARE(rowOf(QStringLiteral("lina"), QStringLiteral("g-launch"))[u"body"].toString(), text);
    QCOMPARE(rowOf(QStringLiteral("sara"), QStringLiteral("g-launch"))[u"body"].toString(), text);
    QVERIFY(rowOf(QStringLiteral("sara"), QStringLiteral("u-omar"))[u"body"].toString() != text);
    QVERIFY(rowOf(QStringLiteral("omar"), QStringLiteral("g-launch"))[u"body"].toString() != text);

    // Refusal is a switch of the demo data.
    fwd::setRefused(*fx.service, QStringLiteral("direct"), QStringLiteral("u-lina"), true);
    // Lina received a copy a moment ago, so the switch is what refuses this one. The request id is
    // new, so that it counts as a new forward and not as a repeat.
    const auto refused = failureOf<ApiFailure>(api.request(
        kPost, kPath, forward("direct", fwd::kDemoDirectMessage, chatRequestId(), JsonList{target("direct", "u-lina")})));
    QVERIFY(refused);
    QCOMPARE(refused->status, 403);
}

void ForwardingService::aRepeatedRequestIdCopiesOnce() {
    testing::ServiceFixture fx;
    Api api(fx.base());
    await(api.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    const QString id = chatRequestId();
    const JsonBody body = forward("direct", fwd::kDemoDirectMessage, id, JsonList{target("direct", "u-lina")});
    await(api.request(kPost, kPath, body));
    // The repeat gets the same answer as the first request, a count of 1, although the service
    // still holds only one delivery afterwards.
    QCOMPARE(await(api.request(kPost, kPath, body))[u"forwarded"].toInt(), 1);
    QCOMPARE(fwd::deliveries(*fx.service).size(), 1);
    // The same id for another forward is a client's fault.
    const auto reused = failureOf<ApiFailure>(api.request(
        kPost, kPath, forward("direct", fwd::kDemoDirectMessage, id, JsonList{target("direct", "u-omar")})));
    QVERIFY(reused);
    QCOMPARE(reused->status, 409);
    QCOMPARE(reused->reason(), QStringLiteral("request_id_reused"));
    // Another person may happen on the same id without harm.
    Api other(fx.base());
    await(other.login(fx.service->company.id, QStringLiteral("omar"), fx.service->password, false, {}));
    // Omar sends exactly Sara's body, id included. Request ids are kept apart by person, so this
    // is a first request and the deliveries go from 1 to 2.
    await(other.request(kPost, kPath, body));
    QCOMPARE(fwd::deliveries(*fx.service).size(), 2);
}

QTEST_MAIN(ForwardingService)
#include "tst_forwarding_service.moc"
