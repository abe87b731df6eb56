/*
 * Turns method calls into encoded messages and back on both sides of a channel. A caller's
 * coroutine encodes the call, suspends while the messenger carries it, and is resumed by the reply
 * callback to decode the envelope. On the serving side a wrapper decodes the message first and
 * gives the handler a reply object that encodes its answer.
 */
#include "platform/channels/method_channel.h"

#include <coroutine>

namespace platform::channels {

namespace {

// Suspends until the messenger hands the answer over; answers always arrive through the event
// loop, so the coroutine is never resumed inside send.
struct Answer {
    MessengerEnd &end;
    std::string channel;
    Bytes message;
    Bytes answer;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        // The callback writes through this, which stays valid because the awaiter is a local of
        // the suspended coroutine. The answer is stored before resuming, since await_resume reads
        // it at once.
        end.send(channel, std::move(message), [this, waiting](Bytes bytes) {
            answer = std::move(bytes);
            waiting.resume();
        });
    }
    Bytes await_resume() { return std::move(answer); }
};

} // namespace

void MethodReply::success(const EncodableValue &value) const {
    // When encoding fails nothing is sent; the reply can still be answered, and otherwise answers
    // empty once its last copy is dropped.
    if (auto bytes = encodeSuccessEnvelope(value)) _reply.send(std::move(*bytes));
}

void MethodReply::error(const std::string &code, const std::optional<std::string> &message,
                        const EncodableValue &details) const {
    if (auto bytes = encodeErrorEnvelope({code, message, details})) _reply.send(std::move(*bytes));
}

void MethodReply::notImplemented() const { _reply.send(notImplementedEnvelope()); }

MethodChannel::MethodChannel(MessengerEnd &end, std::string name) : _end(end), _name(std::move(name)) {}

MethodChannel::~MethodChannel() {
    if (_serving) _end.setHandler(_name, {});
}

QCoro::Task<MethodResult> MethodChannel::invoke(std::string method, EncodableValue arguments) {
    auto message = encodeMethodCall({std::move(method), std::move(arguments)});
    if (!message) throw ChannelError("call too large");
    // A named awaiter: this compiler destroys a temporary awaiter with members twice.
    Answer answer{_end, _name, std::move(*message), {}};
    const Bytes bytes = co_await answer;
    auto result = decodeEnvelope(bytes);
    if (!result) throw ChannelError("malformed answer");
    co_return std::move(*result);
}

void MethodChannel::setHandler(MethodHandler handler) {
    // Read before the handler is moved from; the destructor relies on it to leave alone a name
    // this object does not serve.
    _serving = static_cast<bool>(handler);
    if (!handler) {
        _end.setHandler(_name, {});
        return;
    }
    _end.setHandler(_name, [handler = std::move(handler)](const Bytes &message, ChannelReply reply) {
        auto call = decodeMethodCall(message);
        if (!call) {
            reply.send(notImplementedEnvelope());
            return;
        }
        handler(*call, MethodReply(std::move(reply)));
    });
}

} // namespace platform::channels
