#pragma once

// The audit log page: the actions the service recorded for the company, in its order, page by
// page on request. It reads only.

#include "zentaro/core/api.h"

#include <QJsonObject>
#include <QList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace zentaro {

class PagedRecordsModel;

// The subtitle of an entry: its stamp, its target, and its field labels joined by "، ".
QString auditSubtitle(const QJsonObject &entry, bool arabic);
// actor_name · label of action.
QString auditTitle(const QJsonObject &entry, bool arabic);

// Paints one entry: the title in bold over its three subtitle lines.
class AuditEntryDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit AuditEntryDelegate(bool arabic, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    bool _arabic;
};

class AuditLog : public QWidget {
    Q_OBJECT

public:
    // Asks for the first page at once.
    AuditLog(Api &api, bool arabic, std::function<void()> exit, QWidget *parent = nullptr);
    ~AuditLog() override;

    // The first page (replacing the entries when it arrives) or the next; nothing while busy.
    QCoro::Task<void> load(bool next = false);
    QString label(const QString &key) const;

    const QList<QJsonObject> &entries() const;
    bool busy() const { return _busy; }
    bool hasMore() const { return _hasMore; }
    const std::optional<QString> &error() const { return _error; }
    PagedRecordsModel *model() const { return _model; }
    QListView *view() const { return _list; }

Q_SIGNALS:
    void leaveRequested();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void leave();

    Api &_api;
    bool _arabic;
    std::function<void()> _exit;
    bool _busy = false;
    bool _hasMore = false;
    std::optional<QString> _error;

    QToolButton *_refresh = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_errorLine = nullptr;
    QLabel *_empty = nullptr;
    PagedRecordsModel *_model = nullptr;
    QListView *_list = nullptr;
    QPushButton *_more = nullptr;
};

} // namespace zentaro
