// Which conversations alert after each reload: counts that grew since the previous reload, never
// on the first one, never for the conversation open in front or a departed peer.
#include "zentaro/core/message_alerts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zentaro;

namespace {

// One reload: the conversations as JSON text, the peer open in front ("" for none), whether
// alerts are wanted, and the peers expected to alert.
struct Reload {
    // Kept as raw JSON text, so a row can hold missing, null or wrongly typed fields that a struct
    // could not express.
    QByteArray conversations;
    QString open;
    bool enabled = true;
    // Compared in order, so the expected peers have to stand in the order in which the alerts come
    // back.
    QStringList alerts;
};

// An array element that is not an object becomes an empty object, and text that is not a JSON
// array gives an empty list. Nothing is reported in either case, so a typing error in a row shows
// up only as a wrong result.
QList<QJsonObject> parse(const QByteArray &text) {
    QList<QJsonObject> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(text).array()) out.append(v.toObject());
    return out;
}

} // namespace

// Lets a list of reloads travel as a test column. The macro belongs at global scope, hence its
// place after the unnamed namespace.
Q_DECLARE_METATYPE(QList<Reload>)

class TestMessageAlerts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void acrossReloads_data();
    void acrossReloads();
    void alertsAreTheConversationMaps();
};

void TestMessageAlerts::acrossReloads_data() {
    QTest::addColumn<QList<Reload>>("reloads");

    // There is no earlier count to compare with, so even 9 stays silent. Otherwise each start
    // would alert for old messages.
    QTest::newRow("first reload only records, whatever the counts")
        << QList<Reload>{{R"([{"peer_id":"a","incoming_alert_count":9}])", "", true, {}}};
    // a grows from 1 to 2 and alerts, b stays at 0, and c is new: an unknown peer counts from 0,
    // so its 1 is growth.
    QTest::newRow("grown counts alert, the open one does not")
        << QList<Reload>{
               {R"([{"peer_id":"a","incoming_alert_count":1},{"peer_id":"b","incoming_alert_count":0}])", "", true, {}},
               {R"([{"peer_id":"a","incoming_alert_count":2},{"peer_id":"b","incoming_alert_count":0},
                    {"peer_id":"c","incoming_alert_count":1}])",
                "b", true, {"a", "c"}}};
    QTest::newRow("the conversation open in front never alerts")
        << QList<Reload>{
               {R"([{"peer_id":"a","incoming_alert_count":1},{"peer_id":"b","incoming_alert_count":0}])", "", true, {}},
               {R"([{"peer_id":"a","incoming_alert_count":2},{"peer_id":"b","incoming_alert_count":0},
                    {"peer_id":"c","incoming_alert_count":1}])",
                "a", true, {"c"}}};
    // The second reload records a as 2 and c as 1 without alerting. The third brings the same
    // counts and stays quiet, so nothing is made up for later, and only the step of a from 2 to 3
    // alerts.
    QTest::newRow("counts are recorded while alerts are off")
        << QList<Reload>{
               {R"([{"peer_id":"a","incoming_alert_count":1},{"peer_id":"b","incoming_alert_count":0}])", "", true, {}},
               {R"([{"peer_id":"a","incoming_alert_count":2},{"peer_id":"c","incoming_alert_count":1}])", "b", false, {}},
               {R"([{"peer_id":"a","incoming_alert_count":2},{"peer_id":"c","incoming_alert_count":1}])", "", true, {}},
               {R"([{"peer_id":"a","incoming_alert_count":3}])", "", true, {"a"}}};
    // Both peers grow. The number 1 marks a as departed and silences it, while the value true does
    // not count as that mark, so b alerts.
    QTest::newRow("a departed peer never alerts; true is not 1")
        << QList<Reload>{
               {R"([{"peer_id":"a","incoming_alert_count":0,"deleted":1},{"peer_id":"b","incoming_alert_count":0}])", "",
                true, {}},
               {R"([{"peer_id":"a","incoming_alert_count":4,"deleted":1},
                    {"peer_id":"b","incoming_alert_count":1,"deleted":true}])",
                "", true, {"b"}}};
    // The empty reload drops the stored 2. When a returns with the same 2 it is compared with 0
    // and alerts.
    QTest::newRow("a conversation that left the list is forgotten")
        << QList<Reload>{{R"([{"peer_id":"a","incoming_alert_count":2}])", "", true, {}},
                         {R"([])", "", true, {}},
                         {R"([{"peer_id":"a","incoming_alert_count":2}])", "", true, {"a"}}};
    // The text "5" is not read as a number: c goes from "5" to "9" and stays quiet, while a and b
    // rise from 0 to 1.
    QTest::newRow("missing, null and wrong-typed counts are 0")
        << QList<Reload>{
               {R"([{"peer_id":"a"},{"peer_id":"b","incoming_alert_count":null},{"peer_id":"c","incoming_alert_count":"5"}])",
                "", true, {}},
               {R"([{"peer_id":"a","incoming_alert_count":1},{"peer_id":"b","incoming_alert_count":1},
                    {"peer_id":"c","incoming_alert_count":"9"}])",
                "", true, {"a", "b"}}};
    // a goes from 1.9 to 1.2, which is 1 both times, and b falls from 5 to 2, so neither has
    // grown.
    QTest::newRow("fractions truncate, falling counts stay quiet")
        << QList<Reload>{{R"([{"peer_id":"a","incoming_alert_count":1.9},{"peer_id":"b","incoming_alert_count":5}])", "",
                          true, {}},
                         {R"([{"peer_id":"a","incoming_alert_count":1.2},{"peer_id":"b","incoming_alert_count":2}])", "",
                          true, {}}};
    // The step from the lowest to the highest value alerts once. 1e301 is larger than 1e300, but
    // both are held at the same upper bound, so the last reload shows no growth.
    QTest::newRow("huge counts saturate without overflow")
        << QList<Reload>{{R"([{"peer_id":"a","incoming_alert_count":-1e300}])", "", true, {}},
                         {R"([{"peer_id":"a","incoming_alert_count":1e300}])", "", true, {"a"}},
                         {R"([{"peer_id":"a","incoming_alert_count":1e301}])", "", true, {}}};
    // The first reload stores 1 even with alerts off, which is why 2 alerts in the next one.
    QTest::newRow("a first reload with alerts off still only records")
        << QList<Reload>{{R"([{"peer_id":"a","incoming_alert_count":1}])", "", false, {}},
                         {R"([{"peer_id":"a","incoming_alert_count":2}])", "", true, {"a"}}};
    // The record without a peer_id is still tracked: its count rises from 1 to 2, and it shows up
    // in the expected list as an empty name.
    QTest::newRow("records that are not objects or lack a peer do not break the reload")
        << QList<Reload>{{R"([{"incoming_alert_count":1},{"peer_id":7,"incoming_alert_count":1}])", "", true, {}},
                         {R"([{"incoming_alert_count":2},{"peer_id":"z","incoming_alert_count":1}])", "", true,
                          {"", "z"}}};
}

