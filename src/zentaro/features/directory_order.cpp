/*
 * Lets the user rearrange employees, or the departments of one level, and sends the new order of
 * ids to the service. The list turns presses and drags into row numbers and passes them to the
 * screen's move, which changes _rows and repeats the step in the model. The delegate paints from
 * the same rectangles that the list uses for hit tests. save sends the ids of the shown level and
 * closes the page on success, while refresh brings the widgets in line with _saving, _changed and
 * _error.
 */
#include "zentaro/features/directory_order.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/departments.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/json_body.h"
#include "zentaro/core/texts.h"
#include "zentaro/features/page_parts.h"

#include "platform/widgets/navigator.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

namespace zentaro {

namespace {

// These sizes serve the painting as well as the hit tests, so a change here moves both together.
constexpr int kRowHeight = 56;
constexpr int kPadding = 12;
constexpr int kHandle = 24;
// Side of the square that reacts to a press; the arrow painted in its middle is 24 wide.
constexpr int kArrow = 36;

// An up or down arrow head on a 24 grid.
void paintArrow(QPainter &p, const QRectF &box, bool up, const QColor &color) {
    // Scales the grid to the box: a box 24 wide gives factor 1 and a pen 2 thick, one 48 wide
    // doubles both.
    const qreal s = box.width() / 24.0;
    auto at = [&](qreal x, qreal y) { return QPointF(box.left() + x * s, box.top() + y * s); };
    QPen pen(color, 2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    if (up) p.drawPolyline(QPolygonF({at(6, 15), at(12, 9), at(18, 15)}));
    else p.drawPolyline(QPolygonF({at(6, 9), at(12, 15), at(18, 9)}));
}

} // namespace

// ---------------------------------------------------------------------------------------------

int DirectoryOrderModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(_rows.size()); }

// The key is "order-" plus the id, "order-7" for the id "7". rowOfKey builds the same string, so
// the two have to change together.
QVariant DirectoryOrderModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= _rows.size()) return {};
    const QJsonObject &row = _rows[index.row()];
    switch (role) {
    case Qt::DisplayRole: return json::text(row, "name");
    case KeyRole: return QStringLiteral("order-") + json::text(row, "id");
    case IdRole: return json::text(row, "id");
    default: return {};
    }
}

void DirectoryOrderModel::setRows(QList<QJsonObject> rows) {
    beginResetModel();
    _rows = std::move(rows);
    endResetModel();
}

// Rows are given by their final position. Moving 1 to 3 announces the destination 4, moving 3 to 1
// announces 1. Equal positions are turned away first, because beginMoveRows refuses a move onto
// the row's own place and endMoveRows must not follow a refused one.
void DirectoryOrderModel::moveRow(int from, int to) {
    if (from < 0 || from >= _rows.size() || to < 0 || to >= _rows.size() || from == to) return;
    // Qt counts the destination before the removal.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    // QList::move counts the destination after the removal, so it takes the plain index without
    // the adjustment above.
    _rows.move(from, to);
    endMoveRows();
}

