// Reading the workspace's records: every reader against the values a service can get wrong.
#include "zentaro/features/workspace_records.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

using namespace zentaro;

Q_DECLARE_METATYPE(QJsonValue)

namespace {

// The limits that a count must stop at when the number in the record does not fit into 64 bits.
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

// The record with `key` set to `value`; an undefined value leaves the key out.
QJsonObject with(const char *key, const QJsonValue &value) {
    QJsonObject o;
    // Null is not undefined, so it is stored under the key. That keeps the "null" and "missing"
    // rows apart as two different records.
    if (!value.isUndefined()) o.insert(QLatin1StringView(key), value);
    return o;
}

} // namespace

class TestWorkspaceRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One value put under every key; each reader takes only the type it expects.
    void readings_data() {
        // Each row must stream its cells in the order of these columns and with exactly these
        // types, which is why the rows spell out qint64(0) and QString().
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<qint64>("count");    // every count and "created"
        QTest::addColumn<bool>("departed");   // "deleted" is the number 1
        QTest::addColumn<bool>("flag");       // "pinned", "archived", "can_delete", "open"
        QTest::addColumn<bool>("canContact");
        QTest::addColumn<QString>("text");    // every text key
        QTest::addColumn<bool>("hasAvatar");

        QTest::newRow("real count truncates") << QJsonValue(4.9) << qint64(4) << false << false << true << QString() << false;
        // Rounding down would give -3; the reader cuts the fraction off and gives -2.
        QTest::newRow("negative real truncates toward zero") << QJsonValue(-2.7) << qint64(-2) << false << false << true << QString() << false;
        // Converting a double that is out of range to an integer is undefined in C++, so the
        // reader has to clamp before it converts.
        QTest::newRow("huge count saturates") << QJsonValue(1e300) << kMax << false << false << true << QString() << false;
        QTest::newRow("huge negative saturates") << QJsonValue(-1e300) << kMin << false << false << true << QString() << false;
        // Text is not parsed as a number: the counts stay 0 and the record is not departed, while
        // the text readers and the avatar id return "1".
        QTest::newRow("text one is no number") << QJsonValue(QStringLiteral("1")) << qint64(0) << false << false << true << QStringLiteral("1") << true;
        // A boolean sets the flags but is neither a count nor the number 1, so "deleted": true
        // does not mark anyone as departed.
        QTest::newRow("true is not the number one") << QJsonValue(true) << qint64(0) << false << true << true << QString() << false;
        // Contact is allowed unless the record says a literal false. Null, a missing key, text and
        // numbers all leave it allowed, the reverse of the other flags, which need a literal true.
        QTest::newRow("false only refuses contact") << QJsonValue(false) << qint64(0) << false << false << false << QString() << false;
        QTest::newRow("null count is zero") << QJsonValue(QJsonValue::Null) << qint64(0) << false << false << true << QString() << false;
        QTest::newRow("missing count is zero") << QJsonValue(QJsonValue::Undefined) << qint64(0) << false << false << true << QString() << false;
        // The number 1 is the one value here that departs. The flags stay false, as a number is
        // not taken for a boolean.
        QTest::newRow("number one departs") << QJsonValue(1) << qint64(1) << true << false << true << QString() << false;
        // The count truncates to 1, yet "deleted" is compared before truncation: 1.9 is not 1.
        // Building departed() on the truncating count reader would break this row.
        QTest::newRow("one point nine is not one") << QJsonValue(1.9) << qint64(1) << false << false << true << QString() << false;
        // A QJsonValue made from an empty QString is still a string, so the avatar id is present
        // and empty, unlike in the null and missing rows.
        QTest::newRow("empty text stays empty") << QJsonValue(QString()) << qint64(0) << false << false << true << QString() << true;
        QTest::newRow("object is nothing") << QJsonValue(QJsonObject{{"a", 1}}) << qint64(0) << false << false << true << QString() << false;
    }
    void readings() {
        QFETCH(QJsonValue, value);
        QFETCH(qint64, count);
        QFETCH(bool, departed);
        QFETCH(bool, flag);
        QFETCH(bool, canContact);
        QFETCH(QString, text);
        QFETCH(bool, hasAvatar);

        const ConversationRecord c;
        // Each record holds only the key being read. A reader that looked under a wrong key would
        // find nothing and return its default, which fails in the rows where another result is
        // expected.
        QCOMPARE(ConversationRecord(with("unread_count", value)).unreadCount(), count);
        QCOMPARE(ConversationRecord(with("incoming_alert_count", value)).incomingAlertCount(), count);
        QCOMPARE(ConversationRecord(with("created", value)).created(), count);
        QCOMPARE(FollowupCounts(with("reminders", value)).reminders(), count);
        QCOMPARE(FollowupCounts(with("announcements", value)).announcements(), count);
        QCOMPARE(FollowupCounts(with("announcement_alerts", value)).announcementAlerts(), count);
        QCOMPARE(FollowupCounts(with("mentions", value)).mentions(), count);

        // Employees and conversations must agree on who has departed, so the same value goes
        // through both.
        QCOMPARE(EmployeeRecord(with("deleted", value)).departed(), departed);
        QCOMPARE(ConversationRecord(with("deleted", value)).departed(), departed);

        QCOMPARE(ConversationRecord(with("pinned", value)).pinned(), flag);
        QCOMPARE(ConversationRecord(with("archived", value)).archived(), flag);
        QCOMPARE(ConversationRecord(with("can_delete", value)).canDelete(), flag);
        QCOMPARE(ConversationRecord(with("open", value)).open(), flag);
        // Has its own column because its default is true, where the four flags above default to
        // false.
        QCOMPARE(EmployeeRecord(with("can_contact", value)).canContact(), canContact);

        // QString compares null and empty as equal, so these lines accept either for a missing
        // text. Only the avatar id, an optional, tells absent from empty.
        QCOMPARE(EmployeeRecord(with("id", value)).id(), text);
        QCOMPARE(EmployeeRecord(with("name", value)).name(), text);
        QCOMPARE(EmployeeRecord(with("role", value)).role(), text);
        QCOMPARE(EmployeeRecord(with("department_id", value)).departmentId(), text);
        QCOMPARE(EmployeeRecord(with("department_path", value)).departmentPath(), text);
        QCOMPARE(EmployeeRecord(with("title", value)).title(), text);
        QCOMPARE(EmployeeRecord(with("broadcast_scope", value)).broadcastScope(), text);
        QCOMPARE(EmployeeRecord(with("color", value)).color(), text);
        QCOMPARE(ConversationRecord(with("peer_id", value)).peerId(), text);
        QCOMPARE(ConversationRecord(with("name", value)).name(), text);
        QCOMPARE(ConversationRecord(with("body", value)).body(), text);
        QCOMPARE(ConversationRecord(with("state", value)).state(), text);
        QCOMPARE(ConversationRecord(with("department_path", value)).departmentPath(), text);

        // An empty avatar id differs from none: it draws another placeholder.
        const auto avatar = EmployeeRecord(with("avatar_id", value)).avatarId();
        QCOMPARE(avatar.has_value(), hasAvatar);
        // Dereferencing an empty optional is undefined, hence the guard; the comparison before it
        // has already settled whether a value should be there.
        if (avatar) QCOMPARE(*avatar, text);
        // Compares the optionals themselves, so both record types must also agree when there is no
        // avatar id.
        QCOMPARE(ConversationRecord(with("avatar_id", value)).avatarId(), avatar);

        // Whatever the value, "delete_through" goes back exactly as it came.
        QCOMPARE(ConversationRecord(with("delete_through", value)).deleteThrough(), value);
        // Presence is all that counts here. A false, a 0 or an empty text still means that the
        // record has a "delete_through".
        QCOMPARE(ConversationRecord(with("delete_through", value)).hasDeleteThrough(), !value.isNull() && !value.isUndefined());
    }

    void conversationKind_data() {
        QTest::addColumn<QJsonValue>("kind");
        QTest::addColumn<bool>("group");
        // Only the exact lowercase text "group" makes a group. Every other row falls back to
        // one-to-one, so an unfamiliar kind never gets group treatment.
        QTest::newRow("group") << QJsonValue(QStringLiteral("group")) << true;
        QTest::newRow("direct") << QJsonValue(QStringLiteral("direct")) << false;
        QTest::newRow("unknown kind is one-to-one") << QJsonValue(QStringLiteral("channel")) << false;
        QTest::newRow("other letter case is one-to-one") << QJsonValue(QStringLiteral("Group")) << false;
        QTest::newRow("missing kind is one-to-one") << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("true is one-to-one") << QJsonValue(true) << false;
    }
    void conversationKind() {
        QFETCH(QJsonValue, kind);
        QFETCH(bool, group);
        QCOMPARE(ConversationRecord(with("kind", kind)).isGroup(), group);
    }

    void pendingAndRole() {
        QVERIFY(ConversationRecord(with("state", QStringLiteral("pending"))).pending());
        QVERIFY(!ConversationRecord(with("state", QStringLiteral("accepted"))).pending());
        QVERIFY(EmployeeRecord(with("role", QStringLiteral("employee"))).isEmployee());
        QVERIFY(!EmployeeRecord(with("role", QStringLiteral("admin"))).isEmployee());
        // A record without a role is not an employee; the default must not grant the role.
        QVERIFY(!EmployeeRecord().isEmployee());
    }

    void presence_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("arabic");
        QTest::addColumn<QRgb>("color");
        QTest::addColumn<QString>("canonical");
        // The first four rows are the known statuses, each with its own label, colour and
        // canonical text. The leading FF in a colour is the alpha byte, so all of them are opaque.
        QTest::newRow("online") << QJsonValue(QStringLiteral("online")) << "Online" << QStringLiteral("متصل") << QRgb(0xFF418568) << "online";
        QTest::newRow("busy") << QJsonValue(QStringLiteral("busy")) << "Busy" << QStringLiteral("مشغول") << QRgb(0xFFAD634C) << "busy";
        QTest::newRow("break") << QJsonValue(QStringLiteral("break")) << "On break" << QStringLiteral("بريك") << QRgb(0xFF98703E) << "break";
        QTest::newRow("offline") << QJsonValue(QStringLiteral("offline")) << "Offline" << QStringLiteral("غير متصل") << QRgb(0xFF728087) << "offline";
        // The canonical text is "offline" and not the "away" that came in: an unknown status is
        // replaced, not passed through.
        QTest::newRow("unknown status is offline") << QJsonValue(QStringLiteral("away")) << "Offline" << QStringLiteral("غير متصل") << QRgb(0xFF728087) << "offline";
        QTest::newRow("other letter case is offline") << QJsonValue(QStringLiteral("Online")) << "Offline" << QStringLiteral("غير متصل") << QRgb(0xFF728087) << "offline";
        QTest::newRow("missing status is offline") << QJsonValue(QJsonValue::Undefined) << "Offline" << QStringLiteral("غير متصل") << QRgb(0xFF728087) << "offline";
        QTest::newRow("number status is offline") << QJsonValue(1) << "Offline" << QStringLiteral("غير متصل") << QRgb(0xFF728087) << "offline";
    }
    void presence() {
        QFETCH(QJsonValue, value);
        QFETCH(QString, english);
        QFETCH(QString, arabic);
        QFETCH(QRgb, color);
        QFETCH(QString, canonical);
        // Runs the same checks on the status read by each record type, so the two readers cannot
        // drift apart. A failed QCOMPARE returns from the slot, so the second status is then not
        // checked.
        for (const PresenceStatus status :
             {EmployeeRecord(with("status", value)).status(), ConversationRecord(with("status", value)).status()}) {
            // The second argument chooses the language: false gives the English label, true the
            // Arabic one.
            QCOMPARE(presenceLabel(status, false), english);
            QCOMPARE(presenceLabel(status, true), arabic);
            // rgba() includes the alpha byte, so a colour that is right but translucent would
            // fail.
            QCOMPARE(presenceColor(status).rgba(), color);
            QCOMPARE(presenceValue(status), canonical);
        }
    }

    // A whole record as the service sends it reads as written.
    void fullRecord() {
        // Unlike the single-key records above, this one has all its keys side by side. If the text
        // failed to parse, the object would be empty and the first check, isGroup(), would fail.
        const auto doc = QJsonDocument::fromJson(R"({
            "id": 99, "kind": "group", "peer_id": "g-1", "name": "Launch", "status": "busy",
            "deleted": 0, "body": null, "created": 1700000000.5, "unread_count": 3,
            "incoming_alert_count": 12, "pinned": true, "archived": false, "can_delete": true,
            "delete_through": {"message_id": 41}, "state": "accepted", "open": true,
            "department_path": null, "avatar_id": "friendly-03", "color": "teal",
            "title": "Lead", "broadcast_scope": "department"
        })");
        const ConversationRecord c(doc.object());
        QVERIFY(c.isGroup());
        // Comes from "peer_id", although the record also has an "id", here the number 99.
        QCOMPARE(c.peerId(), QStringLiteral("g-1"));
        QCOMPARE(c.status(), PresenceStatus::Busy);
        // "deleted" is 0 here, and only the number 1 means departed.
        QVERIFY(!c.departed());
        QCOMPARE(c.body(), QString());
        // 1700000000.5 loses its fraction, just as the counts do.
        QCOMPARE(c.created(), qint64(1700000000));
        QCOMPARE(c.unreadCount(), qint64(3));
        QCOMPARE(c.incomingAlertCount(), qint64(12));
        QVERIFY(c.pinned() && !c.archived() && c.canDelete() && c.open() && !c.pending());
        // The nested object comes back whole, with its number intact, since the value is handed on
        // without being interpreted.
        QCOMPARE(c.deleteThrough(), QJsonValue(QJsonObject{{"message_id", 41}}));
        QCOMPARE(c.avatarId(), std::optional<QString>(QStringLiteral("friendly-03")));
        // The readings test covers colour, title and broadcast scope on an employee; these three
        // lines check them on a conversation.
        QCOMPARE(c.color(), QStringLiteral("teal"));
        QCOMPARE(c.title(), QStringLiteral("Lead"));
        QCOMPARE(c.broadcastScope(), QStringLiteral("department"));
        // The record keeps the entire object it was made from, so keys that are not read here,
        // such as "id", stay available through map.
        QCOMPARE(c.map, doc.object());
    }
};

QTEST_MAIN(TestWorkspaceRecords)
#include "tst_workspace_records.moc"
