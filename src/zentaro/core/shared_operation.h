#pragma once

// One running operation that any number of callers await (a QCoro::Task has a single
// awaiter): each gets the same completion, or the same failure rethrown. Copies share it.

#include "zentaro/core/errors.h"
#include "platform/resume_later.h"

#include <QCoroTask>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace zentaro {

class SharedOperation {
public:
    // Pending until `run` gives it its work.
    SharedOperation() : _state(std::make_shared<State>()) {}

    static SharedOperation completed() {
        SharedOperation done;
        done._state->done = true;
        return done;
    }

    // Runs `task` to its end; `keepAlive` lives until then (what the task's objects need).
    static SharedOperation start(QCoro::Task<void> task, std::shared_ptr<void> keepAlive = {}) {
        SharedOperation operation;
        operation.run(std::move(task), std::move(keepAlive));
        return operation;
    }

    // For an operation that must be stored before its work can finish (the work may end at once).
    void run(QCoro::Task<void> task, std::shared_ptr<void> keepAlive = {}) {
        drive(_state, std::move(task), std::move(keepAlive));
    }

    bool done() const { return _state->done; }
    bool failed() const { return _state->done && _state->error; }
    bool sameAs(const SharedOperation &other) const { return _state == other._state; }

    // Called once when the operation ends (at once when it has).
    void onDone(std::function<void()> callback) const {
        if (_state->done) callback();
        else _state->callbacks.push_back(std::move(callback));
    }

    // Awaited as it is (no awaiter object of its own: GCC 12 mishandles temporary awaiters).
    bool await_ready() const { return _state->done; }
    void await_suspend(std::coroutine_handle<> waiting) const {
        _state->callbacks.push_back([waiting] { platform::resumeLater(waiting); });
    }
    void await_resume() const {
        if (_state->error) std::rethrow_exception(_state->error);
    }

private:
    struct State {
        bool done = false;
        std::exception_ptr error;
        std::vector<std::function<void()>> callbacks;
    };

    static QCoro::Task<void> drive(std::shared_ptr<State> state, QCoro::Task<void> task, std::shared_ptr<void> keepAlive) {
        try {
            co_await std::move(task);
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        auto callbacks = std::move(state->callbacks);
        for (auto &callback : callbacks) callback();
    }

    std::shared_ptr<State> _state;
};

// Awaits `operation` for at most `limit`: past it, fails with TimeoutError while the operation
// goes on alone (its late end changes nothing here).
inline QCoro::Task<void> within(SharedOperation operation, std::chrono::milliseconds limit) {
    if (!operation.done()) {
        struct Race {
            QTimer timer;
            std::coroutine_handle<> waiting;
            bool fired = false;
            bool timedOut = false;
            void fire(bool timeout) {
                if (fired) return;
                fired = true;
                timedOut = timeout;
                timer.stop();
                platform::resumeLater(waiting);
            }
        };
        auto race = std::make_shared<Race>();
        struct Awaiter {
            SharedOperation operation;
            std::shared_ptr<Race> race;
            std::chrono::milliseconds limit;
            bool await_ready() const { return false; }
            void await_suspend(std::coroutine_handle<> waiting) {
                race->waiting = waiting;
                race->timer.setSingleShot(true);
                Race *raw = race.get();
                QObject::connect(&race->timer, &QTimer::timeout, &race->timer, [raw] { raw->fire(true); });
                race->timer.start(limit);
                operation.onDone([race = race] { race->fire(false); });
            }
            void await_resume() const {}
        };
        Awaiter racing{operation, race, limit};
        co_await racing;
        if (race->timedOut) throw TimeoutError(QStringLiteral("The operation took too long"));
    }
    co_await operation;
}

} // namespace zentaro
