#pragma once

// The message search page: a word (or file name), a sender's name and a range of days sent to
// the service, the hits shown page by page, and the conversation of a chosen hit handed back
// to the workspace as the page's result {"id", "name", "kind"}.

#include "platform/widgets/date_range_dialog.h"
#include "zentaro/core/api.h"
#include "zentaro/core/json_body.h"
#include "zentaro/features/row_tap.h"

#include <QJsonObject>
#include <QList>
#include <QStyledItemDelegate>
#include <QTimeZone>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace zentaro {

class PagedRecordsModel;

// The filter of a new search: query and sender trimmed, then from and to (the local midnight
// that begins the first day, and the one that begins the day after the last, less 0.001 s)
// when a range is chosen.
JsonBody searchFilters(const QString &query, const QString &sender, const std::optional<platform::DateRange> &range,
                       const QTimeZone &zone = QTimeZone::systemTimeZone());

// "Date range" without a range, else "d/m – d/m".
QString dateRangeText(const std::optional<platform::DateRange> &range, bool arabic);

// Paints one hit as a card: chat and sender, the stamp, the body and "Open conversation".
class SearchHitDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using Open = std::function<void(const QJsonObject &hit)>;

    SearchHitDelegate(bool arabic, Open open, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // A read-only text over the body, for selecting and copying it.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The editor holds the body from its making; nothing goes back to the model.
    void setEditorData(QWidget *, const QModelIndex &) const override {}
    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}

    struct Parts {
        QRect title, stamp, body, button;
    };
    Parts parts(const QStyleOptionViewItem &option, const QJsonObject &hit) const;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    bool _arabic;
    Open _open;
    RowTap _tap;
};

class MessageSearch : public QWidget {
    Q_OBJECT

public:
    // Sends nothing until the user searches.
    MessageSearch(Api &api, bool arabic, std::function<void()> exit, QWidget *parent = nullptr);
    ~MessageSearch() override;

    // A new search, or the next page of the last one; nothing while busy.
    QCoro::Task<void> run(bool next = false);
    // The date-range picker: 1 January 2020 to tomorrow, the current range preselected.
    QCoro::Task<void> chooseDates();
    void clearDates();
    void setRange(std::optional<platform::DateRange> range);
    // Pops the page with the hit's conversation.
    void openHit(const QJsonObject &hit);

    // Tests give a zone of their own.
    void setTimeZone(const QTimeZone &zone) { _zone = zone; }
    // Tests replace the picker.
    using Picker = std::function<QCoro::Task<std::optional<platform::DateRange>>(
        QWidget *context, QDate first, QDate last, std::optional<platform::DateRange> current)>;
    void setPicker(Picker picker) { _picker = std::move(picker); }

    const QList<QJsonObject> &hits() const;
    bool busy() const { return _busy; }
    bool hasMore() const { return _hasMore; }
    bool searched() const { return _searched; }
    const std::optional<QString> &error() const { return _error; }
    const std::optional<platform::DateRange> &range() const { return _range; }
    const JsonBody &filters() const { return _filters; }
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
    QTimeZone _zone = QTimeZone::systemTimeZone();
    Picker _picker;
    std::optional<platform::DateRange> _range;
    bool _busy = false;
    bool _hasMore = false;
    bool _searched = false;
    std::optional<QString> _error;
    JsonBody _filters;

    QLineEdit *_query = nullptr;
    QLineEdit *_sender = nullptr;
    QPushButton *_dates = nullptr;
    QToolButton *_clearDates = nullptr;
    QPushButton *_search = nullptr;
    QLabel *_errorLine = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_empty = nullptr;
    PagedRecordsModel *_model = nullptr;
    QListView *_list = nullptr;
    QPushButton *_more = nullptr;
};

} // namespace zentaro
