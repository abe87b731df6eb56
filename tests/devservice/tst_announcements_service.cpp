// The stand-in's announcements: who sees which, the read mark feeding the sender's receipts,
// per-person pins, files, refusals, and a live poke per change.
#include "support/service_fixture.h"

#include "devservice/announcements.h"
#include "zentaro/core/api.h"

#include <QtTest>

using namespace zentaro;
using testing::await;
namespace an = devservice::announcements;

namespace {

// A signed-in client on a service that the caller owns. Two people built on one fixture share its
// data, which is how one person's read mark shows up for the other; the fixture must outlive them.
struct Person {
    Person(testing::ServiceFixture &fx, const QString &user) : api(fx.base()) {
        // api is ready here although it is declared last, because members are initialized before
        // the constructor's body runs.
        await(api.login(fx.service->company.id, user, fx.service->password, false, {}));
    }
    QJsonValue get(const QString &path) { return await(api.request(QStringLiteral("GET"), path)); }
    // Leaving out the body sends none, as opposed to an empty one.
    int status(const QString &method, const QString &path, std::optional<JsonBody> body = std::nullopt) {
        const auto failure = testing::failureOf<ApiFailure>(api.request(method, path, std::move(body)));
        return failure ? failure->status : 200;
    }
    Api api;
};

// The order of the rows is kept, so comparing with a list checks the sorting as well as the
// selection.
QStringList ids(const QJsonValue &rows) {
    QStringList out;
    for (const QJsonValue &r : rows.toArray()) out << r.toObject().value(QStringLiteral("id")).toString();
    return out;
}

} // namespace

class TestAnnouncementsService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eachPersonSeesTheirOwn() {
        testing::ServiceFixture fx;
        Person sara(fx, QStringLiteral("sara"));
        Person omar(fx, QStringLiteral("omar"));
        // Sara's list has one entry more than Omar's, kNoSender. That is the one he is refused by
        // its id further down.
        QCOMPARE(ids(sara.get("announcements")), (QStringList{an::kWelcome, an::kPolicy, an::kNoSender, an::kViews, an::kAcks}));
        QCOMPARE(ids(omar.get("announcements")), (QStringList{an::kWelcome, an::kPolicy, an::kViews, an::kAcks}));
        // The list form has no recipients; the sender's details do.
        for (const QJsonValue &row : sara.get("announcements").toArray())
            QVERIFY(!row.toObject().contains(QStringLiteral("recipients")));
        // Sara sent this announcement, so her details name its five recipients. Omar is a
        // recipient and gets neither the names nor the total.
        QCOMPARE(sara.get("announcements/an-views").toObject().value("recipients").toArray().size(), 5);
        QVERIFY(!omar.get("announcements/an-views").toObject().contains(QStringLiteral("recipients")));
        QVERIFY(!omar.get("announcements/an-views").toObject().contains(QStringLiteral("total")));
        // An announcement that is not his gives the same 404 as an id that does not exist.
        QCOMPARE(omar.status("GET", "announcements/an-no-sender"), 404);
        QCOMPARE(omar.status("GET", "announcements/nope"), 404);
    }

    void readMarkRaisesTheSendersReceipts() {
        testing::ServiceFixture fx;
        Person sara(fx, QStringLiteral("sara"));
        Person omar(fx, QStringLiteral("omar"));
        // Fetching the details is not a read mark: Omar has just opened the announcement here, and
        // the count below is still 2.
        QVERIFY(omar.get("announcements/an-views").toObject().value("unread").toBool());
        const QJsonObject before = sara.get("announcements/an-views").toObject();
        QCOMPARE(before.value("viewed").toInt(), 2);
        // Omar's row is found by its position. The rows carry no person_id, so a different order
        // of recipients would break this check and its counterpart after the mark.
        QCOMPARE(before.value("recipients").toArray().at(0).toObject().value("read").toBool(), false);
        await(omar.api.request(QStringLiteral("POST"), QStringLiteral("announcements/an-views/read")));
        await(omar.api.request(QStringLiteral("POST"), QStringLiteral("announcements/an-acks/read")));
        const QJsonObject views = sara.get("announcements/an-views").toObject();
        // Omar's mark adds one to the two from before.
        QCOMPARE(views.value("viewed").toInt(), 3);
        QCOMPARE(views.value("recipients").toArray().at(0).toObject().value("read").toBool(), true);
        QVERIFY(!views.value("recipients").toArray().at(0).toObject().contains(QStringLiteral("person_id")));
        const QJsonObject acks = sara.get("announcements/an-acks").toObject();
        QCOMPARE(acks.value("confirmed").toInt(), 3);
        QVERIFY(acks.value("recipients").toArray().at(0).toObject().contains(QStringLiteral("acknowledged")));
        QVERIFY(!omar.get("announcements/an-views").toObject().value("unread").toBool());
        // The sender marks nothing read on her own announcement.
        QCOMPARE(sara.status("POST", "announcements/an-views/read"), 404);
    }

    void pinsArePerPersonAndPoke() {
        testing::ServiceFixture fx;
        Person sara(fx, QStringLiteral("sara"));
        Person omar(fx, QStringLiteral("omar"));
        int pokes = 0;
        auto listening = omar.api.watch().listen(this, {[&] { ++pokes; }, {}, {}});
        // The stream opens asynchronously. Without this wait the change could be made before
        // anyone listens, and its poke would be missed.
        QTRY_COMPARE(fx.service->openStreams(), 1);
        JsonBody on;
        on.insert("pinned", true);
        QCOMPARE(omar.status("PATCH", "pins/announcement/an-welcome", on), 200);
        QVERIFY(omar.get("announcements/an-welcome").toObject().value("pinned").toBool());
        QVERIFY(!sara.get("announcements/an-welcome").toObject().value("pinned").toBool());
        // The poke arrives on its own after the reply, so the test has to keep the event loop
        // turning until it is there.
        QTRY_COMPARE(pokes, 1);
        JsonBody text;
        // The text "true" is not taken for the boolean.
        text.insert("pinned", QStringLiteral("true"));
        QCOMPARE(omar.status("PATCH", "pins/announcement/an-welcome", text), 400);
        // The body is valid, so the 404 is about the announcement, which Omar does not receive.
        QCOMPARE(omar.status("PATCH", "pins/announcement/an-no-sender", on), 404);
    }

    void files() {
        testing::ServiceFixture fx;
        Person sara(fx, QStringLiteral("sara"));
        const QJsonObject file = sara.get("announcements/an-welcome/files/f-agenda").toObject();
        QCOMPARE(file.value("name").toString(), QStringLiteral("agenda.txt"));
        QCOMPARE(file.value("mime").toString(), QStringLiteral("text/plain"));
        // The contents travel as base64 text inside the JSON object and have to be decoded before
        // they can be compared.
        QVERIFY(QByteArray::fromBase64(file.value("data").toString().toLatin1()).startsWith("Monday"));
        QCOMPARE(sara.status("GET", "announcements/an-welcome/files/nope"), 404);
        // The file id exists, but under the welcome announcement. A file is found through the
        // announcement that holds it, not by its id alone.
        QCOMPARE(sara.status("GET", "announcements/an-policy/files/f-agenda"), 404);
    }
};

// The tests need an event loop for the network but no windows, so they run without a display.
QTEST_GUILESS_MAIN(TestAnnouncementsService)
#include "tst_announcements_service.moc"
