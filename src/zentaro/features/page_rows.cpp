/*
 * Shows a list of keyed rows in a centred column and turns clicks and key presses into signals
 * that carry the row's key. New rows are merged into the model by key, and the resulting change
 * signals make the delegate drop its cached heights. Measuring, painting and hit testing go
 * through one layout function, so a press lands on what was drawn. The closing function builds the
 * matching page head, with its back and refresh buttons, progress bar and error label.
 */
#include "zentaro/features/page_rows.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/texts.h"

#include "platform/widgets/navigator.h"
#include "platform/widgets/refresh_control.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace zentaro {

namespace {

constexpr int kLineGap = 4;
constexpr int kCardPadding = 16;
constexpr int kCardMargin = 6;
constexpr int kIconSize = 24;
constexpr int kIconGap = 16;
constexpr int kLinkHeight = 56;
constexpr int kButtonHeight = 44;
constexpr int kActionHeight = 36;
constexpr int kActionPadding = 12;
constexpr int kMarkSize = 18;

// Shared by measuring and painting: if the two wrapped differently, text would overrun the height
// reserved for it.
constexpr int kTextFlags = Qt::TextWordWrap;

// Where each part of a row goes for one item rectangle.
struct RowLayout {
    QRect card;                 // the card, or the pressed area of a Link or FilledButton row
    QRect icon;
    QList<QRect> lines;
    QRect mark;
    // In the order of row.actions, because the position in this list is the number sent with
    // actionPressed.
    QList<QRect> actions;
    int height = 0;
};

QColor toneColor(const QWidget *context, PageRow::Tone tone) {
    const ColorScheme &c = AppTheme::colors(context);
    switch (tone) {
    case PageRow::Tone::Muted: return c.onSurfaceVariant;
    case PageRow::Tone::Primary: return c.primary;
    case PageRow::Tone::Error: return c.error;
    case PageRow::Tone::Normal: break;
    }
    return c.onSurface;
}

int textHeight(const QFont &font, int width, const QString &text) {
    // With no width left there is nothing to wrap against, so one line's height is reserved.
    // Below, the very tall rectangle lets text wrap freely, with INT_MAX divided by 4 to keep the
    // rectangle arithmetic from overflowing, and empty text still takes one line.
    if (width <= 0) return QFontMetrics(font).height();
    const QRect r = QFontMetrics(font).boundingRect(QRect(0, 0, width, INT_MAX / 4), kTextFlags, text);
    return std::max(r.height(), QFontMetrics(font).height());
}

int actionWidth(const QWidget *context, const QString &text) {
    return QFontMetrics(AppTheme::font(context, TextRole::LabelLarge)).horizontalAdvance(text) + 2 * kActionPadding;
}

// Mirrors a rectangle laid out left to right inside `within` for a right-to-left screen.
QRect visual(Qt::LayoutDirection direction, const QRect &within, const QRect &logical) {
    return QStyle::visualRect(direction, within, logical);
}

int actionsWidth(const QWidget *context, const QStringList &actions) {
    int width = 0;
    // The 4 pixel gap is counted after the last action too: labels of 50 and 36 pixels give 74 + 4
    // and 60 + 4, so 142.
    for (const QString &a : actions) width += actionWidth(context, a) + 4;
    return width;
}

// Places the parts from top to bottom in left-to-right coordinates and mirrors them at the end. It
// reads the item's position and width but not its height, so the same code can both find the
// height and place parts in a finished row. The first and last flags add the list's outer padding
// inside those rows, which is why a row's height depends on its position.
RowLayout layOut(const PageRow &row, const QRect &item, bool first, bool last, Qt::LayoutDirection direction,
                 const PageRowList *context) {
    RowLayout out;
    const int columnWidth = std::min(item.width(), context->maxColumnWidth());
    // The column is centred once the item is wider than the limit: an 800 pixel item with a limit
    // of 600 starts its column 100 pixels in.
    const int columnLeft = item.left() + (item.width() - columnWidth) / 2;
    const int top = item.top() + (first ? PageRowList::kPadding : 0) + row.gapBefore;
    QRect column(columnLeft + PageRowList::kPadding, top, std::max(0, columnWidth - 2 * PageRowList::kPadding), 0);
    int y = top;
    QRect text = column;   // where the lines go (left to right; mirrored at the end)

    switch (row.look) {
    case PageRow::Look::Card:
        y += kCardMargin + kCardPadding;
        text.adjust(kCardPadding, 0, -kCardPadding, 0);
        break;
    case PageRow::Look::Link:
        // The icon's room is kept even when a Link has no icon, so the text of neighbouring links
        // lines up 48 pixels from the column's edge.
        text.adjust(kIconSize + kIconGap + 8, 0, -8, 0);
        break;
    case PageRow::Look::FilledButton:
    case PageRow::Look::Heading:
    case PageRow::Look::Plain:
        y += row.look == PageRow::Look::Plain ? 8 : 0;
        break;
    }
    if (row.icon && row.look != PageRow::Look::Link && row.look != PageRow::Look::FilledButton)
        text.adjust(kIconSize + kIconGap, 0, 0, 0);
    const int inlineAction = row.actionInline && !row.actions.isEmpty() ? actionsWidth(context, row.actions) + 8 : 0;

    if (row.look == PageRow::Look::FilledButton) {
        // QRect::bottom() is the last row of pixels inside the rectangle, hence the 1 added below.
        // Starting at 0, the button covers 6 to 49 and the row ends at 56.
        out.card = QRect(column.left(), y + 6, column.width(), kButtonHeight);
        y = out.card.bottom() + 1 + 6;
    } else {
        int linesTop = y;
        if (row.look == PageRow::Look::Link) linesTop += 8;
        int ly = linesTop;
        for (int i = 0; i < row.lines.size(); ++i) {
            const PageRow::Line &line = row.lines[i];
            int width = text.width();
            // Just the first line shares its width with the inline actions and the mark; later
            // lines wrap at the full text width. A mark costs 18 + 6 = 24 pixels.
            if (i == 0) width -= inlineAction + (row.mark ? kMarkSize + 6 : 0);
            const int h = textHeight(AppTheme::font(context, line.role), width, line.text);
            out.lines.append(QRect(text.left(), ly, std::max(0, width), h));
            ly += h + kLineGap;
        }
        // Takes back the gap added after the last line: two lines of 20 pixels reach 48 in the
        // loop and end at 44.
        if (!row.lines.isEmpty()) ly -= kLineGap;
        if (row.mark && !out.lines.isEmpty()) {
            const QRect &firstLine = out.lines.first();
            const int used = std::min(firstLine.width(), QFontMetrics(AppTheme::font(context, row.lines.first().role))
                                                             .horizontalAdvance(row.lines.first().text));
            out.mark = QRect(firstLine.left() + used + 6, firstLine.top() + (firstLine.height() - kMarkSize) / 2,
                             kMarkSize, kMarkSize);
        }
        if (!row.actions.isEmpty()) {
            if (row.actionInline) {
                const int firstHeight = out.lines.isEmpty() ? kActionHeight : out.lines.first().height();
                const int rowHeight = std::max(firstHeight, kActionHeight);
                // The actions are centred on a first line taller than they are and otherwise start
                // level with it. A first line of 60 gives an offset of (60 - 36) / 2 = 12; a lone
                // line of 20 gives -8, which the next statement raises to 0.
                int top = linesTop + (std::min(rowHeight, ly - linesTop) - kActionHeight) / 2;
                top = std::max(top, linesTop);
                int right = text.right() + 1;
                QList<QRect> placed;
                // Placed from the right edge backwards so that the group ends flush with the text
                // area; prepending restores the order of row.actions.
                for (qsizetype i = row.actions.size() - 1; i >= 0; --i) {
                    const int w = actionWidth(context, row.actions[i]);
                    placed.prepend(QRect(right - w, top, w, kActionHeight));
                    right -= w + 4;
                }
                out.actions = placed;
                // Short text must not leave the buttons sticking out below the row.
                ly = std::max(ly, top + kActionHeight);
            } else {
                ly += 6;
                // Shifted left by half the button's inner padding, so the label starts 6 pixels in
                // from the text above it rather than 12.
                int left = text.left() - kActionPadding / 2;
                for (const QString &a : row.actions) {
                    const int w = actionWidth(context, a);
                    out.actions.append(QRect(left, ly, w, kActionHeight));
                    left += w + 4;
                }
                ly += kActionHeight;
            }
        }
        if (row.icon) {
            const int iconTop = row.look == PageRow::Look::Link ? linesTop + std::max(0, (ly - linesTop - kIconSize) / 2)
                                                                : linesTop;
            const int iconLeft = row.look == PageRow::Look::Link ? column.left() + 8 : column.left();
            out.icon = QRect(iconLeft, iconTop, kIconSize, kIconSize);
        }
        y = ly;
        switch (row.look) {
        case PageRow::Look::Card:
            y += kCardPadding;
            // The margin lies outside the card and the padding inside it. A single line of 20
            // pixels in a row starting at 0 sits at 22 to 42, the card spans 6 to 58, and the row
            // is 64 high.
            out.card = QRect(column.left(), top + kCardMargin, column.width(), y - top - kCardMargin);
            y += kCardMargin;
            break;
        case PageRow::Look::Link: {
            // A short row centres its lines in the row's least height.
            const int lift = std::max(0, (kLinkHeight - (y + 8 - top)) / 2);
            // With one line of 20 pixels the content needs 36 of the 56, so the lift is 10 and the
            // line's middle moves to 28.
            for (QRect &r : out.lines) r.translate(0, lift);
            out.mark.translate(0, lift);
            for (QRect &r : out.actions) r.translate(0, lift);
            // The icon is set from the row's top and not lifted, since it is centred in the final
            // height: 16 down in a row of 56, and 16 + 12 = 28 down in one of 80.
            out.icon.moveTop(top + (kLinkHeight - kIconSize) / 2 + std::max(0, (y + 8 - top - kLinkHeight) / 2));
            y = std::max(y + 8, top + kLinkHeight);
            out.card = QRect(column.left(), top, column.width(), y - top);
            break;
        }
        case PageRow::Look::Heading:
            y += 8;
            break;
        case PageRow::Look::Plain:
            y += 8;
            break;
        case PageRow::Look::FilledButton:
            break;
        }
    }
    // Added after the card's rectangle is fixed, so the list's bottom padding counts towards the
    // row's height without stretching the card.
    if (last) y += PageRowList::kPadding;
    out.height = y - item.top();

    // Mirroring changes horizontal positions only: in an item 400 wide, an icon at 0 to 24 moves
    // to 376 to 400. Null rectangles mark parts the row does not have and are left as they are.
    if (direction == Qt::RightToLeft) {
        const QRect within(item.left(), item.top(), item.width(), std::max(out.height, 1));
        out.card = out.card.isNull() ? out.card : visual(direction, within, out.card);
        out.icon = out.icon.isNull() ? out.icon : visual(direction, within, out.icon);
        out.mark = out.mark.isNull() ? out.mark : visual(direction, within, out.mark);
        for (QRect &r : out.actions) r = visual(direction, within, r);
        for (QRect &r : out.lines) r = visual(direction, within, r);
    }
    return out;
}

class PageRowDelegate : public QStyledItemDelegate {
public:
    explicit PageRowDelegate(PageRowList *list) : QStyledItemDelegate(list), _list(list) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const PageRow &row = rowAt(index);
        const int width = _list->viewport()->width();
        // The row number and the row count belong to the cache key because the first and last rows
        // carry extra padding. Text, fonts, direction and column limit are not in it, so a change
        // to one of those has to be followed by forget().
        const QString cacheKey = row.key + u'\n' + QString::number(width) + u'\n' + QString::number(index.row()) + u'\n' +
                                 QString::number(_list->model()->rowCount());
        if (const auto hit = _heights.constFind(cacheKey); hit != _heights.cend()) return QSize(width, *hit);
        const RowLayout layout = layOut(row, QRect(0, 0, width, 0), index.row() == 0,
                                        index.row() == _list->model()->rowCount() - 1, option.direction, _list);
        _heights.insert(cacheKey, layout.height);
        return QSize(width, layout.height);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const PageRow &row = rowAt(index);
        const RowLayout layout = layOut(row, option.rect, index.row() == 0,
                                        index.row() == _list->model()->rowCount() - 1, option.direction, _list);
        const ColorScheme &c = AppTheme::colors(_list);
        const Theme &theme = AppTheme::of(_list);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setLayoutDirection(option.direction);
        // Disabled rows get no hover effect, in keeping with the mouse handler, which ignores
        // them.
        const bool hovered = (option.state & QStyle::State_MouseOver) && row.enabled;
        // Only keyboard users need to see which row Enter presses.
        const bool focused = (option.state & QStyle::State_HasFocus) && _list->hasFocus() && _list->keyboardFocus();

