/*
 * Draws a three-quarter arc that turns clockwise, driven by a timer that runs only while the
 * widget is shown.
 */
#include "platform/widgets/progress_ring.h"

#include <QPainter>

namespace platform {

ProgressRing::ProgressRing(int diameter, QWidget *parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
    _timer.setInterval(40);
    connect(&_timer, &QTimer::timeout, this, [this] {
        // 12 degrees every 40 ms makes a full turn in 30 steps, or 1.2 seconds.
        _angle = (_angle + 12) % 360;
        update();
    });
}

void ProgressRing::setColor(const QColor &color) {
    _color = color;
    update();
}

void ProgressRing::showEvent(QShowEvent *) { _timer.start(); }
void ProgressRing::hideEvent(QHideEvent *) { _timer.stop(); }

void ProgressRing::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A 48 pixel ring gets a 4.8 pixel stroke; below 20 pixels it stays at 2.
    const qreal stroke = std::max(2.0, width() / 10.0);
    p.setPen(QPen(_color.value_or(palette().color(QPalette::Highlight)), stroke, Qt::SolidLine, Qt::RoundCap));
    // Half the pen lies outside the arc's path, so the path moves in to keep the stroke unclipped.
    const qreal inset = stroke / 2 + 1;
    // Angles are in sixteenths of a degree and grow anticlockwise, hence the minus sign.
    p.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -_angle * 16, 270 * 16);
}

} // namespace platform
