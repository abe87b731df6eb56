/*
 * Draws each mark from strokes and filled shapes in grid coordinates, after mapping the grid onto
 * a centred square inside the box. The painter's state is saved first and restored last, so the
 * caller's pen, brush and transform survive.
 */
#include "zentaro/features/voice_glyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zentaro {

void paintVoiceGlyph(QPainter &painter, VoiceGlyph glyph, const QRectF &box, const QColor &color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24 x 24 grid.
    const double side = std::min(box.width(), box.height());
    // Moves the origin to the square's corner: a box of 40 x 30 at (0, 0) has side 30 and centre
    // (20, 15), so the grid starts at (5, 0) and one unit is 1.25.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 24, side / 24);
    // The pen width is in grid units too and grows with the box: at side 48 the line is 4 wide.
    QPen line(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (glyph) {
    case VoiceGlyph::Play: {
        // Points right in both languages, as media controls do.
        QPainterPath triangle;
        triangle.moveTo(8, 5);
        triangle.lineTo(19, 12);
        triangle.lineTo(8, 19);
        triangle.closeSubpath();
        // The outline in the same colour rounds the corners of the filled triangle.
        painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(color);
        painter.drawPath(triangle);
        break;
    }
    case VoiceGlyph::Pause:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(6.5, 5, 4, 14), 1, 1);
        painter.drawRoundedRect(QRectF(13.5, 5, 4, 14), 1, 1);
        break;
    case VoiceGlyph::Retry: {
        painter.setPen(line);
        painter.setBrush(Qt::NoBrush);
        // A circle open at the top right, with the arrow head at its end.
        painter.drawArc(QRectF(5, 5, 14, 14), 60 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(15.5, 3.5);
        head.lineTo(16.5, 7.8);
        head.lineTo(12.2, 8.6);
        painter.drawPath(head);
        break;
    }
    case VoiceGlyph::Microphone: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        painter.setPen(line);
        painter.setBrush(Qt::NoBrush);
        // Qt counts these angles in sixteenths of a degree, counter-clockwise from three o'clock:
        // from 180, another 180 runs through the bottom and forms the cradle.
        painter.drawArc(QRectF(6, 6, 12, 11), 180 * 16, 180 * 16);
        painter.drawLine(QPointF(12, 17), QPointF(12, 20.5));
        painter.drawLine(QPointF(9, 20.5), QPointF(15, 20.5));
        break;
    }
    case VoiceGlyph::Bin: {
        painter.setPen(line);
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(QPointF(5, 7), QPointF(19, 7));
        painter.drawLine(QPointF(10, 4.5), QPointF(14, 4.5));
        QPainterPath can;
        can.moveTo(7, 7);
        can.lineTo(8, 19.5);
        can.lineTo(16, 19.5);
        can.lineTo(17, 7);
        painter.drawPath(can);
        painter.drawLine(QPointF(10.5, 10.5), QPointF(10.5, 16.5));
        painter.drawLine(QPointF(13.5, 10.5), QPointF(13.5, 16.5));
        break;
    }
    }
    painter.restore();
}

} // namespace zentaro
