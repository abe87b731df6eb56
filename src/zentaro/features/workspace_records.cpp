/*
 * Gives typed access to the JSON maps of employees, conversations and follow-up counts. Each
 * getter reads its key from the map on every call and nothing is cached, so a change to the public
 * map shows in the next call. Presence goes through one table: presenceOf turns the service's text
 * into a status, and entry finds the row that supplies a status's text, label and colour.
 */
#include "zentaro/features/workspace_records.h"

#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"

namespace zentaro {

namespace {

struct Presence {
    PresenceStatus status;
    const char *value;
    const char *english;
    const char *arabic;
    QRgb color;
};

// The presence table; these colours are the presence's own, not the theme's.
constexpr Presence kPresence[] = {
    {PresenceStatus::Online, "online", "Online", "متصل", 0xFF418568},
    {PresenceStatus::Busy, "busy", "Busy", "مشغول", 0xFFAD634C},
    {PresenceStatus::Break, "break", "On break", "بريك", 0xFF98703E},
    {PresenceStatus::Offline, "offline", "Offline", "غير متصل", 0xFF728087},
};

const Presence &entry(PresenceStatus status) {
    for (const Presence &p : kPresence)
        if (p.status == status) return p;
    // The fallback relies on the Offline row being at index 3. A row added before it, or a new
    // order, has to change this index too; the search above compares the status field and does not
    // depend on the order.
    return kPresence[3];
}

} // namespace

PresenceStatus presenceOf(const QJsonValue &value) {
    if (!value.isString()) return PresenceStatus::Offline;
    const QString text = value.toString();
    // The comparison is exact and case-sensitive: "busy" gives Busy, while "Busy" or "away"
    // matches no row and ends as Offline.
    for (const Presence &p : kPresence)
        if (text == QLatin1StringView(p.value)) return p.status;
    return PresenceStatus::Offline;
}

QString presenceValue(PresenceStatus status) { return QString::fromLatin1(entry(status).value); }

QString presenceLabel(PresenceStatus status, bool arabic) {
    const Presence &p = entry(status);
    // The labels are decoded as UTF-8 because the table holds Arabic text; the service values are
    // plain Latin-1.
    return t(arabic, QString::fromUtf8(p.english), QString::fromUtf8(p.arabic));
}

// fromRgba keeps the alpha byte of the table's colour: 0xFF418568 is opaque with red 65, green 133
// and blue 104.
QColor presenceColor(PresenceStatus status) { return QColor::fromRgba(entry(status).color); }

QString EmployeeRecord::id() const { return json::text(map, "id"); }
QString EmployeeRecord::name() const { return json::text(map, "name"); }
QString EmployeeRecord::role() const { return json::text(map, "role"); }
bool EmployeeRecord::isEmployee() const { return role() == u"employee"; }
PresenceStatus EmployeeRecord::status() const { return presenceOf(map.value(QLatin1StringView("status"))); }
bool EmployeeRecord::departed() const { return json::isNumber(map, "deleted", 1); }
QString EmployeeRecord::departmentId() const { return json::text(map, "department_id"); }
QString EmployeeRecord::departmentPath() const { return json::text(map, "department_path"); }
QString EmployeeRecord::title() const { return json::text(map, "title"); }
QString EmployeeRecord::broadcastScope() const { return json::text(map, "broadcast_scope"); }
QString EmployeeRecord::color() const { return json::text(map, "color"); }
std::optional<QString> EmployeeRecord::avatarId() const { return json::optionalText(map, "avatar_id"); }
// Contact is allowed by default: a record without "can_contact" gives true. The conversation flags
// read with isTrue work the other way, so a missing "pinned" or "can_delete" gives false.
bool EmployeeRecord::canContact() const { return !json::isFalse(map, "can_contact"); }

bool ConversationRecord::isGroup() const { return json::text(map, "kind") == u"group"; }
QString ConversationRecord::peerId() const { return json::text(map, "peer_id"); }
QString ConversationRecord::name() const { return json::text(map, "name"); }
PresenceStatus ConversationRecord::status() const { return presenceOf(map.value(QLatin1StringView("status"))); }
bool ConversationRecord::departed() const { return json::isNumber(map, "deleted", 1); }
QString ConversationRecord::body() const { return json::text(map, "body"); }
qint64 ConversationRecord::created() const { return json::whole(map, "created"); }
qint64 ConversationRecord::unreadCount() const { return json::whole(map, "unread_count"); }
qint64 ConversationRecord::incomingAlertCount() const { return json::whole(map, "incoming_alert_count"); }
bool ConversationRecord::pinned() const { return json::isTrue(map, "pinned"); }
bool ConversationRecord::archived() const { return json::isTrue(map, "archived"); }
bool ConversationRecord::canDelete() const { return json::isTrue(map, "can_delete"); }
QJsonValue ConversationRecord::deleteThrough() const { return map.value(QLatin1StringView("delete_through")); }
bool ConversationRecord::hasDeleteThrough() const {
    // Only the presence of a value counts, so 0 or an empty text is still a boundary to send back.
    // A missing key reads as undefined and an explicit null as null, which is why both are tested.
    const QJsonValue v = deleteThrough();
    return !v.isUndefined() && !v.isNull();
}
QString ConversationRecord::state() const { return json::text(map, "state"); }
// A missing state reads as empty text, so such a conversation is not pending.
bool ConversationRecord::pending() const { return state() == u"pending"; }
bool ConversationRecord::open() const { return json::isTrue(map, "open"); }
QString ConversationRecord::departmentPath() const { return json::text(map, "department_path"); }
QString ConversationRecord::title() const { return json::text(map, "title"); }
QString ConversationRecord::broadcastScope() const { return json::text(map, "broadcast_scope"); }
QString ConversationRecord::color() const { return json::text(map, "color"); }
std::optional<QString> ConversationRecord::avatarId() const { return json::optionalText(map, "avatar_id"); }

qint64 FollowupCounts::reminders() const { return json::whole(map, "reminders"); }
qint64 FollowupCounts::announcements() const { return json::whole(map, "announcements"); }
qint64 FollowupCounts::announcementAlerts() const { return json::whole(map, "announcement_alerts"); }
qint64 FollowupCounts::mentions() const { return json::whole(map, "mentions"); }

} // namespace zentaro
