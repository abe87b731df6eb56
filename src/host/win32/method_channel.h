#pragma once

// A named method channel on the engine's messenger, with the standard method codec.

#include "platform/channels/standard_codec.h"
#include "platform/win32/embedder.h"

#include <functional>
#include <optional>
#include <string>

using platform::channels::EncodableValue;
using platform::channels::MethodCall;

// The answer to one call; the first answer counts.
class MethodResult {
public:
    void Success(const EncodableValue &value = EncodableValue());
    void Error(const std::string &code, const std::string &message,
               const EncodableValue &details = EncodableValue());
    void NotImplemented();

    // Not implemented when nothing was answered.
    platform::channels::MethodResult Answer() const;

private:
    std::optional<platform::channels::MethodResult> answer_;
};

class MethodChannel {
public:
    using Handler = std::function<void(const MethodCall &call, MethodResult &result)>;

    MethodChannel(KorvaneMessengerRef messenger, std::string name);
    // Leaves the messenger alone: the handler is cleared explicitly, while the engine lives.
    ~MethodChannel() = default;
    MethodChannel(const MethodChannel &) = delete;
    MethodChannel &operator=(const MethodChannel &) = delete;

    // An empty handler clears the messenger's callback for this channel.
    void SetMethodCallHandler(Handler handler);

private:
    static void OnMessage(KorvaneMessengerRef messenger, const KorvanePlatformMessage *message,
                          void *self);

    KorvaneMessengerRef messenger_;
    std::string name_;
    Handler handler_;
};
