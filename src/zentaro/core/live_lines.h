#pragma once

// The live stream's body: UTF-8 bytes in chunks of any size, split into lines. The lines and the
// failure never depend on where the chunks were cut.

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <functional>
#include <optional>

namespace zentaro {

class LiveLineReader {
public:
    // Starts a new body.
    void reset();
    // Hands on each line the chunk completes (ended by a line feed, a carriage return or both),
    // in order, until onLine answers false. Throws FormatError at the first malformed byte, after
    // the lines before it.
    void feed(QByteArrayView chunk, const std::function<bool(const QString &)> &onLine);
    // The body ended: its last line when that had no line end. Throws FormatError when the body
    // ends inside a character.
    std::optional<QString> finish();

private:
    QStringDecoder _decoder{QStringDecoder::Utf8};
    QString _partial;
    bool _skipLineFeed = false;
};

} // namespace zentaro