void TestMessageAlerts::acrossReloads() {
    QFETCH(QList<Reload>, reloads);
    // One object for all reloads of a row, since it carries the counts from one reload to the
    // next. A fresh one per reload would never alert.
    MessageAlerts alerts;
    for (int i = 0; i < reloads.size(); ++i) {
        const Reload &reload = reloads[i];
        // A row writes "" for no open conversation. The class takes an absent value for that,
        // because "" could also be a peer.
        const std::optional<QString> open = reload.open.isEmpty() ? std::nullopt : std::optional(reload.open);
        QStringList peers;
        for (const QJsonObject &c : alerts.consume(parse(reload.conversations), open, reload.enabled))
            peers.append(c.value(QStringLiteral("peer_id")).toString());
        QVERIFY2(peers == reload.alerts,
                 qPrintable(QStringLiteral("reload %1: %2").arg(i).arg(peers.join(QLatin1Char(',')))));
    }
}

void TestMessageAlerts::alertsAreTheConversationMaps() {
    MessageAlerts alerts;
    // Sets the starting count. Without it the next call would be the first reload and return
    // nothing.
    alerts.consume(parse(R"([{"peer_id":"g1","incoming_alert_count":0}])"), std::nullopt, true);
    const auto next = parse(R"([{"peer_id":"g1","incoming_alert_count":3,"kind":"group","name":"Ops"}])");
    const QList<QJsonObject> result = alerts.consume(next, std::nullopt, true);
    QCOMPARE(result.size(), 1);
    // The whole object must come back, with fields such as kind and name that play no part in the
    // counting.
    QCOMPARE(result.first(), next.first());
}

// No application object is made: these tests need neither an event loop nor a window system.
QTEST_APPLESS_MAIN(TestMessageAlerts)
#include "tst_message_alerts.moc"
