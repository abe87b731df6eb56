/*
 * Runs the caller's coroutine on F5 or a button click, one run at a time. Both routes go through
 * trigger(), which tests the running flag; run() sets that flag, disables the button, awaits the
 * refresh and then undoes both, emitting refreshingChanged at each end. The button is optional and
 * takes its text from the action, so setText() works before or after the button is made.
 */
#include "platform/widgets/refresh_control.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QToolButton>
#include <QWidget>

namespace platform {

namespace {

// A circular arrow, drawn in the button's text colour (an icon of our own: no theme icon set
// is guaranteed on every desktop).
QIcon refreshIcon(const QColor &color) {
    QIcon icon;
    for (int side : {16, 20, 24, 32, 48}) {
        for (qreal ratio : {1.0, 2.0}) {
            QPixmap pixmap(QSize(side, side) * ratio);
            // With the ratio set before painting, the painter works in logical units: side 24 at
            // ratio 2 has 48 pixels but is still drawn in coordinates 0 to 24.
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            const qreal s = side / 24.0;
            QPen pen(color, 2.2 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter.setPen(pen);
            const QRectF circle(5 * s, 5 * s, 14 * s, 14 * s);
            // Angles are in sixteenths of a degree, counter-clockwise from three o'clock: the arc
            // starts at 60 degrees and sweeps 300, which leaves a gap at the upper right for the
            // arrowhead.
            painter.drawArc(circle, 60 * 16, 300 * 16);
            QPainterPath head;
            head.moveTo(18.5 * s, 2.8 * s);
            head.lineTo(18.9 * s, 8.3 * s);
            head.lineTo(13.5 * s, 7.6 * s);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            head.closeSubpath();
            painter.drawPath(head);
            painter.end();
            icon.addPixmap(pixmap);
        }
    }
    return icon;
}

} // namespace

RefreshControl::RefreshControl(QWidget *scope, Refresh refresh, QObject *parent)
    : QObject(parent ? parent : scope), _scope(scope), _refresh(std::move(refresh)) {
    _action = new QAction(this);
    _action->setObjectName(QStringLiteral("refresh-action"));
    _action->setShortcut(QKeySequence(Qt::Key_F5));
    _action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(_action, &QAction::triggered, this, [this] { trigger(); });
    if (scope) scope->addAction(_action);
}

QToolButton *RefreshControl::button(QWidget *parent) {
    // Later calls return the same button and ignore parent; once that button is destroyed the
    // pointer is null and the next call makes a new one.
    if (_button) return _button;
    _button = new QToolButton(parent);
    _button->setObjectName(QStringLiteral("refresh-button"));
    _button->setAutoRaise(true);
    _button->setCursor(Qt::PointingHandCursor);
    _button->setIconSize(QSize(20, 20));
    _button->setToolTip(_action->text());
    _button->setAccessibleName(_action->text());
    _button->setIcon(refreshIcon(_button->palette().color(QPalette::ButtonText)));
    connect(_button, &QToolButton::clicked, this, [this] { trigger(); });
    _button->installEventFilter(this);
    return _button;
}

bool RefreshControl::eventFilter(QObject *watched, QEvent *event) {
    // The icon follows the theme. Only those two events touch the button: others also come while
    // it is being destroyed, when it is no longer a tool button.
    if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) && watched == _button)
        _button->setIcon(refreshIcon(_button->palette().color(QPalette::ButtonText)));
    return QObject::eventFilter(watched, event);
}

void RefreshControl::setText(const QString &text) {
    _action->setText(text);
    _action->setToolTip(text);
    if (_button) {
        _button->setToolTip(text);
        _button->setAccessibleName(text);
    }
}

bool RefreshControl::trigger() {
    if (_running) return false;
    // The returned task is dropped: a QCoro coroutine starts at once and carries on by itself
    // after it suspends.
    run();
    return true;
}

QCoro::Task<void> RefreshControl::run() {
    QPointer<RefreshControl> self(this);
    // The flag is set before the signal, so a listener that calls trigger() gets false.
    _running = true;
    if (_button) _button->setEnabled(false);
    Q_EMIT refreshingChanged(true);
    // This copy lives in the coroutine's frame, so the function and its captures outlast this
    // object if it is destroyed during the wait.
    Refresh refresh = _refresh;
    try {
        if (refresh) co_await refresh();
    } catch (...) {
        // The caller's refresh reports its own failures; none may reach the event loop.
    }
    // The control may have been destroyed while the refresh ran; no member may be touched before
    // this test.
    if (!self) co_return;
    _running = false;
    if (_button) _button->setEnabled(true);
    Q_EMIT refreshingChanged(false);
}

} // namespace platform
