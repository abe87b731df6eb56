// The readers of the workspace's records: any answer reads without a fault, and every reader
// gives what the record's own member says (found by walking the members, not by key lookup).
#include "fuzz_support.h"
#include "zentaro/core/json_access.h"
#include "zentaro/features/workspace_records.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace zentaro;

namespace {

// Returns Undefined for a missing key, which stays distinct from a member that is present and
// null; the delete_through checks depend on that difference.
QJsonValue member(const QJsonObject &o, const char *key) {
    QJsonValue found = QJsonValue::Undefined;
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.key() == QLatin1StringView(key)) found = it.value();
    return found;
}

// A member of another type reads as a null string. QString treats null and empty as equal, so a
// reader may return either.
QString text(const QJsonObject &o, const char *key) {
    const QJsonValue v = member(o, key);
    return v.isString() ? v.toString() : QString();
}

// Only JSON numbers count; the string "3" gives 0. The conversion goes through saturate because
// casting a double such as 1e300 straight to qint64 is undefined.
qint64 count(const QJsonObject &o, const char *key) {
    const QJsonValue v = member(o, key);
    return v.isDouble() ? json::saturate<qint64>(v.toDouble()) : 0;
}

// The match is exact and case-sensitive: "Online", a missing status and a number all end as
// Offline.
PresenceStatus presence(const QJsonObject &o) {
    const QString s = text(o, "status");
    if (s == u"online") return PresenceStatus::Online;
    if (s == u"busy") return PresenceStatus::Busy;
    if (s == u"break") return PresenceStatus::Break;
    return PresenceStatus::Offline;
}

// An empty string is still an avatar id here; only a missing member or one of another type gives
// nullopt.
std::optional<QString> avatar(const QJsonObject &o) {
    const QJsonValue v = member(o, "avatar_id");
    return v.isString() ? std::optional<QString>(v.toString()) : std::nullopt;
}

void checkEmployee(const QJsonObject &o) {
    const EmployeeRecord r(o);
    FUZZ_CHECK(r.id() == text(o, "id") && r.name() == text(o, "name") && r.role() == text(o, "role"));
    FUZZ_CHECK(r.isEmployee() == (text(o, "role") == u"employee"));
    FUZZ_CHECK(r.status() == presence(o));
    const QJsonValue deleted = member(o, "deleted");
    // Only the number 1 marks a departure; true, "1" and 2 do not.
    FUZZ_CHECK(r.departed() == (deleted.isDouble() && deleted.toDouble() == 1));
    FUZZ_CHECK(r.departmentId() == text(o, "department_id") && r.departmentPath() == text(o, "department_path"));
    FUZZ_CHECK(r.title() == text(o, "title") && r.broadcastScope() == text(o, "broadcast_scope"));
    FUZZ_CHECK(r.color() == text(o, "color") && r.avatarId() == avatar(o));
    const QJsonValue contact = member(o, "can_contact");
    // Contact is allowed unless the member is literally false, so a missing member, null or 0
    // leaves it allowed.
    FUZZ_CHECK(r.canContact() == !(contact.isBool() && !contact.toBool()));
}

// The getters at the end have their results dropped: they are called only to show that they get
// through any input, with no expected value to compare.
void checkConversation(const QJsonObject &o) {
    const ConversationRecord r(o);
    FUZZ_CHECK(r.isGroup() == (text(o, "kind") == u"group"));
    FUZZ_CHECK(r.peerId() == text(o, "peer_id") && r.name() == text(o, "name") && r.body() == text(o, "body"));
    FUZZ_CHECK(r.status() == presence(o));
    FUZZ_CHECK(r.created() == count(o, "created"));
    FUZZ_CHECK(r.unreadCount() == count(o, "unread_count"));
    FUZZ_CHECK(r.incomingAlertCount() == count(o, "incoming_alert_count"));
    // The raw value is compared, so Undefined, null and a number must each come through unchanged.
    FUZZ_CHECK(r.deleteThrough() == member(o, "delete_through"));
    const QJsonValue through = member(o, "delete_through");
    // Any value other than null counts as present, even 0, false or an empty string.
    FUZZ_CHECK(r.hasDeleteThrough() == !(through.isUndefined() || through.isNull()));
    FUZZ_CHECK(r.state() == text(o, "state") && r.departmentPath() == text(o, "department_path"));
    FUZZ_CHECK(r.title() == text(o, "title") && r.broadcastScope() == text(o, "broadcast_scope"));
    FUZZ_CHECK(r.color() == text(o, "color") && r.avatarId() == avatar(o));
    (void)r.departed();
    (void)r.pinned();
    (void)r.archived();
    (void)r.canDelete();
    (void)r.pending();
    (void)r.open();
}

void checkCounts(const QJsonObject &o) {
    const FollowupCounts c(o);
    FUZZ_CHECK(c.reminders() == count(o, "reminders"));
    FUZZ_CHECK(c.announcements() == count(o, "announcements"));
    FUZZ_CHECK(c.announcementAlerts() == count(o, "announcement_alerts"));
    FUZZ_CHECK(c.mentions() == count(o, "mentions"));
}

// Every object goes through all the readers whatever it describes, so each also meets records
// shaped for another. The label and colour are then looked up from the status that the reader
// itself gave.
void checkAll(const QJsonObject &o) {
    checkEmployee(o);
    checkConversation(o);
    checkCounts(o);
    for (bool arabic : {false, true}) FUZZ_CHECK(!presenceLabel(EmployeeRecord(o).status(), arabic).isEmpty());
    FUZZ_CHECK(presenceColor(ConversationRecord(o).status()).isValid());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (doc.isObject()) checkAll(doc.object());
    // For a document that is an object, or that did not parse, array() is empty and this loop does
    // nothing, so the two branches never both check records.
    for (const QJsonObject &o : json::objects(doc.array())) checkAll(o);
    return 0;
}
