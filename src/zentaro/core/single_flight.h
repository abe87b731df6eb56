#pragma once

#include "platform/resume_later.h"

#include <QCoroTask>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace zentaro {

// "Load, and once more if asked again meanwhile": a load asked for while one runs sets the
// pending flag, and exactly one further load runs when the current one ends. The loader must
// check for itself that its screen is still there after each wait.
class SingleFlight {
public:
    using Load = std::function<QCoro::Task<void>()>;

    // repeat false: a load asked for while one runs is served by the running one, never run
    // again.
    explicit SingleFlight(bool repeat = true) : _repeat(repeat) {}

    // Starts a load, or marks one pending. Answers the running loop (awaitable by callers that
    // want to know when the data is in), or an already finished task when one was running.
    QCoro::Task<void> request(Load load) {
        if (_state->running) {
            _state->pending = true;
            return done();
        }
        return loop(_state, std::move(load));
    }

    // Like request, but a caller that comes while a load runs waits for the end of the loop,
    // the further run made for it included.
    QCoro::Task<void> join(Load load) {
        if (_state->running) {
            if (_repeat) _state->pending = true;
            return waitForEnd(_state);
        }
        return loop(_state, std::move(load));
    }

    bool running() const { return _state->running; }
    // A further run is marked.
    bool pending() const { return _state->pending; }

private:
    struct State {
        bool running = false;
        bool pending = false;
        std::vector<std::coroutine_handle<>> waiting;   // callers of join until the loop ends
    };

    struct LoopEnd {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return !state->running; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiting.push_back(handle); }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<void> done() { co_return; }
    static QCoro::Task<void> waitForEnd(std::shared_ptr<State> state) {
        // A named awaiter: GCC 12 releases a temporary one's shared_ptr twice.
        LoopEnd end{std::move(state)};
        co_await end;
    }

    static QCoro::Task<void> loop(std::shared_ptr<State> state, Load load) {
        state->running = true;
        do {
            state->pending = false;
            try {
                co_await load();
            } catch (...) {
                // The loader reports its own failures; a repeat still runs.
            }
        } while (state->pending);
        state->running = false;
        // From the event loop, so that whoever ended the loop finishes first.
        std::vector<std::coroutine_handle<>> waiting;
        waiting.swap(state->waiting);
        for (const std::coroutine_handle<> &handle : waiting) platform::resumeLater(handle);
    }

    bool _repeat = true;
    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace zentaro
