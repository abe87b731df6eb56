// The stand-in service's messages and saved flags, reached through the real client over
// loopback: the saved list follows the flags, each person sees only their own, and the
// refusals a removal can meet.
#include "support/service_fixture.h"

#include "devservice/messaging.h"
#include "zentaro/core/api.h"

#include <QJsonArray>
#include <QtTest>

using namespace zentaro;
using testing::await;
using testing::failureOf;

namespace {

// Fetches the list afresh on each call and flattens every entry to "kind/id" in the order the
// service answered, for example "direct/m-lib-plan". That is the same text that follows
// saved-messages/ in the PATCH paths, so a test can look up exactly what it flagged. An answer
// that is not an array reads as an empty list.
QStringList savedIds(Api &api) {
    QStringList out;
    for (const QJsonValue &v : await(api.request(QStringLiteral("GET"), QStringLiteral("saved-messages"))).toArray())
        out.append(v.toObject().value(QStringLiteral("kind")).toString() + u'/' + v.toObject().value(QStringLiteral("id")).toString());
    return out;
}

// Hands back the task without awaiting it, so the caller decides: await() where the change must
// succeed, failureOf() where a refusal is expected.
QCoro::Task<QJsonValue> patch(Api &api, const QString &path, JsonBody body) {
    return api.request(QStringLiteral("PATCH"), path, std::move(body));
}

} // namespace

// Each test function builds its own fixture and signs in for itself, so none depends on another
// having run first. The ids and counts it compares are those the fixture starts with, and a change
// to that starting data has to be matched here.
class MessagingService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void savedListFollowsTheFlags();
    void messagesCarryTheViewersFlag();
    void refusals_data();
    void refusals();
};

void MessagingService::savedListFollowsTheFlags() {
    testing::ServiceFixture fx;
    Api sara(fx.base());
    await(sara.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    const QJsonArray list = await(sara.request(QStringLiteral("GET"), QStringLiteral("saved-messages"))).toArray();
    // The starting list is pinned before any flag moves. The first entry leads to a chat, the
    // second to a person, and target_id covers both.
    QCOMPARE(list.size(), 4);
    const QJsonObject first = list.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("target_id")).toString(), QStringLiteral("g-launch"));
    QCOMPARE(first.value(QStringLiteral("chat_name")).toString(), QStringLiteral("Launch planning"));
    const QJsonObject plan = list.at(1).toObject();
    QCOMPARE(plan.value(QStringLiteral("target_id")).toString(), QStringLiteral("u-lina"));
    QCOMPARE(plan.value(QStringLiteral("attachment")).toObject().value(QStringLiteral("mime")).toString(), QStringLiteral("application/pdf"));

    await(patch(sara, QStringLiteral("saved-messages/direct/m-lib-plan"), JsonBody{{"saved", false}}));
    QVERIFY(!savedIds(sara).contains(QStringLiteral("direct/m-lib-plan")));
    // A newly saved message goes to the head of the list, ahead of entries that were there before.
    // value(0) gives an empty string when the list is empty, so that case shows up as a failed
    // comparison.
    await(patch(sara, QStringLiteral("saved-messages/direct/m-lib-notes"), JsonBody{{"saved", true}}));
    QCOMPARE(savedIds(sara).value(0), QStringLiteral("direct/m-lib-notes"));

    // Lina's list is her own; seen from her side, the conversation is Sara's.
    Api lina(fx.base());
    await(lina.login(fx.service->company.id, QStringLiteral("lina"), fx.service->password, false, {}));
    // Sara's m-lib-notes is still saved at this point, so an empty list here shows that flags are
    // kept per person and not per message.
    QVERIFY(savedIds(lina).isEmpty());
    await(patch(lina, QStringLiteral("saved-messages/direct/m-lib-plan"), JsonBody{{"saved", true}}));
    // at(0) must not be called on an empty list; the PATCH just above supplies the one entry it
    // reads.
    const QJsonObject hers = await(lina.request(QStringLiteral("GET"), QStringLiteral("saved-messages"))).toArray().at(0).toObject();
    // The target is the other party as seen by the reader: the same message gave u-lina to Sara
    // and gives u-sara to Lina.
    QCOMPARE(hers.value(QStringLiteral("target_id")).toString(), QStringLiteral("u-sara"));
    QCOMPARE(hers.value(QStringLiteral("chat_name")).toString(), QStringLiteral("Sara Haddad"));
}

void MessagingService::messagesCarryTheViewersFlag() {
    testing::ServiceFixture fx;
    Api sara(fx.base());
    await(sara.login(fx.service->company.id, QStringLiteral("sara"), fx.service->password, false, {}));
    const QJsonArray messages =
        await(sara.request(QStringLiteral("GET"), QStringLiteral("messages/u-lina"))).toObject().value(QStringLiteral("messages")).toArray();
    // Both start at the opposite of the expected value, so a message that is absent from the
    // answer fails the test instead of passing by default.
    bool planSaved = false, photoSaved = true;
    for (const QJsonValue &v : messages) {
        const QJsonObject m = v.toObject();
        if (m.value(QStringLiteral("id")).toString() == u"m-lib-plan") planSaved = m.value(QStringLiteral("saved")).toBool();
        if (m.value(QStringLiteral("id")).toString() == u"m-lib-photo") photoSaved = m.value(QStringLiteral("saved")).toBool();
    }
    QVERIFY(planSaved);
    QVERIFY(!photoSaved);
    // Omar has no conversation with Lina here.
    Api omar(fx.base());
    await(omar.login(fx.service->company.id, QStringLiteral("omar"), fx.service->password, false, {}));
    // A conversation that does not exist is answered with an empty list, not with a refusal.
    QVERIFY(await(omar.request(QStringLiteral("GET"), QStringLiteral("messages/u-lina"))).toObject().value(QStringLiteral("messages")).toArray().isEmpty());
}

// The body column holds a short text that refusals() turns into a JSON value, and an empty user
// means no login. Malformed input expects 400, a message out of reach 404, no session 401.
void MessagingService::refusals_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("not a truth value") << "sara" << "saved-messages/direct/m-lib-plan" << QByteArray("1") << 400;
    QTest::newRow("unknown kind") << "sara" << "saved-messages/channel/m-lib-plan" << QByteArray("false") << 400;
    QTest::newRow("unknown message") << "sara" << "saved-messages/direct/nothing" << QByteArray("true") << 404;
    // The message exists, yet Omar gets the same 404 as for an unknown id, so the status does not
    // tell him that it is there.
    QTest::newRow("another pair's message") << "omar" << "saved-messages/direct/m-lib-plan" << QByteArray("true") << 404;
    QTest::newRow("signed out") << "" << "saved-messages/direct/m-lib-plan" << QByteArray("true") << 401;
}

void MessagingService::refusals() {
    QFETCH(QString, user);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    testing::ServiceFixture fx;
    Api api(fx.base());
    if (!user.isEmpty()) await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
    // The text "1" becomes the number 1; any other text becomes a boolean, true only for "true".
    // The number has to stay a number, since the first row expects 400 for exactly that type.
    const JsonValue saved = body == "1" ? JsonValue(1) : JsonValue(body == "true");
    const auto failure = failureOf<ApiFailure>(patch(api, path, JsonBody{{"saved", saved}}));
    // QVERIFY leaves the function when no failure came back, so the status below is read only from
    // a set optional.
    QVERIFY(failure);
    QCOMPARE(failure->status, status);
}

// The test needs an event loop but no GUI, so it runs on QCoreApplication. The .moc include that
// follows is required because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(MessagingService)
#include "tst_messaging_service.moc"
