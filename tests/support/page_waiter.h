#pragma once

// Catches what a pushed page or a sheet hands back, so a test can close it and then look.

#include "platform/widgets/page_result.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace testing {

struct PageWaiter {
    explicit PageWaiter(QCoro::Task<platform::PageResult> task)
        : _box(std::make_shared<std::optional<platform::PageResult>>()), result(*_box),
          _running(wait(std::move(task), _box)) {}

private:
    // Shared with the waiting coroutine, which may resume after the waiter is gone.
    std::shared_ptr<std::optional<platform::PageResult>> _box;

public:
    // Set once the awaited page closed (its value may itself be "nothing").
    std::optional<platform::PageResult> &result;

private:
    static QCoro::Task<void> wait(QCoro::Task<platform::PageResult> task,
                                  std::shared_ptr<std::optional<platform::PageResult>> box) {
        auto value = co_await std::move(task);
        *box = std::move(value);
    }
    QCoro::Task<void> _running;
};

} // namespace testing