        if (row.look == PageRow::Look::Card) {
            painter->setPen(QPen(c.outlineVariant, 1));
            painter->setBrush(c.surfaceContainerLow);
            // Insetting by half a pixel puts the 1 pixel outline on pixel centres, so antialiasing
            // does not smear it over two.
            painter->drawRoundedRect(QRectF(layout.card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        } else if (row.look == PageRow::Look::Link && (hovered || focused)) {
            painter->setPen(focused ? QPen(c.primary, 1.5) : Qt::NoPen);
            painter->setBrush(hovered ? c.surfaceContainerHigh : QColor(Qt::transparent));
            painter->drawRoundedRect(QRectF(layout.card).adjusted(1, 1, -1, -1), 10, 10);
        }

        if (row.look == PageRow::Look::FilledButton) {
            const QColor background = row.enabled ? (theme.filledButton ? theme.filledButton->background : c.primary)
                                                  : c.onSurface.lighter(260);
            const QColor foreground = theme.filledButton ? theme.filledButton->foreground : c.onPrimary;
            painter->setPen(focused ? QPen(c.onSurface, 2) : Qt::NoPen);
            painter->setBrush(hovered ? background.lighter(112) : background);
            painter->drawRoundedRect(layout.card, 14, 14);
            const QString label = row.lines.isEmpty() ? QString() : row.lines.first().text;
            const QFont font = AppTheme::font(_list, TextRole::LabelLarge);
            // A little slack: shaped Arabic can measure wider than its advance.
            const int textWidth = std::min(QFontMetrics(font).horizontalAdvance(label) + 8,
                                           layout.card.width() - kIconSize - 40);
            // Icon, gap and label are centred as one block. In a card 400 wide, a label of 80 gets
            // 88 with the slack, and with an icon the block is 116 wide and starts 142 in.
            const int total = (row.icon ? 20 + 8 : 0) + textWidth;
            QRect content(layout.card.left() + (layout.card.width() - total) / 2, layout.card.top(), total,
                          layout.card.height());
            // Mirrored in two steps: first the block within the card, then the icon and label
            // within the block, so that the icon leads the label on a right-to-left screen as
            // well.
            content = QStyle::visualRect(option.direction, layout.card, content);
            QRect iconBox(content.left(), content.top() + (content.height() - 20) / 2, 20, 20);
            QRect textBox(content.left() + (row.icon ? 28 : 0), content.top(), textWidth, content.height());
            iconBox = QStyle::visualRect(option.direction, content, iconBox);
            textBox = QStyle::visualRect(option.direction, content, textBox);
            if (row.icon) paintGlyph(*painter, *row.icon, iconBox, foreground);
            painter->setFont(font);
            painter->setPen(foreground);
            painter->drawText(textBox, Qt::AlignCenter,
                              QFontMetrics(font).elidedText(label, Qt::ElideRight, textBox.width()));
            // This branch returns early, so it has to balance the save() above itself.
            painter->restore();
            return;
        }

        if (row.icon) paintGlyph(*painter, *row.icon, layout.icon, row.look == PageRow::Look::Link ? c.primary : c.onSurfaceVariant);
        // The leading edge is resolved to an absolute side here. Without that, the direction
        // forced on each text below would flip the alignment for texts that run against the
        // screen's direction.
        const Qt::Alignment align = QStyle::visualAlignment(option.direction, Qt::AlignLeading | Qt::AlignTop);
        for (int i = 0; i < row.lines.size() && i < layout.lines.size(); ++i) {
            const PageRow::Line &line = row.lines[i];
            painter->setFont(AppTheme::font(_list, line.role));
            painter->setPen(toneColor(_list, line.tone));
            // A text runs in its own direction (a Latin name on an Arabic screen keeps its
            // full stop at its end) and stays at the screen's leading edge.
            const int direction = line.text.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
            painter->drawText(layout.lines[i], int(align) | kTextFlags | direction, line.text);
        }
        if (row.mark) paintGlyph(*painter, *row.mark, layout.mark, c.primary);
        // The item's state says that the mouse is over the row but not over which action, so the
        // cursor's own position is compared with each action's rectangle.
        const QPoint cursor = _list->viewport()->mapFromGlobal(QCursor::pos());
        for (int i = 0; i < row.actions.size() && i < layout.actions.size(); ++i) {
            const QRect &rect = layout.actions[i];
            if (row.enabled && rect.contains(cursor) && (option.state & QStyle::State_MouseOver)) {
                painter->setPen(Qt::NoPen);
                QColor wash = c.primary;
                wash.setAlphaF(0.08);
                painter->setBrush(wash);
                painter->drawRoundedRect(rect, 14, 14);
            }
            // The ring goes on the first action alone, because that is the one Enter, Return and
            // Space press.
            if (focused && i == 0) {
                painter->setPen(QPen(c.primary, 1.5));
                painter->setBrush(Qt::NoBrush);
                painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), 14, 14);
            }
            QColor color = c.primary;
            if (!row.enabled) color.setAlphaF(0.38);
            painter->setFont(AppTheme::font(_list, TextRole::LabelLarge));
            painter->setPen(color);
            painter->drawText(rect, Qt::AlignCenter, row.actions[i]);
        }
        painter->restore();
    }

