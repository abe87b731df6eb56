/*
 * Winds down push messaging for a session. Closing the holder passes its gateway, pending work and
 * request to one coroutine, which disables the gateway, waits, and then has the service forget the
 * device. Gateways share one chain and one owner slot.
 */
#include "zentaro/core/push_notifications.h"

#include "zentaro/core/serial_chain.h"

namespace zentaro {

namespace {

SerialChain &gatewayChain() {
    static SerialChain gateways;
    return gateways;
}

// Only a push registration would set it, and there is none on this platform.
std::shared_ptr<const int> &currentOwner() {
    static std::shared_ptr<const int> owner;
    return owner;
}

QCoro::Task<void> nothingPending() { co_return; }

QCoro::Task<void> switchOff(std::shared_ptr<const int> token) {
    // Tokens are compared by address, since each holds the same 0. With no owner set, this ends
    // here.
    if (!currentOwner() || currentOwner() != token) co_return;
    currentOwner().reset();
}

// Each step has its own try, so a failure in one does not skip the next.
QCoro::Task<void> tidyUp(std::shared_ptr<FirebasePushGateway> gateway, QCoro::Task<void> pending,
                         SessionRequest request) {
    try {
        co_await gateway->disable();
    } catch (...) {
    }
    try {
        co_await std::move(pending);
    } catch (...) {
    }
    try {
        if (request) co_await request(QStringLiteral("DELETE"), QStringLiteral("push-device"), std::nullopt);
    } catch (...) {
        // A forgotten session ("Session changed") or a refusal: nothing to undo.
    }
}

} // namespace

FirebasePushGateway::FirebasePushGateway() : _ownerToken(std::make_shared<const int>(0)) {}

QCoro::Task<void> FirebasePushGateway::disable() {
    // Set before queueing, so disabled() is true even while the switch-off waits its turn. The
    // lambda copies the token and does not need the gateway.
    _disabled = true;
    return gatewayChain().run([token = _ownerToken] { return switchOff(token); });
}

PushNotifications::PushNotifications(SessionRequest request, bool enabled, QString language,
                                     std::function<void()> onRefresh, std::function<void()> onReload,
                                     std::function<void()> onOpen)
    : _request(std::move(request)), _gateway(std::make_shared<FirebasePushGateway>()),
      _language(std::move(language)), _enabled(enabled), _onReload(std::move(onReload)), _onOpen(std::move(onOpen)),
      _onRefresh(std::move(onRefresh)), _pending(nothingPending()) {}

QCoro::Task<void> PushNotifications::enable() { co_return; }

QCoro::Task<void> PushNotifications::close() {
    // _pending can be moved out only once.
    if (_closed) return nothingPending();
    _closed = true;
    return tidyUp(_gateway, std::move(_pending), _request);
}

} // namespace zentaro
