#pragma once

#include <QCoroTask>

namespace platform {

// Runs a task that nobody waits for; whatever it throws ends here, never in the event loop.
inline QCoro::Task<void> detached(QCoro::Task<void> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

} // namespace platform
