/*
 * Draws an icon from the AdminGlyph list by one of two routes. Seven marks are handed to the chat
 * and core glyph painters with the same box and colour, so they match the icons used elsewhere.
 * The other six are drawn here as strokes on a 24 x 24 grid. adminGlyphIcon builds a QIcon from
 * the same painter function, so an icon and a directly painted mark share one shape.
 */
#include "zentaro/features/admin_glyphs.h"

#include "zentaro/core/glyphs.h"
#include "zentaro/features/chat_glyphs.h"

#include <QPainter>
#include <QPainterPath>

namespace zentaro {

void paintAdminGlyph(QPainter &p, AdminGlyph glyph, const QRectF &box, const QColor &color) {
    switch (glyph) {
    case AdminGlyph::Pencil: paintChatGlyph(p, ChatGlyph::Edit, box, color); return;
    case AdminGlyph::Bin: paintChatGlyph(p, ChatGlyph::Delete, box, color); return;
    case AdminGlyph::Clear: paintChatGlyph(p, ChatGlyph::Close, box, color); return;
    case AdminGlyph::Link: paintGlyph(p, Glyph::Link, box, color); return;
    case AdminGlyph::Shield: paintGlyph(p, Glyph::Shield, box, color); return;
    case AdminGlyph::Flag: paintGlyph(p, Glyph::Flag, box, color); return;
    case AdminGlyph::Building: paintGlyph(p, Glyph::Building, box, color); return;
    // The remaining glyphs fall through to the grid drawing below; a new enumerator needs a case
    // in one of the two switches or it paints nothing.
    default: break;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Translate comes before scale so that the box's corner is not scaled too. With a 48 x 48 box
    // at (10, 10) the factor is 2, and grid point (12, 5) lands on (34, 20).
    p.translate(box.topLeft());
    p.scale(box.width() / 24.0, box.height() / 24.0);
    // The pen width is in grid units and scales with the box: 1.9 becomes 3.8 at factor 2.
    p.setPen(QPen(color, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case AdminGlyph::Plus:
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case AdminGlyph::UpDown:
        p.drawLine(QPointF(8, 4), QPointF(8, 19));
        p.drawPolyline(QPolygonF({{4.5, 7.5}, {8, 4}, {11.5, 7.5}}));
        p.drawLine(QPointF(16, 5), QPointF(16, 20));
        p.drawPolyline(QPolygonF({{12.5, 16.5}, {16, 20}, {19.5, 16.5}}));
        break;
    case AdminGlyph::Key:
        p.drawEllipse(QPointF(8, 12), 4, 4);
        p.drawLine(QPointF(12, 12), QPointF(21, 12));
        p.drawLine(QPointF(18, 12), QPointF(18, 15.5));
        p.drawLine(QPointF(21, 12), QPointF(21, 15));
        break;
    case AdminGlyph::PhoneLock:
        p.drawRoundedRect(QRectF(4, 2.5, 10, 19), 2.2, 2.2);
        p.drawLine(QPointF(7.5, 18.5), QPointF(10.5, 18.5));
        p.drawRoundedRect(QRectF(14.5, 12.5, 7, 6), 1, 1);
        // Qt counts arc angles in sixteenths of a degree, so this is the upper half of the
        // ellipse, its ends at y = 12 just above the body's top edge at 12.5.
        p.drawArc(QRectF(16, 9.5, 4, 5), 0, 180 * 16);
        break;
    case AdminGlyph::NewFolder: {
        QPainterPath folder;
        folder.moveTo(3, 19);
        folder.lineTo(3, 5.5);
        folder.lineTo(9, 5.5);
        folder.lineTo(11, 8);
        folder.lineTo(21, 8);
        folder.lineTo(21, 19);
        folder.closeSubpath();
        p.drawPath(folder);
        p.drawLine(QPointF(12, 10.5), QPointF(12, 16.5));
        p.drawLine(QPointF(9, 13.5), QPointF(15, 13.5));
        break;
    }
    case AdminGlyph::Branch:
        p.drawPolyline(QPolygonF({{6, 4}, {6, 14}, {18, 14}}));
        p.drawPolyline(QPolygonF({{14.5, 10.5}, {18, 14}, {14.5, 17.5}}));
        break;
    default: break;
    }
    p.restore();
}

QIcon adminGlyphIcon(AdminGlyph glyph, const QColor &color, int size) {
    QIcon icon;
    // The lambda holds references to this call's parameters, so it must not be kept and run after
    // the function returns.
    addPaintedPixmaps(icon, size, [&](QPainter &p, const QRectF &box) { paintAdminGlyph(p, glyph, box, color); });
    return icon;
}

} // namespace zentaro
