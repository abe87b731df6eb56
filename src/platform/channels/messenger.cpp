/*
 * Passes a message through two queued calls on one QObject: the first runs the receiving end's
 * handler, the second carries the answer back to the sender's callback. The two ends share only
 * the messenger, and each knows the index of its opposite. A shared state follows the reply
 * through the handler's copies, so the last copy to go settles an unanswered message.
 */
#include "platform/channels/messenger.h"

#include <QMetaObject>
#include <QPointer>

namespace platform::channels {

struct ChannelReply::State {
    QPointer<QObject> context;
    ReplyHandler onReply;
    bool sent = false;

    // Runs for an explicit send and again from the destructor; the flag lets only the first
    // through. The callback moves into the queued call, which may therefore outlive this state.
    void answer(Bytes bytes) {
        if (sent) return;
        sent = true;
        if (!context || !onReply) return;
        QMetaObject::invokeMethod(
            context.data(),
            [onReply = std::move(onReply), bytes = std::move(bytes)]() mutable { onReply(std::move(bytes)); },
            Qt::QueuedConnection);
    }

    ~State() { answer({}); }
};

void ChannelReply::send(Bytes answer) const {
    if (_state) _state->answer(std::move(answer));
}

bool ChannelReply::sent() const { return !_state || _state->sent; }

class Messenger::End : public MessengerEnd {
public:
    End(Messenger &messenger, int other) : _messenger(messenger), _other(other) {}

    void send(const std::string &channel, Bytes message, ReplyHandler onReply) override {
        _messenger.deliver(_other, channel, std::move(message), std::move(onReply));
    }

    void setHandler(const std::string &channel, MessageHandler handler) override {
        if (handler)
            _handlers[channel] = std::move(handler);
        else
            _handlers.erase(channel);
    }

    // Points into the map, so the result must not be kept across a change to this channel's
    // handler.
    const MessageHandler *handler(const std::string &channel) const {
        const auto it = _handlers.find(channel);
        return it == _handlers.end() ? nullptr : &it->second;
    }

private:
    Messenger &_messenger;
    int _other;
    std::map<std::string, MessageHandler> _handlers;
};

Messenger::Messenger() : _context(std::make_unique<QObject>()) {
    // Index 0 is the host and targets 1; index 1 is the app and targets 0.
    _ends[0] = std::make_unique<End>(*this, 1);
    _ends[1] = std::make_unique<End>(*this, 0);
}

Messenger::~Messenger() {
    // Answers sent from here on (by handlers being freed) find no context and are dropped.
    _context.reset();
}

MessengerEnd &Messenger::host() { return *_ends[0]; }
MessengerEnd &Messenger::app() { return *_ends[1]; }

void Messenger::deliver(int to, std::string channel, Bytes message, ReplyHandler onReply) {
    auto state = std::make_shared<ChannelReply::State>();
    state->context = _context.get();
    state->onReply = std::move(onReply);
    // The lambda can use this because the context is its receiver: destroying the context discards
    // calls still queued on it.
    QMetaObject::invokeMethod(
        _context.get(),
        [this, to, channel = std::move(channel), message = std::move(message), state = std::move(state)]() mutable {
            ChannelReply reply(std::move(state));
            // Looked up at delivery: a handler removed meanwhile is not called.
            const MessageHandler *handler = _ends[to]->handler(channel);
            if (!handler) return;   // the reply, dropped here, answers empty
            // A copy: the handler may replace itself while it runs.
            const MessageHandler call = *handler;
            call(message, std::move(reply));
        },
        Qt::QueuedConnection);
}

} // namespace platform::channels
