#pragma once

// The rows of a paged list (message search, audit log), the request of one page and the card
// painting they share. A next page is inserted after the shown rows, which keep their measured
// heights; a first page replaces the rows at once.

#include "zentaro/core/json_body.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QRect>

#include <QCoroTask>

#include <functional>
#include <optional>

class QPainter;
class QStyleOptionViewItem;
class QWidget;

namespace zentaro {

class Api;

struct RecordsPage {
    QList<QJsonObject> items;
    bool hasMore = false;
};

// POSTs body to path and reads the page: its "items" and "has_more". Fails with the request's
// failure, or TypeError("wrong_shape") when the answer is no object with a list "items".
QCoro::Task<RecordsPage> fetchRecordsPage(Api &api, QString path, JsonBody body);

class PagedRecordsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { RecordRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    void setItems(const QList<QJsonObject> &items);
    void appendItems(const QList<QJsonObject> &items);
    // A next page is appended, a first one replaces the rows.
    void showPage(const QList<QJsonObject> &items, bool next);
    const QList<QJsonObject> &items() const { return _items; }

    std::optional<int> cachedHeight(int row, int width) const;
    void cacheHeight(int row, int width, int height) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The text read out for a row; the screens set it.
    std::function<QString(const QJsonObject &)> accessibleText;

private:
    QList<QJsonObject> _items;
    mutable QList<QPair<int, int>> _heights;   // (width, height) per row; width 0 = none
};

namespace cards {

inline constexpr int kMargin = 6;    // around a card
inline constexpr int kPadding = 14;  // inside it
inline constexpr int kGap = 4;       // between its lines

// The width a row takes: its view's viewport, so rows never ask for a horizontal scroll.
// The scroll bar's room is always kept, so that its showing does not change the measured rows.
int rowWidth(const QStyleOptionViewItem &option);
// The row's rect no wider than rowWidth: what its texts are laid out in.
QRect rowRect(const QStyleOptionViewItem &option);
// The height of wrapped plain text at a width.
int textHeight(const QFont &font, const QString &text, int width);
// Draws wrapped plain text at the leading edge of box in direction; ltr keeps a text of
// digits and slashes in its own order inside right-to-left screens.
void drawText(QPainter &p, const QRect &box, const QString &text, Qt::LayoutDirection direction, bool ltr = false);
void drawCard(QPainter &p, const QRect &row, const QWidget *context, bool hover, bool focus);

} // namespace cards

} // namespace zentaro
