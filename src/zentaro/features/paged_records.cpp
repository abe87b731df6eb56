#include "zentaro/features/paged_records.h"

#include "zentaro/core/app_theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextOption>

namespace zentaro {

void PagedRecordsModel::setItems(const QList<QJsonObject> &items) {
    beginResetModel();
    _items = items;
    _heights = QList<QPair<int, int>>(items.size(), {0, 0});
    endResetModel();
}

void PagedRecordsModel::appendItems(const QList<QJsonObject> &items) {
    if (items.isEmpty()) return;
    const int first = int(_items.size());
    beginInsertRows({}, first, first + int(items.size()) - 1);
    _items.append(items);
    _heights.resize(_items.size(), {0, 0});
    endInsertRows();
}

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

Qt::ItemFlags PagedRecordsModel::flags(const QModelIndex &index) const {
    // Editable: a double click opens the row's text for selecting and copying.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::NoItemFlags;
}

namespace cards {

int textHeight(const QFont &font, const QString &text, int width) {
    if (text.isEmpty()) return QFontMetrics(font).height();
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), Qt::TextWordWrap, text).height();
}

void drawText(QPainter &p, const QRect &box, const QString &text, Qt::LayoutDirection direction, bool ltr) {
    QTextOption option(Qt::AlignLeading | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(ltr ? Qt::LeftToRight : direction);
    if (ltr) option.setAlignment((direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
    p.drawText(QRectF(box), text, option);
}

void drawCard(QPainter &p, const QRect &row, const QWidget *context, bool hover, bool focus) {
    const ColorScheme &c = AppTheme::colors(context);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(row.adjusted(kMargin, kMargin, -kMargin, -kMargin)).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(focus ? c.primary : c.outlineVariant, focus ? 2 : 1));
    p.setBrush(hover ? c.surfaceContainer : c.surfaceContainerLow);
    p.drawRoundedRect(card, 12, 12);
    p.restore();
}

} // namespace cards

} // namespace zentaro
