#pragma once

// The small marks of the voice pieces, drawn with the painter so that they take any colour.

#include <QColor>
#include <QRectF>

class QPainter;

namespace zentaro {

enum class VoiceGlyph { Play, Pause, Retry, Microphone, Bin };

// Draws the mark centred in box, scaled to the box's shorter side.
void paintVoiceGlyph(QPainter &painter, VoiceGlyph glyph, const QRectF &box, const QColor &color);

} // namespace zentaro
