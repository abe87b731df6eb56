#include "zentaro/core/app_theme.h"

#include "zentaro/core/approved_palette.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace zentaro {

namespace {

// Named explicitly so that Latin, Arabic and emoji render the same on every machine.
const QStringList kFontFamilies{QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans Arabic"),
                                QStringLiteral("Noto Color Emoji")};

Theme &installed() {
    static Theme theme = AppTheme::application(Brightness::Light);
    return theme;
}

QString css(const QColor &color) {
    if (color.alpha() == 255) return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

// The colour of a state layer: over at `opacity` laid on base.
QColor overlay(const QColor &base, const QColor &over, double opacity) {
    auto mix = [opacity](double b, double o) { return b + (o - b) * opacity; };
    return QColor::fromRgbF(float(mix(base.redF(), over.redF())), float(mix(base.greenF(), over.greenF())),
                            float(mix(base.blueF(), over.blueF())), base.alphaF());
}

struct RoleFont {
    int size;
    int weight;
};

RoleFont roleFont(TextRole role) {
    switch (role) {
    case TextRole::DisplayLarge: return {57, 400};
    case TextRole::DisplayMedium: return {45, 400};
    case TextRole::DisplaySmall: return {36, 400};
    case TextRole::HeadlineLarge: return {32, 400};
    case TextRole::HeadlineMedium: return {28, 400};
    case TextRole::HeadlineSmall: return {24, 400};
    case TextRole::TitleLarge: return {22, 400};
    case TextRole::TitleMedium: return {16, 500};
    case TextRole::TitleSmall: return {14, 500};
    case TextRole::BodyLarge: return {16, 400};
    case TextRole::BodyMedium: return {14, 400};
    case TextRole::BodySmall: return {12, 400};
    case TextRole::LabelLarge: return {14, 500};
    case TextRole::LabelMedium: return {12, 500};
    case TextRole::LabelSmall: return {11, 500};
    }
    return {14, 400};
}

const std::pair<TextRole, const char *> kRoleNames[] = {
    {TextRole::DisplayLarge, "displayLarge"},   {TextRole::DisplayMedium, "displayMedium"},
    {TextRole::DisplaySmall, "displaySmall"},   {TextRole::HeadlineLarge, "headlineLarge"},
    {TextRole::HeadlineMedium, "headlineMedium"}, {TextRole::HeadlineSmall, "headlineSmall"},
    {TextRole::TitleLarge, "titleLarge"},       {TextRole::TitleMedium, "titleMedium"},
    {TextRole::TitleSmall, "titleSmall"},       {TextRole::BodyLarge, "bodyLarge"},
    {TextRole::BodyMedium, "bodyMedium"},       {TextRole::BodySmall, "bodySmall"},
    {TextRole::LabelLarge, "labelLarge"},       {TextRole::LabelMedium, "labelMedium"},
    {TextRole::LabelSmall, "labelSmall"},
};

QString buttonRules(const QString &selector, const ButtonStyle &style, const QColor &disabledBg,
                    const QColor &disabledFg, const QColor &focus) {
    return QStringLiteral(
               "%1 { background: %2; color: %3; border: 2px solid transparent; border-radius: %4px;"
               " padding: %5px %6px; min-height: %7px; font-weight: 600; }\n"
               "%1:hover { background: %8; }\n"
               "%1:pressed { background: %9; }\n"
               "%1:focus { border-color: %10; }\n"
               "%1:disabled { background: %11; color: %12; }\n")
        .arg(selector, css(style.background), css(style.foreground))
        .arg(style.radius)
        .arg(style.paddingV - 2)
        .arg(style.paddingH - 2)
        .arg(std::max(0, style.minHeight - 2 * style.paddingV))
        .arg(css(overlay(style.background, style.foreground, 0.08)),
             css(overlay(style.background, style.foreground, 0.12)), css(focus), css(disabledBg), css(disabledFg));
}

} // namespace

Theme AppTheme::legacyPhone(Brightness brightness) {
    Theme theme;
    theme.brightness = brightness;
    theme.platform = QStringLiteral("ios");
    theme.seed = QColor::fromRgba(brightness == Brightness::Dark ? 0xFFA3CDC6 : 0xFF315C68);
    theme.scheme = seedColorScheme(brightness);
    theme.scheme.primary = theme.seed;
    theme.scheme.surfaceTint = QColor(Qt::transparent);
    const ColorScheme &s = theme.scheme;

    theme.fontFamilies = kFontFamilies;
    theme.fontSizeDelta = 2;
    takeSchemeRoles(theme);
    theme.dividerThickness = 0.7;
    theme.dividerSpace = 1;
    theme.input.paddingH = 14;
    theme.input.paddingV = 12;
    theme.selectionColor = withAlpha(s.primary, 0.4);
    return theme;
}

Theme AppTheme::phone(Brightness brightness) { return ApprovedPalette::apply(legacyPhone(brightness)); }

Theme AppTheme::application(Brightness brightness) {
    Theme theme = phone(brightness);
    theme.platform = QStringLiteral("windows");
    return theme;
}

bool AppTheme::modernChat(const Theme &theme) {
    static const QStringList modern{QStringLiteral("ios"), QStringLiteral("android"), QStringLiteral("macos"),
                                    QStringLiteral("windows")};
    return modern.contains(theme.platform) || theme.scheme.brightness == Brightness::Light;
}

bool AppTheme::modernChat(const QWidget *context) { return modernChat(of(context)); }

int AppTheme::pixelSize(const Theme &theme, TextRole role) { return roleFont(role).size + theme.fontSizeDelta; }

QFont AppTheme::font(const Theme &theme, TextRole role) {
    QFont font;
    font.setFamilies(theme.fontFamilies);
    font.setPixelSize(pixelSize(theme, role));
    font.setWeight(QFont::Weight(roleFont(role).weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QPalette AppTheme::palette(const Theme &theme) {
    const ColorScheme &s = theme.scheme;
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor text = disabled ? withAlpha(theme.textColor, 0.38) : theme.textColor;
        p.setColor(group, QPalette::Window, theme.scaffoldBackground);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, theme.canvas);
        p.setColor(group, QPalette::AlternateBase, s.surfaceContainerLow);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::PlaceholderText, withAlpha(theme.input.hint, disabled ? 0.38 : 1.0));
        p.setColor(group, QPalette::Button, disabled ? withAlpha(s.onSurface, 0.12) : s.surfaceContainerHigh);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::BrightText, s.error);
        p.setColor(group, QPalette::Highlight, theme.selectionColor);
        p.setColor(group, QPalette::HighlightedText, s.onSurface);
        p.setColor(group, QPalette::Link, s.primary);
        p.setColor(group, QPalette::LinkVisited, s.primary);
        p.setColor(group, QPalette::ToolTipBase, s.inverseSurface);
        p.setColor(group, QPalette::ToolTipText, s.onInverseSurface);
        p.setColor(group, QPalette::Light, s.surfaceContainerHighest);
        p.setColor(group, QPalette::Midlight, s.outlineVariant);
        p.setColor(group, QPalette::Mid, s.outline);
        p.setColor(group, QPalette::Dark, s.outline);
        p.setColor(group, QPalette::Shadow, s.shadow);
    }
    return p;
}

