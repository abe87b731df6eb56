#pragma once

// Text of the painted cards: plain text wrapped into at most a number of lines, the last one cut
// with an ellipsis, and the card fonts; the outlined card itself, its measuring width and the
// tooltip of one of its parts.

#include "zentaro/core/app_theme.h"

#include <QAbstractItemView>
#include <QFont>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QRect>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextLayout>
#include <QToolTip>

#include <algorithm>

namespace zentaro::cards {

// Lines of text wrapped to width, at most maxLines, the last one cut with an ellipsis.
inline QStringList clampedLines(const QString &text, const QFont &font, int width, int maxLines) {
    QStringList lines;
    if (text.isEmpty() || width <= 0) return lines;
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        const bool last = lines.size() == maxLines - 1;
        if (last && line.textStart() + line.textLength() < text.size()) {
            lines.append(metrics.elidedText(text.mid(line.textStart()).simplified(), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// Lines at the start side of the screen's direction; each reads in its own direction.
inline void drawLines(QPainter &p, const QRect &box, const QStringList &lines, const QFontMetrics &metrics,
                      Qt::LayoutDirection direction) {
    const int flags = int(QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignTop)) | Qt::TextSingleLine |
                      Qt::TextDontClip;   // Arabic marks reach below the Latin font's descent
    int y = box.top();
    for (const QString &line : lines) {
        p.drawText(QRect(box.left(), y, box.width(), metrics.height()), flags, line);
        y += metrics.height();
    }
}

inline QFont boldOf(QFont font) {
    font.setWeight(QFont::DemiBold);
    return font;
}

inline QFont smallOf(QFont font) {
    // Themes size their fonts in pixels or in points; either keeps its own unit.
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(font.pixelSize() * 0.88 + 0.5)));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * 0.88);
    return font;
}

// The option a row is measured with: 480 wide while its view has given it no width yet.
inline QStyleOptionViewItem measuring(const QStyleOptionViewItem &option) {
    QStyleOptionViewItem opt(option);
    if (opt.rect.width() <= 0) opt.rect.setWidth(480);
    return opt;
}

// The outlined card at card, lighter under the pointer.
inline void paintCard(QPainter &p, const QStyleOptionViewItem &option, const QRect &card) {
    const ColorScheme &colors = AppTheme::colors(option.widget);
    p.setPen(QPen(colors.outlineVariant, 1));
    p.setBrush(option.state.testFlag(QStyle::State_MouseOver) ? colors.surfaceContainer : colors.surfaceContainerLow);
    p.drawRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

// A delegate's help event: the tip over the part that has one, no tip elsewhere.
inline bool partTip(QHelpEvent *event, QAbstractItemView *view, bool overPart, const QString &tip) {
    if (event->type() == QEvent::ToolTip && overPart) {
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

} // namespace zentaro::cards
