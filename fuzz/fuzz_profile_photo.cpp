// The profile photo's preparation from any bytes: a 256 x 256 PNG within its limit, or one of the
// fixed format errors; the decode size keeps the longer side at 512. Qt's decoders are not
// instrumented, so this mainly guards our own limits.
#include "fuzz_tasks.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/profile_photo.h"

#include <QGuiApplication>
#include <QImage>

#include <limits>

using namespace zentaro;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // The size of a picture the decoder read: both sides at least 1.
    const int max = std::numeric_limits<int>::max();
    const QSize original(in.ConsumeIntegralInRange<int>(1, max), in.ConsumeIntegralInRange<int>(1, max));
    const QSize decoded = profilePhotoDecodeSize(original);
    FUZZ_CHECK(decoded.width() >= 1 && decoded.width() <= 512 && decoded.height() >= 1 && decoded.height() <= 512);
    FUZZ_CHECK(std::max(decoded.width(), decoded.height()) == 512);

    const std::vector<std::uint8_t> rest = in.ConsumeRemainingBytes<std::uint8_t>();
    const QByteArray bytes(reinterpret_cast<const char *>(rest.data()), qsizetype(rest.size()));
    const auto outcome = fuzzing::runNow(prepareProfilePhoto(bytes));
    if (outcome.value) {
        FUZZ_CHECK(!outcome.value->isEmpty() && outcome.value->size() <= kPreparedPhotoMaxBytes);
        const QImage png = QImage::fromData(*outcome.value, "png");
        FUZZ_CHECK(png.width() == 256 && png.height() == 256);
        return 0;
    }
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const FormatError &e) {
        static const QStringList known{QStringLiteral("Invalid photo size"), QStringLiteral("Photo dimensions are too large"),
                                       QStringLiteral("Could not decode photo"), QStringLiteral("Could not prepare photo")};
        FUZZ_CHECK(known.contains(e.text));
        if (bytes.isEmpty()) FUZZ_CHECK(e.text == QStringLiteral("Invalid photo size"));
    }
    return 0;
}
