#pragma once

// The unread badge of the desktop host: the count in the window title, served over the badge
// channel that the application library calls.

#include "platform/channels/method_channel.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>

namespace platform {

inline constexpr const char *kBadgeChannel = "com.korvane.workspace/app_badge";

class TaskbarBadge {
public:
    explicit TaskbarBadge(QWidget *window);

    // Stores max(n, 0) and titles the window "(n) Korvane", or "Korvane" for 0.
    void setCount(std::int32_t n);
    std::int32_t count() const { return _count; }

private:
    QPointer<QWidget> _window;
    std::int32_t _count = 0;
};

// Answers one call of the badge channel: "setCount" with one 32-bit integer of 0 or more sets
// the count; any other argument is "invalid_count"; any other method is not implemented.
void handleBadgeCall(const channels::MethodCall &call, const channels::MethodReply &reply, TaskbarBadge &badge);

} // namespace platform
