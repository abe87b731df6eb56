#pragma once

// Text of the painted cards: plain text wrapped into at most a number of lines, the last one cut
// with an ellipsis, and the card fonts.

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QStringList>
#include <QStyle>
#include <QTextLayout>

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

} // namespace zentaro::cards
