#include "zentaro/core/brand_colors.h"

#include "zentaro/core/app_theme.h"

#include <algorithm>

namespace zentaro {

BrandColors BrandColors::light() {
    return {QColor::fromRgba(0xFFEFE0D0), QColor::fromRgba(0xFF795335), QColor::fromRgba(0xFFC29A74),
            QColor::fromRgba(0xFFFDD001), QColor::fromRgba(0xFF312632)};
}

BrandColors BrandColors::dark() {
    return {QColor::fromRgba(0xFF44362F), QColor::fromRgba(0xFFC29A74), QColor::fromRgba(0xFFC29A74),
            QColor::fromRgba(0xFFFDD001), QColor::fromRgba(0xFF312632)};
}

BrandColors BrandColors::forBrightness(Brightness brightness) {
    return brightness == Brightness::Dark ? dark() : light();
}

const BrandColors &BrandColors::of(const QWidget *context) {
    const Theme &theme = AppTheme::of(context);
    if (theme.brand) return *theme.brand;
    // Every installed theme carries its brand colours; this only guards a bare base theme.
    static const BrandColors fallbackLight = light();
    static const BrandColors fallbackDark = dark();
    return theme.brightness == Brightness::Dark ? fallbackDark : fallbackLight;
}

namespace {

QColor lerpColor(const QColor &a, const QColor &b, double t) {
    // Beyond 0..1 the channels stop at their ends, as a colour cannot go further.
    auto mix = [t](double x, double y) { return std::clamp(x + (y - x) * t, 0.0, 1.0); };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())), float(mix(a.alphaF(), b.alphaF())));
}

} // namespace

BrandColors BrandColors::lerp(const std::optional<BrandColors> &other, double t) const {
    if (!other) return *this;
    // The ends are exact, not rounded through the interpolation.
    if (t == 0.0) return *this;
    if (t == 1.0) return *other;
    return {lerpColor(avatarBackground, other->avatarBackground, t),
            lerpColor(avatarForeground, other->avatarForeground, t), lerpColor(accent, other->accent, t),
            lerpColor(highlight, other->highlight, t), lerpColor(onHighlight, other->onHighlight, t)};
}

} // namespace zentaro
