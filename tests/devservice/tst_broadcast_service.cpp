// The stand-in's announcement writing: the audience by scope, a send filed for its recipients,
// a repeated request id answered once, and the refusals.
#include "support/service_fixture.h"

#include "devservice/broadcast.h"
#include "zentaro/core/api.h"

#include <QtTest>

using namespace zentaro;
using testing::await;
namespace bc = devservice::broadcast;

namespace {

// Signs one user in on a service that the caller owns, so what is posted here can be looked up in
// that same service afterwards.
struct Person {
    Person(testing::ServiceFixture &fx, const QString &user) : api(fx.base()) {
        await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
    }
    QJsonObject audience() { return await(api.request(QStringLiteral("GET"), QStringLiteral("broadcast-audience"))).toObject(); }
    QJsonObject post(const JsonBody &body) {
        return await(api.request(QStringLiteral("POST"), QStringLiteral("announcements"), body)).toObject();
    }
    int status(const JsonBody &body) {
        const auto failure = testing::failureOf<ApiFailure>(api.request(QStringLiteral("POST"), QStringLiteral("announcements"), body));
        return failure ? failure->status : 200;
    }
    Api api;
};

// Takes both shapes that the audience uses: department_ids holds plain strings, people holds
// objects with an id.
QStringList ids(const QJsonValue &rows) {
    QStringList out;
    for (const QJsonValue &r : rows.toArray()) out << (r.isString() ? r.toString() : r.toObject().value(QStringLiteral("id")).toString());
    return out;
}

// A complete message in which the caller sets what the tests vary. The title, body and reply time
// are acceptable as they stand, so a refusal comes from the mode, the targets, the request id or
// something added later.
JsonBody send(const QString &mode, const QStringList &targets, const QString &id) {
    return JsonBody{{"mode", mode}, {"targets", targets}, {"title", "T"}, {"body", "B"}, {"reply_minutes", 0}, {"request_id", id}};
}

// Ends in its one digit 1, so swapping that for 2 gives a second valid id of the same length.
const QString kId = QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA1");

} // namespace

