// The stand-in service's safety reports, blocks and review, reached through the real client
// over loopback: every answer that the report dialog and the safety page tell apart.
#include "support/signed_client.h"

#include "devservice/safety.h"
#include "zentaro/core/api.h"

#include <QtTest>

using namespace zentaro;
using testing::await;
using testing::failureOf;

namespace {

// Builds the body of a report from plain strings, with nothing checked, so a row can pass an empty
// or unknown value for any field and leave the refusal to the service.
JsonBody report(const QString &requestId, const QString &kind, const QString &target, const QString &reason,
                const QString &description) {
    return JsonBody{{"request_id", requestId}, {"kind", kind}, {"target_id", target}, {"reason", reason},
                    {"description", description}};
}

// Collects one text field from each entry, keeping order and duplicates; an entry without the
// field gives an empty string. With the default key the result is the list's ids, and with "role"
// it can be counted.
QStringList ids(const QJsonValue &list, const char *key = "id") {
    QStringList out;
    for (const QJsonValue &v : list.toArray()) out.append(v[QLatin1StringView(key)].toString());
    return out;
}

} // namespace

// Most tests sign in through SignedClient, which brings its own fixture, and then compare with the
// starting data: two reports, r-1 and r-2, and Sara's block of Omar. The expected counts are built
// on these, so adding a report or a block to that data changes numbers in several tests.
class SafetyService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answers_data();
    void answers();
    void peopleAreColleaguesAndTheAdministrator();
    void destinationFollowsTheSubject();
    void repeatedRequestIdFilesOnce();
    void blocksComeAndGo();
    void seedReachesEveryState();
    void reviewClosesAReport();
};

// An empty user means no session. The rows separate four refusals: 400 for a malformed request,
// 401 without a session, 403 for a person without the role, and 404 for a target that does not
// exist.
void SafetyService::answers_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<JsonBody>("body");
    QTest::addColumn<int>("status");   // 200 for success

    const QString get = QStringLiteral("GET"), post = QStringLiteral("POST"), put = QStringLiteral("PUT"),
                  patch = QStringLiteral("PATCH");
    const QString reports = QStringLiteral("safety/reports");
    // The valid report that the refused ones are measured against: each of those breaks one field.
    // The request ids differ from row to row, although every row also gets a fixture of its own.
    const auto good = report("a1", "person", "u-lina", "spam", "Sends offers");
    QTest::newRow("people need a session") << "" << get << "safety/people" << JsonBody{} << 401;
    QTest::newRow("a report") << "sara" << post << reports << good << 200;
    QTest::newRow("a report without a request id") << "sara" << post << reports << report("", "person", "u-lina", "spam", "x") << 400;
    QTest::newRow("a report of an unknown kind") << "sara" << post << reports << report("a2", "file", "u-lina", "spam", "x") << 400;
    // An empty target is malformed, 400, while a filled one that matches nobody is not found, 404,
    // as the u-nobody row shows.
    QTest::newRow("a report without a target") << "sara" << post << reports << report("a3", "person", "", "spam", "x") << 400;
    QTest::newRow("a report with an unknown reason") << "sara" << post << reports << report("a4", "person", "u-lina", "rude", "x") << 400;
    // Spaces and a line break count as no description, so the service cannot merely test for an
    // empty string.
    QTest::newRow("a report with a blank description") << "sara" << post << reports << report("a5", "person", "u-lina", "spam", "  \n") << 400;
    QTest::newRow("a report about oneself") << "sara" << post << reports << report("a6", "person", "u-sara", "spam", "x") << 400;
    QTest::newRow("a report about nobody") << "sara" << post << reports << report("a7", "person", "u-nobody", "spam", "x") << 404;
    // For this kind the target is a message id, m-1, and not a person's id.
    QTest::newRow("a message report") << "sara" << post << reports << report("a8", "group", "m-1", "other", "x") << 200;
    QTest::newRow("a block") << "sara" << put << "safety/blocks/u-lina" << JsonBody{{"blocked", true}} << 200;
    QTest::newRow("a block of nobody") << "sara" << put << "safety/blocks/u-nobody" << JsonBody{{"blocked", true}} << 404;
    // Blocking follows the same split as reporting: oneself is a bad request, 400, and an unknown
    // person is 404.
    QTest::newRow("a block of oneself") << "sara" << put << "safety/blocks/u-sara" << JsonBody{{"blocked", true}} << 400;
    QTest::newRow("a block that is not a boolean") << "sara" << put << "safety/blocks/u-lina" << JsonBody{{"blocked", "yes"}} << 400;
    QTest::newRow("review is for administrators") << "sara" << get << "safety/review" << JsonBody{} << 403;
    QTest::newRow("review list") << "admin" << get << "safety/review" << JsonBody{} << 200;
    // The report exists and the body is complete, so only Sara's role can be the cause of the 403.
    QTest::newRow("closing is for administrators")
        << "sara" << patch << "safety/review/r-1" << JsonBody{{"status", "resolved"}, {"resolution", "done"}} << 403;
    QTest::newRow("closing an unknown report")
        << "admin" << patch << "safety/review/r-404" << JsonBody{{"status", "resolved"}, {"resolution", "done"}} << 404;
    // An outcome of spaces only is refused, so a report cannot be closed without saying how it
    // ended.
    QTest::newRow("closing with a blank outcome")
        << "admin" << patch << "safety/review/r-1" << JsonBody{{"status", "resolved"}, {"resolution", "  "}} << 400;
}

