#pragma once

// The workspace's data in the stand-in service: the directory of employees, each person's
// conversations, their own record ("me") and follow-up counts, and the demo controls under
// "dev/" that make things happen (a message arrives, follow-ups rise, a presence changes).

#include "devservice/devservice.h"

#include <optional>

namespace devservice::workspace {

// Replaces the demo company's directory and departments, and every person's conversations,
// with generated ones of the given sizes (the benchmarks and the --large start option).
void seedLarge(DevService &service, int employees = 5000, int departments = 300, int conversations = 5000);

// Test seams: what dev/message, dev/followups and dev/presence do, without a request.
void deliverMessage(DevService &service, const QString &from, const QString &to, const QString &text);
// A message in a discussion group: every signed-in person but exceptId who has joined it sees it
// arrive in the group's conversation.
void deliverToGroup(DevService &service, const QString &groupId, const QString &exceptId, const QString &text);
void raiseFollowups(DevService &service, const QString &personId, int reminders, int announcements);
// Sets one of a person's follow-up counts ("reminders", "mentions", ...).
void setFollowupCount(DevService &service, const QString &personId, const QString &key, int value);
void setPresence(DevService &service, const QString &personId, const QString &status);
// Sets one key of one of a person's conversations (peer_id: the other person or the group).
void setConversation(DevService &service, const QString &viewerId, const QString &peerId, const QString &key,
                     const QJsonValue &value);
// Everyone as GET "employees" answers it.
QList<QJsonObject> directory(DevService &service);
// The directory's record of one person as GET "employees" answers it, or none.
std::optional<QJsonObject> employee(DevService &service, const QString &personId);
// GET "employees" lists these ids first, in this order.
void setEmployeeOrder(DevService &service, QStringList ids);
// Sets one key of a person's own record as GET "me" answers it.
void setMe(DevService &service, const QString &personId, const QString &key, const QJsonValue &value);
// A person's own record as GET "me" answers it (PATCH "me" answers the same).
QJsonObject meRecord(DevService &service, const Person &person);

} // namespace devservice::workspace
