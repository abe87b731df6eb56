#pragma once

#include "platform/resume_later.h"

#include <QCoroTask>

#include <coroutine>
#include <deque>
#include <utility>

namespace zentaro {

// Operations that must run one after another: each run waits until every earlier one has
// ended, successfully or not. A failure reaches only the caller of that run.
class SerialChain {
public:
    template <typename Fn>
    auto run(Fn fn) -> decltype(fn()) {
        co_await Turn{this};
        Release release{this};
        co_return co_await fn();
    }

    bool idle() const { return !_busy; }

private:
    struct Turn {
        SerialChain *chain;
        bool await_ready() noexcept {
            if (chain->_busy) return false;
            chain->_busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { chain->_waiters.push_back(h); }
        void await_resume() noexcept {}
    };
    struct Release {
        SerialChain *chain;
        ~Release() { chain->next(); }
    };

    void next() {
        if (_waiters.empty()) {
            _busy = false;
            return;
        }
        auto h = _waiters.front();
        _waiters.pop_front();
        // Resumed from the event loop, so a long chain never nests on the stack.
        platform::resumeLater(h);
    }

    bool _busy = false;
    std::deque<std::coroutine_handle<>> _waiters;
};

} // namespace zentaro
