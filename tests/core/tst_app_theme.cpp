/*
 * Checks the application's theme from single colour values up to drawn pixels, in a light and a
 * dark brightness. Some tests build a Theme or BrandColors and compare its fields without touching
 * the application. The others call AppTheme::install, which changes the palette, the font and the
 * current theme for the whole process, and nothing here puts them back. So a test that reads
 * installed state installs its own brightness first and does not depend on which test ran before
 * it.
 */
#include "zentaro/core/app_theme.h"
#include "zentaro/core/approved_palette.h"
#include "zentaro/core/brand_colors.h"

#include <QApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

using namespace zentaro;

// Lets Brightness be a column of a data table, since QTest keeps the cells through Qt's meta-type
// system. The macro specialises a Qt template, so it stands at global scope with the full type
// name.
Q_DECLARE_METATYPE(zentaro::Brightness)

namespace {

// The font families that actually draw text (after fallback), as the text layout picks them.
QStringList familiesDrawing(const QString &text, const QFont &font) {
    QTextLayout layout(text, font);
    // Glyph runs exist only after a line has been laid out, so these three calls must come before
    // glyphRuns(). The raw font of a run is the one chosen after fallback, while the QFont passed
    // in only says what was asked for.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList families;
    for (const QGlyphRun &run : layout.glyphRuns()) families.append(run.rawFont().familyName());
    return families;
}

} // namespace

