#include "platform/widgets/clamped_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace platform {

ClampedLabel::ClampedLabel(int maxLines, QWidget *parent) : QWidget(parent), _maxLines(std::max(1, maxLines)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ClampedLabel::setText(const QString &text) {
    if (text == _text) return;
    _text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

void ClampedLabel::setAlignment(Qt::Alignment alignment) {
    _alignment = alignment;
    update();
}

QStringList ClampedLabel::lines(int width) const {
    QStringList out;
    if (_text.isEmpty() || width <= 0) return out;
    const QFontMetrics metrics(font());
    // Line breaks of the text count as spaces: the label is a name, not a paragraph.
    QString flat = _text;
    flat.replace(u'\n', u' ').replace(u'\r', u' ');
    QTextLayout layout(flat, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (out.size() + 1 == _maxLines) {
            const QString rest = flat.mid(line.textStart());
            out.append(metrics.elidedText(rest, Qt::ElideRight, width));
            break;
        }
        out.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return out;
}

int ClampedLabel::heightForWidth(int width) const {
    const int count = std::max<qsizetype>(1, lines(width).size());
    return count * QFontMetrics(font()).lineSpacing();
}

QSize ClampedLabel::sizeHint() const {
    const QFontMetrics metrics(font());
    const int width = std::min(metrics.horizontalAdvance(_text), 320);
    return {width, heightForWidth(std::max(width, 1))};
}

QSize ClampedLabel::minimumSizeHint() const { return {0, QFontMetrics(font()).lineSpacing()}; }

void ClampedLabel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    const int spacing = QFontMetrics(font()).lineSpacing();
    int y = 0;
    const Qt::Alignment horizontal = QStyle::visualAlignment(layoutDirection(), _alignment & Qt::AlignHorizontal_Mask);
    for (const QString &line : lines(width())) {
        painter.drawText(QRect(0, y, width(), spacing), int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine), line);
        y += spacing;
    }
}

void ClampedLabel::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}

} // namespace platform
