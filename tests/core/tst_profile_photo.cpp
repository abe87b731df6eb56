// Picking a new profile photo and preparing the 256 x 256 PNG that is uploaded.
#include "support/service_fixture.h"

#include "zentaro/core/errors.h"
#include "zentaro/core/profile_photo.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace zentaro;
using testing::await;

namespace {

// Tests the way from a file dialog to an upload: pickProfilePhoto reads bytes within size limits,
// profilePhotoDecodeSize works out a reduced size, and prepareProfilePhoto turns bytes into the
// final PNG. ScriptedDialogs stands in for the dialog: a test puts a file in answer, or leaves it
// empty for a cancelled dialog, and afterwards reads which extensions were offered. Pictures are
// drawn and encoded in memory, so the tests need no files on disk. Failures are compared by their
// text through formatFailure.
struct ScriptedDialogs : platform::FileDialogs {
    std::optional<platform::PickedFile> answer;
    QStringList extensions;
    QCoro::Task<std::optional<platform::PickedFile>> openFile(QStringList offered) override {
        extensions = offered;
        // Exchanging leaves answer empty, so a second call within one test would look like a
        // cancelled dialog.
        co_return std::exchange(answer, std::nullopt);
    }
    // The other dialogs answer as if cancelled, so a pick that went through one of them would
    // bring no bytes.
    QCoro::Task<std::optional<platform::PickedFile>> pickPicture(platform::PictureRequest) override { co_return std::nullopt; }
    QCoro::Task<std::optional<platform::PickedFile>> pickVideo(bool) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> saveFile(QString) override { co_return std::nullopt; }
};

using testing::formatFailure;

QByteArray encoded(const QImage &image, const char *format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A photo whose outer bands (left and right for a wide one, top and bottom for a tall one) are
// red and whose centre is blue: the centred square crop must show blue only.
QImage banded(QSize size, int band) {
    // A format without alpha, so nothing can show through from behind the picture.
    QImage image(size, QImage::Format_RGB32);
    // Red 32, green 80, blue 208: well inside the limits of bluish, which leaves room for JPEG
    // loss and smoothing.
    image.fill(QColor(0x2050D0));
    QPainter p(&image);
    // A square counts as wide. A band of 0 makes the rectangles empty, so the picture stays plain
    // blue.
    const bool wide = size.width() >= size.height();
    if (wide) {
        p.fillRect(0, 0, band, size.height(), Qt::red);
        p.fillRect(size.width() - band, 0, band, size.height(), Qt::red);
    } else {
        p.fillRect(0, 0, size.width(), band, Qt::red);
        p.fillRect(0, size.height() - band, size.width(), band, Qt::red);
    }
    return image;
}

// Pure red (255, 0, 0) fails both conditions, so a leftover band cannot pass.
bool bluish(QRgb c) { return qBlue(c) > 150 && qRed(c) < 90; }

} // namespace

// A function ending in _data fills a table, and Qt Test runs the function of the same name once
// per row; QFETCH finds a column by its name.
class TestProfilePhoto : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void pickLimits_data() {
        // What the stream really holds, while length is what the dialog reports; the two differ to
        // reach separate checks.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("length");   // -1: unknown
        QTest::addColumn<QString>("failure");
        // 20 x 1024 x 1024 = 20,971,520, so the limit itself is still allowed.
        QTest::newRow("exactly 20 MiB is accepted") << qint64(20'971'520) << qint64(20'971'520) << QString();
        QTest::newRow("one byte more is an invalid size") << qint64(20'971'521) << qint64(20'971'521) << QStringLiteral("Invalid photo size");
        QTest::newRow("empty file is an invalid size") << qint64(0) << qint64(0) << QStringLiteral("Invalid photo size");
        QTest::newRow("unknown length is an invalid size") << qint64(10) << qint64(-1) << QStringLiteral("Invalid photo size");
        // The reported 100 bytes pass the first check; only reading the stream shows 20,971,521
        // bytes, which has a failure text of its own.
        QTest::newRow("file that grew past 20 MiB is too large") << qint64(20'971'521) << qint64(100) << QStringLiteral("Photo is too large");
    }
    void pickLimits() {
        QFETCH(qint64, size);
        QFETCH(qint64, length);
        QFETCH(QString, failure);
        ScriptedDialogs dialogs;
        auto buffer = std::make_shared<QBuffer>();
        // The bytes are no picture, so the accepted row also shows that picking does not decode.
        buffer->setData(QByteArray(size, 'p'));
        buffer->open(QIODevice::ReadOnly);
        dialogs.answer = platform::PickedFile{QStringLiteral("me.jpg"), buffer,
                                              length < 0 ? std::nullopt : std::optional<qint64>(length)};
        // An empty failure text marks a row that must succeed.
        if (failure.isEmpty()) {
            const auto bytes = await(pickProfilePhoto(&dialogs));
            QVERIFY(bytes);
            QCOMPARE(bytes->size(), size);
        } else {
            QCOMPARE(formatFailure(pickProfilePhoto(&dialogs)), failure);
        }
        // Checked for refused files too, since the dialog opens before a size is known. The
        // comparison includes the order.
        QCOMPARE(dialogs.extensions, (QStringList{"jpg", "jpeg", "png", "webp", "heic", "heif"}));
    }

    void pickCancelled() {
        ScriptedDialogs dialogs;
        QVERIFY(!await(pickProfilePhoto(&dialogs)));
    }

