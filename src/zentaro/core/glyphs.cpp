/*
 * Draws the icon set as vector shapes on a grid of 24 by 24 units. paintGlyph fits that grid to
 * the caller's box, sets a common round pen and then draws the shape for the requested glyph, some
 * of them built from the shared bubble, bell, person and push-pin helpers. glyphIcon wraps the
 * same drawing in a QIcon by way of addPaintedPixmaps, which renders it at normal and double pixel
 * density. Coordinates in the glyph cases are grid units with y pointing down, not pixels.
 */
#include "zentaro/core/glyphs.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace zentaro {

namespace {

// The tail starts at y 16, inside the body that ends at y 17, so uniting the two gives one outline
// with no line between them.
QPainterPath bubble() {
    QPainterPath path;
    path.addRoundedRect(QRectF(3, 4, 18, 13), 5, 5);
    QPainterPath tail;
    tail.moveTo(7, 16);
    tail.lineTo(6, 21);
    tail.lineTo(12, 16.5);
    tail.closeSubpath();
    return path.united(tail);
}

// Only the closed body of the bell; the callers add what hangs below it.
QPainterPath bell() {
    QPainterPath path;
    path.moveTo(5, 17);
    path.lineTo(6.5, 15);
    path.lineTo(6.5, 10.5);
    path.cubicTo(6.5, 7, 9, 4.5, 12, 4.5);
    path.cubicTo(15, 4.5, 17.5, 7, 17.5, 10.5);
    path.lineTo(17.5, 15);
    path.lineTo(19, 17);
    path.closeSubpath();
    return path;
}

// Draws a head and shoulders with the current pen. The brush it sets stays on the painter, so a
// caller that draws more closed shapes afterwards must choose its own brush.
void person(QPainter &p, const QPointF &head, double headRadius, const QRectF &body, bool filled) {
    p.setBrush(filled ? p.pen().color() : QColor(Qt::transparent));
    p.drawEllipse(head, headRadius, headRadius);
    QPainterPath shoulders;
    // The sides rise straight for half the height, then curve inwards over a third of the width.
    // For the body (3, 14, 12, 6) the left side goes from y 20 up to 17, then bends to (7, 14),
    // and the flat top ends at x 11.
    shoulders.moveTo(body.left(), body.bottom());
    shoulders.lineTo(body.left(), body.top() + body.height() / 2);
    shoulders.quadTo(body.left(), body.top(), body.left() + body.width() / 3, body.top());
    shoulders.lineTo(body.right() - body.width() / 3, body.top());
    shoulders.quadTo(body.right(), body.top(), body.right(), body.top() + body.height() / 2);
    shoulders.lineTo(body.right(), body.bottom());
    // An outlined figure stays open at the bottom; a filled one also gets its bottom edge stroked.
    if (filled) shoulders.closeSubpath();
    p.drawPath(shoulders);
}

} // namespace

