#pragma once

// The conversation rows of the workspace's lists: what each row says (title weight, the
// invitation or closed line, the preview, the time, the unread badge, the pin) and which
// actions its menu, long press and swipe offer. The rows are a list model.

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace zentaro {

// What the list was given to do with a row; absent actions are not offered.
struct ChatActions {
    bool open = true;
    bool pin = false;
    bool archive = false;
    bool remove = false;   // delete for me
};

enum class ChatAction { Pin, Archive, Delete };

struct ChatMenuItem {
    ChatAction action;
    QString text;
};

// A group only when its "can_delete" is true; a one-to-one conversation always (the delete
// itself checks "delete_through").
bool chatDeletable(const QJsonObject &entry);
// The line under a group's name: its invitation, or that it is closed; empty otherwise.
QString chatStateLine(const QJsonObject &entry, bool arabic);
// The preview: the draft, "Left the company", the last message, the raw status, or nothing.
QString chatPreviewLine(const QJsonObject &entry, bool arabic);
// "created" as a time of day, or empty when it is no number.
QString chatTime(const QJsonObject &entry, bool arabic, std::optional<bool> twelveHour = std::nullopt);
// The menu's items in order; none without the archive action (no menu at all).
QList<ChatMenuItem> chatMenuItems(const QJsonObject &entry, const ChatActions &actions, bool arabic);
// Whether a long press and the swipe delete the row.
bool chatSwipeDeletes(const QJsonObject &entry, const ChatActions &actions);
// The unread badge ("99+" from 100, empty at 0) and what assistive technology hears.
QString chatUnreadBadge(const QJsonObject &entry);
QString chatUnreadAnnouncement(const QJsonObject &entry, bool arabic);

class DepartmentChatsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        KeyRole = Qt::UserRole + 1,   // "chat-" + id
        EntryRole,
        BoldRole,                     // unread at least 1
        StateLineRole,
        PreviewRole,
        TimeRole,
        BadgeRole,                    // empty: none
        BadgeKeyRole,                 // "unread-" + id
        PinnedRole,
        GroupRole,
    };

    explicit DepartmentChatsModel(bool arabic, QObject *parent = nullptr);

    void setArabic(bool arabic);
    // The entries in the order to show; the rows follow by id, so a reload keeps unchanged rows.
    void setEntries(const QList<QJsonObject> &entries);
    const QList<QJsonObject> &entries() const { return _entries; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    bool _arabic;
    QList<QJsonObject> _entries;
};

} // namespace zentaro
