#include "zentaro/core/app_badge.h"

#include "platform/channels/method_channel.h"
#include "platform/resume_later.h"
#include "zentaro/core/serial_chain.h"

#include <algorithm>
#include <coroutine>
#include <cstdint>
#include <limits>

namespace zentaro {

struct AppBadge::State {
    Native native;
    bool closed = false;
};

namespace {

constexpr const char *kChannel = "com.korvane.workspace/app_badge";

platform::channels::MessengerEnd *host = nullptr;

// Process-wide: the one chain of badge writes and the badge allowed to write.
SerialChain &chain() {
    static SerialChain badges;
    return badges;
}

std::shared_ptr<AppBadge::State> &current() {
    static std::shared_ptr<AppBadge::State> writer;
    return writer;
}

QCoro::Task<void> callNative(std::shared_ptr<AppBadge::State> state, int count) {
    try {
        co_await state->native(count);
    } catch (...) {
        // The host's refusal or a failed call leaves the badge as it was; nobody is told.
    }
}

// An operation's checks are made when its turn comes, after the code that queued it has run: a
// write followed at once by a newer badge or a close finds itself outdated.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        platform::resumeLater(waiting);
    }
    void await_resume() const noexcept {}
};

QCoro::Task<void> write(std::shared_ptr<AppBadge::State> state, int count) {
    co_await NextTurn{};
    if (state->closed || current() != state) co_return;
    co_await callNative(state, count);
}

QCoro::Task<void> clear(std::shared_ptr<AppBadge::State> state) {
    co_await NextTurn{};
    if (current() != state) co_return;
    co_await callNative(state, 0);
    if (current() == state) current().reset();
}

} // namespace

AppBadge::AppBadge(Native native) : _state(std::make_shared<State>()) {
    _state->native = native ? std::move(native) : Native(&AppBadge::sendToHost);
    current() = _state;
}

AppBadge::~AppBadge() = default;

QCoro::Task<void> AppBadge::setCount(qint64 count) {
    const int clamped = static_cast<int>(std::clamp<qint64>(count, 0, std::numeric_limits<std::int32_t>::max()));
    return chain().run([state = _state, clamped] { return write(state, clamped); });
}

QCoro::Task<void> AppBadge::close() {
    _state->closed = true;
    return chain().run([state = _state] { return clear(state); });
}

bool AppBadge::closed() const { return _state->closed; }

QCoro::Task<void> AppBadge::clearSignedOut() {
    AppBadge badge;
    return badge.close();
}

bool AppBadge::settled() { return chain().idle(); }

void AppBadge::connectHost(platform::channels::MessengerEnd *end) { host = end; }

QCoro::Task<void> AppBadge::sendToHost(int count) {
    if (!host) co_return;
    platform::channels::MethodChannel channel(*host, kChannel);
    // The answer (success, "invalid_count" or not implemented) changes nothing here.
    co_await channel.invoke("setCount", platform::channels::EncodableValue(static_cast<std::int32_t>(count)));
}

void clearBadgeSignedOut() {
    auto cleared = AppBadge::clearSignedOut();
}

} // namespace zentaro
