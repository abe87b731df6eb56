// The stand-in's group creation and invitations: the audiences by group scope and membership,
// one group per request id with the invitees pending, invitations with their refusals, the
// rate limit and repeated request ids.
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

// The fixture has to be declared before the client: members are built in declaration order and
// api's initialiser asks the fixture for its address. On the way out the client goes first, then
// the service it talks to.
struct Session {
    testing::ServiceFixture fx;
    Api api{fx.base()};
    explicit Session(const QString &user = QStringLiteral("sara")) {
        await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
    }
    QJsonValue get(const QString &path) { return await(api.request(QStringLiteral("GET"), path)); }
    QJsonObject post(const QString &path, const JsonBody &body) {
        return await(api.request(QStringLiteral("POST"), path, body)).toObject();
    }
    // Callers check the optional with QVERIFY first, because reading status through an empty one
    // is undefined.
    std::optional<ApiFailure> refused(const QString &method, const QString &path, std::optional<JsonBody> body = std::nullopt) {
        return failureOf<ApiFailure>(api.request(method, path, body));
    }
    // Signs another person in on the same service.
    std::unique_ptr<Api> as(const QString &user) {
        // Both clients use the same base address, so what Sara changes shows up in the other
        // person's answers. The caller owns this client and has to drop it before the Session,
        // whose fixture holds the service.
        auto other = std::make_unique<Api>(fx.base());
        await(other->login(fx.service->company.id, user, fx.service->password, false, {}));
        return other;
    }
};

// Sorts the ids so that comparisons do not depend on the order of the service's answer; expected
// lists therefore have to be written in sorted order. Duplicates stay in, so a person listed twice
// makes the comparison fail.
QStringList ids(const QJsonValue &list) {
    QStringList out;
    for (const QJsonObject &o : json::objects(list.toArray())) out << json::text(o, "id");
    out.sort();
    return out;
}

JsonBody creation(const QString &title, int days, const QStringList &people, const QString &requestId) {
    return JsonBody{{"title", title}, {"days", days}, {"people", people}, {"request_id", requestId}};
}

// Fetches the list anew with the given client, so the row is the one that person sees. With no
// match an empty object comes back, and the caller's comparison with a state then fails.
QJsonObject conversationOf(Api &api, const QString &groupId) {
    for (const QJsonObject &c : json::objects(await(api.request(QStringLiteral("GET"), QStringLiteral("conversations"))).toArray()))
        if (json::text(c, "peer_id") == groupId) return c;
    return {};
}

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from the one with the same name plus
// _data, once per row. The test slots build their own Session, so none relies on an earlier slot
// having run.
class TestGroupCreationService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void audienceFollowsTheGroupScope_data();
    void audienceFollowsTheGroupScope();
    void inviteAudienceLeavesOutMembersAndPendingInvitees();
    void oneGroupPerRequestId();
    void creationRefusals_data();
    void creationRefusals();
    void invitationsAndTheirRefusals();
    void rateLimitAfterFiveInvitationsAMinute();
};

void TestGroupCreationService::audienceFollowsTheGroupScope_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("audience");
    // Sara's scope is her department (Engineering) with Mobile below it; Lina's the company
    // (never herself, the administrator or Maha, who left).
    QTest::newRow("department") << "sara" << QStringList{"u-nadia", "u-omar", "u-rania"};
    QTest::newRow("company") << "lina"
                             << QStringList{"u-dina", "u-hani", "u-karim", "u-nadia", "u-omar", "u-rania", "u-salma", "u-sara",
                                            "u-tariq", "u-yusuf"};
}

void TestGroupCreationService::audienceFollowsTheGroupScope() {
    QFETCH(QString, user);
    QFETCH(QStringList, audience);
    Session s(user);
    QCOMPARE(ids(s.get(QStringLiteral("group-audience"))), audience);

    // Omar has no group scope.
    auto omar = s.as(QStringLiteral("omar"));
    const auto refused = failureOf<ApiFailure>(omar->request(QStringLiteral("GET"), QStringLiteral("group-audience")));
    QVERIFY(refused);
    QCOMPARE(refused->status, 403);
}

