/*
 * Checks the brand widgets by the pixels they paint. The light theme is installed once before the
 * tests run; the wordmark tests then grab a widget into an image, and extentOf turns a theme
 * colour into the rectangle it covers, which is compared with the widget's size or with another
 * rectangle. The icon test samples a single pixel of the rendered icon instead.
 */
#include "zentaro/core/app_theme.h"
#include "zentaro/core/brand.h"
#include "zentaro/core/brand_colors.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QTest>

using namespace zentaro;

namespace {

// The box around every pixel close to colour.
QRect extentOf(const QImage &image, const QColor &color) {
    // Starts as a null rectangle, and united() with a null one returns the other, so the first
    // match sets the box. Without a match it stays empty.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            // Sums the three channel differences: 7 off in each gives 21 and matches, 8 off in
            // each gives 24 and does not.
            if (std::abs(p.red() - color.red()) + std::abs(p.green() - color.green()) +
                    std::abs(p.blue() - color.blue()) <
                24)
                box = box.united(QRect(x, y, 1, 1));
        }
    return box;
}

} // namespace

class TestBrand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::install(Brightness::Light); }

    void wordmarkStaysLeftToRightOnArabicScreens() {
        QWidget screen;
        screen.setLayoutDirection(Qt::RightToLeft);
        auto *mark = new BrandWordmark(32, &screen);
        mark->resize(mark->sizeHint());
        screen.show();
        QCOMPARE(mark->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(mark->accessibleName(), QStringLiteral("Korvane"));
        const QImage image = mark->grab().toImage();
        const QRect word = extentOf(image, AppTheme::current().scheme.primary);
        const QRect dot = extentOf(image, BrandColors::of(mark).accent);
        // Both colours must be found first, since the position checks below mean nothing for an
        // empty box.
        QVERIFY(!word.isEmpty());
        QVERIFY(!dot.isEmpty());
        // The dot is right of the word and at its top.
        QVERIFY(dot.left() > word.right() - 2);
        QVERIFY(dot.top() <= word.top() + 6);
        QVERIFY(dot.width() <= 8);
    }

    void wordmarkShrinksButNeverGrows() {
        BrandWordmark natural(32);
        const QSize size = natural.sizeHint();
        // 32 * 1.15 is 36.8, rounded up to 37.
        QCOMPARE(size.height(), int(std::ceil(32 * 1.15)));

        BrandWordmark roomy(32);
        roomy.resize(size * 2);
        const QRect big = extentOf(roomy.grab().toImage(), AppTheme::current().scheme.primary);
        BrandWordmark tight(32);
        tight.resize(size.width() / 2, size.height());
        const QRect small = extentOf(tight.grab().toImage(), AppTheme::current().scheme.primary);
        // The upper bound fails if the doubled box scaled the word up, the lower one if it was
        // painted much smaller than its natural size.
        QVERIFY(big.width() <= size.width());
        QVERIFY(big.width() > size.width() * 3 / 4);
        QVERIFY(small.width() <= size.width() / 2);
        // Centred in a larger box.
        QVERIFY(std::abs(big.center().x() - roomy.width() / 2) < size.width() / 4);
    }

    void logoFramesTheWordmark() {
        BrandLogo logo;
        QCOMPARE(logo.size(), QSize(150, 44));
        QCOMPARE(logo.wordmark()->size(), 32.0);
    }

    void brandIconIsInTheResources() {
        const QIcon icon = brandIcon();
        QVERIFY(!icon.isNull());
        const QImage image = icon.pixmap(64, 64).toImage();
        QVERIFY(!image.isNull());
        // Drawn in the brand's primary colour.
        QCOMPARE(image.pixelColor(6, 32).rgb(), QColor::fromRgba(0xFF913768).rgb());
    }
};

QTEST_MAIN(TestBrand)
#include "tst_brand.moc"