    // The layout as last painted, for hit testing. visualRect gives viewport coordinates, the same
    // ones mouse events on the list use, so the results can be compared with a mouse position
    // directly.
    RowLayout layoutFor(const QModelIndex &index) const {
        QStyleOptionViewItem option;
        option.direction = _list->layoutDirection();
        return layOut(rowAt(index), _list->visualRect(index), index.row() == 0,
                      index.row() == _list->model()->rowCount() - 1, option.direction, _list);
    }

    void forget() { _heights.clear(); }

private:
    const PageRow &rowAt(const QModelIndex &index) const { return _list->rowModel()->rows().at(index.row()); }

    PageRowList *_list;
    // Filled from sizeHint, which is const. Without it, each height request would measure and wrap
    // the row's text again.
    mutable QHash<QString, int> _heights;
};

// The cast is unchecked and relies on the delegate installed by PageRowList's constructor; setting
// a different kind of delegate on the list would break it.
PageRowDelegate *delegateOf(const PageRowList *list) { return static_cast<PageRowDelegate *>(list->itemDelegate()); }

QString accessibleText(const PageRow &row) {
    QStringList parts;
    for (const PageRow::Line &line : row.lines) parts.append(line.text);
    parts.append(row.actions);
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Decides whether setRows stores and reports a row that stays in place. A field added to PageRow
// has to be compared here too, or a change in that field alone would be dropped.
bool PageRow::operator==(const PageRow &other) const {
    auto sameLines = [](const QList<Line> &a, const QList<Line> &b) {
        if (a.size() != b.size()) return false;
        for (qsizetype i = 0; i < a.size(); ++i)
            if (a[i].text != b[i].text || a[i].role != b[i].role || a[i].tone != b[i].tone) return false;
        return true;
    };
    return key == other.key && look == other.look && icon == other.icon && mark == other.mark &&
           sameLines(lines, other.lines) && actions == other.actions && actionInline == other.actionInline &&
           enabled == other.enabled && gapBefore == other.gapBefore;
}

// The list is flat: a valid parent is itself a row and has no children.
int PageRowModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

QVariant PageRowModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= _rows.size()) return {};
    const PageRow &row = _rows[index.row()];
    switch (role) {
    case KeyRole: return row.key;
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return accessibleText(row);
    default: return {};
    }
}

