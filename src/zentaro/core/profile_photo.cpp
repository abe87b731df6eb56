#include "zentaro/core/profile_photo.h"

#include "zentaro/core/attachments.h"
#include "zentaro/core/errors.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

namespace zentaro {

namespace {

constexpr int kDecodeSide = 512;
constexpr int kPhotoSide = 256;
constexpr QRgb kPhotoBackground = 0xFFF2EFEB;
// 41,943,040 pixels of 4 bytes, with room for the decoder's own rows.
constexpr int kDecodeLimitMiB = int(kPhotoMaxPixels * 4 / (1024 * 1024)) + 16;

} // namespace

QCoro::Task<std::optional<QByteArray>> pickProfilePhoto(platform::FileDialogs *dialogs) {
    platform::FileDialogs &d = dialogs ? *dialogs : platform::fileDialogs();
    QStringList kinds;
    kinds << QStringLiteral("jpg") << QStringLiteral("jpeg") << QStringLiteral("png") << QStringLiteral("webp")
          << QStringLiteral("heic") << QStringLiteral("heif");
    std::optional<platform::PickedFile> file = co_await d.openFile(kinds);
    if (!file) co_return std::nullopt;
    co_return co_await readPhoto(std::move(*file));
}

QCoro::Task<QByteArray> readPhoto(platform::PickedFile file) {
    return readLimited(std::move(file), kPhotoMaxBytes, QStringLiteral("Invalid photo size"),
                       QStringLiteral("Photo is too large"));
}

QSize profilePhotoDecodeSize(QSize original) {
    const double longer = std::max(original.width(), original.height());
    if (longer <= 0) return {};
    auto side = [longer](int length) {
        return std::clamp(static_cast<int>(std::round(length * (kDecodeSide / longer))), 1, kDecodeSide);
    };
    return QSize(side(original.width()), side(original.height()));
}

QCoro::Task<QByteArray> prepareProfilePhoto(QByteArray bytes) {
    if (bytes.isEmpty() || bytes.size() > kPhotoMaxBytes) throw FormatError(QStringLiteral("Invalid photo size"));

    // Every intermediate (buffer, reader, frame, canvas) is a local and goes on every way out.
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty()) throw FormatError(QStringLiteral("Could not decode photo"));
    if (qint64(size.width()) * qint64(size.height()) > kPhotoMaxPixels)
        throw FormatError(QStringLiteral("Photo dimensions are too large"));

    // Decoded straight at the reduced size; only the first frame. Decoders that cannot reduce
    // while decoding (PNG, WebP) need the whole picture in memory once, so the reader's limit
    // is raised to what the largest accepted picture takes, for this read only.
    reader.setScaledSize(profilePhotoDecodeSize(size));
    const int limit = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(std::max(limit, kDecodeLimitMiB));
    const auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
    const QImage frame = reader.read();
    if (frame.isNull()) throw FormatError(QStringLiteral("Could not decode photo"));

    const double side = std::min(frame.width(), frame.height());
    const QRectF square((frame.width() - side) / 2, (frame.height() - side) / 2, side, side);

    QImage canvas(kPhotoSide, kPhotoSide, QImage::Format_RGB32);
    canvas.fill(kPhotoBackground);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(0, 0, kPhotoSide, kPhotoSide), frame, square);
    }

    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "png");
    if (!writer.write(canvas) || png.isEmpty() || png.size() > kPreparedPhotoMaxBytes)
        throw FormatError(QStringLiteral("Could not prepare photo"));
    co_return png;
}

} // namespace zentaro