void TestGroupCreationService::inviteAudienceLeavesOutMembersAndPendingInvitees() {
    Session s;
    // Launch planning: Omar and Lina joined, Nadia is invited, Hani declined (asked again
    // although outside Sara's department), Maha's account is gone.
    QCOMPARE(ids(s.get(QStringLiteral("groups/") + groups::kLaunch + QStringLiteral("/invite-audience"))),
             (QStringList{"u-hani", "u-rania"}));
    // Changes the membership inside the service, not through a request. Omar goes from joined to
    // left, which makes him available again, and the list grows from Hani and Rania to Hani, Omar
    // and Rania.
    groups::setMemberState(*s.fx.service, groups::kLaunch, QStringLiteral("u-omar"), QStringLiteral("left"));
    QCOMPARE(ids(s.get(QStringLiteral("groups/") + groups::kLaunch + QStringLiteral("/invite-audience"))),
             (QStringList{"u-hani", "u-omar", "u-rania"}));

    // Sara belongs to the board but Lina owns it, so this is refused for ownership. She does own
    // the Q3 group, so the 409 below comes from its being closed.
    const auto notOwner = s.refused(QStringLiteral("GET"), QStringLiteral("groups/") + groups::kBoard + QStringLiteral("/invite-audience"));
    QVERIFY(notOwner);
    QCOMPARE(notOwner->status, 403);
    const auto closed = s.refused(QStringLiteral("GET"), QStringLiteral("groups/") + groups::kQ3 + QStringLiteral("/invite-audience"));
    QVERIFY(closed);
    QCOMPARE(closed->status, 409);
}

void TestGroupCreationService::oneGroupPerRequestId() {
    Session s;
    auto omar = s.as(QStringLiteral("omar"));
    // Three posts share this id: two with the same body, which give one group, and one with other
    // days and people, which is refused.
    const QString requestId = groupRequestId();
    const JsonBody body = creation(QStringLiteral("  Release notes  "), 3, {QStringLiteral("u-omar"), QStringLiteral("u-rania")}, requestId);
    const QString id = json::text(s.post(QStringLiteral("groups"), body), "id");
    QVERIFY(!id.isEmpty());
    QCOMPARE(json::text(s.post(QStringLiteral("groups"), body), "id"), id);
    const JsonBody changed = creation(QStringLiteral("Release notes"), 4, {QStringLiteral("u-nadia")}, requestId);
    const auto reused = s.refused(QStringLiteral("POST"), QStringLiteral("groups"), changed);
    QVERIFY(reused);
    QCOMPARE(reused->status, 409);

    // Sara owns the group she made; Omar has an invitation.
    const QJsonObject record = s.get(QStringLiteral("groups/") + id).toObject();
    QCOMPARE(json::text(record, "title"), QStringLiteral("Release notes"));
    QCOMPARE(json::text(record, "owner_id"), QStringLiteral("u-sara"));
    QCOMPARE(json::text(record, "state"), QStringLiteral("accepted"));
    QVERIFY(json::isTrue(record, "open"));
    // Both times come from the service, so the client's clock plays no part. Three days are 3 *
    // 86400 = 259200 seconds; the 60 seconds allow for the time between creating the group and
    // reading it.
    const double length = record.value(QStringLiteral("expires")).toDouble() - record.value(QStringLiteral("server_time")).toDouble();
    QVERIFY(std::abs(length - 3 * 86400) < 60);
    QCOMPARE(json::text(conversationOf(s.api, id), "state"), QStringLiteral("accepted"));
    // The same group has a state per person: accepted for Sara as its owner, pending for Omar
    // until he answers.
    QCOMPARE(json::text(conversationOf(*omar, id), "state"), QStringLiteral("pending"));
    QCOMPARE(json::text(await(omar->request(QStringLiteral("GET"), QStringLiteral("groups/") + id)).toObject(), "state"),
             QStringLiteral("pending"));
    // Counts each true comparison as 1. A total of 1 shows that neither the repeated post nor the
    // refused one left a second group behind.
    int sameTitle = 0;
    for (const QJsonObject &c : json::objects(s.get(QStringLiteral("conversations")).toArray()))
        sameTitle += json::text(c, "name") == u"Release notes";
    QCOMPARE(sameTitle, 1);
}

// Each row breaks one rule and keeps the other values acceptable, so the status can be put down to
// that rule. Lacking the scope or naming someone outside the audience gives 403, malformed values
// give 400.
void TestGroupCreationService::creationRefusals_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("days");
    QTest::addColumn<QStringList>("people");
    QTest::addColumn<QString>("requestId");
    QTest::addColumn<int>("status");
    const QString id = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEF");
    QTest::newRow("no group scope") << "omar" << "Plan" << 1 << QStringList{"u-nadia"} << id << 403;
    QTest::newRow("blank topic") << "sara" << "   " << 1 << QStringList{"u-nadia"} << id << 400;
    QTest::newRow("topic too long") << "sara" << QString(121, u'x') << 1 << QStringList{"u-nadia"} << id << 400;
    QTest::newRow("no days") << "sara" << "Plan" << 0 << QStringList{"u-nadia"} << id << 400;
    QTest::newRow("31 days") << "sara" << "Plan" << 31 << QStringList{"u-nadia"} << id << 400;
    QTest::newRow("nobody") << "sara" << "Plan" << 1 << QStringList{} << id << 400;
    QTest::newRow("outside the audience") << "sara" << "Plan" << 1 << QStringList{"u-lina"} << id << 403;
    QTest::newRow("short request id") << "sara" << "Plan" << 1 << QStringList{"u-nadia"} << "abc" << 400;
}

