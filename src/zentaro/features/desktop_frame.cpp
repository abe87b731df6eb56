/*
 * Draws the desktop shell around one child widget: a header on top, a dock at the right with the
 * user's avatar, name, company and four items, and the child in the space left. DesktopFrame
 * listens to the DesktopNavigation it is given and pushes label, selection and badge into the dock
 * items. A click goes the other way, to the host's callback with the item's index, and the
 * selection moves only when the navigation value changes. arrange() decides from platform, width
 * and fullscreen whether header and dock show. Widgets deeper down reach the frame through
 * DesktopFrameScope, which walks up their parents and can keep a callback informed.
 */
#include "zentaro/features/desktop_frame.h"

#include "platform/widgets/clamped_label.h"
#include "platform/widgets/count_badge.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/brand.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/json_access.h"
#include "zentaro/core/staff_identity.h"
#include "zentaro/core/texts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zentaro {

namespace {

constexpr int kNarrowDock = 188;
constexpr int kWideDock = 224;
constexpr double kBorder = 0.8;

struct DesktopItem {
    const char *key;
    Glyph icon;
    const char *english;
    const char *arabic;
};

// The position in this table is the index used everywhere: by kNotifications, by the navigation's
// selected value and by the argument of the dock callback. Reordering the rows changes what those
// numbers mean, and the constructor's loop over four items has to match the row count.
constexpr DesktopItem kItems[] = {
    {"chats", Glyph::Chat, "Chats", "المحادثات"},
    {"groups", Glyph::Group, "Groups", "المجموعات"},
    {"notifications", Glyph::Notifications, "Notifications", "الإشعارات"},
    {"account", Glyph::Person, "Account", "حسابي"},
};
constexpr int kNotifications = 2;

// The side dock's items tell assistive technology which one is selected.
class DockItemAccessible : public QAccessibleWidget {
public:
    // The page tab role fits a set of items of which one is selected. The controlling signal lets
    // Qt report whatever is connected to clicked() as controlled by this item.
    explicit DockItemAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::PageTab) {
        addControllingSignal(QStringLiteral("clicked()"));
    }
    DesktopDockItem *item() const { return static_cast<DesktopDockItem *>(widget()); }
    // The badge is painted by a child widget, so it is added to the spoken name here: label
    // "Notifications" with badge "5" reads as "Notifications, 5". Other text kinds keep the base
    // answer.
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        const QString badge = item()->badgeText();
        return badge.isEmpty() ? item()->label() : item()->label() + QStringLiteral(", ") + badge;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.selectable = true;
        s.selected = item()->selected();
        return s;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // Emits the same signal as a mouse click, so assistive technology takes the same path to the
    // dock callback.
    void doAction(const QString &name) override {
        if (name == pressAction()) Q_EMIT item()->clicked();
    }
};

// Qt offers a class name and the object to each installed factory; null means the factory does not
// handle it and Qt goes on looking. The name must include the namespace, as the meta-object spells
// it, and this check is what makes the static_cast in item() valid.
QAccessibleInterface *dockItemAccessible(const QString &className, QObject *object) {
    if (className == QLatin1StringView("zentaro::DesktopDockItem") && object && object->isWidgetType())
        return new DockItemAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

// A plain painted panel: background, and a border line on one edge.
class Panel : public QWidget {
public:
    Panel(Qt::Edge edge, QWidget *parent) : QWidget(parent), _edge(edge) {}
    // Both colours start out invalid and are filled in by DesktopFrame::repaintColors(), which the
    // frame's constructor calls before anything can be painted.
    QColor background;
    QColor border;

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.fillRect(rect(), background);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        // The pen is centred on its line, so the line is moved in by half its width to stay inside
        // the panel. At height 50 it runs at y 49.6 and covers 49.2 to 50.
        const double half = kBorder / 2;
        p.setPen(QPen(border, kBorder));
        if (_edge == Qt::BottomEdge) p.drawLine(QPointF(r.left(), r.bottom() - half), QPointF(r.right(), r.bottom() - half));
        if (_edge == Qt::LeftEdge) p.drawLine(QPointF(half, r.top()), QPointF(half, r.bottom()));
    }

private:
    Qt::Edge _edge;
};

QFont pixelFont(const QFont &base, int size, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(size);
    font.setWeight(weight);
    return font;
}

} // namespace

