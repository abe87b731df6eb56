#pragma once

// The approved colour palette, laid over any theme.

#include "zentaro/core/theme.h"

namespace zentaro {

// The scheme that the seed colour alone gives (0xFF315C68 light, 0xFFA3CDC6 dark).
ColorScheme seedColorScheme(Brightness brightness);

struct ApprovedPalette {
    ApprovedPalette() = delete;

    // The scheme of the variant: the approved colours over the seed's tones.
    static ColorScheme scheme(Brightness brightness);

    // theme with the approved palette, its surfaces, inputs, buttons, text selection and the
    // BrandColors of its variant (read from theme.scheme.brightness).
    static Theme apply(Theme theme);
};

} // namespace zentaro
