/*
 * Paints a bottom bar with four destinations and reports which one was pressed. The dock holds the
 * selected index, the unread count and the language, and refresh hands each destination its label,
 * selection and badge text. A click or key press travels back as clicked and then the onSelect
 * callback with the index. The dock does not move the selection itself: the new choice shows once
 * the owner calls setState.
 */
#include "zentaro/features/phone_dock.h"

#include "platform/widgets/count_badge.h"
#include "zentaro/core/app_theme.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/features/desktop_frame.h"
#include "zentaro/core/texts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace zentaro {

namespace {

constexpr int kBarHeight = 78;
constexpr int kSideMargin = 12;
constexpr int kVerticalMargin = 8;
constexpr double kRadius = 24;

struct Destination {
    const char *key;
    Glyph icon;
    Glyph selectedIcon;
    const char *english;
    const char *arabic;
};

// The position here is the index used throughout: for selected, for onSelect and for
// kNotifications, which must follow if the entries are reordered.
constexpr Destination kDestinations[] = {
    {"dock-chats", Glyph::Chat, Glyph::ChatFilled, "Chats", "المحادثات"},
    {"dock-groups", Glyph::Group, Glyph::GroupFilled, "Groups", "المجموعات"},
    {"dock-notifications", Glyph::Notifications, Glyph::Notifications, "Notifications", "الإشعارات"},
    {"dock-account", Glyph::Person, Glyph::PersonFilled, "Account", "حسابي"},
};
constexpr int kNotifications = 2;

QFont labelFont(const QFont &base, bool selected) {
    QFont font = base;
    font.setPixelSize(13);
    font.setWeight(selected ? QFont::Bold : QFont::Medium);
    return font;
}

} // namespace

// Tab focus only, so a mouse click does not leave the focus ring on a destination.
PhoneDockDestination::PhoneDockDestination(int index, QWidget *parent) : QWidget(parent), _index(index) {
    setObjectName(QLatin1StringView(kDestinations[index].key));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    auto *badge = new platform::CountBadge(this);
    badge->setObjectName(objectName() + QStringLiteral("-badge"));
}

// The count is read out with the label, as in "Notifications, 3". The badge is found by type, so
// it must stay the one CountBadge among the children.
void PhoneDockDestination::setState(const QString &label, bool selected, const QString &badge) {
    _label = label;
    _selected = selected;
    _badge = badge;
    setAccessibleName(badge.isEmpty() ? label : label + QStringLiteral(", ") + badge);
    findChild<platform::CountBadge *>()->setText(badge);
    update();
}

QSize PhoneDockDestination::sizeHint() const { return {72, kBarHeight}; }