// ---------------------------------------------------------------------------------------------

DesktopNavigation::DesktopNavigation(Value value, QObject *parent) : QObject(parent), _value(value) {}

// Setting an equal value is silent, so listeners are not made to refresh the dock for nothing.
void DesktopNavigation::setValue(Value value) {
    if (value == _value) return;
    _value = value;
    Q_EMIT changed();
}

// Zero and negative counts give an empty text, which stands for no badge; 99 gives "99", while 100
// and above give "99+".
QString unreadBadgeText(qint64 unread) {
    if (unread <= 0) return {};
    if (unread >= 100) return QStringLiteral("99+");
    return QString::number(unread);
}

// ---------------------------------------------------------------------------------------------

DesktopDockItem::DesktopDockItem(int index, QWidget *parent) : QWidget(parent), _index(index) {
    // The static initialiser installs the factory once, when the first item is built, so it is in
    // place before assistive technology can ask for that item.
    static const bool factory = [] {
        QAccessible::installFactory(&dockItemAccessible);
        return true;
    }();
    Q_UNUSED(factory);
    setObjectName(QStringLiteral("desktop-") + QLatin1StringView(kItems[index].key));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *badge = new platform::CountBadge(this);
    badge->setObjectName(objectName() + QStringLiteral("-badge"));
}

