#pragma once

// The pages the workspace opens, each made from the arguments its screen takes.

#include "zentaro/core/api.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>

class QWidget;

namespace zentaro {

using ExitCallback = std::function<void()>;

// messageId: the message to show once loaded, or null. peer: the target map itself.
QWidget *conversationPage(Api &api, QJsonValue messageId, QString myId, QJsonObject peer, bool arabic, ExitCallback exit);
QWidget *discussionGroupPage(Api &api, QJsonValue messageId, QString groupId, QString myId, bool arabic, ExitCallback exit);
// A discussion group's voice room; title: the group's title, or empty. It never signs out.
QWidget *voiceRoomPage(Api &api, QString groupId, QString myId, QString title, bool arabic);
// Closes with the new group's id.
QWidget *createDiscussionPage(Api &api, bool arabic, ExitCallback exit);
// The owner's invitations into a group; personId: the person to preselect (text), or null.
// Closes with the number of people invited (an int).
QWidget *discussionInvitesPage(Api &api, QString groupId, QJsonValue personId, bool arabic, ExitCallback exit);
// These three close with a conversation target {"kind", "id", "name"[, "message_id"]}.
QWidget *savedMessagesPage(Api &api, bool arabic, ExitCallback exit);
QWidget *followupInboxPage(Api &api, bool arabic, bool reminders, ExitCallback exit);
QWidget *messageSearchPage(Api &api, bool arabic, ExitCallback exit);
QWidget *auditLogPage(Api &api, bool arabic, ExitCallback exit);
QWidget *announcementsListPage(Api &api, bool arabic, ExitCallback exit);
// Closes with the number of recipients.
QWidget *announcementComposePage(Api &api, bool arabic, ExitCallback exit);
// The administrator's panel, the body of the dashboard page (no back button of its own).
QWidget *adminPanel(Api &api, bool arabic, ExitCallback exit);

} // namespace zentaro