// Paints one glyph into the box. The save here and the restore at the end keep the pen, brush,
// transform and render hint changes away from the caller. A box that is not square stretches the
// glyph.
void paintGlyph(QPainter &p, Glyph glyph, const QRectF &box, const QColor &color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(box.topLeft());
    // From here one unit is a 24th of the box. The pen scales too: in a box of 48 the width of 1.9
    // becomes 3.8.
    p.scale(box.width() / 24.0, box.height() / 24.0);
    QPen pen(color, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
    case Glyph::Chat:
    case Glyph::ChatFilled:
        // Without this brush the shape keeps NoBrush from above and only its outline shows.
        if (glyph == Glyph::ChatFilled) p.setBrush(color);
        p.drawPath(bubble());
        break;
    case Glyph::Group:
    case Glyph::GroupFilled: {
        const bool filled = glyph == Glyph::GroupFilled;
        person(p, QPointF(9, 8), 3.2, QRectF(3, 14, 12, 6), filled);
        // Clears the brush that person left behind, so the second head is filled only when the
        // test below says so.
        p.setBrush(Qt::NoBrush);
        QPainterPath second;
        second.addEllipse(QPointF(16.5, 8.5), 2.6, 2.6);
        if (filled) p.setBrush(color);
        p.drawPath(second);
        // The second person shows only the right shoulder, because the first one's body reaches to
        // x 15.
        p.drawLine(QPointF(17, 14), QPointF(18.5, 14));
        // Qt counts arc angles in sixteenths of a degree, from three o'clock and
        // counter-clockwise. This one runs clockwise from the top (18, 14) to the right (21, 17),
        // where the next line takes over.
        p.drawArc(QRectF(15, 14, 6, 6), 90 * 16, -90 * 16);
        p.drawLine(QPointF(21, 17), QPointF(21, 20));
        break;
    }
    case Glyph::Notifications:
        p.drawPath(bell());
        // Starting at nine o'clock and sweeping 180 degrees gives the lower half of the ellipse,
        // the clapper below the bell.
        p.drawArc(QRectF(10, 17.5, 4, 3), 180 * 16, 180 * 16);
        break;
    case Glyph::Person:
    case Glyph::PersonFilled:
        person(p, QPointF(12, 8), 3.8, QRectF(5, 14.5, 14, 6), glyph == Glyph::PersonFilled);
        break;
    case Glyph::Dot:
        // With no pen the disc has exactly the radius given; a stroke would add half its width.
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 9, 9);
        break;
    case Glyph::DoNotDisturb:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        // The bar is white whatever color was passed, so it stands out only against a disc of
        // another color.
        p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
        break;
    case Glyph::Coffee:
        p.drawRoundedRect(QRectF(4, 9, 12, 10), 2.5, 2.5);
        // The right half of an ellipse, drawn from top to bottom, forms the handle beside the
        // cup's edge at x 16.
        p.drawArc(QRectF(13.5, 10.5, 6, 5.5), 90 * 16, -180 * 16);
        p.drawLine(QPointF(7, 4), QPointF(7, 6.5));
        p.drawLine(QPointF(10, 3.5), QPointF(10, 6.5));
        p.drawLine(QPointF(13, 4), QPointF(13, 6.5));
        p.drawLine(QPointF(3.5, 21), QPointF(16.5, 21));
        break;
    case Glyph::Ring:
        // The stroke adds 1.1 to the radius of 8, so the outer edge at 9.1 nearly matches the disc
        // of Dot.
        p.setPen(QPen(color, 2.2));
        p.drawEllipse(QPointF(12, 12), 8, 8);
        break;
    case Glyph::Check:
        p.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19.5, 7)}));
        break;
    case Glyph::Pin:
        // drawPushPin uses the pen and brush it finds, so the fill has to be set before the call.
        p.setBrush(color);
        drawPushPin(p);
        break;
    case Glyph::Search:
        p.drawEllipse(QPointF(10.5, 10.5), 6, 6);
        p.drawLine(QPointF(15, 15), QPointF(20, 20));
        break;
    case Glyph::Forward: {
        QPainterPath arrow;
        arrow.moveTo(4, 18);
        arrow.cubicTo(4, 12, 8, 9.5, 13, 9.5);
        arrow.lineTo(19, 9.5);
        p.drawPath(arrow);
        p.drawPolyline(QPolygonF({QPointF(15, 5.5), QPointF(19, 9.5), QPointF(15, 13.5)}));
        break;
    }
    case Glyph::Window:
        p.drawRoundedRect(QRectF(3, 4.5, 18, 15), 2.5, 2.5);
        p.drawLine(QPointF(3, 9), QPointF(21, 9));
        // Set after the frame is drawn, so that the frame stays hollow and only the two small dots
        // are filled.
        p.setBrush(color);
        p.drawEllipse(QPointF(6, 6.8), 0.6, 0.6);
        p.drawEllipse(QPointF(8.5, 6.8), 0.6, 0.6);
        break;
    case Glyph::Desktop:
    case Glyph::ScreenShare:
        p.drawRoundedRect(QRectF(2.5, 4, 19, 13), 2, 2);
        p.drawLine(QPointF(12, 17), QPointF(12, 20.5));
        p.drawLine(QPointF(8, 20.5), QPointF(16, 20.5));
        if (glyph == Glyph::ScreenShare) {
            // The shaft of an arrow to the upper right; the next two lines are its barbs and meet
            // it at (14.5, 8).
            p.drawLine(QPointF(9, 13.5), QPointF(14.5, 8));
            p.drawLine(QPointF(10.5, 8), QPointF(14.5, 8));
            p.drawLine(QPointF(14.5, 8), QPointF(14.5, 12));
        }
        break;
    case Glyph::Fullscreen:
        for (const QPointF corner : {QPointF(4, 4), QPointF(20, 4), QPointF(20, 20), QPointF(4, 20)}) {
            // The arms point towards the middle. For the corner (20, 4) the offsets are -5 and 5,
            // which gives a line through (20, 9), (20, 4) and (15, 4).
            const double dx = corner.x() < 12 ? 5 : -5;
            const double dy = corner.y() < 12 ? 5 : -5;
            p.drawPolyline(QPolygonF{QPointF(corner.x(), corner.y() + dy), corner, QPointF(corner.x() + dx, corner.y())});
        }
        break;
    case Glyph::FullscreenExit:
        for (const QPointF corner : {QPointF(9, 9), QPointF(15, 9), QPointF(15, 15), QPointF(9, 15)}) {
            // The signs are reversed here: the corners lie near the middle and the arms point
            // outwards. Corner (9, 9) gives (9, 4), (9, 9), (4, 9).
            const double dx = corner.x() < 12 ? -5 : 5;
            const double dy = corner.y() < 12 ? -5 : 5;
            p.drawPolyline(QPolygonF{QPointF(corner.x(), corner.y() + dy), corner, QPointF(corner.x() + dx, corner.y())});
        }
        break;
    case Glyph::Shield: {
        QPainterPath shield;
        shield.moveTo(12, 2.5);
        shield.lineTo(20, 5.5);
        shield.cubicTo(20, 13, 17, 18.5, 12, 21.5);
        // The left side mirrors the right one about x 12, so a change to one curve needs the same
        // change in the other.
        shield.cubicTo(7, 18.5, 4, 13, 4, 5.5);
        shield.closeSubpath();
        p.drawPath(shield);
        p.drawPolyline(QPolygonF({QPointF(8.5, 12), QPointF(11, 14.5), QPointF(15.5, 9.5)}));
        break;
    }
    case Glyph::PersonRemove:
        person(p, QPointF(9.5, 8), 3.6, QRectF(3, 14.5, 13, 6), false);
        p.drawLine(QPointF(16.5, 10), QPointF(21.5, 10));
        break;
    case Glyph::Document: {
        QPainterPath page;
        page.moveTo(6, 3);
        page.lineTo(14, 3);
        // This slanted edge cuts off the top right corner; the polyline after the page adds the
        // two sides of the fold.
        page.lineTo(19, 8);
        page.lineTo(19, 21);
        page.lineTo(6, 21);
        page.closeSubpath();
        p.drawPath(page);
        p.drawPolyline(QPolygonF({QPointF(14, 3), QPointF(14, 8), QPointF(19, 8)}));
        p.drawLine(QPointF(9, 12.5), QPointF(16, 12.5));
        p.drawLine(QPointF(9, 16.5), QPointF(16, 16.5));
        break;
    }
    case Glyph::Flag: {
        p.drawLine(QPointF(5.5, 3), QPointF(5.5, 21));
        QPainterPath cloth;
        cloth.moveTo(5.5, 4);
        cloth.lineTo(18.5, 4);
        // The point at x 15.5 lies further in than its neighbours at 18.5 and cuts the notch into
        // the cloth.
        cloth.lineTo(15.5, 8.5);
        cloth.lineTo(18.5, 13);
        cloth.lineTo(5.5, 13);
        cloth.closeSubpath();
        p.setBrush(color);
        p.drawPath(cloth);
        break;
    }
    case Glyph::Verified:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 12), 9.5, 9.5);
        // As in DoNotDisturb, the mark on top of the disc is white and does not follow the color.
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(7.5, 12.5), QPointF(10.5, 15.5), QPointF(16.5, 9)}));
        break;
    case Glyph::Phone:
        p.drawRoundedRect(QRectF(7, 2.5, 10, 19), 2.2, 2.2);
        p.drawLine(QPointF(10.5, 18.5), QPointF(13.5, 18.5));
        break;
    case Glyph::Computer:
        p.drawRoundedRect(QRectF(3, 4, 18, 12), 1.8, 1.8);
        p.drawLine(QPointF(12, 16), QPointF(12, 20));
        p.drawLine(QPointF(8, 20.5), QPointF(16, 20.5));
        break;
    case Glyph::Badge:
        p.drawRoundedRect(QRectF(2.5, 5, 19, 14), 2, 2);
        p.drawEllipse(QPointF(8.5, 10.5), 2, 2);
        p.drawLine(QPointF(5.5, 15.5), QPointF(11.5, 15.5));
        p.drawLine(QPointF(14, 10), QPointF(18.5, 10));
        p.drawLine(QPointF(14, 14), QPointF(18.5, 14));
        break;
    case Glyph::Calendar:
        p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
        p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
        p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
        p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
        // Three dashes of 1.5 units, centred on x 8.25, 12 and 15.75 and so symmetric about the
        // middle.
        p.drawLine(QPointF(7.5, 14), QPointF(9, 14));
        p.drawLine(QPointF(11.25, 14), QPointF(12.75, 14));
        p.drawLine(QPointF(15, 14), QPointF(16.5, 14));
        break;
    case Glyph::Language:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        p.drawEllipse(QPointF(12, 12), 4, 9);
        p.drawLine(QPointF(3, 12), QPointF(21, 12));
        p.drawLine(QPointF(4.5, 7.5), QPointF(19.5, 7.5));
        p.drawLine(QPointF(4.5, 16.5), QPointF(19.5, 16.5));
        break;
    case Glyph::Lock:
        p.drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
        // The upper half of an ellipse centred on y 8.5. The two short lines below carry its ends
        // down to the body at y 10.5.
        p.drawArc(QRectF(8, 3.5, 8, 10), 0, 180 * 16);
        p.drawLine(QPointF(8, 8.5), QPointF(8, 10.5));
        p.drawLine(QPointF(16, 8.5), QPointF(16, 10.5));
        p.drawLine(QPointF(12, 14.5), QPointF(12, 17));
        break;
    case Glyph::Logout:
        p.drawPolyline(QPolygonF({QPointF(10, 4), QPointF(4.5, 4), QPointF(4.5, 20), QPointF(10, 20)}));
        p.drawLine(QPointF(9.5, 12), QPointF(20.5, 12));
        p.drawPolyline(QPolygonF({QPointF(16.5, 8), QPointF(20.5, 12), QPointF(16.5, 16)}));
        break;
    case Glyph::Photo:
        p.drawRoundedRect(QRectF(2.5, 6.5, 19, 14), 2.5, 2.5);
        p.drawPolyline(QPolygonF({QPointF(8, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(16, 6.5)}));
        p.drawEllipse(QPointF(12, 13.5), 3.8, 3.8);
        break;
    case Glyph::Delete:
        p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        p.drawPolyline(QPolygonF({QPointF(9, 6.5), QPointF(9.5, 3.5), QPointF(14.5, 3.5), QPointF(15, 6.5)}));
        p.drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7, 20.5), QPointF(17, 20.5), QPointF(18, 6.5)}));
        p.drawLine(QPointF(10, 10), QPointF(10, 17));
        p.drawLine(QPointF(14, 10), QPointF(14, 17));
        break;
    case Glyph::Building:
        p.drawRect(QRectF(5, 3.5, 10, 17));
        p.drawPolyline(QPolygonF({QPointF(15, 9), QPointF(19.5, 9), QPointF(19.5, 20.5)}));
        p.drawLine(QPointF(3, 20.5), QPointF(21, 20.5));
        for (const double y : {7.5, 11.5, 15.5}) {
            // With the round pen cap a single point becomes a round dot as wide as the pen, here
            // two columns of three windows.
            p.drawPoint(QPointF(8.5, y));
            p.drawPoint(QPointF(11.5, y));
        }
        break;
    case Glyph::Tree:
        p.drawRoundedRect(QRectF(9, 3, 6, 5), 1, 1);
        p.drawRoundedRect(QRectF(3, 16, 6, 5), 1, 1);
        p.drawRoundedRect(QRectF(15, 16, 6, 5), 1, 1);
        p.drawPolyline(QPolygonF({QPointF(12, 8), QPointF(12, 12), QPointF(6, 12), QPointF(6, 16)}));
        // Starts at the junction (12, 12) that the first polyline passes through, so the stem is
        // drawn only once.
        p.drawPolyline(QPolygonF({QPointF(12, 12), QPointF(18, 12), QPointF(18, 16)}));
        break;
    case Glyph::Chevron:
        p.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(9.5, 6), QPointF(15.5, 12), QPointF(9.5, 18)}));
        break;
    case Glyph::Bookmark:
    case Glyph::BookmarkFilled: {
        QPainterPath ribbon;
        ribbon.moveTo(6.5, 20);
        ribbon.lineTo(6.5, 5.5);
        ribbon.quadTo(6.5, 3.5, 8.5, 3.5);
        ribbon.lineTo(15.5, 3.5);
        ribbon.quadTo(17.5, 3.5, 17.5, 5.5);
        ribbon.lineTo(17.5, 20);
        // The bottom edge runs up to (12, 16) between the two ends at y 20, which makes the notch
        // of the ribbon.
        ribbon.lineTo(12, 16);
        ribbon.closeSubpath();
        if (glyph == Glyph::BookmarkFilled) p.setBrush(color);
        p.drawPath(ribbon);
        break;
    }
    case Glyph::Link:
        // Moves the origin to the middle of the grid, so the coordinates below are relative to it.
        // The negative angle turns counter-clockwise and lifts the right end; the final restore
        // undoes both steps.
        p.translate(12, 12);
        p.rotate(-45);
        p.drawRoundedRect(QRectF(-9.5, -3.5, 9, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(0.5, -3.5, 9, 7), 3.5, 3.5);
        p.drawLine(QPointF(-3.5, 0), QPointF(3.5, 0));
        break;
    case Glyph::BellActive:
        p.drawPath(bell());
        p.drawArc(QRectF(10, 17.5, 4, 3), 180 * 16, 180 * 16);
        // This arc covers 100 to 180 degrees and the next one 0 to 80, so they curve away from the
        // bell as mirror images about x 12.
        p.drawArc(QRectF(1.5, 3.5, 6, 8), 100 * 16, 80 * 16);
        p.drawArc(QRectF(16.5, 3.5, 6, 8), 0, 80 * 16);
        break;
    case Glyph::At:
        p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
        // Runs clockwise from the lower right, around the left and the top, to three o'clock,
        // leaving a gap of 60 degrees at the lower right.
        p.drawArc(QRectF(3.5, 3.5, 17, 17), -60 * 16, -300 * 16);
        p.drawLine(QPointF(15.5, 9), QPointF(15.5, 13.5));
        p.drawArc(QRectF(15.5, 9.5, 5, 6), 180 * 16, 180 * 16);
        break;
    case Glyph::Clock:
        p.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
        break;
    case Glyph::Sun:
        p.drawEllipse(QPointF(12, 12), 4, 4);
        for (int i = 0; i < 8; ++i) {
            // Eight rays 45 degrees apart, from radius 6.5 to 9. For i = 2 the ray goes from (12,
            // 18.5) to (12, 21), straight down since y grows downwards.
            const double a = i * 3.14159265358979 / 4;
            p.drawLine(QPointF(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a)), QPointF(12 + 9 * std::cos(a), 12 + 9 * std::sin(a)));
        }
        break;
    case Glyph::PersonAdd:
        // The same figure as in PersonRemove, kept to the left so that the plus sign has room.
        person(p, QPointF(9.5, 8), 3.6, QRectF(3, 14.5, 13, 6), false);
        p.drawLine(QPointF(16.5, 10), QPointF(22, 10));
        p.drawLine(QPointF(19.25, 7.25), QPointF(19.25, 12.75));
        break;
    case Glyph::Copy:
        p.drawRoundedRect(QRectF(8.5, 8.5, 11, 12), 2, 2);
        // Only the left and top edges of the rear sheet are drawn, since the front sheet covers
        // the rest.
        p.drawPolyline(QPolygonF{QPointF(5, 15.5), QPointF(5, 5.5), QPointF(6, 4.5), QPointF(15, 4.5)});
        break;
    case Glyph::Dashboard:
        p.drawRoundedRect(QRectF(3.5, 3.5, 7, 9), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13.5, 3.5, 7, 5), 1.5, 1.5);
        p.drawRoundedRect(QRectF(3.5, 15.5, 7, 5), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13.5, 11.5, 7, 9), 1.5, 1.5);
        break;
    case Glyph::GroupAdd:
        person(p, QPointF(9, 8), 3.2, QRectF(3, 14, 12, 6), false);
        p.drawLine(QPointF(19, 6), QPointF(19, 12));
        p.drawLine(QPointF(16, 9), QPointF(22, 9));
        p.drawLine(QPointF(17.5, 20), QPointF(17.5, 17));
        break;
    case Glyph::NotificationsOff:
        p.drawPath(bell());
        p.drawLine(QPointF(10, 19.5), QPointF(14, 19.5));
        p.drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    case Glyph::Refresh: {
        QPainterPath arc;
        // arcTo draws a line from the current position to the start of its arc. Moving there first
        // avoids a stray line from the origin.
        arc.arcMoveTo(QRectF(5, 5, 14, 14), 60);
        arc.arcTo(QRectF(5, 5, 14, 14), 60, 300);
        p.drawPath(arc);
        p.drawPolyline(QPolygonF({QPointF(14, 3.5), QPointF(15.5, 6.4), QPointF(12.5, 8)}));
        break;
    }
    case Glyph::Archive:
        p.drawRoundedRect(QRectF(3, 4, 18, 4.5), 1, 1);
        // The box is left open at the top because the lid's lower edge, at 4 + 4.5 = 8.5, closes
        // it.
        p.drawPolyline(QPolygonF({QPointF(4.5, 8.5), QPointF(4.5, 20), QPointF(19.5, 20), QPointF(19.5, 8.5)}));
        p.drawLine(QPointF(10, 12), QPointF(14, 12));
        break;
    case Glyph::Announcement: {
        QPainterPath horn;
        horn.moveTo(4, 9.5);
        horn.lineTo(9, 9.5);
        horn.lineTo(18, 4.5);
        horn.lineTo(18, 19.5);
        horn.lineTo(9, 14.5);
        horn.lineTo(4, 14.5);
        horn.closeSubpath();
        p.drawPath(horn);
        p.drawPolyline(QPolygonF({QPointF(7, 14.5), QPointF(8.5, 20), QPointF(11, 20), QPointF(10.5, 15.5)}));
        p.drawLine(QPointF(21, 10), QPointF(21, 14));
        break;
    }
    case Glyph::Alarm:
        p.drawEllipse(QPointF(12, 13), 7.5, 7.5);
        p.drawPolyline(QPolygonF({QPointF(12, 9), QPointF(12, 13), QPointF(14.5, 15)}));
        p.drawLine(QPointF(3, 6), QPointF(6, 3));
        p.drawLine(QPointF(18, 3), QPointF(21, 6));
        break;
    case Glyph::AtSign: {
        p.drawEllipse(QPointF(12, 12), 3.5, 3.5);
        QPainterPath ring;
        ring.moveTo(15.5, 9);
        ring.lineTo(15.5, 13.5);
        ring.cubicTo(15.5, 16.5, 20.5, 16.5, 20.5, 12);
        // The tail ends at (20.5, 12), exactly where this arc starts at angle 0, so stem, tail and
        // ring form one unbroken stroke.
        ring.arcTo(QRectF(3.5, 3.5, 17, 17), 0, 300);
        p.drawPath(ring);
        break;
    }
    }
    p.restore();
}

