#pragma once

// The engine's messenger: routes named channels between the host and the application library,
// which run in one process on one event loop. Each side has an end; what one end sends reaches
// the handler registered for that channel on the other end. Messages and answers cross by copy
// and always arrive later through the event loop, never inside the sender's call.

#include "platform/channels/standard_codec.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform::channels {

class Messenger;

// The answer to one message. The first send counts and later ones are ignored; a reply that is
// dropped unanswered answers empty ("not implemented"), so every message is answered exactly once.
class ChannelReply {
public:
    void send(Bytes answer) const;
    bool sent() const;

private:
    friend class Messenger;
    struct State;
    explicit ChannelReply(std::shared_ptr<State> state) : _state(std::move(state)) {}
    std::shared_ptr<State> _state;
};

using MessageHandler = std::function<void(const Bytes &message, ChannelReply reply)>;
using ReplyHandler = std::function<void(Bytes answer)>;

// One side of the messenger. A plain interface, so that it can be handed across the boundary
// between the host program and the application library.
class MessengerEnd {
public:
    virtual ~MessengerEnd() = default;
    // onReply runs once, later, with the answer (empty when nobody serves the channel). It does
    // not run when the messenger is gone first.
    virtual void send(const std::string &channel, Bytes message, ReplyHandler onReply) = 0;
    // Replaces the channel's handler on this end; an empty handler removes it.
    virtual void setHandler(const std::string &channel, MessageHandler handler) = 0;
};

class Messenger {
public:
    Messenger();
    ~Messenger();
    Messenger(const Messenger &) = delete;
    Messenger &operator=(const Messenger &) = delete;

    MessengerEnd &host();
    MessengerEnd &app();

private:
    class End;
    void deliver(int to, std::string channel, Bytes message, ReplyHandler onReply);

    std::unique_ptr<End> _ends[2];
    // Declared last, so it goes first: queued deliveries and answers die with it.
    std::unique_ptr<QObject> _context;
};

} // namespace platform::channels
