// The live stream's line reader: the lines and the failure are the same however the body's
// bytes are cut into chunks.
#include "fuzz_support.h"
#include "zentaro/core/errors.h"
#include "zentaro/core/live_lines.h"

#include <QByteArray>
#include <QList>
#include <QString>

using zentaro::FormatError;
using zentaro::LiveLineReader;

namespace {

struct Outcome {
    QList<QString> lines;
    bool failed = false;
    bool operator==(const Outcome &) const = default;
};

// Feeds the body in chunks of the given sizes (the rest in one), then ends it.
Outcome read(const QByteArray &body, const std::vector<std::size_t> &cuts) {
    Outcome out;
    LiveLineReader reader;
    reader.reset();
    auto onLine = [&out](const QString &line) {
        out.lines.append(line);
        return true;
    };
    try {
        qsizetype at = 0;
        for (std::size_t cut : cuts) {
            const qsizetype n = std::min<qsizetype>(qsizetype(cut), body.size() - at);
            reader.feed(QByteArrayView(body).sliced(at, n), onLine);
            at += n;
        }
        reader.feed(QByteArrayView(body).sliced(at), onLine);
        if (const auto last = reader.finish()) out.lines.append(*last);
    } catch (const FormatError &) {
        out.failed = true;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<std::size_t> cuts(in.ConsumeIntegralInRange<std::size_t>(0, 16));
    for (auto &cut : cuts) cut = in.ConsumeIntegralInRange<std::size_t>(0, 64);
    const std::vector<std::uint8_t> rest = in.ConsumeRemainingBytes<std::uint8_t>();
    const QByteArray body(reinterpret_cast<const char *>(rest.data()), qsizetype(rest.size()));

    const Outcome whole = read(body, {});
    // Byte by byte, and at the cuts the input chose.
    FUZZ_CHECK(read(body, std::vector<std::size_t>(rest.size(), 1)) == whole);
    FUZZ_CHECK(read(body, cuts) == whole);
    // It fails exactly when the body is not UTF-8; no line holds a line end.
    // (Behind another character, so that a byte order mark in front is not dropped.)
    const QByteArray behind = "x" + body;
    FUZZ_CHECK(whole.failed == (QString::fromUtf8(behind).toUtf8() != behind));
    for (const QString &line : whole.lines) FUZZ_CHECK(!line.contains(u'\n') && !line.contains(u'\r'));
    return 0;
}
