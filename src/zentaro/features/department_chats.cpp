#include "zentaro/features/department_chats.h"

#include "zentaro/core/json_access.h"
#include "zentaro/core/texts.h"
#include "zentaro/core/time_texts.h"
#include "zentaro/features/desktop_frame.h"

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
    // The same ids in the same order: only the changed rows are told; otherwise a reset.
    bool sameRows = entries.size() == _entries.size();
    for (qsizetype i = 0; sameRows && i < entries.size(); ++i)
        sameRows = json::text(entries[i], "id") == json::text(_entries[i], "id");
    if (!sameRows) {
        beginResetModel();
        _entries = entries;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i] == _entries[i]) continue;
        _entries[i] = entries[i];
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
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
