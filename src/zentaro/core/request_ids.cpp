#include "zentaro/core/request_ids.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <array>

namespace zentaro {

namespace {

QByteArray secureBytes() {
    // Six 32-bit words: every byte of them is uniform over 0..255.
    std::array<quint32, 6> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof(words)));
}

} // namespace

QString chatRequestId() { return QString::fromLatin1(secureBytes().toHex()); }

QString groupRequestId() {
    return QString::fromLatin1(
        secureBytes().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace zentaro