void SafetyService::answers() {
    QFETCH(QString, user);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(JsonBody, body);
    QFETCH(int, status);

    // The client owns the service for this row, so a report or block that one row files cannot
    // change the answer to the next.
    testing::SignedClient client(user);
    // Every write carries its body.
    testing::checkAnswer(client.api, method, path, method == u"GET" ? std::nullopt : std::optional(body), status);
}

void SafetyService::peopleAreColleaguesAndTheAdministrator() {
    testing::SignedClient s(QStringLiteral("sara"));
    const QJsonValue people = s.get(QStringLiteral("safety/people"));
    QVERIFY(!ids(people).contains(QStringLiteral("u-sara")));
    QVERIFY(ids(people).contains(QStringLiteral("u-lina")));
    // Holds one role for each person listed, duplicates included, so the count below is the number
    // of administrators and must be exactly one.
    const QStringList roles = ids(people, "role");
    QCOMPARE(roles.count(QStringLiteral("admin")), 1);
}

// Who is reported decides where a report goes: one about the administrator goes to the owner, past
// the person who would otherwise review it.
void SafetyService::destinationFollowsTheSubject() {
    testing::SignedClient s(QStringLiteral("sara"));
    const QJsonValue toOwner = await(s.api.request(QStringLiteral("POST"), QStringLiteral("safety/reports"),
                                                   report("b1", "person", "u-admin", "harassment", "Threats")));
    QCOMPARE(toOwner[u"destination"].toString(), QStringLiteral("owner"));
    const QJsonValue toCompany = await(s.api.request(QStringLiteral("POST"), QStringLiteral("safety/reports"),
                                                     report("b2", "person", "u-omar", "harassment", "Threats")));
    QVERIFY(toCompany[u"destination"].toString() != u"owner");
    // The administrator never sees what went to the owner.
    Api admin(s.fx.base());
    await(admin.login(s.fx.service->company.id, QStringLiteral("admin"), s.fx.service->password, false, {}));
    const QStringList reviewed = ids(await(admin.request(QStringLiteral("GET"), QStringLiteral("safety/review"))));
    // Two reports are there from the start and the one about Omar makes three. The one about the
    // administrator would have made four.
    QCOMPARE(reviewed.size(), 3);
    QVERIFY(reviewed.contains(toCompany[u"id"].toString()));
    QVERIFY(!reviewed.contains(toOwner[u"id"].toString()));
}

// The request id makes filing repeatable: a client that sends the same request again gets the
// first answer and no second report.
void SafetyService::repeatedRequestIdFilesOnce() {
    testing::SignedClient s(QStringLiteral("sara"));
    const auto body = report("c1", "person", "u-lina", "spam", "Offers");
    const QJsonValue first = await(s.api.request(QStringLiteral("POST"), QStringLiteral("safety/reports"), body));
    // Another description under the same id is still the same report.
    const QJsonValue again = await(s.api.request(QStringLiteral("POST"), QStringLiteral("safety/reports"),
                                                 report("c1", "person", "u-lina", "spam", "Different")));
    // Compares the whole answer and not only the id, so the repeat has to look the same to the
    // client as the first filing.
    QCOMPARE(again, first);
    // Counted in the service's own store. Two starting reports plus c1 make three, although c1 was
    // sent twice.
    QCOMPARE(devservice::safety::reports(*s.fx.service).size(), 3);
    // Same content as the first report under a new id, and the count rises to four. The id alone
    // decides what counts as a repeat.
    await(s.api.request(QStringLiteral("POST"), QStringLiteral("safety/reports"),
                        report("c2", "person", "u-lina", "spam", "Offers")));
    QCOMPARE(devservice::safety::reports(*s.fx.service).size(), 4);
}

