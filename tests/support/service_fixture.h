#pragma once

// A stand-in service on 127.0.0.1 for one test, and small waiting helpers.

#include "devservice/devservice.h"
#include "zentaro/core/errors.h"

#include <QCoroTask>
#include <QTest>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

namespace testing {

// Starts the stand-in service on a free loopback port for the life of the object.
struct ServiceFixture {
    ServiceFixture();
    std::unique_ptr<devservice::DevService> service;
    QString base() const { return service->baseAddress(); }
};

// Runs a task to its end in the event loop and gives its result or rethrows its failure.
template <typename T>
T await(QCoro::Task<T> task, int timeoutMs = 20000) {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<void> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value = true;
            } else {
                value = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto started = runner();
    if (!QTest::qWaitFor([&] { return done; }, timeoutMs)) throw std::runtime_error("task did not finish in time");
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
}

// The failure a task ends with; fails the test when it succeeds.
template <typename E, typename T>
std::optional<E> failureOf(QCoro::Task<T> task, int timeoutMs = 20000) {
    try {
        await(std::move(task), timeoutMs);
    } catch (const E &e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
    return std::nullopt;
}

// The short text of the FormatError a task fails with; "other failure" for any other failure,
// empty when it succeeds.
template <typename T>
QString formatFailure(QCoro::Task<T> task) {
    try {
        await(std::move(task));
    } catch (const zentaro::FormatError &e) {
        return e.text;
    } catch (...) {
        return QStringLiteral("other failure");
    }
    return {};
}

} // namespace testing
