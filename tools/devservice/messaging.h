#pragma once

// The messages of conversations as the chat screens and the library read them (GET
// "messages/<peer>"; GET "groups/<group>" answers them through the groups module), each person's saved flags, and the saved-messages
// list built from them (GET "saved-messages", PATCH "saved-messages/<kind>/<id>").

#include "devservice/devservice.h"

#include <functional>
#include <optional>

namespace devservice::messaging {

// The demo conversation whose messages carry links, photos, files, a video and a deleted one.
inline const QString kLibraryPeerA = QStringLiteral("u-sara");
inline const QString kLibraryPeerB = QStringLiteral("u-lina");
inline const QString kLibraryGroup = QStringLiteral("g-launch");

// Replaces a conversation's messages (oldest first): "direct" between two people, or "group".
// For "direct", a and b are the two people; for "group", a is the group and b is unused.
void setMessages(DevService &service, const QString &kind, const QString &a, const QString &b,
                 const QJsonArray &messages);
// A group's messages (oldest first) with the viewer's saved flags; the groups module answers
// GET "groups/<group>" with them and appends what members send.
QJsonArray groupMessages(DevService &service, const QString &groupId, const QString &viewerId);
void appendGroupMessage(DevService &service, const QString &groupId, const QJsonObject &message);
// The messages kept here of the viewer's conversation with peer, with the viewer's saved flags.
QJsonArray directMessages(DevService &service, const QString &viewer, const QString &peer);
// Marks or clears a person's saved flag of one message.
void setSaved(DevService &service, const QString &personId, const QString &kind, const QString &messageId,
              bool saved);

// Whether the person saved the message of kind with id.
bool isSaved(DevService &service, const QString &personId, const QString &kind, const QString &messageId);

// One-to-one messages kept elsewhere (the conversations module) that saving and the saved list
// also find: the message with id and its two people, or none.
struct DirectMessage {
    QJsonObject message;
    QString a, b;
};
void setDirectLookup(DevService &service, std::function<std::optional<DirectMessage>(const QString &id)> lookup);
// A one-to-one message kept here, by id, when the person takes part in its conversation; and
// its replacement.
std::optional<DirectMessage> directMessage(DevService &service, const QString &personId, const QString &messageId);
void replaceDirectMessage(DevService &service, const QString &messageId, const QJsonObject &message);

// The message as the follow-up and saved lists show it ({"id", "kind", "target_id",
// "chat_name", "sender_name", "caption", "body", "attachment"}), when the viewer can see it.
std::optional<QJsonObject> messageEntry(DevService &service, const QString &viewerId, const QString &kind,
                                        const QString &messageId);
// The group messages by others whose text names "@" + username, newest first, in that form.
QList<QJsonObject> mentionsOf(DevService &service, const QString &viewerId, const QString &username);
} // namespace devservice::messaging
