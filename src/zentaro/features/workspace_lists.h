#pragma once

// What the workspace's Chats and Groups pages list: the conversations as display entries, with
// the user's drafts, ordered (pinned, unread, read) and filtered by section and search.

#include <QJsonObject>
#include <QList>
#include <QString>

namespace zentaro {

// A conversation as a row: a copy with "id" := "peer_id", "preview" := "body" and
// "unread_count" 0 when missing.
QJsonObject chatDisplayEntry(const QJsonObject &conversation);
// A colleague with a draft but no conversation yet: a copy with "kind" "direct", no unread.
QJsonObject employeeDisplayEntry(const QJsonObject &employee);

struct ChatListInput {
    QList<QJsonObject> conversations;
    QList<QJsonObject> drafts;      // ChatDrafts::items(): {"kind", "target", "name", "text"}
    QList<QJsonObject> employees;
    QString chatKind = QStringLiteral("direct");   // "direct" or "group"
    bool archived = false;
    QString search;
};

QList<QJsonObject> chatDisplayList(const ChatListInput &input);

} // namespace zentaro
