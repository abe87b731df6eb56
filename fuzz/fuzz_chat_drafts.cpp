// The stored drafts: any stored text loads or fails with "Invalid drafts"; every entry of the
// parsed object (walked, not looked up) that holds a text draft is loaded, in its stored order;
// and after one more draft is saved, what is written reads back as the same drafts.
#include "fuzz_support.h"
#include "zentaro/core/chat_drafts.h"
#include "zentaro/core/errors.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace zentaro;

namespace {

// The protected store in memory; every operation completes at once.
class MemoryStore : public ProtectedStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        const auto it = values.constFind(key);
        co_return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        values.remove(key);
        co_return;
    }
    QHash<QString, QString> values;
};

MemoryStore *memory = nullptr;

// Runs the task to its end on the event loop; false when it failed.
bool finish(QCoro::Task<void> task) {
    bool done = false;
    bool ok = false;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            co_await std::move(task);
            ok = true;
        } catch (...) {
        }
        done = true;
    };
    auto running = run();
    for (int turns = 0; !done && turns < 10000; ++turns) QCoreApplication::processEvents();
    FUZZ_CHECK(done);
    return ok;
}

QList<QJsonObject> objectsOf(const std::vector<std::pair<QString, QJsonObject>> &entries) {
    QList<QJsonObject> out;
    for (const auto &entry : entries) out.append(entry.second);
    return out;
}

// Loads the stored text as a restarted program would, saves one more draft, and checks that the
// written value reads back as the same drafts.
void roundTrip(const QString &stored, const std::vector<std::pair<QString, QJsonObject>> &entries) {
    const QString name = QStringLiteral("[\"drafts-v1\",\"fuzz\",\"\",\"u\"]");
    const QString key = SecureSessionStore::key(name);
    memory->values.clear();
    memory->values.insert(key, stored);
    ChatDrafts drafts(SecureDraftStore{}, name);
    FUZZ_CHECK(finish(drafts.ready()));
    FUZZ_CHECK(drafts.items() == objectsOf(entries));

    // A target from the service may hold any character.
    const QString target = stored.right(6);
    FUZZ_CHECK(finish(drafts.save(QStringLiteral("group"), target, QStringLiteral("G"), QStringLiteral("new"))));
    FUZZ_CHECK(drafts.text(QStringLiteral("group"), target) == QStringLiteral("new"));
    const std::vector<std::pair<QString, QJsonObject>> written = ChatDrafts::decode(memory->values.value(key));
    FUZZ_CHECK(objectsOf(written) == drafts.items());
    ChatDrafts again(SecureDraftStore{}, name);
    FUZZ_CHECK(finish(again.ready()));
    FUZZ_CHECK(again.items() == drafts.items());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static QCoreApplication app(*argc, *argv);
    auto store = std::make_unique<MemoryStore>();
    memory = store.get();
    setProtectedStore(std::move(store));
    return 0;
}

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
    roundTrip(stored, entries);
    return 0;
}
