// The stand-in service's voice rooms: every refusal the voice session tells apart, and the
// record that join, heartbeat and actions answer.

#include "devservice/voice.h"
#include "support/service_fixture.h"
#include "zentaro/core/api.h"

#include <QTest>

using namespace zentaro;
using testing::await;

namespace {

// The path is relative to the client's base address, and cases append "/join" or "/action". Its
// group must stay the "g-voice" that the controls in joinRefusals prepare.
const QString kPath = QStringLiteral("groups/g-voice/voice");

// Holds one service with two clients signed in to it, so a case can act as the owner and as a
// plain member of the same room.
struct Signed {
    Signed() {
        // The order fixes the indexes: sara() reads entry 0 and omar() entry 1.
        for (const char *user : {"sara", "omar"}) {
            auto api = std::make_unique<Api>(fx.base());
            await(api->login(fx.service->company.id, QString::fromLatin1(user), fx.service->password, false, {}));
            apis.push_back(std::move(api));
        }
    }
    Api &sara() { return *apis[0]; }
    Api &omar() { return *apis[1]; }
    // The fixture is declared before the clients, so it is destroyed after them and they never
    // outlive the service they talk to.
    testing::ServiceFixture fx;
    std::vector<std::unique_ptr<Api>> apis;
};

// A QCoro task can only be moved, hence the std::move. The result is empty when the request
// succeeds.
std::optional<ApiFailure> failure(QCoro::Task<QJsonValue> task) { return testing::failureOf<ApiFailure>(std::move(task)); }

} // namespace

// joinRefusals checks one obstacle per row on a fresh service, while the second test takes a
// single room from the first join to its end.
class VoiceServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void joinRefusals_data() {
        // The text must match a comparison in joinRefusals exactly. A misspelt one prepares
        // nothing, so Sara's join succeeds and the row fails for want of a refusal.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not started by its owner") << "member joins first" << 409 << "voice_not_started";
        QTest::newRow("full") << "full" << 409 << "voice_full";
        QTest::newRow("already joined") << "twice" << 409 << "voice_already_joined";
        QTest::newRow("blocked") << "blocked" << 403 << "voice_blocked";
        QTest::newRow("unavailable") << "unavailable" << 503 << "voice_unavailable";
        QTest::newRow("closed group") << "closed" << 403 << "group_closed";
        QTest::newRow("company limit") << "limit" << 409 << "voice_limit";
        // A missing session is told by the status alone, so the reason must be empty.
        QTest::newRow("signed out") << "signed out" << 401 << "";
    }
    void joinRefusals() {
        QFETCH(QString, setup);
        QFETCH(int, status);
        QFETCH(QString, reason);
        Signed s;
        auto &service = *s.fx.service;
        // Sara is the default because she can start the room. Omar, joining first, is refused with
        // "voice_not_started", which would mask the other obstacles.
        Api *who = &s.sara();
        if (setup == u"member joins first") who = &s.omar();
        if (setup == u"full") {
            // Capacity 1 with Lina inside leaves no place, so Sara would be the second member.
            devservice::voice::setCapacity(service, QStringLiteral("g-voice"), 1);
            devservice::voice::addMember(service, QStringLiteral("g-voice"), QStringLiteral("u-lina"), QStringLiteral("Lina"));
        }
        if (setup == u"twice") await(s.sara().request(QStringLiteral("POST"), kPath + QStringLiteral("/join"), JsonBody{}));
        if (setup == u"blocked") devservice::voice::setBlocked(service, QStringLiteral("g-voice"), true);
        if (setup == u"unavailable") devservice::voice::setAvailable(service, QStringLiteral("g-voice"), false);
        if (setup == u"closed") devservice::voice::setClosed(service, QStringLiteral("g-voice"), true);
        // Lina is put into two other groups and "g-voice" is left alone, so the refusal comes from
        // voice use elsewhere in the company.
        if (setup == u"limit") {
            devservice::voice::addMember(service, QStringLiteral("g-1"), QStringLiteral("u-lina"), QStringLiteral("Lina"));
            devservice::voice::addMember(service, QStringLiteral("g-2"), QStringLiteral("u-lina"), QStringLiteral("Lina"));
        }
        // This client never signs in. It is declared outside the branch because the pointer set
        // there must stay valid for the request below.
        Api anonymous(s.fx.base());
        if (setup == u"signed out") who = &anonymous;
        const auto refused = failure(who->request(QStringLiteral("POST"), kPath + QStringLiteral("/join"), JsonBody{}));
        QVERIFY(refused);
        QCOMPARE(refused->status, status);
        // The status alone is not enough: four rows expect 409 and differ only in their reason.
        QCOMPARE(refused->reason(), reason);
    }

    void joinAnswersTheMediaAddressAndTheRoom() {
        Signed s;
        const QJsonObject joined =
            await(s.sara().request(QStringLiteral("POST"), kPath + QStringLiteral("/join"), JsonBody{})).toObject();
        QCOMPARE(joined.value(QStringLiteral("identity")).toString(), QStringLiteral("u-sara"));
        // Only the prefix is compared, which leaves the port free to vary.
        QVERIFY(joined.value(QStringLiteral("url")).toString().startsWith(QStringLiteral("ws://127.0.0.1:")));
        QVERIFY(!joined.value(QStringLiteral("token")).toString().isEmpty());
        const QJsonObject room = joined.value(QStringLiteral("room")).toObject();
        QVERIFY(room.value(QStringLiteral("active")).toBool());
        QCOMPARE(room.value(QStringLiteral("owner_id")).toString(), QStringLiteral("u-sara"));
        // A missing key reads as undefined, for which isNull() is false, so the room must carry an
        // explicit null while nobody presents.
        QVERIFY(room.value(QStringLiteral("presenter_id")).isNull());
        QCOMPARE(room.value(QStringLiteral("members")).toArray().size(), 1);
        // The other member joins now, and one presenter at a time.
        await(s.omar().request(QStringLiteral("POST"), kPath + QStringLiteral("/join"), JsonBody{}));
        // The same body is sent three times: by Sara, who becomes presenter, by Omar while she
        // presents, and by Omar after the end.
        const JsonBody present{{"action", "present"}, {"enabled", true}};
        await(s.sara().request(QStringLiteral("POST"), kPath + QStringLiteral("/action"), present));
        const auto busy = failure(s.omar().request(QStringLiteral("POST"), kPath + QStringLiteral("/action"), present));
        QVERIFY(busy);
        QCOMPARE(busy->reason(), QStringLiteral("voice_presenter_busy"));
        // Only the owner moderates.
        const auto forbidden = failure(s.omar().request(
            QStringLiteral("POST"), kPath + QStringLiteral("/action"),
            JsonBody{{"action", "mute"}, {"user_id", "u-sara"}}));
        QVERIFY(forbidden);
        QCOMPARE(forbidden->status, 403);
        // After an end, actions answer "voice_ended".
        await(s.sara().request(QStringLiteral("POST"), kPath + QStringLiteral("/action"),
                               JsonBody{{"action", "end"}}));
        // Before the end this request was refused as "voice_presenter_busy". The new reason shows
        // that the end now decides the answer.
        const auto ended = failure(s.omar().request(QStringLiteral("POST"), kPath + QStringLiteral("/action"), present));
        QVERIFY(ended);
        QCOMPARE(ended->reason(), QStringLiteral("voice_ended"));
    }
};

QTEST_GUILESS_MAIN(VoiceServiceTest)
#include "tst_voice_service.moc"
