#pragma once

// The holder of push messaging. This platform has no push registration, so the holder never
// registers: it keeps what it was given and only tidies up when it is closed.

#include "zentaro/core/api.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace zentaro {

class FirebasePushGateway {
public:
    FirebasePushGateway();

    // Marks the gateway disabled, then (in turn on the gateways' chain) switches push messaging
    // off when this gateway owns the registration, which no gateway does on this platform.
    QCoro::Task<void> disable();
    bool disabled() const { return _disabled; }

private:
    std::shared_ptr<const int> _ownerToken;
    bool _disabled = false;
};

class PushNotifications {
public:
    PushNotifications(SessionRequest request, bool enabled, QString language, std::function<void()> onRefresh,
                      std::function<void()> onReload, std::function<void()> onOpen);

    // Registers nothing and returns at once.
    QCoro::Task<void> enable();
    // Only the first call does anything: disables the gateway, waits for outstanding work, and
    // removes the device's registration on the service (DELETE "push-device"); every failure is
    // ignored. The steps need nothing of this object once started.
    QCoro::Task<void> close();
    bool closed() const { return _closed; }
    bool enabled() const { return _enabled; }
    // "ar" or "en": the language of what the holder would show.
    QString language() const { return _language; }
    void setLanguage(QString language) { _language = std::move(language); }

private:
    SessionRequest _request;
    std::shared_ptr<FirebasePushGateway> _gateway;
    QString _language;
    bool _enabled;
    std::function<void()> _onReload;
    std::function<void()> _onOpen;
    std::function<void()> _onRefresh;
    bool _closed = false;
    QCoro::Task<void> _pending;
};

} // namespace zentaro