    void decodeSize_data() {
        QTest::addColumn<QSize>("original");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("wide photo") << QSize(4000, 3000) << QSize(512, 384);
        // The longer side becomes 512 and the other follows: 1000 x 512 / 3000 = 170.67, rounded
        // to 171.
        QTest::newRow("tall photo, third rounds up") << QSize(1000, 3000) << QSize(171, 512);
        QTest::newRow("one pixel wide keeps one") << QSize(1, 1000) << QSize(1, 512);
        // 2 x 512 / 3 = 341.33, rounded down to 341; small pictures are enlarged, not left alone.
        QTest::newRow("tiny photo grows to 512") << QSize(3, 2) << QSize(512, 341);
        QTest::newRow("single pixel") << QSize(1, 1) << QSize(512, 512);
        // 3 x 512 / 1024 is exactly 1.5 and must give 2.
        QTest::newRow("half rounds away from zero") << QSize(1024, 3) << QSize(512, 2);
    }
    void decodeSize() {
        QFETCH(QSize, original);
        QFETCH(QSize, decoded);
        QCOMPARE(profilePhotoDecodeSize(original), decoded);
    }

    // The prepared photo is the centred square of the picture, 256 x 256, as PNG.
    void prepare_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("band");
        QTest::addColumn<QByteArray>("format");
        // The centred square covers columns 500 to 3499. The bands end 50 pixels outside it, so a
        // crop shifted by more than that shows red.
        QTest::newRow("wide jpeg loses its sides") << QSize(4000, 3000) << 450 << QByteArray("JPG");
        // The square covers rows 600 to 1199, 100 pixels clear of each band.
        QTest::newRow("tall png loses top and bottom") << QSize(600, 1800) << 500 << QByteArray("PNG");
        QTest::newRow("tiny photo is scaled up") << QSize(6, 4) << 0 << QByteArray("PNG");
    }
    void prepare() {
        QFETCH(QSize, size);
        QFETCH(int, band);
        QFETCH(QByteArray, format);
        const QByteArray png = await(prepareProfilePhoto(encoded(banded(size, band), format.constData())));
        // The first four bytes of the PNG signature; the hex escape ends at P, which is no hex
        // digit.
        QVERIFY(png.startsWith("\x89PNG"));
        // At four bytes a pixel the raw picture takes 262,144 bytes, so even poor compression
        // stays below this.
        QVERIFY(png.size() <= 350'000);
        QImage out;
        QVERIFY(out.loadFromData(png, "PNG"));
        QCOMPARE(out.size(), QSize(256, 256));
        // Four points two pixels in from the corners, where a wrong crop would show first, and one
        // in the middle.
        for (const QPoint at : {QPoint(2, 2), QPoint(253, 2), QPoint(2, 253), QPoint(253, 253), QPoint(128, 128)})
            QVERIFY2(bluish(out.pixel(at)), qPrintable(QStringLiteral("at %1,%2").arg(at.x()).arg(at.y())));
    }

    // Transparent parts come out on the page colour, not black.
    void transparentPartsOnPageColour() {
        // Already square, so no crop is involved and the whole result must be background.
        QImage image(200, 200, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        const QByteArray png = await(prepareProfilePhoto(encoded(image, "PNG")));
        QImage out;
        QVERIFY(out.loadFromData(png));
        // Exact equality works because the picture is uniform and PNG is lossless; the leading FF
        // also demands full opacity.
        QCOMPARE(out.pixel(10, 10), QRgb(0xFFF2EFEB));
        QCOMPARE(out.pixel(128, 128), QRgb(0xFFF2EFEB));
    }

    void refused_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("failure");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("Invalid photo size");
        QTest::newRow("over 20 MiB") << QByteArray(20'971'521, 'x') << QStringLiteral("Invalid photo size");
        QTest::newRow("not a picture") << QByteArray("just some text, no picture") << QStringLiteral("Could not decode photo");
        // Forty bytes keep the JPEG signature but cut the file off before any picture data.
        QTest::newRow("truncated jpeg") << encoded(banded(QSize(400, 300), 10), "JPG").left(40) << QStringLiteral("Could not decode photo");
        // 8000 x 5243 = 41,944,000 pixels, refused from the header before decoding.
        QImage huge(8000, 5243, QImage::Format_Mono);
        // One bit a pixel keeps this picture at about 5 MB in memory, and its uniform content
        // compresses to far less than the byte limit, so only the dimensions can refuse it.
        huge.fill(0);
        QTest::newRow("over 41,943,040 pixels") << encoded(huge, "PNG") << QStringLiteral("Photo dimensions are too large");
    }
    void refused() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, failure);
        QCOMPARE(formatFailure(prepareProfilePhoto(bytes)), failure);
    }

    // A picture of exactly 41,943,040 pixels is still prepared, also from a format that is
    // decoded whole before it is reduced.
    void largestAcceptedPicture_data() {
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("png") << QByteArray("PNG");
        QTest::newRow("jpeg") << QByteArray("JPG");
    }
    void largestAcceptedPicture() {
        QFETCH(QByteArray, format);
        // 8192 x 5120 = 41,943,040, exactly the limit.
        QImage big(8192, 5120, QImage::Format_Grayscale8);
        big.fill(200);
        // The limit belongs to the whole process, so preparing a photo must leave it as it was or
        // later image loads would be affected.
        const int limit = QImageReader::allocationLimit();
        const QByteArray png = await(prepareProfilePhoto(encoded(big, format.constData())));
        QCOMPARE(QImageReader::allocationLimit(), limit);
        QImage out;
        QVERIFY(out.loadFromData(png));
        QCOMPARE(out.size(), QSize(256, 256));
    }
};

QTEST_MAIN(TestProfilePhoto)
#include "tst_profile_photo.moc"
