#include "zentaro/core/live_lines.h"

#include "zentaro/core/errors.h"

namespace zentaro {

void LiveLineReader::reset() {
    _decoder = QStringDecoder(QStringDecoder::Utf8);
    _partial.clear();
    _skipLineFeed = false;
}

void LiveLineReader::feed(QByteArrayView chunk, const std::function<bool(const QString &)> &onLine) {
    qsizetype start = 0;
    while (start < chunk.size()) {
        // Line ends are single ASCII bytes, never part of a longer character, so the chunk is
        // decoded piece by piece up to each one: the lines before a malformed byte still count.
        qsizetype end = start;
        while (end < chunk.size() && chunk[end] != '\n' && chunk[end] != '\r') ++end;
        if (end < chunk.size()) ++end;
        const QString text = _decoder.decode(chunk.sliced(start, end - start));
        if (_decoder.hasError()) throw FormatError(QStringLiteral("Malformed UTF-8"));
        start = end;
        for (const QChar c : text) {
            if (_skipLineFeed) {
                _skipLineFeed = false;
                if (c == u'\n') continue;
            }
            if (c == u'\n' || c == u'\r') {
                _skipLineFeed = (c == u'\r');
                if (!onLine(std::exchange(_partial, QString()))) return;
                continue;
            }
            _partial.append(c);
        }
    }
}

std::optional<QString> LiveLineReader::finish() {
    // A character cut short leaves bytes in the decoder: one more ASCII byte shows them.
    const QString rest = _decoder.decode(QByteArrayView("\n", 1));
    if (_decoder.hasError()) throw FormatError(QStringLiteral("Malformed UTF-8"));
    Q_UNUSED(rest);
    if (_partial.isEmpty()) return std::nullopt;
    return std::exchange(_partial, QString());
}

} // namespace zentaro