const PageRow *PageRowModel::row(const QString &key) const {
    const int i = indexOf(key);
    // Points into the model's own list, so it must not be kept across a call to setRows.
    return i < 0 ? nullptr : &_rows[i];
}

int PageRowModel::indexOf(const QString &key) const {
    for (qsizetype i = 0; i < _rows.size(); ++i)
        if (_rows[i].key == key) return int(i);
    return -1;
}

// Keys are expected to be unique, since rows are matched by key alone. Going from A, B, C to C, A,
// D first removes B; then C moves to the front, A is found in place and D is inserted at the end.
void PageRowModel::setRows(QList<PageRow> rows) {
    // Removes rows whose key went, inserts new ones in place and reports changed ones, so the
    // view keeps its scroll position and current row.
    for (int i = int(_rows.size()) - 1; i >= 0; --i) {
        // Walking from the end means a removal does not shift the rows still to be checked.
        const QString key = _rows[i].key;
        if (std::none_of(rows.cbegin(), rows.cend(), [&](const PageRow &r) { return r.key == key; })) {
            beginRemoveRows({}, i, i);
            _rows.removeAt(i);
            endRemoveRows();
        }
    }
    for (int i = 0; i < rows.size(); ++i) {
        const int at = indexOf(rows[i].key);
        if (at == i) {
            if (!(_rows[i] == rows[i])) {
                _rows[i] = rows[i];
                Q_EMIT dataChanged(index(i), index(i));
            }
            continue;
        }
        if (at > i) {
            // The destination is the row to insert before, counted before the move. Rows only move
            // up here, so that is simply i; a move down would need one more.
            beginMoveRows({}, at, at, {}, i);
            _rows.move(at, i);
            endMoveRows();
            // The moved row is overwritten and reported without a comparison, as its content may
            // have changed along with its place.
            _rows[i] = rows[i];
            Q_EMIT dataChanged(index(i), index(i));
            continue;
        }
        // Each pass leaves rows 0 to i in their final order, so a key not found at i or later is
        // inserted right here.
        beginInsertRows({}, i, i);
        _rows.insert(i, rows[i]);
        endInsertRows();
    }
}

