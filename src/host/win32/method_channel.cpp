#include "host/win32/method_channel.h"

namespace channels = platform::channels;

void MethodResult::Success(const EncodableValue &value) {
    if (!answer_) answer_ = channels::MethodSuccess{value};
}

void MethodResult::Error(const std::string &code, const std::string &message,
                         const EncodableValue &details) {
    if (!answer_) answer_ = channels::MethodError{code, message, details};
}

void MethodResult::NotImplemented() {
    if (!answer_) answer_ = channels::MethodNotImplemented{};
}

channels::MethodResult MethodResult::Answer() const {
    return answer_ ? *answer_ : channels::MethodResult(channels::MethodNotImplemented{});
}

MethodChannel::MethodChannel(KorvaneMessengerRef messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

void MethodChannel::SetMethodCallHandler(Handler handler) {
    handler_ = std::move(handler);
    if (handler_)
        KorvaneMessengerSetCallback(messenger_, name_.c_str(), &MethodChannel::OnMessage, this);
    else
        KorvaneMessengerSetCallback(messenger_, name_.c_str(), nullptr, nullptr);
}

void MethodChannel::OnMessage(KorvaneMessengerRef messenger,
                              const KorvanePlatformMessage *message, void *self) {
    auto *channel = static_cast<MethodChannel *>(self);
    const channels::Bytes bytes(message->message, message->message + message->message_size);
    MethodResult result;
    // A message that is no method call gets the empty answer, like an unknown method.
    if (const std::optional<MethodCall> call = channels::decodeMethodCall(bytes);
        call && channel->handler_)
        channel->handler_(*call, result);
    const std::optional<channels::Bytes> answer = channels::encodeResult(result.Answer());
    const channels::Bytes reply = answer ? *answer : channels::notImplementedEnvelope();
    KorvaneMessengerSendResponse(messenger, message->response_handle, reply.data(), reply.size());
}
