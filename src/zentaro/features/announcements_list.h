#pragma once

// The announcements page: the announcements the service shows the signed-in employee, in its
// order, fetched again on every live event and on the way back from one announcement.

#include "zentaro/core/api.h"
#include "zentaro/core/single_flight.h"
#include "zentaro/features/row_tap.h"

#include <QAbstractListModel>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QListView;
class QStackedLayout;

namespace platform {
class RefreshControl;
}

namespace zentaro {

class StaffAvatar;

// The rows in the service's order. A new answer changes rows in place by id: unchanged rows
// keep their measured heights and are not repainted.
class AnnouncementsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { RecordRole = Qt::UserRole + 1, IdRole };

    using QAbstractListModel::QAbstractListModel;

    void setItems(const QList<QJsonObject> &items);
    const QList<QJsonObject> &items() const { return _items; }

    // The measured height of a row at a width, kept until the row changes.
    std::optional<int> cachedHeight(int row, int width) const;
    void cacheHeight(int row, int width, int height) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<QJsonObject> _items;
    mutable QList<QPair<int, int>> _heights;   // (width, height) per row; width 0 = none
};

// Paints one row as the list form of the announcement card; a click opens it.
class AnnouncementDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using Open = std::function<void(const QString &id)>;

    AnnouncementDelegate(bool arabic, Open open, QObject *parent = nullptr);
    ~AnnouncementDelegate() override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    bool _arabic;
    Open _open;
    std::unique_ptr<StaffAvatar> _avatar;   // rendered into each row
    RowTap _tap;
};

class AnnouncementsList : public QWidget {
    Q_OBJECT

public:
    // Pushes the page of one announcement and waits for it to close.
    using OpenDetails = std::function<QCoro::Task<void>(QWidget *context, QString id)>;

    // Starts the first fetch at once and follows the live stream.
    AnnouncementsList(Api &api, bool arabic, std::function<void()> exit, QWidget *parent = nullptr);
    ~AnnouncementsList() override;

    // Completes when the list is current; a call while a fetch runs marks one follow-up fetch
    // and waits for it.
    QCoro::Task<void> load();
    QCoro::Task<void> open(QString id);

    const QList<QJsonObject> &items() const { return _model->items(); }
    bool loading() const { return _flight.running(); }
    bool waiting() const { return _waiting; }
    const std::optional<QString> &error() const { return _error; }
    AnnouncementsModel *model() const { return _model; }
    QListView *view() const { return _list; }

    // Tests replace the details page.
    void setOpenDetails(OpenDetails open) { _openDetails = std::move(open); }

Q_SIGNALS:
    void leaveRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<void> fetchAnnouncements();
    void refresh();
    void leave();

    Api &_api;
    const bool _arabic;
    std::function<void()> _exit;
    OpenDetails _openDetails;
    SingleFlight _flight;
    bool _waiting = true;
    std::optional<QString> _error;
    std::unique_ptr<LiveSubscription> _subscription;

    AnnouncementsModel *_model = nullptr;
    QStackedLayout *_stack = nullptr;
    QWidget *_progress = nullptr;
    QWidget *_content = nullptr;
    QLabel *_errorLine = nullptr;
    QLabel *_empty = nullptr;
    QListView *_list = nullptr;
    platform::RefreshControl *_refresh = nullptr;
};

// The page the workspace pushes for the announcements tool.
QWidget *newAnnouncementsList(Api &api, bool arabic, std::function<void()> exit);

} // namespace zentaro
