#pragma once

// The application's one theme (light or dark) and the one place that turns it into Qt's
// palette, fonts and style sheet. Screens read named colours through AppTheme::of(widget)
// and BrandColors::of(widget), never literal colours.
//
// Button looks, by the dynamic property "variant" (see setButtonKind): none gives the quiet
// tonal button, "filled" the main action, "raised", "outlined" and "text". QLabel with the
// property "role" set to a TextRole name ("titleLarge", "bodySmall", ...) takes that size;
// "tone" = "muted" gives onSurfaceVariant text and "error" the error colour.

#include "zentaro/core/theme.h"

#include <QFont>
#include <QPalette>
#include <QString>

class QAbstractButton;
class QFrame;
class QWidget;

namespace zentaro {

enum class ButtonKind { Tonal, Filled, Raised, Outlined, Text };

struct AppTheme {
    AppTheme() = delete;

    // The theme the root installs: phone(brightness) declaring the Windows platform.
    static Theme application(Brightness brightness);
    // ApprovedPalette::apply(legacyPhone(brightness)).
    static Theme phone(Brightness brightness);
    // The base theme.
    static Theme legacyPhone(Brightness brightness);

    // Whether chat screens take their modern layout: true for iOS, Android, macOS and
    // Windows, or a light scheme. True throughout this application.
    static bool modernChat(const QWidget *context);
    static bool modernChat(const Theme &theme);

    // Qt's expression of a theme.
    static QPalette palette(const Theme &theme);
    static QFont font(const Theme &theme, TextRole role = TextRole::BodyMedium);
    static QString styleSheet(const Theme &theme);
    static int pixelSize(const Theme &theme, TextRole role);

    // Installs application(brightness) on the application: style, palette, font, style sheet.
    static void install(Brightness brightness);
    static void install(bool dark) { install(dark ? Brightness::Dark : Brightness::Light); }

    // The installed theme (the light application theme before any install).
    static const Theme &current();
    // The theme in effect at context: the installed one.
    static const Theme &of(const QWidget *context);
    static const ColorScheme &colors(const QWidget *context) { return of(context).scheme; }
    static QFont font(const QWidget *context, TextRole role) { return font(of(context), role); }

    // Sets the button's "variant" property and re-polishes it.
    static void setButtonKind(QAbstractButton *button, ButtonKind kind);

    // A horizontal divider line in the theme's divider colour (property "divider").
    static QFrame *divider(QWidget *parent = nullptr);
};

} // namespace zentaro
