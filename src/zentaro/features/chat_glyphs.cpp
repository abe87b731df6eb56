/*
 * Draws the chat's line marks with QPainter and can wrap one in a QIcon. paintChatGlyph() maps a
 * 24 x 24 grid onto the target box, sets one round-capped pen, and each case then draws in grid
 * coordinates. The pin is the exception and goes to the shared paintGlyph(). Painter state changed
 * on the way, such as the fill for Send or the mirroring for Forward, is undone by the restore()
 * at the end, so a case must break out of the switch and not return.
 */
#include "zentaro/features/chat_glyphs.h"

#include "zentaro/core/glyphs.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zentaro {

namespace {

// Outline shared by the add and remove marks, with the notch of the ribbon at (12, 16.5). The
// callers draw their plus or minus around (12, 10.5), clear of that notch.
void bookmark(QPainter &p) {
    QPainterPath path;
    path.moveTo(6, 21);
    path.lineTo(6, 4);
    path.lineTo(18, 4);
    path.lineTo(18, 21);
    path.lineTo(12, 16.5);
    path.closeSubpath();
    p.drawPath(path);
}

// An arrow head pointing to the start, its tail curving down at the end.
void replyArrow(QPainter &p) {
    QPainterPath head;
    head.moveTo(10, 5);
    head.lineTo(4, 11);
    head.lineTo(10, 17);
    p.drawPath(head);
    QPainterPath tail;
    tail.moveTo(4, 11);
    tail.lineTo(14, 11);
    tail.cubicTo(18, 11, 20, 14, 20, 19);
    p.drawPath(tail);
}

} // namespace

void paintChatGlyph(QPainter &p, ChatGlyph glyph, const QRectF &box, const QColor &color) {
    // Handled before save() because paintGlyph() receives the box itself, not the 24-unit grid;
    // the Pin case in the switch below is therefore not reached.
    if (glyph == ChatGlyph::Pin) {
        paintGlyph(p, Glyph::Pin, box, color);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // The pen is scaled with the grid: in a 48 x 48 box the 1.9 line comes out 3.8 wide and the
    // point (12, 12) lands 24 from each edge. A box that is not square stretches the mark.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    p.setPen(QPen(color, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case ChatGlyph::Reply:
        replyArrow(p);
        break;
    case ChatGlyph::Download:
        p.drawLine(QPointF(12, 4), QPointF(12, 15));
        p.drawPolyline(QPolygonF({{7, 10.5}, {12, 15.5}, {17, 10.5}}));
        p.drawLine(QPointF(5, 20), QPointF(19, 20));
        break;
    case ChatGlyph::AddNotification: {
        QPainterPath bell;
        bell.moveTo(4, 17);
        bell.lineTo(5.5, 15);
        bell.lineTo(5.5, 10.5);
        bell.cubicTo(5.5, 7, 8, 4.5, 11, 4.5);
        bell.cubicTo(12.5, 4.5, 13.8, 5, 14.8, 6);
        // The outline stops at (14.8, 6) and resumes at (16.5, 12), which leaves room for the plus
        // sign centred on (19, 6).
        bell.moveTo(16.5, 12);
        bell.lineTo(16.5, 15);
        bell.lineTo(18, 17);
        bell.lineTo(4, 17);
        p.drawPath(bell);
        p.drawLine(QPointF(9, 20), QPointF(13, 20));
        p.drawLine(QPointF(19, 3), QPointF(19, 9));
        p.drawLine(QPointF(16, 6), QPointF(22, 6));
        break;
    }
    case ChatGlyph::BookmarkAdd:
        bookmark(p);
        p.drawLine(QPointF(12, 7.5), QPointF(12, 13.5));
        p.drawLine(QPointF(9, 10.5), QPointF(15, 10.5));
        break;
    case ChatGlyph::BookmarkRemove:
        bookmark(p);
        p.drawLine(QPointF(9, 10.5), QPointF(15, 10.5));
        break;
    case ChatGlyph::Flag:
        p.drawLine(QPointF(6, 21), QPointF(6, 4));
        p.drawPolygon(QPolygonF({{6, 4}, {18, 4}, {15, 8.5}, {18, 13}, {6, 13}}));
        break;
    case ChatGlyph::Copy:
        p.drawRoundedRect(QRectF(8, 8, 12, 13), 2, 2);
        // The sheet behind is an open line, so the part covered by the front sheet is not drawn
        // and no fill is needed to hide it.
        p.drawPolyline(QPolygonF({{5, 16}, {4, 16}, {4, 3}, {15, 3}, {15, 5}}));
        break;
    case ChatGlyph::Forward:
        // The reply arrow, mirrored.
        p.translate(24, 0);
        // Together with the translation this turns x into 24 - x: the arrow's tip at 4 lands at
        // 20.
        p.scale(-1, 1);
        replyArrow(p);
        break;
    case ChatGlyph::Edit:
        p.drawPolygon(QPolygonF({{4, 20}, {5, 15.5}, {15.5, 5}, {19, 8.5}, {8.5, 19}}));
        p.drawLine(QPointF(13.5, 7), QPointF(17, 10.5));
        break;
    case ChatGlyph::Delete:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawPolyline(QPolygonF({{9, 6.5}, {9, 4}, {15, 4}, {15, 6.5}}));
        p.drawPolygon(QPolygonF({{6, 6.5}, {7, 20}, {17, 20}, {18, 6.5}}));
        p.drawLine(QPointF(10, 10), QPointF(10, 16.5));
        p.drawLine(QPointF(14, 10), QPointF(14, 16.5));
        break;
    case ChatGlyph::PaperClip: {
        QPainterPath path;
        path.moveTo(16.5, 7);
        path.lineTo(8.5, 15);
        path.cubicTo(7.3, 16.2, 8.8, 17.7, 10, 16.5);
        path.lineTo(18, 8.5);
        path.cubicTo(20.5, 6, 17, 2.5, 14.5, 5);
        path.lineTo(6, 13.5);
        path.cubicTo(2, 17.5, 7.5, 23, 11.5, 19);
        path.lineTo(19, 11.5);
        p.drawPath(path);
        break;
    }
    case ChatGlyph::Send: {
        // This mark is a filled shape without an outline, so pen and brush swap roles. The inner
        // point at (15, 12) cuts the wedge between the plane's wings.
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        QPainterPath path;
        path.moveTo(3, 20.5);
        path.lineTo(21.5, 12);
        path.lineTo(3, 3.5);
        path.lineTo(3, 10);
        path.lineTo(15, 12);
        path.lineTo(3, 14);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case ChatGlyph::Image:
        p.drawRoundedRect(QRectF(3.5, 4.5, 17, 15), 2, 2);
        p.drawEllipse(QPointF(9, 9.5), 1.6, 1.6);
        p.drawPolyline(QPolygonF({{4, 17.5}, {9.5, 12.5}, {13, 15.5}, {15.5, 13}, {20, 17}}));
        break;
    case ChatGlyph::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case ChatGlyph::Pin:
        break;
    }
    p.restore();
}

QIcon chatGlyphIcon(ChatGlyph glyph, const QColor &color, int size) {
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // At a ratio of 2 a size of 24 gives a 48 x 48 pixel map. With the ratio set on it, the
    // painter still works in 0 to 24, so the box below needs no scaling.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    paintChatGlyph(p, glyph, QRectF(0, 0, size, size), color);
    p.end();
    return QIcon(pixmap);
}

} // namespace zentaro