void DesktopDockItem::setState(const QString &label, bool selected, const QString &badge) {
    const bool selectionChanged = selected != _selected;
    _label = label;
    _selected = selected;
    _badge = badge;
    setAccessibleName(label);
    auto *count = findChild<platform::CountBadge *>();
    count->setText(badge);
    count->adjustSize();
    updateGeometry();
    update();
    // The event's state names which flag changed, not its new value, so selected is set to true
    // for deselection as well. The new value is read through state(), which is why _selected is
    // assigned first.
    if (selectionChanged && QAccessible::isActive()) {
        QAccessible::State changed;
        changed.selected = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

// The text is measured in bold even when the item is unselected, so selecting it does not change
// the hint. The width is 57 plus the label's advance; the height stays 56 until the font is taller
// than 26 pixels.
QSize DesktopDockItem::sizeHint() const {
    const QFontMetrics metrics(pixelFont(font(), 17, QFont::Bold));
    return {12 + 21 + 12 + metrics.horizontalAdvance(_label) + 12, std::max(56, 15 + metrics.height() + 15)};
}

void DesktopDockItem::paintEvent(QPaintEvent *) {
    const ColorScheme &colors = AppTheme::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    QColor background = _selected ? colors.primaryContainer : QColor(Qt::transparent);
    if (!_selected && (_hovered || _pressed)) {
        background = colors.onSurface;
        background.setAlphaF(_pressed ? 0.10 : 0.05);
    }
    if (background.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(background);
        p.drawRoundedRect(box, 16, 16);
    }
    if (hasFocus()) {
        // The ring is inset by one pixel so its two-pixel stroke is not clipped, and the radius
        // drops from 16 to 15 to follow the fill. The brush must be cleared, or the ring would be
        // filled with the background brush again.
        p.setPen(QPen(colors.primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 15, 15);
    }
    const QColor foreground = _selected ? colors.primary : colors.onSurfaceVariant;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double iconX = rtl ? box.right() - 12 - 21 : box.left() + 12;
    const QRectF icon(iconX, box.center().y() - 10.5, 21, 21);
    paintGlyph(p, kItems[_index].icon, icon, foreground);
    p.setPen(foreground);
    p.setFont(pixelFont(font(), 17, _selected ? QFont::Bold : QFont::Medium));
    // Both directions leave the same room for text. In a box 155 wide, left to right puts the icon
    // at 12 to 33 and the text at 45 with width 98; right to left puts the icon at 122 to 143 and
    // the text at 12, again 98 wide.
    const QRectF text = rtl ? QRectF(box.left() + 12, box.top(), icon.left() - 12 - box.left() - 12, box.height())
                            : QRectF(icon.right() + 12, box.top(), box.right() - 12 - icon.right() - 12, box.height());
    const QString shown = p.fontMetrics().elidedText(_label, Qt::ElideRight, int(text.width()));
    p.drawText(text, int((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine), shown);
    // The badge sits on the icon's upper trailing corner.
    if (auto *count = findChild<platform::CountBadge *>(); count && count->isVisible()) {
        // The badge overlaps the icon by 8 pixels on either side: with the icon at 12 to 33 it
        // starts at 25, and mirrored, with the icon starting at 122, it ends at 130. It is placed
        // during painting because its position follows the icon's.
        const QSize size = count->sizeHint();
        const int x = rtl ? int(icon.left()) - size.width() + 8 : int(icon.right()) - 8;
        count->setGeometry(x, int(icon.top()) - 7, size.width(), size.height());
    }
}

void DesktopDockItem::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    _pressed = true;
    update();
}

void DesktopDockItem::mouseReleaseEvent(QMouseEvent *event) {
    // A release counts only after a left press on this item, and only inside its bounds, so
    // dragging off before letting go cancels the click. The signal comes last, after the pressed
    // state has been cleared.
    if (event->button() != Qt::LeftButton || !_pressed) return QWidget::mouseReleaseEvent(event);
    _pressed = false;
    update();
    if (rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

void DesktopDockItem::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DesktopDockItem::enterEvent(QEnterEvent *event) {
    _hovered = true;
    update();
    QWidget::enterEvent(event);
}

void DesktopDockItem::leaveEvent(QEvent *event) {
    _hovered = false;
    // With the press forgotten, a later release takes the early return in mouseReleaseEvent and
    // emits no click.
    _pressed = false;
    update();
    QWidget::leaveEvent(event);
}

// ---------------------------------------------------------------------------------------------

DesktopFrame::DesktopFrame(QWidget *child, DesktopNavigation &navigation, UserRecord user, bool arabic,
                           std::function<void(int)> onSelectDock, QWidget *parent)
    : QWidget(parent), _child(child), _navigation(&navigation), _user(std::move(user)), _arabic(arabic),
      _onSelectDock(std::move(onSelectDock)) {
    setObjectName(QStringLiteral("desktop-frame"));

    auto *header = new Panel(Qt::BottomEdge, this);
    _header = header;
    _header->setObjectName(QStringLiteral("desktop-header"));
    auto *headerRow = new QHBoxLayout(_header);
    headerRow->setContentsMargins(30, 0, 30, 0);
    _wordmark = new BrandWordmark(29, _header);
    // At the right edge in both languages.
    headerRow->addWidget(_wordmark, 0, Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);

    // Reparenting makes the frame the child's owner in Qt's object tree. A null child is allowed;
    // the frame then only shows its own parts.
    if (_child) _child->setParent(this);

    auto *dock = new Panel(Qt::LeftEdge, this);
    _dock = dock;
    _dock->setObjectName(QStringLiteral("desktop-dock"));
    auto *dockLayout = new QVBoxLayout(_dock);
    // Rounds 0.8 up to one whole pixel, so the scroll area does not cover the border line the
    // panel paints at its left edge.
    dockLayout->setContentsMargins(int(std::ceil(kBorder)), 0, 0, 0);
    _dockScroll = new QScrollArea(_dock);
    _dockScroll->setFrameShape(QFrame::NoFrame);
    _dockScroll->setWidgetResizable(true);
    _dockScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _dockScroll->viewport()->setAutoFillBackground(false);
    dockLayout->addWidget(_dockScroll);
    auto *column = new QWidget(_dockScroll);
    column->setAutoFillBackground(false);
    auto *content = new QVBoxLayout(column);
    content->setContentsMargins(16, 28, 16, 28);
    content->setSpacing(0);
    _avatar = new StaffAvatar(_user, column);
    _avatar->setObjectName(QStringLiteral("desktop-avatar"));
    content->addWidget(_avatar, 0, Qt::AlignHCenter);
    content->addSpacing(12);
    _name = new platform::ClampedLabel(2, column);
    _name->setObjectName(QStringLiteral("desktop-name"));
    _name->setAlignment(Qt::AlignHCenter);
    _name->setFont(pixelFont(font(), 17, QFont::DemiBold));
    content->addWidget(_name);
    _company = new platform::ClampedLabel(2, column);
    _company->setObjectName(QStringLiteral("desktop-company"));
    _company->setAlignment(Qt::AlignHCenter);
    _company->setFont(pixelFont(font(), 14, QFont::Normal));
    content->addWidget(_company);
    content->addSpacing(32);
    // Items are appended in index order, so item(i) and the index handed to the callback refer to
    // the same row of kItems. The click does not select anything by itself.
    for (int i = 0; i < 4; ++i) {
        auto *item = new DesktopDockItem(i, column);
        connect(item, &DesktopDockItem::clicked, this, [this, i] {
            if (_onSelectDock) _onSelectDock(i);
        });
        _items.append(item);
        content->addWidget(item);
        content->addSpacing(10);
    }
    content->addStretch();
    // The column is handed over once its layout is filled; QScrollArea expects the layout to be in
    // place before setWidget().
    _dockScroll->setWidget(column);

    connect(_navigation, &DesktopNavigation::changed, this, &DesktopFrame::refreshItems);
    refreshUser();
    refreshItems();
    repaintColors();
    arrange();
}

DesktopFrame::~DesktopFrame() = default;

DesktopDockItem *DesktopFrame::item(int index) const { return index >= 0 && index < _items.size() ? _items[index] : nullptr; }

void DesktopFrame::setUser(UserRecord user) {
    _user = std::move(user);
    refreshUser();
}

void DesktopFrame::setArabic(bool arabic) {
    _arabic = arabic;
    refreshItems();
}

void DesktopFrame::setFullscreen(bool value) {
    if (value == _fullscreen) return;
    _fullscreen = value;
    arrange();
}

void DesktopFrame::refreshUser() {
    _avatar->setPerson(_user);
    _name->setText(json::text(_user, "name", QStringLiteral("Korvane")));
    const QString company = json::text(_user, "company_name");
    _company->setText(company);
    // Without a company the label is hidden, so the layout gives it no line between the name and
    // the items.
    _company->setVisible(!company.isEmpty());
}

// Rewrites every item from the current navigation value, so it serves a language change and a
// navigation change alike. A selected value outside 0 to 3 leaves all items unselected, and only
// the item at kNotifications receives the unread count.
void DesktopFrame::refreshItems() {
    const DesktopNavigation::Value value = _navigation ? _navigation->value() : DesktopNavigation::Value{};
    for (DesktopDockItem *item : _items) {
        const DesktopItem &d = kItems[item->index()];
        item->setState(t(_arabic, QString::fromUtf8(d.english), QString::fromUtf8(d.arabic)), item->index() == value.selected,
                       item->index() == kNotifications ? unreadBadgeText(value.unread) : QString());
    }
}

void DesktopFrame::repaintColors() {
    const ColorScheme &colors = AppTheme::colors(this);
    // The casts hold because the constructor creates both widgets as Panel; they have to stay that
    // type.
    auto *header = static_cast<Panel *>(_header);
    header->background = colors.surface;
    header->border = colors.outlineVariant;
    auto *dock = static_cast<Panel *>(_dock);
    dock->background = colors.surfaceContainerLow;
    dock->border = colors.outlineVariant;
    QPalette text = _name->palette();
    text.setColor(QPalette::WindowText, colors.onSurface);
    _name->setPalette(text);
    text.setColor(QPalette::WindowText, colors.onSurfaceVariant);
    _company->setPalette(text);
    update();
}

// Two conditions are kept apart. inEffect depends on platform and width alone, while framed also
// needs fullscreen to be off. Going fullscreen therefore hides header and dock without emitting
// activeChanged, and widgets below can still find the frame to leave fullscreen again.
void DesktopFrame::arrange() {
    const bool platformFits = QStringList{QStringLiteral("windows"), QStringLiteral("macos")}.contains(AppTheme::of(this).platform);
    const bool inEffect = platformFits && width() >= kMinimumWidth;
    const bool framed = inEffect && !_fullscreen;
    _header->setVisible(framed);
    _dock->setVisible(framed);
    // Laid out left to right in every language: the child, then the dock at the right edge.
    const int top = framed ? kHeaderHeight : 0;
    const int dockWidth = framed ? (width() >= kWideWidth ? kWideDock : kNarrowDock) : 0;
    if (framed) {
        _header->setGeometry(0, 0, width(), kHeaderHeight);
        _dock->setGeometry(width() - dockWidth, top, dockWidth, height() - top);
    }
    // The child takes what is left: in a framed window 1000 wide with the narrow dock it gets 812,
    // and the dock starts at x 812. Unframed, top and dockWidth are 0 and it fills the frame.
    if (_child) _child->setGeometry(0, top, width() - dockWidth, height() - top);
    if (inEffect != _inEffect) {
        // Stored before the signal, so a slot that asks the frame again sees the new state.
        _inEffect = inEffect;
        Q_EMIT activeChanged(inEffect);
    }
}

QSize DesktopFrame::sizeHint() const { return _child ? _child->sizeHint() : QSize(1280, 720); }
// Lets the window shrink below kMinimumWidth, where arrange() drops header and dock instead of the
// layout blocking the resize.
QSize DesktopFrame::minimumSizeHint() const { return {0, 0}; }

void DesktopFrame::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppTheme::colors(this).surface);
}

void DesktopFrame::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    arrange();
}

void DesktopFrame::changeEvent(QEvent *event) {
    // A new theme: the colours are read from it again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) repaintColors();
    QWidget::changeEvent(event);
}

bool DesktopFrame::event(QEvent *event) {
    // The frame has no layout of its own, so Qt posts this event to it when a direct child's size
    // hints change, and the geometry is worked out again by hand.
    if (event->type() == QEvent::LayoutRequest) arrange();
    return QWidget::event(event);
}

// ---------------------------------------------------------------------------------------------

DesktopFrame *DesktopFrameScope::of(const QWidget *widget) {
    // The search stops at the nearest frame, starting with the widget itself. A frame asking about
    // itself gets null, and a nearer frame that is not in effect hides an outer one that is.
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *frame = qobject_cast<DesktopFrame *>(const_cast<QWidget *>(w)))
            return frame != widget && frame->inEffect() ? frame : nullptr;
    return nullptr;
}

// Returns an empty function when no frame is in effect, so callers must test it before calling. A
// returned function stays bound to the frame found now, and does nothing once that frame is
// destroyed.
std::function<void(bool)> DesktopFrameScope::fullscreenControl(const QWidget *widget) {
    DesktopFrame *frame = of(widget);
    if (!frame) return {};
    return [guard = QPointer<DesktopFrame>(frame)](bool value) {
        if (guard) guard->setFullscreen(value);
    };
}

namespace {

// Keeps one widget's answer of DesktopFrameScope::active current.
class ScopeFollower : public QObject {
public:
    // The widget owns the follower, so both end together. The callback runs once right here with
    // the current answer, and afterwards only when the answer changes; it must not be empty.
    ScopeFollower(QWidget *widget, std::function<void(bool)> changed)
        : QObject(widget), _widget(widget), _changed(std::move(changed)) {
        widget->installEventFilter(this);
        attach();
        _last = DesktopFrameScope::active(widget);
        _changed(_last);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        // ParentChange reaches a widget only when its own parent changes, not when an ancestor is
        // moved. Looking again on Show picks up such moves when the widget is next shown.
        if (watched == _widget && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
            attach();
            report();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // Connects to the nearest frame above even if it is not in effect, since its activeChanged is
    // what tells when it becomes so. The old frame is disconnected first, so a widget that has
    // moved no longer hears from it.
    void attach() {
        DesktopFrame *frame = nullptr;
        for (QWidget *w = _widget->parentWidget(); w && !frame; w = w->parentWidget()) frame = qobject_cast<DesktopFrame *>(w);
        if (frame == _frame) return;
        if (_frame) disconnect(_frame, nullptr, this, nullptr);
        _frame = frame;
        if (_frame) connect(_frame, &DesktopFrame::activeChanged, this, [this] { report(); });
    }
    void report() {
        const bool now = DesktopFrameScope::active(_widget);
        // Several events can lead here with the same answer, such as a Show under an unchanged
        // frame; the callback hears only real changes.
        if (now == _last) return;
        _last = now;
        _changed(now);
    }

    QWidget *_widget;
    std::function<void(bool)> _changed;
    QPointer<DesktopFrame> _frame;
    bool _last = false;
};

} // namespace

// The follower is not returned because the widget deletes it as its child. Each call adds another
// independent follower, and there is no way here to stop one earlier.
void DesktopFrameScope::follow(QWidget *widget, std::function<void(bool)> changed) {
    new ScopeFollower(widget, std::move(changed));
}

} // namespace zentaro
