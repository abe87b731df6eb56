#pragma once

// The application's theme as a value: the colour scheme and the settings of the components
// that screens use. AppTheme builds it and turns it into Qt's palette, fonts and style sheet.

#include "zentaro/core/brand_colors.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

namespace zentaro {

// Every colour of the scheme. The approved palette sets the named ones; the rest are the
// tones that the seed colour gives.
struct ColorScheme {
    Brightness brightness = Brightness::Light;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, onSurfaceVariant;
    QColor surfaceDim, surfaceBright;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor outline, outlineVariant;
    QColor inverseSurface, onInverseSurface, inversePrimary;
    QColor shadow, scrim, surfaceTint;
};

// One fixed button look.
struct ButtonStyle {
    QColor background, foreground;
    int radius = 14;
    int minHeight = 40;
    int paddingH = 22, paddingV = 9;
};

struct InputStyle {
    QColor fill, hint, label, focusedBorder;
    int paddingH = 14, paddingV = 12;
    int radius = 13;
    double focusedBorderWidth = 1.5;
};

struct Theme {
    Brightness brightness = Brightness::Light;
    // The platform the theme declares: "windows", "ios", "android", "macos", "linux".
    QString platform = QStringLiteral("ios");
    QColor seed;
    ColorScheme scheme;

    QStringList fontFamilies;
    // Added to every text size of the typography.
    int fontSizeDelta = 0;
    QColor textColor;   // body and display text

    QColor scaffoldBackground, canvas;
    QColor appBarBackground, appBarForeground;
    QColor cardColor, popupMenuColor, bottomSheetBackground;
    QColor dividerColor;
    double dividerThickness = 0.7;
    int dividerSpace = 1;

    InputStyle input;
    std::optional<ButtonStyle> filledButton, raisedButton;

    QColor cursorColor, selectionColor, selectionHandleColor;

    // The theme extension; every theme that ApprovedPalette::apply returns carries one.
    std::optional<BrandColors> brand;
};

// The surface, text and input colours every theme takes from its colour scheme.
inline void takeSchemeRoles(Theme &theme) {
    const ColorScheme &s = theme.scheme;
    theme.textColor = s.onSurface;
    theme.scaffoldBackground = s.surface;
    theme.canvas = s.surface;
    theme.appBarBackground = s.surface;
    theme.appBarForeground = s.onSurface;
    theme.cardColor = s.surface;
    theme.popupMenuColor = s.surface;
    theme.bottomSheetBackground = s.surface;
    theme.dividerColor = s.outlineVariant;
    theme.input.fill = s.surfaceContainer;
    theme.input.hint = s.onSurfaceVariant;
    theme.input.label = s.onSurfaceVariant;
    theme.input.focusedBorder = s.primary;
    theme.input.radius = 13;
    theme.cursorColor = s.primary;
    theme.selectionHandleColor = s.primary;
}

// The typography's roles (Material 3 names); sizes include the theme's fontSizeDelta.
enum class TextRole {
    DisplayLarge, DisplayMedium, DisplaySmall,
    HeadlineLarge, HeadlineMedium, HeadlineSmall,
    TitleLarge, TitleMedium, TitleSmall,
    BodyLarge, BodyMedium, BodySmall,
    LabelLarge, LabelMedium, LabelSmall,
};

} // namespace zentaro
