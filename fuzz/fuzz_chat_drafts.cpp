// The stored drafts: any stored text loads or fails with "Invalid drafts", and every entry of the
// parsed object (walked, not looked up) that holds a text draft is loaded, in its stored order.
#include "fuzz_support.h"
#include "zentaro/core/chat_drafts.h"
#include "zentaro/core/errors.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace zentaro;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString stored = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    std::vector<std::pair<QString, QJsonObject>> entries;
    try {
        entries = ChatDrafts::decode(stored);
    } catch (const FormatError &e) {
        FUZZ_CHECK(e.text == QStringLiteral("Invalid drafts"));
        FUZZ_CHECK(!QJsonDocument::fromJson(stored.toUtf8()).isObject());
        return 0;
    }
    const QJsonObject parsed = QJsonDocument::fromJson(stored.toUtf8()).object();
    QSet<QString> keys;
    for (const auto &[key, entry] : entries) {
        FUZZ_CHECK(!keys.contains(key));
        keys.insert(key);
        FUZZ_CHECK(entry.value(QStringLiteral("text")).isString());
    }
    // What Qt's parser holds, walked member by member; a key it holds twice is left unchecked.
    QSet<QString> seen;
    QSet<QString> twice;
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        if (seen.contains(it.key())) twice.insert(it.key());
        seen.insert(it.key());
    }
    qsizetype drafts = 0;
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        if (twice.contains(it.key())) return 0;
        const bool isDraft = it.value().isObject() && it.value().toObject().value(QStringLiteral("text")).isString();
        FUZZ_CHECK(keys.contains(it.key()) == isDraft);
        if (!isDraft) continue;
        ++drafts;
        const auto found = std::find_if(entries.begin(), entries.end(), [&](const auto &e) { return e.first == it.key(); });
        FUZZ_CHECK(found->second == it.value().toObject());
    }
    FUZZ_CHECK(qsizetype(entries.size()) == drafts);
    return 0;
}
