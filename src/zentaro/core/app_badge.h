#pragma once

// The caller of the host's badge channel: sends the unread count to the host program, which
// shows it in the window title. One badge per workspace; the newest badge is the only writer,
// and every write of the process goes to the host one at a time, in the order asked for.

#include <QCoroTask>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace platform::channels {
class MessengerEnd;
}

namespace zentaro {

class AppBadge {
public:
    using Native = std::function<QCoro::Task<void>(int count)>;

    // Becomes the current badge at once: writes still queued by older badges send nothing.
    // native defaults to sendToHost.
    explicit AppBadge(Native native = {});
    // Does not close: writes already queued keep what they need and still run.
    ~AppBadge();
    AppBadge(const AppBadge &) = delete;
    AppBadge &operator=(const AppBadge &) = delete;

    // Queues a write of count, clamped to 0 .. 2,147,483,647 (the host refuses anything beyond
    // 32 bits); sent only when this badge is still open and current when its turn comes.
    QCoro::Task<void> setCount(qint64 count);
    // Closes at once; then, in turn, sets the host's count to 0 while this badge is current,
    // and gives up being current.
    QCoro::Task<void> close();
    bool closed() const;

    // The signed-out state: a new badge, closed at once, so every older queued write is dropped
    // and the count goes to 0.
    static QCoro::Task<void> clearSignedOut();

    // "setCount" over the badge channel, waiting for the answer and ignoring it. Nothing is sent
    // before connectHost.
    static QCoro::Task<void> sendToHost(int count);
    // The library's end of the host's messenger, given once at start-up (null disconnects).
    static void connectHost(platform::channels::MessengerEnd *end);

    // True when no badge write is queued or running.
    static bool settled();

    struct State;

private:
    std::shared_ptr<State> _state;
};

// For the root's sign-out: clears the badge without waiting; failures are ignored.
void clearBadgeSignedOut();

} // namespace zentaro
