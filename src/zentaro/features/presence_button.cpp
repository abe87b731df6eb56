/*
 * Draws the round status button and its menu, and reports the user's choice through a callback.
 * The stored status, language, changing flag and break end are the single source: the setters
 * overwrite them and call refresh(), which rebuilds the menu and schedules a repaint. Choosing a
 * row calls _onSelected and leaves _status as it was, so the button shows a new status once
 * setState() delivers it. While a change is in progress the button is disabled and a timer turns
 * an arc in place of the status.
 */
#include "zentaro/features/presence_button.h"

#include "zentaro/core/app_theme.h"
#include "zentaro/core/glyphs.h"
#include "zentaro/core/texts.h"
#include "zentaro/core/time_texts.h"
#include "zentaro/features/workspace_records.h"

#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QTimer>

namespace zentaro {

namespace {

// The order here is the order of the menu's rows from top to bottom.
constexpr PresenceStatus kChoices[] = {PresenceStatus::Online, PresenceStatus::Busy, PresenceStatus::Break,
                                       PresenceStatus::Offline};

Glyph glyphOf(PresenceStatus status) {
    switch (status) {
    case PresenceStatus::Online: return Glyph::Dot;
    case PresenceStatus::Busy: return Glyph::DoNotDisturb;
    case PresenceStatus::Break: return Glyph::Coffee;
    case PresenceStatus::Offline: break;
    }
    return Glyph::Ring;
}

QIcon statusIcon(PresenceStatus status) { return glyphIcon(glyphOf(status), presenceColor(status), 18); }

// The menu with the check mark (18) at the end of the current status's row.
class PresenceMenu : public QMenu {
public:
    // Each row is at least 32 pixels high, which leaves room for the 18 pixel check mark.
    explicit PresenceMenu(QWidget *parent) : QMenu(parent) {
        setStyleSheet(QStringLiteral("QMenu::item { min-height: 32px; }"));
    }
    // Widens the menu by 30 pixels, 18 for the check mark and 12 for its margin, so that the mark
    // does not cover a long label.
    QSize sizeHint() const override { return QMenu::sizeHint() + QSize(18 + 12, 0); }

protected:
    void paintEvent(QPaintEvent *event) override {
        QMenu::paintEvent(event);
        QPainter p(this);
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        for (QAction *action : actions()) {
            if (!action->isChecked()) continue;
            // In a left-to-right row whose right edge is at 199 the mark starts at 199 - 12 - 18 =
            // 169; in a right-to-left row it starts 12 after the left edge. QRect::center() gives
            // whole pixels, so the extra 0.5 below moves the mark nearer the true middle.
            const QRect row = actionGeometry(action);
            const double x = rtl ? row.left() + 12 : row.right() - 12 - 18;
            paintGlyph(p, Glyph::Check, QRectF(x, row.center().y() - 9 + 0.5, 18, 18), palette().color(QPalette::WindowText));
        }
    }
};

} // namespace

PresenceButton::PresenceButton(QString status, bool arabic, bool changing, std::optional<double> breakUntil,
                               std::function<void(QString)> onSelected, QWidget *parent)
    : QToolButton(parent), _status(std::move(status)), _arabic(arabic), _changing(changing), _breakUntil(breakUntil),
      _onSelected(std::move(onSelected)), _menu(new PresenceMenu(this)), _spin(new QTimer(this)) {
    setObjectName(QStringLiteral("presence-menu"));
    setAutoRaise(true);
    setFixedSize(32 + 16, 32 + 16);
    setCursor(Qt::PointingHandCursor);
    _menu->setObjectName(QStringLiteral("presence-menu-items"));
    _spin->setInterval(40);
    connect(_spin, &QTimer::timeout, this, [this] {
        // 12 degrees every 40 ms makes a full turn in 30 steps, or 1.2 seconds; the remainder
        // keeps the angle below 360.
        _angle = (_angle + 12) % 360;
        update();
    });
    connect(this, &QToolButton::clicked, this, &PresenceButton::openMenu);
    // Must come last: refresh() fills the menu and starts or stops the timer, using the fields set
    // above.
    refresh();
}

void PresenceButton::setState(QString status, bool changing, std::optional<double> breakUntil) {
    _status = std::move(status);
    _changing = changing;
    _breakUntil = breakUntil;
    refresh();
}

void PresenceButton::setArabic(bool arabic) {
    _arabic = arabic;
    refresh();
}

QString PresenceButton::label(const QString &status) const { return presenceLabel(presenceOf(status), _arabic); }

void PresenceButton::openMenu() {
    // A disabled button sends no clicks, but openMenu() can also be called directly, so the check
    // keeps the menu closed during a change.
    if (!isEnabled()) return;
    const QSize size = _menu->sizeHint();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    // In a right-to-left layout the menu's width is subtracted from the button's right corner, so
    // the menu lines up with the right edge and extends to the left.
    const QPoint anchor = mapToGlobal(rtl ? rect().bottomRight() - QPoint(size.width(), 0) : rect().bottomLeft());
    _menu->popup(anchor);
}

void PresenceButton::refresh() {
    const PresenceStatus current = presenceOf(_status);
    setToolTip(t(_arabic, QStringLiteral("Status"), QStringLiteral("الحالة")) + QStringLiteral(": ") + label(_status));
    setAccessibleName(toolTip());
    setEnabled(!_changing);
    if (_changing && !_spin->isActive()) _spin->start();
    if (!_changing) _spin->stop();

    // Deletes the menu's own actions together with their connections, so repeated refreshes do not
    // pile up rows or callbacks.
    _menu->clear();
    // Only a known value is current: an unknown status draws as offline but checks nothing.
    const bool known = QStringList{QStringLiteral("online"), QStringLiteral("busy"), QStringLiteral("break"),
                                   QStringLiteral("offline")}
                           .contains(_status);
    for (const PresenceStatus status : kChoices) {
        const QString value = presenceValue(status);
        const bool isCurrent = known && status == current;
        QAction *action = _menu->addAction(statusIcon(status), presenceLabel(status, _arabic));
        action->setObjectName(QStringLiteral("presence-") + value);
        action->setData(value);
        // Checkable has to be set before checked, because setChecked() has no effect on an action
        // that is not checkable.
        action->setCheckable(isCurrent);
        action->setChecked(isCurrent);
        connect(action, &QAction::triggered, this, [this, value] {
            if (_onSelected) _onSelected(value);
        });
    }
    // The end time is an information row, disabled so that it cannot be chosen. It needs both the
    // "break" status and a known end; an end left over with another status is not shown.
    if (_status == QStringLiteral("break") && _breakUntil) {
        const QString end = timeOfDay(fromEpochSeconds(*_breakUntil), _arabic);
        QAction *action = _menu->addAction(t(_arabic, QStringLiteral("Break ends"), QStringLiteral("ينتهي البريك")) +
                                           QStringLiteral(" ") + end);
        action->setObjectName(QStringLiteral("presence-break-ends"));
        action->setEnabled(false);
    }
    update();
}

void PresenceButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const ColorScheme &colors = AppTheme::colors(this);
    if (underMouse() && isEnabled()) {
        QColor hover = colors.onSurface;
        hover.setAlphaF(0.06);
        p.setPen(Qt::NoPen);
        p.setBrush(hover);
        p.drawEllipse(centre, 24, 24);
    }
    if (_changing) {
        p.setPen(QPen(colors.primary, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree and grow counter-clockwise, so the minus sign makes
        // the arc turn clockwise. It spans 270 degrees, leaving a gap that makes the turning
        // visible.
        p.drawArc(QRectF(centre.x() - 9, centre.y() - 9, 18, 18), -_angle * 16, 270 * 16);
        return;
    }
    const PresenceStatus status = presenceOf(_status);
    QColor disc = presenceColor(status);
    disc.setAlphaF(0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(centre, 16, 16);
    // The online dot gets a smaller box than the other glyphs; half the side is taken off below to
    // keep either size centred.
    const double side = status == PresenceStatus::Online ? 13 : 19;
    paintGlyph(p, glyphOf(status), QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), presenceColor(status));
    if (hasFocus()) {
        p.setPen(QPen(colors.primary, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 19, 19);
    }
}

void PresenceButton::changeEvent(QEvent *event) {
    // The menu icons carry the colours they were made with, so a palette change needs the whole
    // menu rebuilt, not just a repaint.
    if (event->type() == QEvent::PaletteChange) refresh();
    QToolButton::changeEvent(event);
}

} // namespace zentaro
