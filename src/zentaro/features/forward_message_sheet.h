#pragma once

// Forwarding one message to up to twenty colleagues and open discussion groups at once: the
// targets it offers, their list model with its name filter, and the sheet itself.

#include "zentaro/core/api.h"
#include "zentaro/features/row_ticks.h"

#include <QAbstractListModel>
#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace zentaro {

// One person ("direct") or discussion group ("group") a message can go to.
struct ForwardTarget {
    QString id;
    QString kind;
    QString name;

    // "direct:" or "group:" and the id, so that a person and a group with one id never collide.
    QString key() const { return kind + u':' + id; }
    bool operator==(const ForwardTarget &) const = default;
};

// The targets from the answers of GET "employees" and GET "conversations": first the people
// who have not left, are not "offline" and may be contacted, then the open groups the user has
// joined, each in the service's order. Entries that are not maps, or have no id, are passed over.
QList<ForwardTarget> forwardTargets(const QJsonArray &employees, const QJsonArray &conversations);

// The offered targets with their ticks; rows are disabled while a forward runs.
class ForwardTargetsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { KindRole = Qt::UserRole + 1, IdRole, KeyRole };

    using QAbstractListModel::QAbstractListModel;

    void setTargets(QList<ForwardTarget> targets);
    const QList<ForwardTarget> &targets() const { return _targets; }
    void setSelected(const QSet<QString> &keys);
    void setLocked(bool locked);
    bool locked() const { return _locked; }

    // Whether the row's name, lower-cased, contains the lower-cased query.
    bool matches(int row, const QString &loweredQuery) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<ForwardTarget> _targets;
    QList<QString> _lowered;   // the names lower-cased once, for filtering on every keystroke
    QSet<QString> _selected;
    bool _locked = false;
};

// The targets whose names contain the search text, ignoring case; an empty text shows all.
class ForwardTargetsFilter : public QSortFilterProxyModel {
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setQuery(const QString &query);
    QString query() const { return _query; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    QString _query;
    QString _lowered;
};

// Paints one target row: a check box, a person or group icon and the name; a click or Space on
// an enabled row asks for a toggle.
class ForwardTargetDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using Toggle = std::function<void(const QString &key)>;

    ForwardTargetDelegate(Toggle toggle, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    Toggle _toggle;
    RowTicks _ticks;
};

class ForwardMessageSheet : public QWidget {
    Q_OBJECT

public:
    static constexpr int kMaximumTargets = 20;
    static constexpr double kHeightShare = 0.65;

    // kind: "direct" or "group", the chat the message belongs to. Starts loading the targets.
    ForwardMessageSheet(Api &api, QString kind, QString messageId, bool arabic, QWidget *parent = nullptr);
    ~ForwardMessageSheet() override;

    // Fetches the targets; a failure shows the load failure line. No guard: the answer that
    // arrives last sets the list.
    QCoro::Task<void> load();
    // Ticks or unticks one target; every call, also a refused twenty-first tick, takes a new
    // request id.
    void toggle(const QString &key);
    void setQuery(const QString &query);
    // Forwards to the ticked targets; nothing while a forward runs or nothing is ticked.
    QCoro::Task<void> send();

    const std::optional<QList<ForwardTarget>> &targets() const { return _targets; }
    const QSet<QString> &selected() const { return _selected; }
    QString query() const { return _query; }
    const std::optional<QString> &error() const { return _error; }
    bool sending() const { return _sending; }
    QString requestId() const { return _requestId; }
    ForwardTargetsModel *model() const { return _model; }
    ForwardTargetsFilter *filter() const { return _filter; }

Q_SIGNALS:
    // The message was forwarded; the sheet that holds this closes with true.
    void forwarded();

private:
    void refresh();

    Api &_api;
    QString _kind;
    QString _messageId;
    bool _arabic;

    std::optional<QList<ForwardTarget>> _targets;
    QSet<QString> _selected;
    QString _query;
    std::optional<QString> _error;
    bool _sending = false;
    QString _requestId;

    ForwardTargetsModel *_model = nullptr;
    ForwardTargetsFilter *_filter = nullptr;
    QLabel *_title = nullptr;
    QLineEdit *_search = nullptr;
    QLabel *_errorLine = nullptr;
    QStackedWidget *_area = nullptr;
    QWidget *_progress = nullptr;
    QPushButton *_retry = nullptr;
    QListView *_list = nullptr;
    QPushButton *_forward = nullptr;
};

// How the chat screens forward a message: the sheet as a modal bottom sheet over context's
// window, 65 % of its height; the outcome is the sheet's own business.
QCoro::Task<void> showForwardMessageSheet(QWidget *context, Api &api, QString kind, QString messageId, bool arabic);

} // namespace zentaro
