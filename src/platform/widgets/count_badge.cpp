#include "platform/widgets/count_badge.h"

#include <QEvent>
#include <QPainter>
#include <QTextOption>

namespace platform {

namespace {

QFont badgeFont(const QFont &base) {
    QFont font = base;
    font.setBold(true);
    if (base.pixelSize() > 0)
        font.setPixelSize(std::max(10, base.pixelSize() * 3 / 4));
    else
        font.setPointSizeF(std::max(7.5, base.pointSizeF() * 0.75));
    return font;
}

} // namespace

CountBadge::CountBadge(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("count-badge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setVisible(false);
}

void CountBadge::setText(const QString &text) {
    if (text == _text) return;
    _text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
    setVisible(!text.isEmpty());
}

QColor CountBadge::background() const {
    if (_background.isValid()) return _background;
    QColor color = palette().color(QPalette::Highlight);
    color.setAlpha(255);
    return color;
}

void CountBadge::setBackground(const QColor &color) {
    _background = color;
    update();
}

QColor CountBadge::foreground() const {
    return _foreground.isValid() ? _foreground : palette().color(QPalette::HighlightedText);
}

void CountBadge::setForeground(const QColor &color) {
    _foreground = color;
    update();
}

QSize CountBadge::sizeHint() const {
    const QFontMetrics metrics(badgeFont(font()));
    const int height = std::max(18, metrics.height() + 2);
    const int width = std::max(height, metrics.horizontalAdvance(_text) + 12);
    return {width, height};
}

void CountBadge::paintEvent(QPaintEvent *) {
    if (_text.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSize hint = sizeHint();
    // A pill of its natural size, centred in whatever room the layout gave.
    QRectF pill(0, 0, std::min(hint.width(), width()), std::min(hint.height(), height()));
    pill.moveCenter(QRectF(rect()).center());
    painter.setPen(Qt::NoPen);
    painter.setBrush(background());
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setPen(foreground());
    painter.setFont(badgeFont(font()));
    // A count reads left to right on every screen ("99+", never "+99").
    QTextOption option(Qt::AlignCenter);
    option.setTextDirection(Qt::LeftToRight);
    painter.drawText(pill, _text, option);
}

void CountBadge::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace platform
