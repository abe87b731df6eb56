#include "zentaro/features/department_chats_view.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/staff_identity.h"
#include "zentaro/core/texts.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolTip>

namespace zentaro {

namespace {

constexpr int kMinRow = 76;
constexpr int kPadding = 16;
constexpr int kAvatar = 50;
constexpr int kMenuButton = 36;
constexpr int kEndWidth = 64;

bool rtlOf(const QWidget *w) { return w->layoutDirection() == Qt::RightToLeft; }

// A box of width w at distance from the reading start of row.
QRect fromStart(const QRect &row, int distance, int w, int top, int h, bool rtl) {
    return rtl ? QRect(row.right() - distance - w + 1, top, w, h) : QRect(row.left() + distance, top, w, h);
}

QFont sized(QFont f, int pixels, QFont::Weight weight = QFont::Normal) {
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

} // namespace

class ChatRowDelegate : public QStyledItemDelegate {
public:
    explicit ChatRowDelegate(DepartmentChats *view) : QStyledItemDelegate(view), _view(view) {}

    QFont titleFont(bool bold) const { return sized(_view->font(), 16, bold ? QFont::DemiBold : QFont::Medium); }
    QFont labelFont() const { return sized(_view->font(), 14, QFont::DemiBold); }
    QFont lineFont() const { return sized(_view->font(), 13); }