QString AppTheme::styleSheet(const Theme &theme) {
    const ColorScheme &s = theme.scheme;
    const InputStyle &in = theme.input;
    const QColor disabledBg = withAlpha(s.onSurface, 0.12);
    const QColor disabledFg = withAlpha(s.onSurface, 0.38);
    QString sheet;

    // Text fields: filled, no line, a primary line when focused.
    sheet += QStringLiteral(
                 "QLineEdit, QTextEdit, QPlainTextEdit {"
                 " background: %1; color: %2; border: 1.5px solid transparent; border-radius: %3px;"
                 " padding: %4px %5px; selection-background-color: %6; selection-color: %2; }\n"
                 "QTextEdit, QPlainTextEdit { padding: %7px %8px; }\n"
                 "QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus {"
                 " border: %9px solid %10; }\n"
                 "QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled { color: %11; }\n"
                 "QComboBox QAbstractItemView { background: %12; color: %2; selection-background-color: %6; }\n")
                 .arg(css(in.fill), css(theme.textColor))
                 .arg(in.radius)
                 .arg(in.paddingV - 3)
                 .arg(in.paddingH - 2)
                 .arg(css(theme.selectionColor))
                 .arg(in.paddingV - 4)
                 .arg(in.paddingH - 6)
                 .arg(in.focusedBorderWidth)
                 .arg(css(in.focusedBorder), css(disabledFg), css(theme.popupMenuColor));

    // Buttons: the quiet tonal one by default, the fixed filled and raised looks, outlined and text.
    const ButtonStyle tonal{s.secondaryContainer, s.onSecondaryContainer, 14, 40, 22, 9};
    sheet += buttonRules(QStringLiteral("QPushButton"), tonal, disabledBg, disabledFg, s.primary);
    if (theme.filledButton)
        sheet += buttonRules(QStringLiteral("QPushButton[variant=\"filled\"]"), *theme.filledButton, disabledBg,
                             disabledFg, s.onSurface);
    if (theme.raisedButton)
        sheet += buttonRules(QStringLiteral("QPushButton[variant=\"raised\"]"), *theme.raisedButton, disabledBg,
                             disabledFg, s.onSurface);
    sheet += QStringLiteral(
                 "QPushButton[variant=\"outlined\"] { background: transparent; color: %1; border: 1px solid %2; }\n"
                 "QPushButton[variant=\"outlined\"]:hover { background: %3; }\n"
                 "QPushButton[variant=\"outlined\"]:focus { border: 2px solid %1; }\n"
                 "QPushButton[variant=\"outlined\"]:disabled { background: transparent; color: %4; border-color: %5; }\n"
                 "QPushButton[variant=\"text\"], QPushButton:flat { background: transparent; color: %1;"
                 " padding: 6px 10px; min-height: 20px; }\n"
                 "QPushButton[variant=\"text\"]:hover, QPushButton:flat:hover { background: %3; }\n"
                 "QPushButton[variant=\"text\"]:pressed, QPushButton:flat:pressed { background: %6; }\n"
                 "QPushButton[variant=\"text\"]:disabled, QPushButton:flat:disabled { background: transparent; color: %4; }\n")
                 .arg(css(s.primary), css(s.outline), css(withAlpha(s.primary, 0.08)), css(disabledFg),
                      css(disabledBg), css(withAlpha(s.primary, 0.12)));

    // Tool buttons (icons in headers and rows).
    sheet += QStringLiteral(
                 "QToolButton { color: %1; border: none; border-radius: 8px; padding: 4px; background: transparent; }\n"
                 "QToolButton:hover { background: %2; }\n"
                 "QToolButton:pressed, QToolButton:checked { background: %3; }\n"
                 "QToolButton:disabled { color: %4; }\n")
                 .arg(css(s.onSurfaceVariant), css(withAlpha(s.onSurface, 0.08)), css(withAlpha(s.onSurface, 0.12)),
                      css(disabledFg));

    // Check boxes: an outlined box, filled with primary and a check mark in onPrimary when on.
    sheet += QStringLiteral(
                 "QCheckBox { spacing: 10px; }\n"
                 "QCheckBox::indicator { width: 16px; height: 16px; border: 2px solid %1; border-radius: 4px;"
                 " background: transparent; }\n"
                 "QCheckBox::indicator:checked { background: %2; border-color: %2; image: url(:/theme/check-%3.svg); }\n"
                 "QCheckBox::indicator:disabled { border-color: %4; }\n"
                 "QCheckBox::indicator:checked:disabled { background: %4; }\n"
                 "QCheckBox:disabled { color: %4; }\n")
                 .arg(css(s.onSurfaceVariant), css(s.primary),
                      s.onPrimary.name(QColor::HexRgb).mid(1).toUpper(), css(disabledFg));

    // Lists sit on the surface without a frame; thin scroll bars.
    sheet += QStringLiteral(
                 "QListView, QTreeView { background: transparent; border: none; outline: none; }\n"
                 "QListView::item, QTreeView::item { padding: 6px 8px; border-radius: 8px; }\n"
                 "QListView::item:hover, QTreeView::item:hover { background: %1; }\n"
                 "QListView::item:selected, QTreeView::item:selected { background: %2; color: %3; }\n"
                 "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }\n"
                 "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }\n"
                 "QScrollBar::handle { background: %4; border-radius: 4px; margin: 1px; }\n"
                 "QScrollBar::handle:vertical { min-height: 28px; }\n"
                 "QScrollBar::handle:horizontal { min-width: 28px; }\n"
                 "QScrollBar::handle:hover { background: %5; }\n"
                 "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }\n"
                 "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
                 .arg(css(withAlpha(s.onSurface, 0.06)), css(s.secondaryContainer), css(s.onSecondaryContainer),
                      css(withAlpha(s.outline, 0.45)), css(withAlpha(s.outline, 0.7)));

    // Menus, tooltips, progress, scroll areas, cards and dividers.
    sheet += QStringLiteral(
                 "QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 4px; }\n"
                 "QMenu::item { padding: 8px 20px; border-radius: 6px; }\n"
                 "QMenu::item:selected { background: %4; }\n"
                 "QMenu::item:disabled { color: %5; }\n"
                 "QMenu::separator { height: 1px; background: %3; margin: 4px 8px; }\n"
                 "QToolTip { background: %6; color: %7; border: none; padding: 4px 8px; border-radius: 4px; }\n"
                 "QProgressBar { background: %8; border: none; border-radius: 2px; max-height: 4px; color: transparent; }\n"
                 "QProgressBar::chunk { background: %9; border-radius: 2px; }\n"
                 "QFrame[card=\"true\"] { background: %10; border: 1px solid %3; border-radius: 12px; }\n"
                 "QFrame[divider=\"true\"] { background: %13; border: none; min-height: 1px; max-height: 1px; }\n"
                 "QLabel[tone=\"muted\"] { color: %11; }\n"
                 "QLabel[tone=\"error\"] { color: %12; }\n"
                 "QLabel[tone=\"primary\"] { color: %9; }\n")
                 .arg(css(theme.popupMenuColor), css(theme.textColor), css(theme.dividerColor),
                      css(withAlpha(s.onSurface, 0.08)), css(disabledFg), css(s.inverseSurface),
                      css(s.onInverseSurface), css(s.surfaceContainerHighest), css(s.primary))
                 .arg(css(theme.cardColor), css(s.onSurfaceVariant), css(s.error),
                      // A line 0.7 thick in a pixel of space covers that share of the pixel.
                      css(withAlpha(theme.dividerColor, theme.dividerThickness)));

    for (const auto &[role, name] : kRoleNames) {
        sheet += QStringLiteral("QLabel[role=\"%1\"] { font-size: %2px; font-weight: %3; }\n")
                     .arg(QLatin1String(name))
                     .arg(pixelSize(theme, role))
                     .arg(roleFont(role).weight >= 500 ? 600 : 400);
    }

    // The widget kit.
    sheet += QStringLiteral(
                 "platform--SnackBar QPushButton, platform--SnackBar QPushButton:flat { color: %1; background: transparent;"
                 " border: none; padding: 6px 10px; font-weight: 600; }\n"
                 "platform--SnackBar QPushButton:hover { background: %2; }\n"
                 "platform--SnackBar QToolButton { color: %3; }\n"
                 "platform--SnackBar QToolButton:hover { background: %2; }\n"
                 "platform--CountBadge { qproperty-background: %4; qproperty-foreground: %5; }\n"
                 "platform--SegmentedControl QToolButton { color: %6; background: transparent; border: 1px solid %7;"
                 " border-radius: 0px; padding: 7px 16px; min-height: 20px; }\n"
                 "platform--SegmentedControl QToolButton:hover { background: %8; }\n"
                 "platform--SegmentedControl QToolButton:checked { background: %9; color: %10; font-weight: 600; }\n"
                 "platform--SegmentedControl QToolButton:focus { border-color: %4; }\n"
                 "platform--SegmentedControl QToolButton[segment-left=\"true\"] { border-top-left-radius: 18px;"
                 " border-bottom-left-radius: 18px; }\n"
                 "platform--SegmentedControl QToolButton[segment-right=\"true\"] { border-top-right-radius: 18px;"
                 " border-bottom-right-radius: 18px; }\n"
                 "platform--SegmentedControl QToolButton[segment-left=\"false\"] { border-left: none; }\n")
                 .arg(css(s.inversePrimary), css(withAlpha(s.onInverseSurface, 0.1)), css(s.onInverseSurface),
                      css(s.primary), css(s.onPrimary), css(s.onSurface), css(s.outline),
                      css(withAlpha(s.onSurface, 0.08)), css(s.secondaryContainer))
                 .arg(css(s.onSecondaryContainer));
    return sheet;
}

void AppTheme::install(Brightness brightness) {
    installed() = application(brightness);
    const Theme &theme = installed();
    // One style everywhere, so that every desktop draws the same controls.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
    QApplication::setPalette(palette(theme));
    QApplication::setFont(font(theme));
    qApp->setStyleSheet(styleSheet(theme));
}

const Theme &AppTheme::current() { return installed(); }

const Theme &AppTheme::of(const QWidget *) { return installed(); }

void AppTheme::setButtonKind(QAbstractButton *button, ButtonKind kind) {
    if (!button) return;
    const char *names[] = {"", "filled", "raised", "outlined", "text"};
    const char *name = names[int(kind)];
    button->setProperty("variant", *name ? QVariant(QString::fromLatin1(name)) : QVariant());
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->update();
}

} // namespace zentaro

namespace zentaro {

QFrame *AppTheme::divider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setProperty("divider", true);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return line;
}

} // namespace zentaro
