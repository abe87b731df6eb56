#pragma once

// The five brand colours that components read by name, in the theme's light or dark variant.

#include <QColor>

#include <optional>

class QWidget;

namespace zentaro {

enum class Brightness { Light, Dark };

struct BrandColors {
    QColor avatarBackground;   // disc behind a person's figure or icon
    QColor avatarForeground;   // the figure or icon on that disc
    QColor accent;             // the dot of the wordmark
    QColor highlight;          // the composer's send and record buttons
    QColor onHighlight;        // icons on highlight

    static BrandColors light();
    static BrandColors dark();
    static BrandColors forBrightness(Brightness brightness);

    // The brand colours of the theme in effect at context (the installed theme).
    static const BrandColors &of(const QWidget *context);

    // Field by field linear interpolation; this object itself when other is absent.
    BrandColors lerp(const std::optional<BrandColors> &other, double t) const;

    bool operator==(const BrandColors &) const = default;
};

} // namespace zentaro
