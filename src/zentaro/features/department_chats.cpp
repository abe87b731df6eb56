#include "zentaro/features/department_chats.h"

#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/core/time_texts.h"
#include "zentaro/features/desktop_frame.h"

#include <QSet>

namespace zentaro {

namespace {

bool isGroup(const QJsonObject &entry) { return json::text(entry, "kind") == QStringLiteral("group"); }
qint64 unread(const QJsonObject &entry) { return json::whole(entry, "unread_count"); }

} // namespace

bool chatDeletable(const QJsonObject &entry) { return !isGroup(entry) || json::isTrue(entry, "can_delete"); }

QString chatStateLine(const QJsonObject &entry, bool arabic) {
    if (!isGroup(entry)) return {};
    if (json::text(entry, "state") == QStringLiteral("pending"))
        return t(arabic, QStringLiteral("Invitation · choose whether to join"), QStringLiteral("دعوة · اختر الانضمام أو الرفض"));
    if (!json::isTrue(entry, "open")) return t(arabic, QStringLiteral("Closed · read only"), QStringLiteral("مغلق · للقراءة فقط"));
    return {};
}

QString chatPreviewLine(const QJsonObject &entry, bool arabic) {
    const QString draft = json::text(entry, "draft");
    if (!draft.isEmpty()) return t(arabic, QStringLiteral("Draft"), QStringLiteral("مسودة")) + QStringLiteral(": ") + draft;
    if (json::isNumber(entry, "deleted", 1)) return t(arabic, QStringLiteral("Left the company"), QStringLiteral("غادر الشركة"));
    if (const auto preview = json::optionalText(entry, "preview")) return *preview;
    return json::text(entry, "status");
}

QString chatTime(const QJsonObject &entry, bool arabic, std::optional<bool> twelveHour) {
    const QJsonValue created = entry.value(QLatin1StringView("created"));
    if (!created.isDouble()) return {};
    return timeOfDay(fromEpochSeconds(created.toDouble()), arabic, twelveHour);
}

QList<ChatMenuItem> chatMenuItems(const QJsonObject &entry, const ChatActions &actions, bool arabic) {
    if (!actions.archive) return {};
    QList<ChatMenuItem> items;
    if (actions.pin)
        items.append({ChatAction::Pin, json::isTrue(entry, "pinned")
                                           ? t(arabic, QStringLiteral("Unpin"), QStringLiteral("إلغاء التثبيت"))
                                           : t(arabic, QStringLiteral("Pin conversation"), QStringLiteral("تثبيت المحادثة"))});
    items.append({ChatAction::Archive, json::isTrue(entry, "archived") ? t(arabic, QStringLiteral("Unarchive"), QStringLiteral("إلغاء الأرشفة"))
                                                                       : t(arabic, QStringLiteral("Archive"), QStringLiteral("أرشفة"))});
    if (actions.remove && chatDeletable(entry))
        items.append({ChatAction::Delete, t(arabic, QStringLiteral("Delete for me"), QStringLiteral("حذف لدي"))});
    return items;
}

bool chatSwipeDeletes(const QJsonObject &entry, const ChatActions &actions) { return actions.remove && chatDeletable(entry); }

QString chatUnreadBadge(const QJsonObject &entry) { return unreadBadgeText(unread(entry)); }

QString chatUnreadAnnouncement(const QJsonObject &entry, bool arabic) {
    const qint64 n = unread(entry);
    if (n <= 0) return {};
    return QString::number(n) + t(arabic, QStringLiteral(" unread messages"), QStringLiteral(" رسائل غير مقروءة"));
}

// ---------------------------------------------------------------------------------------------

DepartmentChatsModel::DepartmentChatsModel(bool arabic, QObject *parent) : QAbstractListModel(parent), _arabic(arabic) {}

void DepartmentChatsModel::setArabic(bool arabic) {
    if (arabic == _arabic) return;
    _arabic = arabic;
    if (!_entries.isEmpty()) Q_EMIT dataChanged(index(0), index(int(_entries.size()) - 1));
}

void DepartmentChatsModel::setEntries(const QList<QJsonObject> &entries) {
    // Rows follow by id: those gone are removed, the others moved, inserted or told of a change,
    // so that the view keeps its scroll position and measured heights.
    auto idOf = [](const QJsonObject &e) { return json::text(e, "id"); };
    QSet<QString> wanted;
    for (const QJsonObject &e : entries) wanted.insert(idOf(e));
    for (qsizetype i = _entries.size() - 1; i >= 0; --i) {
        if (wanted.contains(idOf(_entries[i]))) continue;
        beginRemoveRows({}, int(i), int(i));
        _entries.removeAt(i);
        endRemoveRows();
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString id = idOf(entries[i]);
        if (i < _entries.size() && idOf(_entries[i]) == id) {
            if (_entries[i] != entries[i]) {
                _entries[i] = entries[i];
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
            continue;
        }
        qsizetype from = -1;
        for (qsizetype j = i + 1; j < _entries.size(); ++j)
            if (idOf(_entries[j]) == id) {
                from = j;
                break;
            }
        if (from >= 0) {
            beginMoveRows({}, int(from), int(from), {}, int(i));
            _entries.move(from, i);
            endMoveRows();
            if (_entries[i] != entries[i]) {
                _entries[i] = entries[i];
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
        } else {
            beginInsertRows({}, int(i), int(i));
            _entries.insert(i, entries[i]);
            endInsertRows();
        }
    }
    // Repeated ids in the new list leave stale rows behind the end.
    if (_entries.size() > entries.size()) {
        beginRemoveRows({}, int(entries.size()), int(_entries.size()) - 1);
        _entries.resize(entries.size());
        endRemoveRows();
    }
}

int DepartmentChatsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_entries.size()); }

QVariant DepartmentChatsModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= _entries.size() || index.column() != 0) return {};
    const QJsonObject &entry = _entries.at(index.row());
    const QString id = json::text(entry, "id");
    switch (role) {
    case Qt::DisplayRole: return json::text(entry, "name");
    case Qt::AccessibleTextRole: {
        const QString announcement = chatUnreadAnnouncement(entry, _arabic);
        return announcement.isEmpty() ? json::text(entry, "name") : json::text(entry, "name") + QStringLiteral(", ") + announcement;
    }
    case KeyRole: return QStringLiteral("chat-") + id;
    case EntryRole: return entry;
    case BoldRole: return unread(entry) >= 1;
    case StateLineRole: return chatStateLine(entry, _arabic);
    case PreviewRole: return chatPreviewLine(entry, _arabic);
    case TimeRole: return chatTime(entry, _arabic);
    case BadgeRole: return chatUnreadBadge(entry);
    case BadgeKeyRole: return QStringLiteral("unread-") + id;
    case PinnedRole: return json::isTrue(entry, "pinned");
    case GroupRole: return isGroup(entry);
    default: return {};
    }
}

QHash<int, QByteArray> DepartmentChatsModel::roleNames() const {
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KeyRole, "key");
    names.insert(EntryRole, "entry");
    names.insert(BoldRole, "bold");
    names.insert(StateLineRole, "stateLine");
    names.insert(PreviewRole, "preview");
    names.insert(TimeRole, "time");
    names.insert(BadgeRole, "badge");
    names.insert(BadgeKeyRole, "badgeKey");
    names.insert(PinnedRole, "pinned");
    names.insert(GroupRole, "group");
    return names;
}

} // namespace zentaro
