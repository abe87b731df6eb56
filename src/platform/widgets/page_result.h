#pragma once

// What a pushed page or a bottom sheet hands back when it closes, and the awaitable that
// delivers it. The waiting coroutine is always resumed from the event loop, never from inside
// the close or the destructor that ended the page, so by then a screen that went with the page
// is fully gone and the waiter's QPointer checks see it.

#include <QVariant>

#include <coroutine>
#include <memory>
#include <optional>

namespace platform {

// A value, or nothing when the page was dismissed or went away with its window.
using PageResult = std::optional<QVariant>;

class ResultSlot {
public:
    // Only the first call counts.
    void complete(PageResult result);
    bool completed() const { return _completed; }

    struct Awaiter {
        std::shared_ptr<ResultSlot> slot;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter);
        PageResult await_resume() { return slot->_result; }
    };

private:
    void resumeLater();

    bool _completed = false;
    PageResult _result;
    std::coroutine_handle<> _waiter;
};

inline ResultSlot::Awaiter waitFor(std::shared_ptr<ResultSlot> slot) { return {std::move(slot)}; }

} // namespace platform
