#pragma once

// The line and filled icons that the signed-in screens draw, painted by us in any colour and
// size so that they follow the theme and stay sharp at every scale.

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace zentaro {

enum class Glyph {
    Chat,            // chat bubble outline
    ChatFilled,
    Group,           // two people outline
    GroupFilled,
    Notifications,   // bell outline
    Person,          // person outline
    PersonFilled,
    Dot,             // filled circle
    DoNotDisturb,    // a disc with a bar
    Coffee,          // a cup
    Ring,            // empty circle
    Check,           // check mark
    Pin,             // push pin
    Delete,          // waste bin
    Building,        // office block
    Tree,            // three linked boxes
    Chevron,         // pointing right; mirror it for the reading end
};

// Paints glyph filling box (drawn on a 24 x 24 grid scaled to the box).
void paintGlyph(QPainter &painter, Glyph glyph, const QRectF &box, const QColor &color);
// The glyph as an icon of side size (logical pixels), sharp on high-density screens.
QIcon glyphIcon(Glyph glyph, const QColor &color, int size = 24);

} // namespace zentaro