// The lambda captures by reference, which holds because addPaintedPixmaps calls it before
// returning.
QIcon glyphIcon(Glyph glyph, const QColor &color, int size) {
    QIcon icon;
    addPaintedPixmaps(icon, size, [&](QPainter &p, const QRectF &box) { paintGlyph(p, glyph, box, color); });
    return icon;
}

// Adds two pixmaps to the icon for one mode. The callback draws in logical units and does not need
// to know the pixel density.
void addPaintedPixmaps(QIcon &icon, int size, const std::function<void(QPainter &, const QRectF &)> &paint,
                       QIcon::Mode mode) {
    for (const double ratio : {1.0, 2.0}) {
        QPixmap pixmap(int(size * ratio), int(size * ratio));
        // The ratio makes the painter scale by itself. For size 20 the second pixmap has 40 by 40
        // pixels, yet the callback still gets a box of 20 by 20.
        pixmap.setDevicePixelRatio(ratio);
        // A new pixmap has undefined content, so it is cleared before painting.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(painter, QRectF(0, 0, size, size));
        // Painting has to be finished before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap, mode);
    }
}

// Draws the pin upright around the middle of the 24-unit grid and turns it 45 degrees clockwise,
// so the head points to the upper right and the needle to the lower left. The painter must already
// be scaled to that grid; its transform is restored afterwards.
void drawPushPin(QPainter &p) {
    p.save();
    p.translate(12, 12);
    p.rotate(45);
    p.drawRoundedRect(QRectF(-3.5, -9, 7, 2.5), 1, 1);
    QPainterPath body;
    body.moveTo(-2.5, -6.5);
    body.lineTo(2.5, -6.5);
    body.lineTo(3.2, 0);
    body.lineTo(5.5, 2.5);
    body.lineTo(-5.5, 2.5);
    body.lineTo(-3.2, 0);
    body.closeSubpath();
    p.drawPath(body);
    p.drawLine(QPointF(0, 2.5), QPointF(0, 9));
    p.restore();
}

} // namespace zentaro