// Searches from the top, so the first of several equal ids wins; -1 means that no row has this
// key.
int DirectoryOrderModel::rowOfKey(const QString &key) const {
    for (int i = 0; i < _rows.size(); ++i)
        if (QStringLiteral("order-") + json::text(_rows[i], "id") == key) return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------

class DirectoryOrderDelegate : public QStyledItemDelegate {
public:
    explicit DirectoryOrderDelegate(DirectoryOrderList *list) : QStyledItemDelegate(list), _list(list) {}

    // One height for all rows, as the list's uniform item sizes require.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {0, kRowHeight}; }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        const ColorScheme &c = AppTheme::colors(_list);
        const int row = index.row();
        const int count = index.model()->rowCount();
        const bool rtl = _list->layoutDirection() == Qt::RightToLeft;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Three pixels off the top and bottom turn the row of 56 into a card of 50 and leave a gap
        // of 6 between neighbours.
        const QRect box = option.rect.adjusted(0, 3, 0, -3);
        p->setPen(Qt::NoPen);
        QColor card = c.onSurface;
        card.setAlphaF(row == _list->dragRow() ? 0.10 : 0.04);
        p->setBrush(card);
        p->drawRoundedRect(box, 10, 10);

        // The handle: two columns of three dots.
        const QRect handle = _list->handleRect(row);
        p->setBrush(c.onSurfaceVariant);
        for (int dx : {-3, 3})
            for (int dy : {-6, 0, 6}) p->drawEllipse(QPointF(handle.center().x() + dx, handle.center().y() + dy), 1.8, 1.8);

        const QRect up = _list->upRect(row);
        const QRect down = _list->downRect(row);
        QColor off = c.onSurface;
        off.setAlphaF(0.3);
        // An arrow that leads nowhere is dimmed: up on row 0 and down on the last row.
        // mousePressEvent ignores the same two cases.
        paintArrow(*p, QRectF(up.center().x() - 12, up.center().y() - 12, 24, 24), true, row > 0 ? c.onSurfaceVariant : off);
        paintArrow(*p, QRectF(down.center().x() - 12, down.center().y() - 12, 24, 24), false,
                   row + 1 < count ? c.onSurfaceVariant : off);

        // The name between them, at the leading edge and in its own direction.
        const int start = kPadding + kHandle + 12;
        const int end = kPadding + 2 * kArrow + 8;
        const QRect text = rtl ? QRect(box.left() + end, box.top(), box.width() - start - end, box.height())
                               : QRect(box.left() + start, box.top(), box.width() - start - end, box.height());
        QFont font = _list->font();
        font.setPixelSize(15);
        p->setFont(font);
        p->setPen(c.onSurface);
        // simplified turns line breaks and runs of spaces into single spaces, which keeps the name
        // on one line. The width is measured with the font that is drawn.
        const QString name = QFontMetrics(font).elidedText(index.data(Qt::DisplayRole).toString().simplified(),
                                                           Qt::ElideRight, std::max(0, text.width()));
        // The side follows the page while the reading direction follows the name: a Latin name on
        // an Arabic page stands at the right but reads left to right. AlignAbsolute keeps Qt from
        // mirroring the chosen side.
        const int direction = name.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
        p->drawText(text, int((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter) | direction, name);

        // Where a dragged row would land.
        if (_list->dragRow() >= 0 && _list->dropIndex() >= 0 && _list->dropIndex() != _list->dragRow() &&
            row == _list->dropIndex()) {
            p->setPen(QPen(c.primary, 2));
            // A row moved down ends below the row under the pointer, one moved up ends above it.
            // Dragging 1 over 3 draws the line under row 3, dragging 3 over 1 draws it above row
            // 1.
            const int y = _list->dropIndex() > _list->dragRow() ? option.rect.bottom() : option.rect.top();
            p->drawLine(option.rect.left() + 8, y, option.rect.right() - 8, y);
        }
        p->restore();
    }

private:
    DirectoryOrderList *_list;
};

DirectoryOrderList::DirectoryOrderList(DirectoryOrderScreen *screen, bool arabic, QWidget *parent)
    : QListView(parent), _screen(screen), _arabic(arabic) {
    setObjectName(QStringLiteral("order-list"));
    setItemDelegate(new DirectoryOrderDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Needed for the hand cursor: without tracking, move events arrive only while a button is
    // held.
    setMouseTracking(true);
    setAccessibleName(t(arabic, QStringLiteral("Drag an item or use the arrows, then save. This changes the company directory order."),
                        QStringLiteral("اسحب العنصر أو استخدم الأسهم ثم احفظ. يظهر الترتيب في دليل الشركة.")));
}

// QRect::right() is left + width - 1, hence the + 1 when measuring from the right. In a row 400
// wide starting at 0 the handle covers 12 to 35, or 364 to 387 right to left, which leaves 12 on
// the outside both ways. It takes the full row height.
QRect DirectoryOrderList::handleRect(int row) const {
    const QRect r = visualRect(model()->index(row, 0));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    return rtl ? QRect(r.right() - kPadding - kHandle + 1, r.top(), kHandle, r.height())
               : QRect(r.left() + kPadding, r.top(), kHandle, r.height());
}

// In a row 400 wide the up arrow covers 316 to 351 and the down arrow 352 to 387; right to left
// they cover 48 to 83 and 12 to 47. They touch without overlapping, so a press hits one at most.
QRect DirectoryOrderList::upRect(int row) const {
    const QRect r = visualRect(model()->index(row, 0));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // Before "Move down", which takes the end.
    return rtl ? QRect(r.left() + kPadding + kArrow, r.center().y() - kArrow / 2, kArrow, kArrow)
               : QRect(r.right() - kPadding - 2 * kArrow + 1, r.center().y() - kArrow / 2, kArrow, kArrow);
}

QRect DirectoryOrderList::downRect(int row) const {
    const QRect r = visualRect(model()->index(row, 0));
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    return rtl ? QRect(r.left() + kPadding, r.center().y() - kArrow / 2, kArrow, kArrow)
               : QRect(r.right() - kPadding - kArrow + 1, r.center().y() - kArrow / 2, kArrow, kArrow);
}

// Gives the place a dragged row would finally have, not an insertion gap. With no row under the
// point, a negative y means the first place and anything else the last; -1 is returned for an
// empty list.
int DirectoryOrderList::finalIndexAt(const QPoint &point) const {
    const int count = model()->rowCount();
    if (count == 0) return -1;
    const QModelIndex over = indexAt(point);
    if (over.isValid()) return over.row();
    return point.y() < 0 ? 0 : count - 1;
}

void DirectoryOrderList::mousePressEvent(QMouseEvent *event) {
    // The base class is not called for presses, so QListView starts neither a selection nor a drag
    // of its own.
    if (_screen->saving() || event->button() != Qt::LeftButton) return event->accept();
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return event->accept();
    const int row = index.row();
    const QPoint at = event->position().toPoint();
    if (handleRect(row).contains(at)) {
        _dragRow = row;
        // The drop place starts as the row itself, for which the delegate draws no line; one
        // appears once the pointer reaches another row.
        _dropIndex = row;
        viewport()->update();
    } else if (upRect(row).contains(at)) {
        // The arrows act on the press itself, by one place, and leave _dragRow alone, so the
        // release that follows has nothing to do.
        if (row > 0) _screen->move(row, row - 1);
    } else if (downRect(row).contains(at)) {
        if (row + 1 < model()->rowCount()) _screen->move(row, row + 1);
    }
    event->accept();
}

void DirectoryOrderList::mouseMoveEvent(QMouseEvent *event) {
    // A negative _dragRow means no drag is under way, and the move just selects the cursor.
    if (_dragRow < 0) {
        const QModelIndex index = indexAt(event->position().toPoint());
        const bool onHandle = index.isValid() && handleRect(index.row()).contains(event->position().toPoint());
        viewport()->setCursor(onHandle ? Qt::OpenHandCursor : Qt::ArrowCursor);
        return QListView::mouseMoveEvent(event);
    }
    const int drop = finalIndexAt(event->position().toPoint());
    // Repaints when the target changes, not at each pixel of movement.
    if (drop != _dropIndex) {
        _dropIndex = drop;
        viewport()->update();
    }
    event->accept();
}

void DirectoryOrderList::mouseReleaseEvent(QMouseEvent *event) {
    if (_dragRow < 0) return event->accept();
    const int from = _dragRow;
    const int to = finalIndexAt(event->position().toPoint());
    // The drag state is cleared before the screen is told, because the row numbers change with the
    // move and a later repaint would otherwise highlight the wrong row.
    _dragRow = -1;
    _dropIndex = -1;
    viewport()->update();
    // A drop on the row's own place reports nothing.
    if (to >= 0 && to != from && !_screen->saving()) _screen->move(from, to);
    event->accept();
}

// ---------------------------------------------------------------------------------------------

DirectoryOrderScreen::DirectoryOrderScreen(SessionRequest request, QList<QJsonObject> items, bool departments, bool arabic,
                                           std::function<void()> exit, QWidget *parent)
    : QWidget(parent), _request(std::move(request)), _items(std::move(items)), _departments(departments), _arabic(arabic),
      _exit(std::move(exit)), _rows(_items) {
    setObjectName(QStringLiteral("directory-order"));
    setLayoutDirection(arabic ? Qt::RightToLeft : Qt::LeftToRight);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    const QString title = departments ? t(arabic, QStringLiteral("Arrange departments"), QStringLiteral("ترتيب الأقسام"))
                                      : t(arabic, QStringLiteral("Arrange employees"), QStringLiteral("ترتيب الموظفين"));
    _back =
        pages::addAppBar(this, page, QStringLiteral("order-back"), QStringLiteral("order-title"), title, arabic, 16).back;
    connect(_back, &QPushButton::clicked, this, &DirectoryOrderScreen::leave);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 8, 16, 16);
    body->setSpacing(10);
    page->addLayout(body, 1);
    auto *instruction = pages::plainLabel(this, QStringLiteral("order-instruction"));
    instruction->setText(t(arabic, QStringLiteral("Drag an item or use the arrows, then save. This changes the company directory order."),
                           QStringLiteral("اسحب العنصر أو استخدم الأسهم ثم احفظ. يظهر الترتيب في دليل الشركة.")));
    instruction->setProperty("tone", QByteArray("muted"));
    body->addWidget(instruction);

    if (departments) {
        auto *levelLabel = pages::plainLabel(this, QStringLiteral("order-level-label"));
        levelLabel->setText(t(arabic, QStringLiteral("Arrange within"), QStringLiteral("ترتيب داخل")));
        body->addWidget(levelLabel);
        _levels = new QComboBox(this);
        _levels->setObjectName(QStringLiteral("order-level"));
        _levels->setAccessibleName(levelLabel->text());
        // The empty data string stands for the main level; the activated handler turns it back
        // into nullopt.
        _levels->addItem(t(arabic, QStringLiteral("Main departments"), QStringLiteral("الأقسام الرئيسية")), QString());
        QJsonArray records;
        for (const QJsonObject &item : _items) records.append(item);
        // A tree over records that are not departments is left with the main level alone.
        std::optional<DepartmentTree> tree;
        try {
            tree.emplace(records);
        } catch (...) {
        }
        if (tree)
            for (const DepartmentNode *node : tree->ordered()) {
                // A department without children has no order of its own to arrange, so it is not
                // offered as a level.
                if (node->children.isEmpty()) continue;
                _levels->addItem(node->path(), node->id);
                // The full path is kept as a tooltip, since the visible text may be shortened
                // below.
                _levels->setItemData(_levels->count() - 1, node->path(), Qt::ToolTipRole);
            }
        QFontMetrics metrics(_levels->font());
        // Starts at 1 to leave the entry for the main level as it is. The item data holds the id,
        // so shortening the text does not affect the choice.
        for (int i = 1; i < _levels->count(); ++i)
            _levels->setItemText(i, metrics.elidedText(_levels->itemText(i), Qt::ElideRight, 480));
        // activated is emitted for a choice made by the user, not when code changes the index.
        connect(_levels, &QComboBox::activated, this, [this](int i) {
            const QString id = _levels->itemData(i).toString();
            chooseLevel(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
        });
        body->addWidget(_levels);
        _levelNote = pages::plainLabel(this, QStringLiteral("order-level-note"));
        _levelNote->setText(t(arabic, QStringLiteral("Save before choosing another level."), QStringLiteral("احفظ قبل اختيار مستوى آخر.")));
        _levelNote->setProperty("tone", QByteArray("muted"));
        body->addWidget(_levelNote);
    }

    _errorLabel = pages::plainLabel(this, QStringLiteral("order-error"));
    _errorLabel->setProperty("tone", QByteArray("error"));
    body->addWidget(_errorLabel);

    _model = new DirectoryOrderModel(this);
    _list = new DirectoryOrderList(this, arabic, this);
    _list->setModel(_model);
    body->addWidget(_list, 1);

    _saveButton = new QPushButton(this);
    _saveButton->setObjectName(QStringLiteral("order-save"));
    AppTheme::setButtonKind(_saveButton, ButtonKind::Filled);
    connect(_saveButton, &QPushButton::clicked, this, [this] { auto run = save(); });
    body->addWidget(_saveButton);

    // The rows go in before refresh, which reads the row count to decide whether saving is
    // possible and needs all widgets to exist.
    _model->setRows(visible());
    refresh();
}

DirectoryOrderScreen::~DirectoryOrderScreen() = default;

bool DirectoryOrderScreen::atLevel(const QJsonObject &row) const {
    if (!_departments) return true;
    const QJsonValue parent = row.value(QStringLiteral("parent_id"));
    // Null and missing both mean the main level. Below it the parent has to be a string equal to
    // the level: for the level "5", a numeric 5 does not match and the row belongs to no level.
    if (!_level) return parent.isNull() || parent.isUndefined();
    return parent.isString() && parent.toString() == *_level;
}

// Keeps the order of _rows, so an index in this list is also the row number in the model. move
// depends on that.
QList<QJsonObject> DirectoryOrderScreen::visible() const {
    QList<QJsonObject> out;
    for (const QJsonObject &row : _rows)
        if (atLevel(row)) out.append(row);
    return out;
}

// The indices count the rows of the shown level, while _rows holds all levels. The move is made on
// the extracted level and then written back.
void DirectoryOrderScreen::move(int oldIndex, int newIndex) {
    if (_saving) return;
    QList<QJsonObject> shown = visible();
    if (oldIndex < 0 || oldIndex >= shown.size() || newIndex < 0 || newIndex >= shown.size()) return;
    shown.move(oldIndex, newIndex);
    // The places the level's rows hold among all rows, in ascending order.
    QList<int> places;
    for (int i = 0; i < _rows.size(); ++i)
        if (atLevel(_rows[i])) places.append(i);
    // The level's rows are spread over just the places they already held. With A, B and C at this
    // level and x elsewhere, A x B C has the places 0, 2 and 3; moving A to the end gives B x C A,
    // and x stays put. Both lists come from the same filter, so their lengths agree.
    for (int i = 0; i < places.size(); ++i) _rows[places[i]] = shown[i];
    _changed = true;
    // The model repeats the step so that its rows stay equal to visible(), index for index.
    if (oldIndex != newIndex) _model->moveRow(oldIndex, newIndex);
    refresh();
}

void DirectoryOrderScreen::chooseLevel(std::optional<QString> id) {
    // The order is reloaded from _items below, which would discard unsaved moves; therefore a
    // changed order blocks the switch.
    if (!_departments || _saving || _changed) return;
    _rows = _items;
    _level = std::move(id);
    _model->setRows(visible());
    refresh();
}

QCoro::Task<void> DirectoryOrderScreen::save() {
    if (_saving) co_return;
    QPointer<DirectoryOrderScreen> self(this);
    // Set before the first await, so that a second press of the button returns above and move,
    // chooseLevel and the list's presses do nothing meanwhile.
    _saving = true;
    _error.reset();
    refresh();
    QStringList ids;
    // Just the shown level is sent, from first to last; the other levels are not part of the
    // request.
    for (const QJsonObject &row : visible()) ids.append(json::text(row, "id"));
    JsonBody body;
    body.insert("ids", JsonValue(ids));
    // A null parent_id names the main level. For employees the key is left out altogether.
    if (_departments) body.insert("parent_id", _level ? JsonValue(*_level) : JsonValue(nullptr));
    const QString path = (_departments ? QStringLiteral("departments") : QStringLiteral("employees")) + QStringLiteral("/order");
    // The copy lives in the coroutine's frame and so outlasts the page if that is destroyed during
    // the request.
    SessionRequest request = _request;
    std::exception_ptr failure;
    try {
        co_await request(QStringLiteral("PATCH"), path, std::move(body));
    } catch (...) {
        // Kept rather than handled here, so that success and failure both pass the test of self
        // before a member is touched.
        failure = std::current_exception();
    }
    if (!self) co_return;
    _saving = false;
    if (!failure) {
        refresh();
        // The value true tells whoever opened the page that the order was saved; the other ways of
        // closing pass no value.
        if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this, QVariant(true));
        co_return;
    }
    if (endsSession(failure)) {
        // Copied first, because closing may destroy the page and its _exit with it. After the
        // close, nothing but locals is used.
        std::function<void()> exit = _exit;
        if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
        if (exit) exit();
        co_return;
    }
    // The page stays open with _rows and _changed untouched, so pressing save again sends the same
    // order.
    _error = ownFailureText(failure, QStringLiteral("Unknown error"));
    refresh();
}

void DirectoryOrderScreen::refresh() {
    const bool empty = _model->rowCount() == 0;
    _saveButton->setText(_saving ? t(_arabic, QStringLiteral("Saving…"), QStringLiteral("جارٍ الحفظ…"))
                                 : t(_arabic, QStringLiteral("Save order"), QStringLiteral("حفظ الترتيب")));
    // An empty level has no ids to send, so the button stays disabled for it.
    _saveButton->setEnabled(!_saving && !empty);
    // The level box exists for departments alone, and its note is created together with it.
    if (_levels) {
        _levels->setEnabled(!_saving && !_changed);
        _levelNote->setVisible(_changed);
    }
    pages::showError(_errorLabel, _error);
    _list->setEnabled(!_saving);
    _back->setEnabled(canLeave());
    // Arrows are dimmed by position, so a move can alter the look of rows whose data stayed the
    // same.
    _list->viewport()->update();
}

void DirectoryOrderScreen::leave() {
    if (!canLeave()) return;
    // Emitted before the close, which may destroy the page. Outside a navigator the signal is all
    // that happens.
    Q_EMIT leaveRequested();
    if (platform::Navigator *navigator = platform::Navigator::of(this)) navigator->close(this);
}

void DirectoryOrderScreen::keyPressEvent(QKeyEvent *event) {
    if (!pages::leaveOnBackKey(event, [this] { leave(); })) QWidget::keyPressEvent(event);
}

} // namespace zentaro
