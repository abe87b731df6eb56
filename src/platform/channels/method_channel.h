#pragma once

// A named method channel over one end of the messenger, with the standard method codec.

#include "platform/channels/messenger.h"

#include <QCoroTask>

#include <functional>
#include <stdexcept>
#include <string>

namespace platform::channels {

// A call could not be encoded, or its answer could not be decoded.
class ChannelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The answer to one call, given once (later answers are ignored); dropped unanswered it answers
// "not implemented".
class MethodReply {
public:
    explicit MethodReply(ChannelReply reply) : _reply(std::move(reply)) {}
    void success(const EncodableValue &value = {}) const;
    void error(const std::string &code, const std::optional<std::string> &message = std::nullopt,
               const EncodableValue &details = {}) const;
    void notImplemented() const;

private:
    ChannelReply _reply;
};

using MethodHandler = std::function<void(const MethodCall &call, MethodReply reply)>;

class MethodChannel {
public:
    MethodChannel(MessengerEnd &end, std::string name);
    // Removes the handler this channel set, so that no call reaches what it served.
    ~MethodChannel();
    MethodChannel(const MethodChannel &) = delete;
    MethodChannel &operator=(const MethodChannel &) = delete;

    const std::string &name() const { return _name; }

    // Calls a method on the other side and waits for its answer. Throws ChannelError when the
    // call cannot be encoded or the answer is malformed. Never resumes when the messenger is
    // freed first (only at the end of the process).
    QCoro::Task<MethodResult> invoke(std::string method, EncodableValue arguments = {});

    // Serves calls from the other side; a call that cannot be decoded is answered "not
    // implemented" without reaching the handler. One channel object serves a name on an end at
    // a time: freeing it removes whatever handler that name has there.
    void setHandler(MethodHandler handler);

private:
    MessengerEnd &_end;
    std::string _name;
    bool _serving = false;
};

} // namespace platform::channels
