#include "platform/widgets/page_result.h"

#include "platform/resume_later.h"

#include <utility>

namespace platform {

void ResultSlot::complete(PageResult result) {
    if (_completed) return;
    _completed = true;
    _result = std::move(result);
    resumeLater();
}

void ResultSlot::resumeLater() {
    if (!_waiter) return;
    // Resumed from the event loop: the close (or destructor) that completed the slot finishes
    // first.
    platform::resumeLater(std::exchange(_waiter, {}));
}

void ResultSlot::Awaiter::await_suspend(std::coroutine_handle<> waiter) {
    slot->_waiter = waiter;
    if (slot->_completed) slot->resumeLater();
}

} // namespace platform
