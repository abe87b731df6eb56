/*
 * Zooms and pans a child widget by changing its geometry inside the view, which clips what sticks
 * out. The state is a scale and an offset: content point c appears at offset + c * scale. Wheel,
 * pinch, drag and reset() change these and then call place(), which limits the offset and applies
 * the geometry.
 */
#include "platform/widgets/zoom_pan_view.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace platform {

ZoomPanView::ZoomPanView(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("zoom-pan-view"));
    setAttribute(Qt::WA_AcceptTouchEvents);
}

void ZoomPanView::setContent(QWidget *content) {
    // Without this test, setting the same widget again would delete it just before use. The view
    // owns its content: a new one replaces and deletes the old, and null just removes it.
    if (content == _content) return;
    delete _content.data();
    _content = content;
    if (_content) {
        _content->setParent(this);
        // Presses on the content pan the view.
        _content->setAttribute(Qt::WA_TransparentForMouseEvents);
        _content->show();
    }
    place();
}

void ZoomPanView::reset() {
    _scale = 1.0;
    _offset = {};
    place();
}

void ZoomPanView::zoomAbout(double factor, QPointF point) {
    // A pinch value of -1 gives a factor of 0, which would collapse the content.
    if (!std::isfinite(factor) || factor <= 0) return;
    const double scale = std::clamp(_scale * factor, kMinScale, kMaxScale);
    if (scale == _scale) return;
    // The content point under `point` stays under it.
    const QPointF content = (point - _offset) / _scale;
    // The content point above had to be worked out with the old scale. From scale 1 and offset 0,
    // doubling about (100, 50) moves the offset to (-100, -50), within the limits.
    _scale = scale;
    _offset = point - content * _scale;
    place();
}

void ZoomPanView::place() {
    // A view 200 wide at scale 2 has content 400 wide, so x may run from -200 to 0. The bounds are
    // in order only for a scale of at least 1.
    const QSizeF size = QSizeF(this->size()) * _scale;
    // Keep the content covering the view.
    _offset.setX(std::clamp(_offset.x(), double(width()) - size.width(), 0.0));
    _offset.setY(std::clamp(_offset.y(), double(height()) - size.height(), 0.0));
    if (_content)
        _content->setGeometry(QRectF(_offset, size).toRect());
    update();
}

void ZoomPanView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    place();
}

void ZoomPanView::wheelEvent(QWheelEvent *event) {
    // One notch of a common wheel is 120, so it zooms by 1.2 and a notch back divides by 1.2;
    // finer devices give fractions of a step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps == 0) {
        event->ignore();
        return;
    }
    zoomAbout(std::pow(1.2, steps), event->position());
    event->accept();
}

void ZoomPanView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    _dragging = true;
    _dragStart = event->position();
    _offsetAtStart = _offset;
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void ZoomPanView::mouseMoveEvent(QMouseEvent *event) {
    if (!_dragging) return QWidget::mouseMoveEvent(event);
    // Measured from the press and not from the last move, so limits and rounding on the way do not
    // add up.
    _offset = _offsetAtStart + (event->position() - _dragStart);
    place();
    event->accept();
}

void ZoomPanView::mouseReleaseEvent(QMouseEvent *event) {
    if (!_dragging) return QWidget::mouseReleaseEvent(event);
    _dragging = false;
    unsetCursor();
    event->accept();
}

bool ZoomPanView::event(QEvent *event) {
    if (event->type() == QEvent::NativeGesture) {
        auto *gesture = static_cast<QNativeGestureEvent *>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture reports a relative change: 0.1 zooms by 1.1.
            zoomAbout(1.0 + gesture->value(), gesture->position());
            return true;
        }
    }
    return QWidget::event(event);
}


} // namespace platform