PageRowList::PageRowList(QWidget *parent) : QListView(parent) {
    _model = new PageRowModel(this);
    setModel(_model);
    setItemDelegate(new PageRowDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMouseTracking(true);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    viewport()->setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    // Each kind of model change empties the whole cache: new content can alter a row's height
    // while its key, number and width stay the same, and the cache would then return the old one.
    auto forget = [this] { delegateOf(this)->forget(); };
    connect(_model, &QAbstractItemModel::rowsInserted, this, forget);
    connect(_model, &QAbstractItemModel::rowsRemoved, this, forget);
    connect(_model, &QAbstractItemModel::rowsMoved, this, forget);
    connect(_model, &QAbstractItemModel::dataChanged, this, forget);
    connect(_model, &QAbstractItemModel::modelReset, this, forget);
}

QRect PageRowList::rowRect(const QString &key) const {
    const int i = _model->indexOf(key);
    if (i < 0) return {};
    return visualRect(_model->index(i));
}

QRect PageRowList::actionRect(const QString &key, int action) const {
    const int i = _model->indexOf(key);
    if (i < 0) return {};
    // value() gives a null rectangle for an action number out of range, the same answer as for an
    // unknown key.
    return delegateOf(this)->layoutFor(_model->index(i)).actions.value(action);
}

void PageRowList::setMaxColumnWidth(int width) {
    _maxWidth = width;
    // The column limit changes how text wraps but is not part of the cache key, so the heights
    // must go before the new layout asks for them.
    delegateOf(this)->forget();
    scheduleDelayedItemsLayout();
}

void PageRowList::mouseReleaseEvent(QMouseEvent *event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    const PageRow &row = _model->rows().at(index.row());
    if (!row.enabled) return;
    const RowLayout layout = delegateOf(this)->layoutFor(index);
    const QPoint at = event->position().toPoint();
    // Actions are tried before the row because they lie inside the pressed area of a Link. Card,
    // Heading and Plain rows respond through their actions alone.
    for (int i = 0; i < layout.actions.size(); ++i)
        if (layout.actions[i].contains(at)) {
            Q_EMIT actionPressed(row.key, i);
            return;
        }
    if ((row.look == PageRow::Look::Link || row.look == PageRow::Look::FilledButton) && layout.card.contains(at))
        Q_EMIT rowPressed(row.key);
}

void PageRowList::focusInEvent(QFocusEvent *event) {
    // Focus gained by Tab or Shift+Tab shows the focus ring at once; other reasons, such as a
    // click or a window becoming active, leave it hidden until a key is pressed.
    _keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QListView::focusInEvent(event);
}

void PageRowList::mousePressEvent(QMouseEvent *event) {
    _keyboardFocus = false;
    QListView::mousePressEvent(event);
}

void PageRowList::keyPressEvent(QKeyEvent *event) {
    _keyboardFocus = true;
    // The ring may have to appear although the current row stays the same, in which case the view
    // itself might not repaint.
    viewport()->update();
    const QModelIndex index = currentIndex();
    if (index.isValid() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        const PageRow &row = _model->rows().at(index.row());
        // The first action takes precedence over the row itself, so a Link with actions sends
        // actionPressed with 0 from the keyboard, while a click beside its actions sends
        // rowPressed.
        if (row.enabled && !row.actions.isEmpty()) {
            Q_EMIT actionPressed(row.key, 0);
            event->accept();
            return;
        }
        if (row.enabled && (row.look == PageRow::Look::Link || row.look == PageRow::Look::FilledButton)) {
            Q_EMIT rowPressed(row.key);
            event->accept();
            return;
        }
    }
    // Arrow keys and the like reach the view's own handling, as do Enter and Space on a row that
    // is disabled or has nothing to press.
    QListView::keyPressEvent(event);
}

void PageRowList::resizeEvent(QResizeEvent *event) {
    // Cached heights carry the viewport's width in their key, so those for the old width would
    // just pile up while the window is being resized.
    delegateOf(this)->forget();
    QListView::resizeEvent(event);
    scheduleDelayedItemsLayout();
}

void PageRowList::changeEvent(QEvent *event) {
    // Fonts, layout direction and style feed into the measurements but not into the cache key, so
    // stale heights would otherwise survive the change.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange ||
        event->type() == QEvent::StyleChange) {
        delegateOf(this)->forget();
        scheduleDelayedItemsLayout();
    }
    QListView::changeEvent(event);
}

