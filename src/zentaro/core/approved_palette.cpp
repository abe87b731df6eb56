#include "zentaro/core/approved_palette.h"

namespace zentaro {

namespace {

QColor c(QRgb argb) { return QColor::fromRgba(argb); }

// The colours that the seed gives (Material 3 tonal spot of 0xFF315C68 for the light variant,
// 0xFFA3CDC6 for the dark one). The approved palette replaces the ones it names.
ColorScheme seedScheme(Brightness brightness) {
    ColorScheme s;
    s.brightness = brightness;
    if (brightness == Brightness::Light) {
        s.primary = c(0xFF315C68);
        s.onPrimary = c(0xFFFFFFFF);
        s.primaryContainer = c(0xFFB8EAFA);
        s.onPrimaryContainer = c(0xFF001F27);
        s.secondary = c(0xFF4C6269);
        s.onSecondary = c(0xFFFFFFFF);
        s.secondaryContainer = c(0xFFCFE6EE);
        s.onSecondaryContainer = c(0xFF071E24);
        s.tertiary = c(0xFF575C7E);
        s.onTertiary = c(0xFFFFFFFF);
        s.tertiaryContainer = c(0xFFDDE0FF);
        s.onTertiaryContainer = c(0xFF141937);
        s.error = c(0xFFBA1A1A);
        s.onError = c(0xFFFFFFFF);
        s.errorContainer = c(0xFFFFDAD6);
        s.onErrorContainer = c(0xFF410002);
        s.surface = c(0xFFF5FAFC);
        s.onSurface = c(0xFF171C1E);
        s.onSurfaceVariant = c(0xFF3F484B);
        s.surfaceDim = c(0xFFD5DBDD);
        s.surfaceBright = c(0xFFF5FAFC);
        s.surfaceContainerLowest = c(0xFFFFFFFF);
        s.surfaceContainerLow = c(0xFFEFF4F7);
        s.surfaceContainer = c(0xFFE9EFF1);
        s.surfaceContainerHigh = c(0xFFE3E9EB);
        s.surfaceContainerHighest = c(0xFFDEE3E6);
        s.outline = c(0xFF6F797C);
        s.outlineVariant = c(0xFFBFC8CB);
        s.inverseSurface = c(0xFF2C3133);
        s.onInverseSurface = c(0xFFECF2F4);
        s.inversePrimary = c(0xFF9CCFDF);
    } else {
        s.primary = c(0xFFA3CDC6);
        s.onPrimary = c(0xFF003733);
        s.primaryContainer = c(0xFF00504A);
        s.onPrimaryContainer = c(0xFFA0F2E8);
        s.secondary = c(0xFFB1CCC7);
        s.onSecondary = c(0xFF1C3532);
        s.secondaryContainer = c(0xFF334B48);
        s.onSecondaryContainer = c(0xFFCCE8E3);
        s.tertiary = c(0xFFB0C9E5);
        s.onTertiary = c(0xFF193249);
        s.tertiaryContainer = c(0xFF304960);
        s.onTertiaryContainer = c(0xFFD0E4FF);
        s.error = c(0xFFFFB4AB);
        s.onError = c(0xFF690005);
        s.errorContainer = c(0xFF93000A);
        s.onErrorContainer = c(0xFFFFDAD6);
        s.surface = c(0xFF0E1514);
        s.onSurface = c(0xFFDDE4E2);
        s.onSurfaceVariant = c(0xFFBEC9C6);
        s.surfaceDim = c(0xFF0E1514);
        s.surfaceBright = c(0xFF343B39);
        s.surfaceContainerLowest = c(0xFF090F0E);
        s.surfaceContainerLow = c(0xFF161D1C);
        s.surfaceContainer = c(0xFF1A2120);
        s.surfaceContainerHigh = c(0xFF252B2A);
        s.surfaceContainerHighest = c(0xFF2F3635);
        s.outline = c(0xFF889391);
        s.outlineVariant = c(0xFF3F4947);
        s.inverseSurface = c(0xFFDDE4E2);
        s.onInverseSurface = c(0xFF2B3231);
        s.inversePrimary = c(0xFF2F6963);
    }
    s.shadow = c(0xFF000000);
    s.scrim = c(0xFF000000);
    s.surfaceTint = QColor(Qt::transparent);
    return s;
}

void approve(ColorScheme &s) {
    if (s.brightness == Brightness::Light) {
        s.primary = c(0xFF913768);
        s.onPrimary = c(0xFFFFFFFF);
        s.primaryContainer = c(0xFFF5E7EF);
        s.onPrimaryContainer = c(0xFF913768);
        s.secondary = c(0xFFC29A74);
        s.onSecondary = c(0xFF312632);
        s.secondaryContainer = c(0xFFE9E0D7);
        s.onSecondaryContainer = c(0xFF312632);
        s.tertiary = c(0xFFFDD001);
        s.onTertiary = c(0xFF312632);
        s.surface = c(0xFFF2EFEB);
        s.onSurface = c(0xFF312632);
        s.onSurfaceVariant = c(0xFF756570);
        s.surfaceContainerLowest = c(0xFFFAF7F3);
        s.surfaceContainerLow = c(0xFFEBE5E4);
        s.surfaceContainer = c(0xFFE9E0D7);
        s.surfaceContainerHigh = c(0xFFEEE3E9);
        s.surfaceContainerHighest = c(0xFFE7D6DF);
        s.outline = c(0xFF8F7C86);
        s.outlineVariant = c(0xFFE8DDE3);
    } else {
        s.primary = c(0xFFF6C4DF);
        s.onPrimary = c(0xFF312632);
        s.primaryContainer = c(0xFF913768);
        s.onPrimaryContainer = c(0xFFFFFFFF);
        s.secondary = c(0xFFC29A74);
        s.onSecondary = c(0xFF312632);
        s.secondaryContainer = c(0xFF352B30);
        s.onSecondaryContainer = c(0xFFF6EFF3);
        s.tertiary = c(0xFFFDD001);
        s.onTertiary = c(0xFF312632);
        s.surface = c(0xFF211B20);
        s.onSurface = c(0xFFF6EFF3);
        s.onSurfaceVariant = c(0xFFC4B7BF);
        s.surfaceContainerLowest = c(0xFF191519);
        s.surfaceContainerLow = c(0xFF292228);
        s.surfaceContainer = c(0xFF352B30);
        s.surfaceContainerHigh = c(0xFF40343B);
        s.surfaceContainerHighest = c(0xFF4A3C44);
        s.outline = c(0xFFA895A1);
        s.outlineVariant = c(0xFF51424B);
    }
    s.surfaceTint = QColor(Qt::transparent);
}

} // namespace

ColorScheme ApprovedPalette::scheme(Brightness brightness) {
    ColorScheme s = seedScheme(brightness);
    approve(s);
    return s;
}

ColorScheme seedColorScheme(Brightness brightness) { return seedScheme(brightness); }

Theme ApprovedPalette::apply(Theme theme) {
    approve(theme.scheme);
    const ColorScheme &s = theme.scheme;

    takeSchemeRoles(theme);
    theme.input.focusedBorderWidth = 1.5;

    // One fixed look each, the same in both variants.
    theme.filledButton = ButtonStyle{c(0xFF913768), c(0xFFFFFFFF), 14, 40, 22, 9};
    theme.raisedButton = ButtonStyle{c(0xFFC29A74), c(0xFF312632), 14, 40, 22, 9};

    theme.selectionColor = s.primary;
    theme.selectionColor.setAlphaF(0.25f);

    theme.brand = BrandColors::forBrightness(s.brightness);
    return theme;
}

} // namespace zentaro
