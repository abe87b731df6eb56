#pragma once

// A view that zooms and pans one content widget: the wheel or a pinch zooms about the pointer,
// a drag pans, and the content always covers the view (it never moves past its edges). At
// scale 1 the content fills the view exactly.

#include <QPointer>
#include <QWidget>

namespace platform {

class ZoomPanView : public QWidget {
    Q_OBJECT

public:
    static constexpr double kMinScale = 1.0;
    static constexpr double kMaxScale = 4.0;

    explicit ZoomPanView(QWidget *parent = nullptr);

    // Takes over content (the one before is deleted); null leaves the view empty.
    void setContent(QWidget *content);
    QWidget *content() const { return _content; }

    double scale() const { return _scale; }
    // The content's top-left corner in the view (zero or negative).
    QPointF offset() const { return _offset; }
    // Zooms by factor about point (view coordinates), within the limits.
    void zoomAbout(double factor, QPointF point);
    void reset();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void place();

    QPointer<QWidget> _content;
    double _scale = 1.0;
    QPointF _offset;
    bool _dragging = false;
    QPointF _dragStart;
    QPointF _offsetAtStart;
};

} // namespace platform