class TestAppTheme : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void modernChatInBothVariants_data() {
        QTest::addColumn<Brightness>("brightness");
        QTest::newRow("light") << Brightness::Light;
        QTest::newRow("dark") << Brightness::Dark;
    }

    void modernChatInBothVariants() {
        QFETCH(Brightness, brightness);
        const Theme theme = AppTheme::application(brightness);
        QCOMPARE(theme.platform, QStringLiteral("windows"));
        QVERIFY(AppTheme::modernChat(theme));
        // The widget overload is given no Theme, so the brightness has to be installed before it
        // is asked.
        AppTheme::install(brightness);
        QWidget screen;
        QVERIFY(AppTheme::modernChat(&screen));
    }

    void modernChatRule() {
        // A dark theme on a platform outside the list is the one case without it.
        Theme theme = AppTheme::application(Brightness::Dark);
        theme.platform = QStringLiteral("linux");
        QVERIFY(!AppTheme::modernChat(theme));
        // The platform stays "linux" and only the scheme's brightness flips, so a light theme
        // passes where the dark one just failed. Theme also has a brightness field of its own,
        // which is left alone here.
        theme.scheme.brightness = Brightness::Light;
        QVERIFY(AppTheme::modernChat(theme));
    }

    void lerp() {
        const BrandColors light = BrandColors::light(), dark = BrandColors::dark();
        QCOMPARE(light.lerp(std::nullopt, 0.5), light);
        QCOMPARE(light.lerp(dark, 0.0), light);
        QCOMPARE(light.lerp(dark, 1.0), dark);
        // The red channel goes from 0xEF = 239 to 0x44 = 68, with its midpoint at 153.5. The + 1
        // in the expected value makes the integer division round up, so 154 passes and a truncated
        // 153 does not.
        const BrandColors half = light.lerp(dark, 0.5);
        // 0xEF..0x44 halfway, field by field; equal fields stay.
        QCOMPARE(half.avatarBackground.red(), (0xEF + 0x44 + 1) / 2);
        QCOMPARE(half.highlight, light.highlight);
        QCOMPARE(half.accent, light.accent);
        // Past the ends the channels stop at their limits instead of making invalid colours.
        const BrandColors beyond = light.lerp(dark, 3.0);
        // At 3.0 the red channel would be 239 + 3 * (68 - 239) = -274. QColor treats a channel
        // outside its range as an invalid colour, so the value has to stop at 0.
        QVERIFY(beyond.avatarBackground.isValid());
        QCOMPARE(beyond.avatarBackground.red(), 0);
    }

    void approvedPaletteOverTheSeed_data() {
        // The colour cells are written as 0xAARRGGBB. The leading FF counts, because the body
        // compares most of them through rgba(), which includes alpha.
        QTest::addColumn<Brightness>("brightness");
        QTest::addColumn<QRgb>("primary");
        QTest::addColumn<QRgb>("surface");
        QTest::addColumn<QRgb>("onSurface");
        QTest::addColumn<QRgb>("container");
        QTest::addColumn<QRgb>("avatarBackground");
        QTest::newRow("light") << Brightness::Light << QRgb(0xFF913768) << QRgb(0xFFF2EFEB) << QRgb(0xFF312632)
                               << QRgb(0xFFE9E0D7) << QRgb(0xFFEFE0D0);
        QTest::newRow("dark") << Brightness::Dark << QRgb(0xFFF6C4DF) << QRgb(0xFF211B20) << QRgb(0xFFF6EFF3)
                              << QRgb(0xFF352B30) << QRgb(0xFF44362F);
    }

    void approvedPaletteOverTheSeed() {
        QFETCH(Brightness, brightness);
        QFETCH(QRgb, primary);
        QFETCH(QRgb, surface);
        QFETCH(QRgb, onSurface);
        QFETCH(QRgb, container);
        QFETCH(QRgb, avatarBackground);
        // The baseline has the same brightness but no brand colours, and its primary is the seed
        // itself. It is kept so that the fields the palette does not set can be compared with it
        // further down.
        const Theme base = AppTheme::legacyPhone(brightness);
        QVERIFY(!base.brand);
        QCOMPARE(base.scheme.primary.rgba(), base.seed.rgba());
        const Theme theme = AppTheme::phone(brightness);
        QCOMPARE(theme.scheme.brightness, brightness);
        QCOMPARE(theme.scheme.primary.rgba(), primary);
        QCOMPARE(theme.scheme.surface.rgba(), surface);
        QCOMPARE(theme.textColor.rgba(), onSurface);
        QCOMPARE(theme.scaffoldBackground.rgba(), surface);
        QCOMPARE(theme.bottomSheetBackground.rgba(), surface);
        QCOMPARE(theme.input.fill.rgba(), container);
        QCOMPARE(theme.input.focusedBorder.rgba(), primary);
        QCOMPARE(theme.dividerColor, theme.scheme.outlineVariant);
        QCOMPARE(theme.scheme.surfaceTint.alpha(), 0);
        // rgb() leaves the alpha out, so the selection is compared with primary by colour alone.
        // Its opacity is checked apart: 64 of 255, about a quarter.
        QCOMPARE(theme.selectionColor.rgb(), QColor::fromRgba(primary).rgb());
        QCOMPARE(theme.selectionColor.alpha(), 64);
        // brand may be empty, as it is in the baseline, so it is checked before it is
        // dereferenced.
        QVERIFY(theme.brand);
        QCOMPARE(theme.brand->avatarBackground.rgba(), avatarBackground);
        // Colours the palette leaves alone come from the seed.
        QCOMPARE(theme.scheme.error, base.scheme.error);
        QCOMPARE(theme.scheme.inverseSurface, base.scheme.inverseSurface);
        // The fixed button looks are the same in both variants.
        QCOMPARE(theme.filledButton->background, AppTheme::phone(Brightness::Light).filledButton->background);
        // On the light row this compares two light themes, so it is the dark row that shows the
        // looks do not follow the brightness.
        QCOMPARE(theme.raisedButton->foreground, AppTheme::phone(Brightness::Light).raisedButton->foreground);
        // Typography two points larger.
        QCOMPARE(AppTheme::pixelSize(theme, TextRole::BodyMedium), 16);
        QCOMPARE(AppTheme::pixelSize(theme, TextRole::TitleLarge), 24);
    }

    // The padding and platform are changed before apply(), so the test fails if apply() starts
    // from a fresh theme instead of the one it is given.
    void applyKeepsTheGivenThemesOtherSettings() {
        Theme given = AppTheme::legacyPhone(Brightness::Dark);
        given.input.paddingH = 30;
        given.platform = QStringLiteral("android");
        const Theme applied = ApprovedPalette::apply(given);
        QCOMPARE(applied.input.paddingH, 30);
        QCOMPARE(applied.platform, QStringLiteral("android"));
        // No brightness is passed to apply(); the dark brand colours have to follow from the dark
        // theme it received.
        QCOMPARE(applied.brand, BrandColors::dark());
    }

    // QTest finds the rows by the _data suffix, so this test needs a function of its own even
    // though it shares the light and dark rows.
    void installReachesEveryWidget_data() { modernChatInBothVariants_data(); }

    void installReachesEveryWidget() {
        QFETCH(Brightness, brightness);
        AppTheme::install(brightness);
        const Theme &theme = AppTheme::current();
        QCOMPARE(theme.brightness, brightness);
        QCOMPARE(QApplication::palette().color(QPalette::Window), theme.scheme.surface);
        QCOMPARE(QApplication::palette().color(QPalette::WindowText), theme.scheme.onSurface);
        QCOMPARE(QApplication::palette().color(QPalette::ToolTipBase), theme.scheme.inverseSurface);
        // With no widget to start from, the lookup must fall back to what install() set.
        QCOMPARE(BrandColors::of(nullptr), BrandColors::forBrightness(brightness));
        QCOMPARE(AppTheme::colors(nullptr).primary, theme.scheme.primary);

        QWidget screen;
        auto *filled = new QPushButton(QStringLiteral("Sign in"), &screen);
        AppTheme::setButtonKind(filled, ButtonKind::Filled);
        auto *edit = new QLineEdit(&screen);
        screen.resize(300, 120);
        filled->setGeometry(10, 10, 200, 44);
        edit->setGeometry(10, 60, 200, 44);
        screen.show();
        // The sample points avoid text and edges. The button covers x 10 to 209 and y 10 to 53, so
        // (109, 14) lies above its label; (40, 64) is inside the empty field; (250, 5) is right of
        // both controls and shows the bare window.
        const QImage image = screen.grab().toImage();
        // The filled button's fixed colour, the field's fill and the window's surface.
        QCOMPARE(image.pixelColor(filled->geometry().center().x(), filled->y() + 4).rgb(),
                 theme.filledButton->background.rgb());
        QCOMPARE(image.pixelColor(edit->x() + 30, edit->y() + 4).rgb(), theme.input.fill.rgb());
        QCOMPARE(image.pixelColor(250, 5).rgb(), theme.scheme.surface.rgb());
    }

    void fontsAreNamed() {
        AppTheme::install(Brightness::Light);
        const QFont font = QApplication::font();
        QCOMPARE(font.families().value(0), QStringLiteral("Noto Sans"));
        QVERIFY(font.families().contains(QStringLiteral("Noto Sans Arabic")));
        QVERIFY(font.families().contains(QStringLiteral("Noto Color Emoji")));
        // families() only repeats the requested names. QFontInfo reports the font that was really
        // matched, so this fails when Noto Sans is not available to the application.
        QCOMPARE(QFontInfo(font).family(), QStringLiteral("Noto Sans"));
        QCOMPARE(QFontInfo(font).pixelSize(), 16);
        // Latin and Arabic text are drawn by the two named families, whatever the machine's
        // own fallback would be.
        QCOMPARE(familiesDrawing(QStringLiteral("Korvane"), font), QStringList{QStringLiteral("Noto Sans")});
        QVERIFY(familiesDrawing(QStringLiteral("تسجيل الدخول"), font).contains(QStringLiteral("Noto Sans Arabic")));
        QVERIFY(familiesDrawing(QStringLiteral("\U0001F600"), font).contains(QStringLiteral("Noto Color Emoji")));
    }
};

// The tests use widgets, the palette and application fonts, so they need the QApplication that
// QTEST_MAIN creates in a widgets build.
QTEST_MAIN(TestAppTheme)
#include "tst_app_theme.moc"
