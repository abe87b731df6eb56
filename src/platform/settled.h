#pragma once

#include "platform/resume_later.h"

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace platform {

// A value that arrives once, from a signal handler or a callback, and one coroutine that waits
// for it: `co_await settled`. Copies share the one state, so a handler may keep a copy after
// the waiter has gone. The waiter resumes from the event loop, never inside the handler.
template <typename T>
class Settled {
public:
    Settled() : _state(std::make_shared<State>()) {}

    bool isSettled() const { return _state->settled; }

    void resolve(T value) {
        if (_state->settled) return;
        _state->value = std::move(value);
        finish();
    }

    void reject(std::exception_ptr error) {
        if (_state->settled) return;
        _state->error = std::move(error);
        finish();
    }

    bool await_ready() const noexcept { return _state->settled; }
    void await_suspend(std::coroutine_handle<> waiting) { _state->waiting = waiting; }
    T await_resume() {
        if (_state->error) std::rethrow_exception(_state->error);
        return std::move(*_state->value);
    }

private:
    struct State {
        std::optional<T> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiting;
        bool settled = false;
    };

    void finish() {
        _state->settled = true;
        if (_state->waiting) resumeLater(std::exchange(_state->waiting, {}));
    }

    std::shared_ptr<State> _state;
};

} // namespace platform