void TestGroupCreationService::creationRefusals() {
    QFETCH(QString, user);
    QFETCH(QString, title);
    QFETCH(int, days);
    QFETCH(QStringList, people);
    QFETCH(QString, requestId);
    QFETCH(int, status);
    Session s(user);
    const auto refused = s.refused(QStringLiteral("POST"), QStringLiteral("groups"), creation(title, days, people, requestId));
    QVERIFY(refused);
    QCOMPARE(refused->status, status);
}

void TestGroupCreationService::invitationsAndTheirRefusals() {
    Session s;
    auto omar = s.as(QStringLiteral("omar"));
    // Omar has joined this group in the demo data, and inviting a member is refused, as the case
    // with Lina below shows. He has to leave before he can be invited.
    groups::setMemberState(*s.fx.service, groups::kLaunch, QStringLiteral("u-omar"), QStringLiteral("left"));
    const QString path = QStringLiteral("groups/") + groups::kLaunch + QStringLiteral("/invitations");
    // Built once so that both posts carry the same request id. A new id for the second post would
    // make it a new invitation of people who are already pending.
    const JsonBody body{{"people", QStringList{QStringLiteral("u-hani"), QStringLiteral("u-omar"), QStringLiteral("u-rania")}},
                        {"request_id", groupRequestId()}};
    const QJsonObject answer = s.post(path, body);
    QCOMPARE(answer.value(QStringLiteral("invited")).toArray().size(), 3);
    // The same request again: the same answer, nobody invited twice.
    QCOMPARE(s.post(path, body), answer);
    QCOMPARE(ids(s.get(QStringLiteral("groups/") + groups::kLaunch + QStringLiteral("/invite-audience"))), QStringList{});
    QCOMPARE(json::text(conversationOf(*omar, groups::kLaunch), "state"), QStringLiteral("pending"));

    // The cases rely on the state reached above: Rania is refused as already invited because the
    // first post made her pending. Without that post she would still be in the audience.
    struct Case {
        const char *name;
        QString group;
        QStringList people;
        int status;
    } cases[] = {
        {"not the owner", groups::kBoard, {QStringLiteral("u-rania")}, 403},
        {"closed group", groups::kQ3, {QStringLiteral("u-rania")}, 409},
        {"already invited", groups::kLaunch, {QStringLiteral("u-rania")}, 403},
        {"a member", groups::kLaunch, {QStringLiteral("u-lina")}, 403},
        {"nobody", groups::kLaunch, {}, 400},
    };
    for (const Case &c : cases) {
        const JsonBody refusedBody{{"people", c.people}, {"request_id", groupRequestId()}};
        const auto refused = s.refused(QStringLiteral("POST"), QStringLiteral("groups/") + c.group + QStringLiteral("/invitations"), refusedBody);
        QVERIFY2(refused, c.name);
        QCOMPARE(refused->status, c.status);
    }
}

void TestGroupCreationService::rateLimitAfterFiveInvitationsAMinute() {
    Session s;
    const QString path = QStringLiteral("groups/") + groups::kLaunch + QStringLiteral("/invitations");
    QString firstId;
    JsonBody first;
    // Five invitations pass and the sixth meets the limit. Each post names one person, so five
    // requests and five people are the same count here.
    for (int i = 0; i < 5; ++i) {
        // Each invitation asks Omar again after he left.
        groups::setMemberState(*s.fx.service, groups::kLaunch, QStringLiteral("u-omar"), QStringLiteral("left"));
        const JsonBody body{{"people", QStringList{QStringLiteral("u-omar")}}, {"request_id", groupRequestId()}};
        if (i == 0) first = body;
        QCOMPARE(s.post(path, body).value(QStringLiteral("invited")).toArray().size(), 1);
    }
    // After the fifth invitation Omar is pending again, and inviting him would give 403. Setting
    // him to left makes the limit the remaining ground for refusal, so the 429 is really what gets
    // tested.
    groups::setMemberState(*s.fx.service, groups::kLaunch, QStringLiteral("u-omar"), QStringLiteral("left"));
    const JsonBody sixth{{"people", QStringList{QStringLiteral("u-omar")}}, {"request_id", groupRequestId()}};
    const auto limited = s.refused(QStringLiteral("POST"), path, sixth);
    QVERIFY(limited);
    QCOMPARE(limited->status, 429);
    // A repeated request is answered again, whatever the limit.
    QCOMPARE(s.post(path, first).value(QStringLiteral("invited")).toArray().size(), 1);
}

QTEST_MAIN(TestGroupCreationService)
#include "tst_group_creation_service.moc"
