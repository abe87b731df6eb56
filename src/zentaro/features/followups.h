#pragma once

// The follow-up inbox (the user's reminders, or the group messages that mention the user) and
// the "Remind me" flow that sets a reminder on one message.

#include "zentaro/core/api.h"
#include "zentaro/features/keyed_rows.h"
#include "zentaro/features/live_list_page.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class QProgressBar;
class QTimer;

namespace platform {
class RefreshControl;
}

namespace zentaro {

// The due times of the sheet's first two rows, from the local time now.
QDateTime reminderInOneHour(const QDateTime &now);
QDateTime reminderTomorrowAtNine(const QDateTime &now);

// The sheet, the pickers, PATCH "reminders/<kind>/<id>" and the confirmation. True when a
// reminder was set; false when the user backed out or chose a time that is not in the future.
// A failed request reaches the caller.
QCoro::Task<bool> scheduleMessageReminder(QWidget *context, Api &api, QString kind, QString messageId, bool arabic);

// What opening an entry hands back: {"kind", "id": "target_id", "name": "chat_name",
// "message_id": "id"}.
QVariantMap followupTarget(const QJsonObject &entry);

// The entries of one inbox, keyed by "reminder_id" (reminders) or "id" (mentions).
class FollowupModel : public BusyRowsModel {
    Q_OBJECT

public:
    enum Role { KeyRole = Qt::UserRole + 1, ChatNameRole, TextRole, FileNameRole, HasFileRole, StatusRole,
                DueRole, BusyRole, StampRole };

    FollowupModel(bool reminders, bool arabic, QObject *parent = nullptr);

    void setEntries(QList<QJsonObject> entries);
    const QList<QJsonObject> &entries() const { return _entries; }
    bool reminders() const { return _reminders; }
    QString keyOf(const QJsonObject &entry) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    const bool _reminders;
    const bool _arabic;
    QList<QJsonObject> _entries;
};

// One card: the mode's icon, chat name, text in 3 lines, the file's name, the status line and,
// for reminders, "Reschedule" and "Done" / "Cancel" at the end.
class FollowupDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class Part { None, Card, Reschedule, Remove };
    using Act = std::function<void(const QModelIndex &index, Part part)>;

    FollowupDelegate(bool reminders, bool arabic, Act act, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    Part partAt(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &pos) const;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    struct Layout {
        QRect card, icon, name, text, fileName, status, reschedule, remove;
        QStringList textLines;
    };
    Layout layoutOf(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    QString removeText(const QModelIndex &index) const;

    const bool _reminders;
    const bool _arabic;
    Act _act;
};

class FollowupInbox : public LiveListPage {
    Q_OBJECT

public:
    FollowupInbox(Api &api, bool arabic, bool reminders, std::function<void()> exit, QWidget *parent = nullptr);
    ~FollowupInbox() override;

    // Reschedules (true) or removes one reminder, then loads; one change per reminder at a time.
    QCoro::Task<void> change(QJsonObject entry, bool reschedule);
    // Marks a mention seen, then closes the page with the entry's conversation.
    QCoro::Task<void> open(QJsonObject entry);

    const QList<QJsonObject> &items() const { return _items; }
    FollowupModel *model() const { return _model; }
    QListView *list() const { return _list; }
    QTimer *refreshTimer() const { return _refreshTimer; }

    static QString failureText(bool arabic);
    // The periodic reload's interval for pages made from now on (30 s; tests shorten it).
    static void setRefreshInterval(int ms);

private:
    QCoro::Task<void> fetch() override;
    void clear() override;
    void rebuild() override;
    QCoro::Task<void> changeOnce(QJsonObject entry, bool reschedule);

    const bool _reminders;

    QList<QJsonObject> _items;
    QTimer *_refreshTimer = nullptr;

    QProgressBar *_progress = nullptr;
    QLabel *_errorLine = nullptr;
    QLabel *_empty = nullptr;
    QListView *_list = nullptr;
    FollowupModel *_model = nullptr;
    platform::RefreshControl *_refresh = nullptr;
};

} // namespace zentaro
