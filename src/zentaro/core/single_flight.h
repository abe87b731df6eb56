#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>

namespace zentaro {

// "Load, and once more if asked again meanwhile": a load asked for while one runs sets the
// pending flag, and exactly one further load runs when the current one ends. The loader must
// check for itself that its screen is still there after each wait.
class SingleFlight {
public:
    using Load = std::function<QCoro::Task<void>()>;

    // Starts a load, or marks one pending. Answers the running loop (awaitable by callers that
    // want to know when the data is in), or an already finished task when one was running.
    QCoro::Task<void> request(Load load) {
        if (_state->running) {
            _state->pending = true;
            return done();
        }
        return loop(_state, std::move(load));
    }

    bool running() const { return _state->running; }

private:
    struct State {
        bool running = false;
        bool pending = false;
    };

    static QCoro::Task<void> done() { co_return; }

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
    }

    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace zentaro
