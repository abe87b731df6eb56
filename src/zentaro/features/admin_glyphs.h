#pragma once

// The marks of the administration panel's controls and rows, drawn with the painter so that
// they take any colour and stay sharp at every scale.

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace zentaro {

enum class AdminGlyph { Plus, UpDown, Key, PhoneLock, Pencil, Bin, Link, Shield, Flag, NewFolder, Branch, Building, Clear };

// Paints glyph filling box (drawn on a 24 x 24 grid scaled to the box).
void paintAdminGlyph(QPainter &painter, AdminGlyph glyph, const QRectF &box, const QColor &color);
QIcon adminGlyphIcon(AdminGlyph glyph, const QColor &color, int size = 20);

} // namespace zentaro