// The bar and the status strip are added to the layout in that order, so the caller should add its
// list afterwards. The widgets are owned through their parents; the returned pointers are there
// for showing progress, setting the error and connecting signals.
PageRowsHead addPageRowsHead(QWidget *page, QVBoxLayout *layout, const QString &key, const QString &title,
                             platform::RefreshControl *refresh, int columnWidth, bool arabic) {
    PageRowsHead head{};
    auto *bar = new QFrame(page);
    bar->setObjectName(QStringLiteral("app-bar"));
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 8, 12, 8);
    head.back = new QPushButton(arabic ? QStringLiteral("→") : QStringLiteral("←"), bar);
    head.back->setObjectName(key + QStringLiteral("-back"));
    head.back->setProperty("variant", QByteArray("text"));
    head.back->setToolTip(t(arabic, QStringLiteral("Back"), QStringLiteral("رجوع")));
    // The navigator is looked up at the click, so the page may be placed in one after this call;
    // with none found, the click does nothing. Using page as the context ends the connection when
    // the page is destroyed.
    QObject::connect(head.back, &QPushButton::clicked, page, [page] {
        if (platform::Navigator *navigator = platform::Navigator::of(page)) navigator->close(page);
    });
    auto *heading = new QLabel(title, bar);
    heading->setObjectName(key + QStringLiteral("-title"));
    heading->setTextFormat(Qt::PlainText);
    heading->setProperty("role", QByteArray("titleLarge"));
    head.refresh = refresh->button(bar);
    head.refresh->setObjectName(key + QStringLiteral("-refresh"));
    barLayout->addWidget(head.back);
    barLayout->addWidget(heading, 1);
    barLayout->addWidget(head.refresh);
    layout->addWidget(bar);

    auto *status = new QWidget(page);
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(0, 0, 0, 0);
    auto *column = new QWidget(status);
    // Capped and padded like the rows, so the progress bar and the error line up with the list's
    // column when the list is given the same maximum width.
    column->setMaximumWidth(columnWidth);
    auto *columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(PageRowList::kPadding, 8, PageRowList::kPadding, 0);
    head.progress = new QProgressBar(column);
    head.progress->setObjectName(key + QStringLiteral("-progress"));
    head.progress->setRange(0, 0);
    head.progress->setTextVisible(false);
    head.progress->setMaximumHeight(4);
    columnLayout->addWidget(head.progress);
    head.error = new QLabel(column);
    head.error->setObjectName(key + QStringLiteral("-error"));
    // Error text is shown literally, so markup in a message is not interpreted.
    head.error->setTextFormat(Qt::PlainText);
    head.error->setWordWrap(true);
    head.error->setProperty("tone", QByteArray("error"));
    columnLayout->addWidget(head.error);
    statusRow->addWidget(column, 1);
    layout->addWidget(status);
    return head;
}

} // namespace zentaro