class TestBroadcastService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void audienceFollowsTheScope() {
        testing::ServiceFixture fx;
        const QJsonObject lina = Person(fx, QStringLiteral("lina")).audience();
        QCOMPARE(lina.value("scope").toString(), QStringLiteral("department"));
        QVERIFY(lina.value("contact_protected").toBool());
        QCOMPARE(lina.value("attachment_limit").toInt(), 5);
        // 25 MiB, as 25 * 1024 * 1024 = 26,214,400 bytes.
        QCOMPARE(lina.value("attachment_bytes_limit").toInteger(), 26'214'400);
        // Her scope takes in the department below Sales too. The people in the next check come
        // from both, without herself.
        QCOMPARE(ids(lina.value("department_ids")), (QStringList{"d-sales", "d-sales-north"}));
        QCOMPARE(ids(lina.value("people")), (QStringList{"u-karim", "u-hani", "u-tariq"}));
        const QJsonObject sara = Person(fx, QStringLiteral("sara")).audience();
        QCOMPARE(sara.value("scope").toString(), QStringLiteral("none"));
        QVERIFY(sara.value("people").toArray().isEmpty());
        // A demo override: a key removed, another replaced.
        bc::setAudienceKey(*fx.service, QStringLiteral("u-lina"), QStringLiteral("attachment_limit"), QJsonValue::Undefined);
        // The override is made inside the service, so it shows in the next audience that is read.
        // The lists are worked out from the changed scope and not just relabelled: both grow
        // below.
        bc::setAudienceKey(*fx.service, QStringLiteral("u-lina"), QStringLiteral("scope"), QStringLiteral("company"));
        const QJsonObject over = Person(fx, QStringLiteral("lina")).audience();
        QVERIFY(!over.contains(QStringLiteral("attachment_limit")));
        QCOMPARE(over.value("scope").toString(), QStringLiteral("company"));
        // Company-wide: every department, everyone but herself.
        QCOMPARE(over.value("department_ids").toArray().size(), fx.service->departments.size());
        // Three people were within her department scope, so more than three shows that the list
        // really widened.
        QVERIFY(over.value("people").toArray().size() > 3);
        QVERIFY(!ids(over.value("people")).contains(QStringLiteral("u-lina")));
    }

    void sendIsFiledOncePerRequestId() {
        testing::ServiceFixture fx;
        Person lina(fx, QStringLiteral("lina"));
        JsonBody body = send(QStringLiteral("departments"), {QStringLiteral("d-sales-north")}, kId);
        // The attachment is given as raw bytes and encoded on the way out, unlike in refusals(),
        // where the text is sent as it stands.
        body.insert("attachments", JsonList{JsonBody{{"name", "a.txt"}, {"data", JsonValue::base64("hello")}}});
        const QJsonObject first = lina.post(body);
        QCOMPARE(first.value("recipient_count").toInt(), 1);
        // The repeat returns the same answer, id included, and the count below stays at 1. A
        // client that lost the first reply can therefore send again without a second announcement.
        QCOMPARE(lina.post(body), first);
        QCOMPARE(bc::filedCount(*fx.service), 1);
        // Filed as Lina's, with its file.
        const QString id = first.value("id").toString();
        const QJsonObject mine = await(lina.api.request(QStringLiteral("GET"), QStringLiteral("announcements/") + id)).toObject();
        // The announcement is fetched by its new id through the ordinary path. The total matches
        // the recipient_count of the answer.
        QCOMPARE(mine.value("total").toInt(), 1);
        QCOMPARE(mine.value("attachments").toArray().size(), 1);
        // Sales reaches Sales and North.
        QCOMPARE(lina.post(send(QStringLiteral("departments"), {QStringLiteral("d-sales")}, QString(kId).replace(u'1', u'2')))
                     .value("recipient_count").toInt(), 3);
        // The changed request id makes this a new announcement, so the count goes from 1 to 2. Its
        // three recipients include the one person of North from the first send.
        QCOMPARE(bc::filedCount(*fx.service), 2);
    }

    // Lina's rows each spoil one thing in a message that would otherwise pass, so the 400 can be
    // traced to it. Keep to that when adding a row.
    void refusals_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("targets");
        QTest::addColumn<QString>("requestId");
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("status");
        // The message itself is well formed; Sara's scope is "none", so the answer is 403 and not
        // 400.
        QTest::newRow("no scope") << "sara" << "all" << QStringList{} << kId << "" << 403;
        QTest::newRow("short request id") << "lina" << "all" << QStringList{} << "abc" << "" << 400;
        QTest::newRow("department outside the audience") << "lina" << "departments" << QStringList{"d-eng"} << kId << "" << 400;
        QTest::newRow("person outside the audience") << "lina" << "people" << QStringList{"u-sara"} << kId << "" << 400;
        // In this mode an empty target list is an error, whereas with "all" it is the normal case.
        QTest::newRow("no one ticked") << "lina" << "people" << QStringList{} << kId << "" << 400;
        // "aGk" is "hi" without its closing "=": three characters, where padded base64 comes in
        // groups of four.
        QTest::newRow("unpadded base64") << "lina" << "all" << QStringList{} << kId << "aGk" << 400;
        QTest::newRow("unknown mode") << "lina" << "everyone" << QStringList{} << kId << "" << 400;
    }

    void refusals() {
        QFETCH(QString, user);
        QFETCH(QString, mode);
        QFETCH(QStringList, targets);
        QFETCH(QString, requestId);
        QFETCH(QString, data);
        QFETCH(int, status);
        testing::ServiceFixture fx;
        Person p(fx, user);
        JsonBody body = send(mode, targets, requestId);
        // Without data the message carries no attachments key at all. With it, the text goes out
        // unchanged, so the bad encoding reaches the service.
        if (!data.isEmpty()) body.insert("attachments", JsonList{JsonBody{{"name", "a.txt"}, {"data", data}}});
        QCOMPARE(p.status(body), status);
        // A refused message must leave nothing behind. The fixture is new for each row, so the
        // count starts from 0.
        QCOMPARE(bc::filedCount(*fx.service), 0);
    }
};

QTEST_GUILESS_MAIN(TestBroadcastService)
#include "tst_broadcast_service.moc"
