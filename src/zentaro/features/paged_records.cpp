/*
 * Fetches a page of records, keeps the records for a list view, and measures and paints their
 * rows. A fetched page goes in through showPage, which replaces the rows or inserts after them.
 * The model holds a measured height beside each record; both lists change between the same begin
 * and end calls, so a row number fits both. Measuring and drawing share one text layout, so a
 * height from textHeight holds for drawText while font and width are the same.
 */
#include "zentaro/features/paged_records.h"

#include "zentaro/core/api.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/json_access.h"

#include <QAbstractScrollArea>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

namespace zentaro {

// path and body are taken by value so that the coroutine owns them across the wait; api is a
// reference and must outlive the task.
QCoro::Task<RecordsPage> fetchRecordsPage(Api &api, QString path, JsonBody body) {
    const QJsonValue answer = co_await api.request(QStringLiteral("POST"), std::move(path), std::move(body));
    // An empty list is a valid page: {"items": []} passes, while {"items": null} or a bare list
    // throws.
    if (!answer.isObject() || !answer.toObject().value(QLatin1StringView("items")).isArray())
        throw TypeError(QStringLiteral("wrong_shape"));
    const QJsonObject page = answer.toObject();
    co_return RecordsPage{json::objects(page, "items"), json::isTrue(page, "has_more")};
}

void PagedRecordsModel::setItems(const QList<QJsonObject> &items) {
    beginResetModel();
    _items = items;
    _heights = QList<QPair<int, int>>(items.size(), {0, 0});
    endResetModel();
}

void PagedRecordsModel::appendItems(const QList<QJsonObject> &items) {
    // The inserted range is inclusive: 10 records after 20 rows give 20 to 29. With none it would
    // end before its start, hence the return.
    if (items.isEmpty()) return;
    const int first = int(_items.size());
    beginInsertRows({}, first, first + int(items.size()) - 1);
    _items.append(items);
    _heights.resize(_items.size(), {0, 0});
    endInsertRows();
}

void PagedRecordsModel::showPage(const QList<QJsonObject> &items, bool next) {
    if (next) appendItems(items);
    else setItems(items);
}

// A height counts only for the width it was measured at: a row cached at 600 gives nothing at 580
// and must be measured again. Ask with a width above 0, since 0 matches an unmeasured row.
std::optional<int> PagedRecordsModel::cachedHeight(int row, int width) const {
    if (row < 0 || row >= int(_heights.size()) || _heights.at(row).first != width) return std::nullopt;
    return _heights.at(row).second;
}

void PagedRecordsModel::cacheHeight(int row, int width, int height) const {
    if (row >= 0 && row < int(_heights.size())) _heights[row] = {width, height};
}

int PagedRecordsModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(_items.size());
}

QVariant PagedRecordsModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const QJsonObject &item = _items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return accessibleText ? accessibleText(item) : QString();
    case RecordRole:
        return item;
    default:
        return {};
    }
}

// The model has no setData of its own, so an editor opened on a row cannot change the record.
Qt::ItemFlags PagedRecordsModel::flags(const QModelIndex &index) const {
    // Editable: a double click opens the row's text for selecting and copying.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
}

namespace cards {

int rowWidth(const QStyleOptionViewItem &option) {
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(option.widget)) {
        int width = area->viewport()->width();
        // With a bar 14 wide, a viewport of 500 without it and one of 486 beside it both give 486.
        if (!area->verticalScrollBar()->isVisible()) {
            // Asked once: a style sheet's metric is slow, and a list's layout asks for every row.
            static const int extent = area->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
            width -= extent;
        }
        if (width > 0) return std::max(200, width);
    }
    return std::max(200, option.rect.width() > 0 ? option.rect.width() : 600);
}

namespace {

// Lays text out in lines of width; measuring and drawing share it so that they agree.
qreal layOut(QTextLayout &layout, int width) {
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width comes first because the line's height is known only after it; without a
        // position the lines would be drawn over each other.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

QTextOption wrapping(Qt::Alignment alignment, Qt::LayoutDirection direction) {
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(direction);
    return option;
}

} // namespace

// QRect::right() is the last pixel, hence the + 1: a rect of 500 from x 0, cut to 486 right to
// left, runs from 14 to 499.
QRect rowRect(const QStyleOptionViewItem &option) {
    QRect rect = option.rect;
    const int width = std::min(rect.width() > 0 ? rect.width() : rowWidth(option), rowWidth(option));
    // Right to left, the texts keep the row's right edge.
    if (option.direction == Qt::RightToLeft) rect.setLeft(rect.right() + 1 - width);
    else rect.setWidth(width);
    return rect;
}

int textHeight(const QFont &font, const QString &text, int width) {
    if (text.isEmpty()) return QFontMetrics(font).height();
    QTextLayout layout(text, font);
    layout.setTextOption(wrapping(Qt::AlignLeft, Qt::LeftToRight));
    // Rounded up, so 33.2 takes 34 pixels and the last line keeps its room.
    return std::max(QFontMetrics(font).height(), int(std::ceil(layOut(layout, std::max(1, width)))));
}

// Font and pen are the painter's, set by the caller. The height of box is not applied, so longer
// text runs on below it.
void drawText(QPainter &p, const QRect &box, const QString &text, Qt::LayoutDirection direction, bool ltr) {
    if (text.isEmpty()) return;
    QTextLayout layout(text, p.font());
    const Qt::Alignment side = direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    // At the row's reading side, in the text's own direction (a Latin body on an Arabic screen
    // keeps its full stop at its end).
    const Qt::LayoutDirection own = ltr || !text.isRightToLeft() ? Qt::LeftToRight : Qt::RightToLeft;
    layout.setTextOption(wrapping(side | Qt::AlignAbsolute, own));
    layOut(layout, std::max(1, box.width()));
    layout.draw(&p, box.topLeft());
}

void drawCard(QPainter &p, const QRect &row, const QWidget *context, bool hover, bool focus) {
    const ColorScheme &c = AppTheme::colors(context);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel puts the 1 wide outline on whole pixels; a row 100 high gets an outline 87
    // high, from 6.5 to 93.5.
    const QRectF card = QRectF(row.adjusted(kMargin, kMargin, -kMargin, -kMargin)).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(focus ? c.primary : c.outlineVariant, focus ? 2 : 1));
    p.setBrush(hover ? c.surfaceContainer : c.surfaceContainerLow);
    p.drawRoundedRect(card, 12, 12);
    p.restore();
}

} // namespace cards

} // namespace zentaro
