#pragma once

// The voice rooms of the stand-in service: one room per group ("groups/<id>/voice" with
// /heartbeat, /join, /leave and /action), and controls for tests.

#include "devservice/devservice.h"

namespace devservice::voice {

inline const QString kDefaultOwner = QStringLiteral("u-sara");
inline constexpr int kDefaultCapacity = 8;
inline constexpr int kCompanySessionLimit = 2;    // sessions at once in the company
inline constexpr int kLostMemberMs = 40'000;      // a member without a heartbeat for this long is gone
// Where a join sends the client when no LiveKit server is configured for tests.
inline const QString kLoopbackMediaUrl = QStringLiteral("ws://127.0.0.1:7880");

// Test seams; each makes the group's room when it does not exist yet.
void setAvailable(DevService &service, const QString &groupId, bool available);
void setOwner(DevService &service, const QString &groupId, const QString &userId);
void setCapacity(DevService &service, const QString &groupId, int capacity);
void setClosed(DevService &service, const QString &groupId, bool closed);    // "group_closed"
void setBlocked(DevService &service, const QString &groupId, bool blocked);  // joins answer "voice_blocked"
void setFailing(DevService &service, const QString &groupId, bool failing);  // GET answers 500
// Another member in the room; the session starts if it had not.
void addMember(DevService &service, const QString &groupId, const QString &userId, const QString &name);
void mute(DevService &service, const QString &groupId, const QString &userId);
void setPresenter(DevService &service, const QString &groupId, const QString &userId);  // empty: nobody
void end(DevService &service, const QString &groupId);
// The next `times` heartbeats of the group: a failure of `status` (with `reason` when given,
// else only an error text), or no answer for `delayMs`.
void failHeartbeats(DevService &service, const QString &groupId, int status, int times, const QString &reason = {});
void holdHeartbeats(DevService &service, const QString &groupId, int delayMs, int times);
QStringList memberIds(DevService &service, const QString &groupId);
bool active(DevService &service, const QString &groupId);

} // namespace devservice::voice