// The list goes from Omar, to Omar and Lina, to Lina alone. Each PUT states the wanted value and
// does not toggle, so the two requests do not depend on what was set before.
void SafetyService::blocksComeAndGo() {
    testing::SignedClient s(QStringLiteral("sara"));
    QCOMPARE(ids(s.get(QStringLiteral("safety/blocks"))), QStringList{QStringLiteral("u-omar")});
    await(s.api.request(QStringLiteral("PUT"), QStringLiteral("safety/blocks/u-lina"), JsonBody{{"blocked", true}}));
    await(s.api.request(QStringLiteral("PUT"), QStringLiteral("safety/blocks/u-omar"), JsonBody{{"blocked", false}}));
    const QJsonValue blocks = s.get(QStringLiteral("safety/blocks"));
    QCOMPARE(ids(blocks), QStringList{QStringLiteral("u-lina")});
    // Entries carry a name to show beside the id. An index past the end yields an undefined value
    // whose text is empty, so a short list fails the comparison.
    QCOMPARE(blocks[0][u"name"].toString(), QStringLiteral("Lina Farouk"));
}

void SafetyService::seedReachesEveryState() {
    testing::SignedClient s(QStringLiteral("sara"));
    const QJsonArray mine = s.get(QStringLiteral("safety/reports")).toArray();
    QCOMPARE(mine.size(), 2);
    // The order matters here, since the entries are read by position: the open report first, then
    // the resolved one with its outcome.
    QCOMPARE(mine[0][u"status"].toString(), QStringLiteral("open"));
    QCOMPARE(mine[1][u"status"].toString(), QStringLiteral("resolved"));
    QVERIFY(!mine[1][u"resolution"].toString().isEmpty());
    // The snapshot is an object's text, keys in the written order.
    const QString snapshot = mine[1][u"snapshot"].toString();
    // QJsonObject keeps its keys sorted, so a snapshot written through it would begin with
    // "attachments". Starting with "created", and having "text" before "attachments", shows that
    // the written order was kept.
    QVERIFY(snapshot.startsWith(QStringLiteral("{\"created\":")));
    QVERIFY(snapshot.indexOf(QStringLiteral("\"text\"")) < snapshot.indexOf(QStringLiteral("\"attachments\"")));
    testing::SignedClient omar(QStringLiteral("omar"));
    QCOMPARE(omar.get(QStringLiteral("safety/reports")).toArray().size(), 0);
    // Sara's list starts with Omar on it, yet his own is empty: a block is listed only for the
    // person who set it.
    QCOMPARE(omar.get(QStringLiteral("safety/blocks")).toArray().size(), 0);
}

void SafetyService::reviewClosesAReport() {
    testing::SignedClient admin(QStringLiteral("admin"));
    // The extra parentheses keep the comma between the two ids from being taken as a separator of
    // the macro's arguments.
    QCOMPARE(ids(admin.get(QStringLiteral("safety/review"))), (QStringList{QStringLiteral("r-1"), QStringLiteral("r-2")}));
    await(admin.api.request(QStringLiteral("PATCH"), QStringLiteral("safety/review/r-1"),
                            JsonBody{{"status", "resolved"}, {"resolution", "Talked to both."}}));
    const QJsonValue after = admin.get(QStringLiteral("safety/review"));
    // Read from a fresh request. The closed report stays on the list, still in first place, now
    // with its status and outcome.
    QCOMPARE(after[0][u"status"].toString(), QStringLiteral("resolved"));
    QCOMPARE(after[0][u"resolution"].toString(), QStringLiteral("Talked to both."));
}

// The .moc include that follows is needed because the Q_OBJECT class is declared in this source
// file.
QTEST_MAIN(SafetyService)
#include "tst_safety_service.moc"
