/*
 * Keeps named strings in the system keychain. A session store turns the name into a key and queues
 * the operation, which then goes to the current protected store: the keychain one, unless another
 * was set. Each keychain operation makes one job, suspends until it has finished, and turns its
 * error code into a result or a StoreError.
 */
#include "zentaro/core/session_store.h"

#include "platform/resume_later.h"

#include <QPointer>

#include <qt6keychain/keychain.h>

#include <coroutine>

namespace zentaro {

namespace {

const QString kService = QStringLiteral("korvane");
const QString kPrefix = QStringLiteral("korvane.session.v1.");

// Starts a keychain job and resumes the coroutine from the event loop once it has finished,
// never from inside the job's own signal (which may come during start()).
struct JobFinished {
    QKeychain::Job *job;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        // Connected before start(), or a finish signalled during it would be missed.
        QObject::connect(
            job, &QKeychain::Job::finished, job,
            [handle](QKeychain::Job *) { platform::resumeLater(handle); },
            Qt::SingleShotConnection);
        job->start();
    }
    void await_resume() const noexcept {}
};

// The job goes from the event loop once the operation that made it ends.
struct JobCleanup {
    // Runs on a throw as well, so no way out of an operation leaks its job.
    QKeychain::Job *job;
    ~JobCleanup() { job->deleteLater(); }
};

class KeychainStore : public ProtectedStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        auto *job = new QKeychain::ReadPasswordJob(kService);
        JobCleanup cleanup{job};
        prepare(job, key);
        co_await JobFinished{job};
        // A missing entry is an ordinary answer, not a failure; callers can tell "nothing stored"
        // from "storage unavailable".
        if (job->error() == QKeychain::EntryNotFound) co_return std::nullopt;
        if (job->error() != QKeychain::NoError) throw StoreError(QStringLiteral("Secure storage unavailable"));
        co_return job->textData();
    }

    QCoro::Task<void> write(QString key, QString value) override {
        auto *job = new QKeychain::WritePasswordJob(kService);
        JobCleanup cleanup{job};
        prepare(job, key);
        job->setTextData(value);
        co_await JobFinished{job};
        if (job->error() != QKeychain::NoError) throw StoreError(QStringLiteral("Secure storage unavailable"));
    }

    QCoro::Task<void> remove(QString key) override {
        auto *job = new QKeychain::DeletePasswordJob(kService);
        JobCleanup cleanup{job};
        prepare(job, key);
        co_await JobFinished{job};
        // Removing what is not there counts as done, so a removal can be repeated.
        if (job->error() == QKeychain::NoError || job->error() == QKeychain::EntryNotFound) co_return;
        throw StoreError(QStringLiteral("Secure storage unavailable"));
    }

private:
    static void prepare(QKeychain::Job *job, const QString &key) {
        // The coroutine reads error() and textData() after the finished signal, from a later turn
        // of the event loop. A job that deleted itself would be gone by then, and JobCleanup would
        // delete it twice.
        job->setAutoDelete(false);
        // Never fall back to a plain settings file: drafts and the company stay protected or
        // are not kept at all.
        job->setInsecureFallback(false);
        job->setKey(key);
    }
};

std::unique_ptr<ProtectedStore> &current() {
    static std::unique_ptr<ProtectedStore> store;
    return store;
}

} // namespace

std::unique_ptr<ProtectedStore> makeKeychainStore() { return std::make_unique<KeychainStore>(); }

ProtectedStore &protectedStore() {
    auto &store = current();
    // Made on first use, and again if a null store was set.
    if (!store) store = makeKeychainStore();
    return *store;
}

// Destroys the previous store, so references taken from protectedStore() earlier end here.
void setProtectedStore(std::unique_ptr<ProtectedStore> store) { current() = std::move(store); }

std::shared_ptr<SerialChain> SecureSessionStore::_tail() {
    static const auto chain = std::make_shared<SerialChain>();
    return chain;
}

QString SecureSessionStore::key(const QString &name) {
    // Encoding lets a name hold any characters: "draft" becomes "ZHJhZnQ=" after the prefix.
    // Changing the prefix or encoding would leave existing entries unfound.
    return kPrefix + QString::fromLatin1(name.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

QCoro::Task<std::optional<QString>> SecureSessionStore::read(QString name) const {
    const QString k = key(name);
    // The store is looked up when the lambda runs, not when it is queued.
    return serial([k]() { return protectedStore().read(k); });
}

QCoro::Task<void> SecureSessionStore::write(QString name, QString value) const {
    const QString k = key(name);
    return serial([k, value]() { return protectedStore().write(k, value); });
}

QCoro::Task<void> SecureSessionStore::remove(QString name) const {
    const QString k = key(name);
    return serial([k]() { return protectedStore().remove(k); });
}

} // namespace zentaro
