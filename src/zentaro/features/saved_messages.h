#pragma once

// The user's own list of saved messages from every conversation: one card each, removal from
// the list, and the way back to the message in its conversation.

#include "zentaro/core/api.h"
#include "zentaro/features/keyed_rows.h"
#include "zentaro/features/live_list_page.h"

#include <QAbstractListModel>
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

namespace platform {
class RefreshControl;
}

namespace zentaro {

// "kind/id" of a saved entry: its name in the busy set and in the removal path.
QString savedKey(const QJsonObject &entry);
// What a tap on the entry hands back: {"kind", "id": "target_id", "name": "chat_name",
// "message_id": "id"}.
QVariantMap savedTarget(const QJsonObject &entry);
// The answer of GET "saved-messages": a list of objects, in order. Fails with
// TypeError("wrong_shape") for anything else.
QList<QJsonObject> savedEntries(const QJsonValue &answer);

// The saved entries; rows that stay across a reload keep their place.
class SavedMessagesModel : public BusyRowsModel {
    Q_OBJECT

public:
    enum Role { KeyRole = Qt::UserRole + 1, ChatNameRole, SenderRole, TextRole, FileNameRole, FileMimeRole,
                HasFileRole, BusyRole };

    explicit SavedMessagesModel(QObject *parent = nullptr) : BusyRowsModel(BusyRole, parent) {}

    void setEntries(QList<QJsonObject> entries);
    const QList<QJsonObject> &entries() const { return _entries; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<QJsonObject> _entries;
};

// One card: chat name and remove button, sender, text in 4 lines, the file row, and "Open in
// conversation".
class SavedMessageDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class Part { None, Card, Remove };
    using Act = std::function<void(const QModelIndex &index, Part part)>;

    SavedMessageDelegate(bool arabic, Act act, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    Part partAt(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &pos) const;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    struct Layout {
        QRect card, name, remove, sender, text, badge, fileName, open;
        QStringList textLines, fileLines;
    };
    Layout layoutOf(const QStyleOptionViewItem &option, const QModelIndex &index) const;

    bool _arabic;
    Act _act;
};

class SavedMessages : public LiveListPage {
    Q_OBJECT

public:
    SavedMessages(Api &api, bool arabic, std::function<void()> exit, QWidget *parent = nullptr);
    ~SavedMessages() override;

    // PATCH "saved-messages/" + key with {"saved": false}, then load; one removal per key.
    QCoro::Task<void> unsave(QJsonObject entry);
    // Closes the page with the entry's conversation.
    void open(const QJsonObject &entry);

    const QList<QJsonObject> &items() const { return _items; }
    SavedMessagesModel *model() const { return _model; }
    QListView *list() const { return _list; }

    static QString failureText(bool arabic);

private:
    QCoro::Task<void> fetch() override;
    void clear() override;
    void rebuild() override;
    QCoro::Task<void> remove(QJsonObject entry);

    QList<QJsonObject> _items;

    QProgressBar *_progress = nullptr;
    QLabel *_errorLine = nullptr;
    QWidget *_empty = nullptr;
    QListView *_list = nullptr;
    SavedMessagesModel *_model = nullptr;
    platform::RefreshControl *_refresh = nullptr;
};

} // namespace zentaro
