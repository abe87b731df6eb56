#pragma once

// Readers of the records the workspace loads: employees, conversations, follow-up counts and a
// person's presence. Records stay string-keyed maps; these views only read them, strictly:
// text is text, JSON true is not the number 1, counts truncate and saturate, missing or null
// counts are 0.

#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace zentaro {

enum class PresenceStatus { Online, Busy, Break, Offline };

// "online", "busy", "break"; anything else (missing included) is offline.
PresenceStatus presenceOf(const QJsonValue &value);
QString presenceValue(PresenceStatus status);
QString presenceLabel(PresenceStatus status, bool arabic);
QColor presenceColor(PresenceStatus status);

// One element of GET "employees".
class EmployeeRecord {
public:
    explicit EmployeeRecord(QJsonObject map = {}) : map(std::move(map)) {}

    QString id() const;
    QString name() const;
    QString role() const;
    bool isEmployee() const;                 // "role" is "employee"; the administrator account is "admin"
    PresenceStatus status() const;
    bool departed() const;                   // "deleted" is the number 1: the person left the company
    QString departmentId() const;            // empty when missing or null
    QString departmentPath() const;
    QString title() const;
    QString broadcastScope() const;
    QString color() const;
    std::optional<QString> avatarId() const; // none when missing or null; an empty id stays empty
    bool canContact() const;                 // false only when "can_contact" is exactly false

    QJsonObject map;
};

// One element of GET "conversations": a one-to-one conversation or a discussion group.
class ConversationRecord {
public:
    explicit ConversationRecord(QJsonObject map = {}) : map(std::move(map)) {}

    bool isGroup() const;                    // "kind" is "group"; any other kind is one-to-one
    QString peerId() const;                  // the other person's id, or the group's id
    QString name() const;
    PresenceStatus status() const;
    bool departed() const;
    QString body() const;                    // the last message's text, empty when none
    qint64 created() const;                  // seconds since the epoch
    qint64 unreadCount() const;
    qint64 incomingAlertCount() const;
    bool pinned() const;
    bool archived() const;
    bool canDelete() const;
    QJsonValue deleteThrough() const;        // sent back as it is; undefined when missing
    bool hasDeleteThrough() const;           // neither missing nor null
    QString state() const;                   // groups: "pending" or "accepted"
    bool pending() const;
    bool open() const;
    QString departmentPath() const;
    QString title() const;
    QString broadcastScope() const;
    QString color() const;
    std::optional<QString> avatarId() const;

    QJsonObject map;
};

// The answer of GET "followup-counts".
class FollowupCounts {
public:
    explicit FollowupCounts(QJsonObject map = {}) : map(std::move(map)) {}

    qint64 reminders() const;
    qint64 announcements() const;
    qint64 announcementAlerts() const;
    qint64 mentions() const;

    QJsonObject map;
};

} // namespace zentaro
