#pragma once

// Discussion groups of the stand-in service: GET "groups/<id>", its read mark, text messages
// and files with their request ids, and controls for tests and the demo.

#include "devservice/devservice.h"

#include <optional>

namespace devservice::groups {

// The demo groups, as Sara sees them.
inline const QString kLaunch = QStringLiteral("g-launch");     // Sara owns it; voice offered, not started
inline const QString kBoard = QStringLiteral("g-board");       // a voice session runs (Lina's)
inline const QString kOffsite = QStringLiteral("g-offsite");   // an invitation Sara has not answered
inline const QString kQ3 = QStringLiteral("g-q3");             // closed
inline const QString kRetro = QStringLiteral("g-retro");       // Sara left it
inline const QString kPoll = QStringLiteral("g-poll");         // expires two minutes after start; voice answers 500

inline constexpr int kExpiringAfterS = 120;

// A member writes into a group (the record of the new message); pokes the live streams.
QJsonObject post(DevService &service, const QString &groupId, const QString &senderId, const QString &text);
// Sets one key of the group's record as GET answers it ("expires", "server_time", "open", "title"…);
// an undefined value removes it.
void setKey(DevService &service, const QString &groupId, const QString &key, const QJsonValue &value);
// Sets a member's own state ("pending", "accepted", "left", "declined").
void setMemberState(DevService &service, const QString &groupId, const QString &personId, const QString &state);
// Closes or opens the group for messages.
void setClosed(DevService &service, const QString &groupId, bool closed);
// Omar writes into the group with the running voice session every 30 s.
void startDemoActivity(DevService &service, int intervalMs = 30'000);

// What group creation and invitations (their own module) need of a group: its title, owner, whether
// it is open, and each member's state by id.
struct Facts {
    QString title;
    QString ownerId;
    bool open = false;
    QHash<QString, QString> states;
};
std::optional<Facts> facts(DevService &service, const QString &groupId);
// A new open group of `days` days that ownerId owns and has joined, with the people invited;
// returns its id. Nothing is poked.
QString create(DevService &service, const QString &ownerId, const QString &title, int days, const QStringList &people);
// The person is invited again or anew: a "pending" member of the group.
void invite(DevService &service, const QString &groupId, const QString &personId);

} // namespace devservice::groups
