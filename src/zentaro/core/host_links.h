#pragma once

// The caller of the host's links channel: asks the host program to open a web link outside the
// application.

#include <QString>

#include <QCoroTask>

namespace platform::channels {
class MessengerEnd;
}

namespace zentaro {

class HostLinks {
public:
    // "open" with the link; answers true only when the host answered exactly true. Throws
    // PlatformError when no host is connected, nobody serves the channel or the call fails.
    static QCoro::Task<bool> open(QString link);
    // The library's end of the host's messenger, given once at start-up (null disconnects).
    static void connectHost(platform::channels::MessengerEnd *end);
};

} // namespace zentaro
