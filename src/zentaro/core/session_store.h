#pragma once

// The protected key/value store and the process-wide chain of its operations.

#include "zentaro/core/errors.h"
#include "zentaro/core/serial_chain.h"

#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace zentaro {

// The protected store could not be reached or refused an operation.
class StoreError : public PlatformError {
    using PlatformError::PlatformError;
};

// The platform's protected key/value store under raw keys. On Linux it is the Secret Service
// (through QtKeychain); another platform plugs in its own backend with setProtectedStore.
class ProtectedStore {
public:
    virtual ~ProtectedStore() = default;
    // None when there is no entry; throws StoreError when the store fails.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Removing an entry that does not exist succeeds.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The Secret Service store of this platform.
std::unique_ptr<ProtectedStore> makeKeychainStore();

// The process's store; the Secret Service store unless another was set.
ProtectedStore &protectedStore();
void setProtectedStore(std::unique_ptr<ProtectedStore> store);

// Names are mapped to "korvane.session.v1." + base64url(UTF-8 name), and every read, write and
// delete of every instance runs on one process-wide chain, in call order; a failed operation
// reaches only its own caller.
class SecureSessionStore {
public:
    virtual ~SecureSessionStore() = default;

    QCoro::Task<std::optional<QString>> read(QString name) const;
    QCoro::Task<void> write(QString name, QString value) const;
    QCoro::Task<void> remove(QString name) const;

    static QString key(const QString &name);

    // Runs `fn` (returning a task) after every earlier operation of the chain has ended.
    template <typename Fn>
    static auto serial(Fn fn) -> decltype(fn()) {
        return run(_tail(), std::move(fn));
    }

private:
    // The chain is held by the frame too, so a run never outlives it.
    template <typename Fn>
    static auto run(std::shared_ptr<SerialChain> chain, Fn fn) -> decltype(fn()) {
        co_return co_await chain->run(std::move(fn));
    }
    static std::shared_ptr<SerialChain> _tail();
};

// The store of drafts and of the remembered company.
class SecureDraftStore : public SecureSessionStore {
public:
    // Whether values written here outlive the process.
    bool keepsData() const { return true; }
};

} // namespace zentaro
