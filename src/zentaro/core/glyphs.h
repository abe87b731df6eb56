#pragma once

// The line and filled icons that the signed-in screens draw, painted by us in any colour and
// size so that they follow the theme and stay sharp at every scale.

#include <QColor>
#include <QIcon>
#include <QRectF>

#include <functional>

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
    Search,          // magnifying glass
    Forward,         // curved arrow to the right (mirror it for right to left)
    Window,          // an application window with its title bar
    Desktop,         // a monitor on its stand
    ScreenShare,     // a monitor with an arrow out of it
    Fullscreen,      // four corners pointing out
    FullscreenExit,  // four corners pointing in
    Shield,          // privacy shield outline
    PersonRemove,    // person outline with a minus
    Document,        // page with a folded corner and lines
    Flag,            // a flag on its pole
    Verified,        // a filled disc with a check
    Phone,           // phone outline
    Computer,        // monitor on a stand
    Badge,           // an identity card
    Calendar,        // a month page
    Language,        // a globe
    Lock,            // a padlock
    Logout,          // an arrow out of a door
    Photo,           // a camera
    Delete,          // waste bin
    Building,        // office block
    Tree,            // three linked boxes
    Chevron,         // pointing right; mirror it for the reading end
    Bookmark,        // bookmark ribbon outline
    BookmarkFilled,
    Link,            // two chain links
    Copy,            // two overlapping sheets
    BellActive,      // bell outline with ringing strokes
    At,              // the "@" sign
    Clock,           // clock face
    Sun,             // sun with rays
    Dashboard,       // four tiles
    GroupAdd,        // two people and a plus
    NotificationsOff,// bell with a bar across
    Refresh,         // circular arrow
    Archive,         // box with a lid
    Announcement,    // megaphone
    Alarm,           // clock with bells
    AtSign,          // "@"
    PersonAdd,       // person outline with a plus
};

// Paints glyph filling box (drawn on a 24 x 24 grid scaled to the box).
void paintGlyph(QPainter &painter, Glyph glyph, const QRectF &box, const QColor &color);
// The glyph as an icon of side size (logical pixels), sharp on high-density screens.
QIcon glyphIcon(Glyph glyph, const QColor &color, int size = 24);

// Adds to icon, for mode, pixmaps of side size (logical pixels) at 1x and 2x, each drawn by
// paint into the box (0, 0, size, size).
void addPaintedPixmaps(QIcon &icon, int size, const std::function<void(QPainter &, const QRectF &)> &paint,
                       QIcon::Mode mode = QIcon::Normal);

// The push pin of Glyph::Pin on the 24 grid, in the painter's pen and brush (filled or outlined).
void drawPushPin(QPainter &painter);

} // namespace zentaro
