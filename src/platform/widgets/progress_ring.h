#pragma once

// A small turning arc that shows that something is under way. Its colour is the palette's
// highlight unless one is set.

#include <QColor>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace platform {

class ProgressRing : public QWidget {
    Q_OBJECT

public:
    explicit ProgressRing(int diameter = 36, QWidget *parent = nullptr);

    void setColor(const QColor &color);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer _timer;
    std::optional<QColor> _color;
    int _angle = 0;
};

} // namespace platform