void PhoneDockDestination::paintEvent(QPaintEvent *) {
    const ColorScheme &colors = AppTheme::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Icon, ring and label are placed from this pill. At a width of 72 it spans x 4 to 68 and y 12
    // to 44, the icon starts at 24, 16 and the label at y 48.
    const QRectF indicator(width() / 2.0 - 32, 12, 64, 32);
    if (_selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(colors.primaryContainer);
        p.drawRoundedRect(indicator, 16, 16);
    }
    if (hasFocus()) {
        p.setPen(QPen(colors.primary, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(indicator.adjusted(-2, -2, 2, 2), 18, 18);
    }
    const Destination &d = kDestinations[_index];
    const QRectF icon(indicator.center().x() - 12, indicator.center().y() - 12, 24, 24);
    paintGlyph(p, _selected ? d.selectedIcon : d.icon, icon, _selected ? colors.onPrimaryContainer : colors.onSurfaceVariant);
    p.setFont(labelFont(font(), _selected));
    p.setPen(_selected ? colors.primary : colors.onSurfaceVariant);
    const QRectF text(2, indicator.bottom() + 4, width() - 4, 18);
    // Only the painted label is shortened; the accessible name keeps it whole.
    p.drawText(text, int(Qt::AlignCenter | Qt::TextSingleLine), p.fontMetrics().elidedText(_label, Qt::ElideRight, int(text.width())));
    if (auto *count = findChild<platform::CountBadge *>(); count && count->isVisible()) {
        const QSize size = count->sizeHint();
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // The badge overlaps the icon's outer top corner by 8 pixels. At a width of 72 the icon
        // spans 24 to 48, so the badge starts at 40, or right to left ends at 32. It is placed
        // while painting, so a new text takes its place with the repaint that setState asks for.
        const int x = rtl ? int(icon.left()) - size.width() + 8 : int(icon.right()) - 8;
        count->setGeometry(x, int(icon.top()) - 6, size.width(), size.height());
    }
}

void PhoneDockDestination::mouseReleaseEvent(QMouseEvent *event) {
    // Acts on release, so moving off the destination before letting go cancels the press.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
}

void PhoneDockDestination::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Q_EMIT clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------

PhoneDock::PhoneDock(int selected, int unread, bool arabic, std::function<void(int)> onSelect, QWidget *parent)
    : QWidget(parent), _selected(selected), _unread(unread), _arabic(arabic), _onSelect(std::move(onSelect)) {
    setObjectName(QStringLiteral("phone-dock"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    // The extra 8 keeps the destinations inside the painted bar, which itself starts at
    // kSideMargin.
    row->setContentsMargins(kSideMargin + 8, kVerticalMargin, kSideMargin + 8, kVerticalMargin);
    row->setSpacing(0);
    for (int i = 0; i < 4; ++i) {
        auto *destination = new PhoneDockDestination(i, this);
        // i is captured by value, as the loop variable is gone when a click arrives. An empty
        // callback is allowed and makes presses do nothing.
        connect(destination, &PhoneDockDestination::clicked, this, [this, i] {
            if (_onSelect) _onSelect(i);
        });
        _destinations.append(destination);
        row->addWidget(destination, 1);
    }
    refresh();
}

void PhoneDock::setState(int selected, int unread, bool arabic) {
    _selected = selected;
    _unread = unread;
    _arabic = arabic;
    refresh();
}

PhoneDockDestination *PhoneDock::destination(int index) const {
    return index >= 0 && index < _destinations.size() ? _destinations[index] : nullptr;
}

// The labels are Arabic and English UTF-8 literals, hence fromUtf8. Destinations other than the
// notifications get an empty badge text, which also clears an earlier one.
void PhoneDock::refresh() {
    for (PhoneDockDestination *destination : _destinations) {
        const Destination &d = kDestinations[destination->index()];
        destination->setState(t(_arabic, QString::fromUtf8(d.english), QString::fromUtf8(d.arabic)), destination->index() == _selected,
                              destination->index() == kNotifications ? unreadBadgeText(_unread) : QString());
    }
}

// The margins are added to the bar: 78 + 2 * 8 = 94, which the fixed vertical policy makes the
// dock's height.
QSize PhoneDock::sizeHint() const { return {360, kBarHeight + 2 * kVerticalMargin}; }

void PhoneDock::paintEvent(QPaintEvent *) {
    const ColorScheme &colors = AppTheme::colors(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(kSideMargin, kVerticalMargin, width() - 2 * kSideMargin, kBarHeight);
    // A soft shadow: black at 4 %, 4 down, spread over about 20.
    for (int i = 10; i >= 1; --i) {
        // Drawn from the widest shape inwards, so the layers add up towards the bar. The alpha of
        // a layer grows from 0 at i = 10 (0.51 cut off) to 5 at i = 1 (5.1).
        QColor shade(0, 0, 0, int(255 * 0.04 / 10.0 * (11 - i) / 2.0));
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRoundedRect(bar.translated(0, 4).adjusted(-i, -i, i, i), kRadius + i, kRadius + i);
    }
    // Painted after the shadow, to cover the part of it that lies under the bar.
    p.setBrush(colors.surface);
    p.setPen(QPen(colors.outlineVariant, 0.7));
    p.drawRoundedRect(bar, kRadius, kRadius);
}

void PhoneDock::changeEvent(QEvent *event) {
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

} // namespace zentaro