    // Line heights, measured once per font: a size query reads two flags of the row.
    void measure() const {
        if (_measured && _measuredFor == _view->font()) return;
        _measured = true;
        _measuredFor = _view->font();
        _titleHeight = QFontMetrics(titleFont(true)).height();
        _labelHeight = QFontMetrics(labelFont()).height();
        _lineHeight = QFontMetrics(lineFont()).height();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override {
        measure();
        const QJsonObject entry = index.data(DepartmentChatsModel::EntryRole).toJsonObject();
        const bool label = !staffLabelText(entry, _view->_arabic).isEmpty();
        const bool stateLine = !index.data(DepartmentChatsModel::StateLineRole).toString().isEmpty();
        const int text = 24 + _titleHeight + (label ? _labelHeight : 0) + (stateLine ? _lineHeight : 0) + _lineHeight;
        return {200, std::max(kMinRow, text) + 1};
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index) override {
        if (event->type() == QEvent::ToolTip && _view->actions().archive && _view->menuButtonRect(index).contains(event->pos())) {
            QToolTip::showText(event->globalPos(), t(_view->_arabic, QStringLiteral("Conversation options"), QStringLiteral("خيارات المحادثة")), view);
            return true;
        }
        QToolTip::hideText();
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        measure();
        const ColorScheme &colors = AppTheme::colors(_view);
        const bool rtl = rtlOf(_view);
        const bool arabic = _view->_arabic;
        const QJsonObject entry = index.data(DepartmentChatsModel::EntryRole).toJsonObject();
        QRect row = option.rect.adjusted(0, 0, 0, -1);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // The divider under every row but the last.
        if (index.row() + 1 < index.model()->rowCount()) {
            p->setPen(QPen(AppTheme::of(_view).dividerColor, 0.7));
            p->drawLine(QPointF(row.left() + kPadding, option.rect.bottom() + 0.5), QPointF(row.right() - kPadding, option.rect.bottom() + 0.5));
        }
        // A swipe shows the delete behind the row, which moves left to right.
        if (_view->_swiped == index && _view->_swipeOffset > 0) {
            p->fillRect(row, colors.error);
            const QRect icon(row.left() + kPadding, row.center().y() - 11, 22, 22);
            paintGlyph(*p, Glyph::Delete, icon, colors.onError);
            p->setPen(colors.onError);
            p->setFont(sized(_view->font(), 15, QFont::Bold));
            p->drawText(QRect(icon.right() + 10, row.top(), row.width(), row.height()), int(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter),
                        t(arabic, QStringLiteral("Delete for me"), QStringLiteral("حذف لدي")));
            row.translate(_view->_swipeOffset, 0);
            p->fillRect(row, colors.surface);
        }
        if (option.state & QStyle::State_MouseOver) {
            QColor hover = colors.onSurface;
            hover.setAlphaF(0.04);
            p->fillRect(row, hover);
        }
        // The avatar: a group's icon, or the person as StaffAvatar draws them.
        const QRect avatar = fromStart(row, kPadding, kAvatar, row.center().y() - kAvatar / 2, kAvatar, rtl);
        if (index.data(DepartmentChatsModel::GroupRole).toBool()) {
            p->setPen(Qt::NoPen);
            p->setBrush(colors.secondaryContainer);
            p->drawEllipse(avatar.adjusted(3, 3, -3, -3));
            paintGlyph(*p, Glyph::GroupFilled, QRectF(avatar.center().x() - 12, avatar.center().y() - 12, 24, 24),
                       colors.onSecondaryContainer);
        } else {
            const QPixmap stamp = _view->_avatars->stamp(entry);
            const QSize side = stamp.deviceIndependentSize().toSize();
            p->drawPixmap(avatar.center() - QPoint(side.width() / 2, side.height() / 2), stamp);
        }
        // At the end: the menu button, the pin before it, then the time and badge column.
        const bool menu = _view->actions().archive;
        int end = kPadding + (menu ? kMenuButton : 0);
        if (menu) {
            const QRect button = _view->menuButtonRect(index).translated(row.left() - option.rect.left(), 0);
            p->setPen(Qt::NoPen);
            p->setBrush(colors.onSurfaceVariant);
            for (int i = -1; i <= 1; ++i) p->drawEllipse(QPointF(button.center().x(), button.center().y() + i * 5.5), 1.9, 1.9);
        }
        if (index.data(DepartmentChatsModel::PinnedRole).toBool()) {
            const QRect pin = fromStart(row, row.width() - end - 22, 18, row.center().y() - 9, 18, rtl);
            paintGlyph(*p, Glyph::Pin, pin, colors.onSurfaceVariant);
            end += 26;
        }
        const QFont small = sized(_view->font(), 12);
        const QRect endColumn = fromStart(row, row.width() - end - kEndWidth, kEndWidth, row.top() + 12, row.height() - 24, rtl);
        p->setFont(small);
        p->setPen(colors.onSurfaceVariant);
        p->drawText(endColumn, int((rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute | Qt::AlignTop),
                    index.data(DepartmentChatsModel::TimeRole).toString());
        const QString badge = index.data(DepartmentChatsModel::BadgeRole).toString();
        if (!badge.isEmpty()) {
            const QFont bold = sized(_view->font(), 12, QFont::Bold);
            const int w = std::max(22, QFontMetrics(bold).horizontalAdvance(badge) + 12);
            const QRect pill = fromStart(endColumn, endColumn.width() - w, w, endColumn.top() + 22, 22, rtl);
            p->setPen(Qt::NoPen);
            p->setBrush(colors.primary);
            p->drawRoundedRect(pill, 11, 11);
            p->setPen(colors.onPrimary);
            p->setFont(bold);
            p->drawText(pill, Qt::AlignCenter, badge);
        }
        // The text column: title, title line, invitation or closed line, preview. Every text is
        // drawn as given (plain), one line each, cut with an ellipsis.
        const int textStart = kPadding + kAvatar + 12;
        const int textWidth = std::max(0, row.width() - textStart - end - kEndWidth - 8);
        // Every line stays at the screen's leading edge and runs in its own direction (a Latin
        // name on an Arabic screen keeps its full stop at its end).
        const Qt::Alignment align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
        int y = row.top() + 12;
        auto line = [&](const QFont &font, const QColor &color, const QString &text, int height) {
            p->setFont(font);
            p->setPen(color);
            const QString shown = QFontMetrics(font).elidedText(text.simplified(), Qt::ElideRight, textWidth);
            const int direction = shown.isRightToLeft() ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight;
            p->drawText(fromStart(row, textStart, textWidth, y, height, rtl), int(align) | direction, shown);
            y += height;
        };
        line(titleFont(index.data(DepartmentChatsModel::BoldRole).toBool()), colors.onSurface, index.data(Qt::DisplayRole).toString(),
             _titleHeight);
        if (const QString label = staffLabelText(entry, arabic); !label.isEmpty())
            line(labelFont(), staffLabelColor(entry, _view), label, _labelHeight);
        if (const QString state = index.data(DepartmentChatsModel::StateLineRole).toString(); !state.isEmpty())
            line(lineFont(), colors.primary, state, _lineHeight);
        line(lineFont(), colors.onSurfaceVariant, index.data(DepartmentChatsModel::PreviewRole).toString(), _lineHeight);
        p->restore();
    }

private:
    DepartmentChats *_view;
    mutable bool _measured = false;
    mutable QFont _measuredFor;
    mutable int _titleHeight = 0;
    mutable int _labelHeight = 0;
    mutable int _lineHeight = 0;
};

// ---------------------------------------------------------------------------------------------

DepartmentChats::DepartmentChats(bool arabic, bool shrinkWrap, ChatCallbacks callbacks, QWidget *parent)
    : QListView(parent), _arabic(arabic), _shrinkWrap(shrinkWrap), _callbacks(std::move(callbacks)),
      _model(new DepartmentChatsModel(arabic, this)), _avatars(std::make_unique<StaffAvatarStamps>(this)),
      _longPress(new QTimer(this)) {
    setObjectName(QStringLiteral("department-chats"));
    setModel(_model);
    setItemDelegate(new ChatRowDelegate(this));
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setUniformItemSizes(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    viewport()->setAutoFillBackground(false);
    if (_shrinkWrap) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    _longPress->setSingleShot(true);
    _longPress->setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(_longPress, &QTimer::timeout, this, [this] {
        if (!_pressed.isValid()) return;
        _longPressed = true;
        const QJsonObject entry = _pressed.data(DepartmentChatsModel::EntryRole).toJsonObject();
        if (chatSwipeDeletes(entry, actions())) auto task = _callbacks.onDelete(entry);
    });
    // Shrink-wrapped, the list's height follows its rows.
    connect(_model, &QAbstractItemModel::modelReset, this, [this] {
        if (_shrinkWrap) updateGeometry();
    });
    connect(_model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (_shrinkWrap) updateGeometry();
    });
    connect(_model, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (_shrinkWrap) updateGeometry();
    });
    connect(_model, &QAbstractItemModel::dataChanged, this, [this] {
        if (_shrinkWrap) updateGeometry();
    });
}

DepartmentChats::~DepartmentChats() = default;

ChatActions DepartmentChats::actions() const {
    return {bool(_callbacks.onOpen), bool(_callbacks.onPin), bool(_callbacks.onArchive), bool(_callbacks.onDelete)};
}

void DepartmentChats::setEntries(const QList<QJsonObject> &entries) {
    _model->setEntries(entries);
    if (_shrinkWrap) updateGeometry();
}

void DepartmentChats::setArabic(bool arabic) {
    _arabic = arabic;
    _model->setArabic(arabic);
    viewport()->update();
}

QModelIndex DepartmentChats::indexOf(const QString &id) const {
    for (int i = 0; i < _model->rowCount(); ++i)
        if (_model->index(i).data(DepartmentChatsModel::KeyRole).toString() == QStringLiteral("chat-") + id) return _model->index(i);
    return {};
}

QRect DepartmentChats::menuButtonRect(const QModelIndex &index) const {
    const QRect row = visualRect(index);
    const bool rtl = rtlOf(this);
    return fromStart(row, row.width() - kPadding - kMenuButton, kMenuButton, row.center().y() - kMenuButton / 2, kMenuButton, rtl);
}

QMenu *DepartmentChats::openMenu(const QModelIndex &index) {
    const QJsonObject entry = index.data(DepartmentChatsModel::EntryRole).toJsonObject();
    const QList<ChatMenuItem> items = chatMenuItems(entry, actions(), _arabic);
    if (items.isEmpty()) return nullptr;
    if (_menu) _menu->deleteLater();
    _menu = new QMenu(this);
    _menu->setObjectName(QStringLiteral("conversation-options"));
    _menu->setAttribute(Qt::WA_DeleteOnClose);
    _menu->setToolTip(t(_arabic, QStringLiteral("Conversation options"), QStringLiteral("خيارات المحادثة")));
    for (const ChatMenuItem &item : items) {
        QAction *action = _menu->addAction(item.text);
        const ChatAction kind = item.action;
        connect(action, &QAction::triggered, this, [this, kind, entry] { runAction(kind, entry); });
    }
    _menu->popup(viewport()->mapToGlobal(menuButtonRect(index).bottomLeft()));
    return _menu;
}

void DepartmentChats::runAction(ChatAction action, const QJsonObject &entry) {
    switch (action) {
    case ChatAction::Pin:
        if (_callbacks.onPin) _callbacks.onPin(entry);
        break;
    case ChatAction::Archive:
        if (_callbacks.onArchive) _callbacks.onArchive(entry);
        break;
    case ChatAction::Delete:
        if (_callbacks.onDelete) auto task = _callbacks.onDelete(entry);
        break;
    }
}

bool DepartmentChats::viewportEvent(QEvent *event) {
    // A shrink-wrapped list never scrolls: the page around it does.
    if (_shrinkWrap && event->type() == QEvent::Wheel) {
        event->ignore();
        return false;
    }
    return QListView::viewportEvent(event);
}

QSize DepartmentChats::sizeHint() const {
    if (!_shrinkWrap) return QListView::sizeHint();
    int height = 0;
    for (int i = 0; i < _model->rowCount(); ++i) height += sizeHintForRow(i);
    return {QListView::sizeHint().width(), height};
}

void DepartmentChats::mousePressEvent(QMouseEvent *event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    _pressed = index;
    _pressAt = event->position().toPoint();
    _longPressed = false;
    if (event->button() == Qt::LeftButton && index.isValid()) _longPress->start();
    QListView::mousePressEvent(event);
}

void DepartmentChats::mouseMoveEvent(QMouseEvent *event) {
    if (_pressed.isValid() && (event->buttons() & Qt::LeftButton) && !_swipeRunning) {
        const int dx = int(event->position().x()) - _pressAt.x();
        const QJsonObject entry = _pressed.data(DepartmentChatsModel::EntryRole).toJsonObject();
        if (std::abs(dx) >= QApplication::startDragDistance()) _longPress->stop();
        // Left to right in both reading directions.
        if (dx > QApplication::startDragDistance() && chatSwipeDeletes(entry, actions())) {
            _swiped = _pressed;
            _swipeOffset = dx;
            viewport()->update();
            return;
        }
    }
    QListView::mouseMoveEvent(event);
}

void DepartmentChats::mouseReleaseEvent(QMouseEvent *event) {
    _longPress->stop();
    const QPersistentModelIndex pressed = std::exchange(_pressed, QPersistentModelIndex());
    if (_swiped.isValid() && !_swipeRunning) {
        const bool far = _swipeOffset > visualRect(_swiped).width() * 0.35;
        if (far) {
            auto task = runSwipe(_swiped);
        } else {
            _swiped = QPersistentModelIndex();
            _swipeOffset = 0;
            viewport()->update();
        }
        return;
    }
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || _longPressed || !pressed.isValid()) return;
    const QPoint at = event->position().toPoint();
    if (indexAt(at) != pressed) return;
    if (actions().archive && menuButtonRect(pressed).contains(at)) {
        openMenu(pressed);
        return;
    }
    if (_callbacks.onOpen) _callbacks.onOpen(pressed.data(DepartmentChatsModel::EntryRole).toJsonObject());
}

QCoro::Task<void> DepartmentChats::runSwipe(QPersistentModelIndex index) {
    QPointer<DepartmentChats> self(this);
    _swipeRunning = true;
    const QJsonObject entry = index.data(DepartmentChatsModel::EntryRole).toJsonObject();
    _swipeOffset = visualRect(index).width();
    viewport()->update();
    try {
        co_await _callbacks.onDelete(entry);
    } catch (...) {
    }
    if (!self) co_return;
    // The row springs back; it leaves only when the reload no longer lists it.
    _swipeRunning = false;
    _swiped = QPersistentModelIndex();
    _swipeOffset = 0;
    viewport()->update();
}

} // namespace zentaro
