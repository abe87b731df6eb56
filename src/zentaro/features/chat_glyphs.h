#pragma once

// The marks of the composer and the message options, drawn with the painter so that they take
// any colour and stay sharp at every scale.

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace zentaro {

enum class ChatGlyph {
    Reply, Download, AddNotification, BookmarkAdd, BookmarkRemove, Flag, Copy, Forward, Pin, Edit, Delete,
    PaperClip, Send, Image, Close,
};

// Paints glyph filling box (drawn on a 24 x 24 grid scaled to the box).
void paintChatGlyph(QPainter &painter, ChatGlyph glyph, const QRectF &box, const QColor &color);
QIcon chatGlyphIcon(ChatGlyph glyph, const QColor &color, int size = 24);

} // namespace zentaro
