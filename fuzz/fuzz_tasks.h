#pragma once

// Runs a task that finishes without waiting for the event loop.

#include "fuzz_support.h"

#include <QCoroTask>

#include <exception>
#include <optional>
#include <utility>

namespace fuzzing {

// The outcome of a task that never waits: its value, or what it threw.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr failure;
};

template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, Outcome<T> &out) {
    try {
        out.value = co_await std::move(task);
    } catch (...) {
        out.failure = std::current_exception();
    }
}

// Runs a task that completes without the event loop; a task that would wait is a finding.
template <typename T>
Outcome<T> runNow(QCoro::Task<T> task) {
    Outcome<T> out;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<void> {
        co_await collect(std::move(task), out);
        done = true;
    };
    auto running = wrapper();
    FUZZ_CHECK(done);
    return out;
}

} // namespace fuzzing
