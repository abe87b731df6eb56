#include "platform/taskbar_badge.h"

namespace platform {

TaskbarBadge::TaskbarBadge(QWidget *window) : _window(window) {}

void TaskbarBadge::setCount(std::int32_t n) {
    _count = n > 0 ? n : 0;
    if (!_window) return;
    const QString title = QStringLiteral("Korvane");
    _window->setWindowTitle(_count > 0 ? QStringLiteral("(%1) ").arg(_count) + title : title);
}

void handleBadgeCall(const channels::MethodCall &call, const channels::MethodReply &reply, TaskbarBadge &badge) {
    // Byte for byte: another letter case is another method.
    if (call.method != "setCount") {
        reply.notImplemented();
        return;
    }
    // Only a 32-bit integer qualifies: a count beyond it arrives as a 64-bit one and is refused.
    const auto *count = call.arguments.get<std::int32_t>();
    if (!count || *count < 0) {
        reply.error("invalid_count", std::string("Invalid badge count"));
        return;
    }
    badge.setCount(*count);
    reply.success();
}

} // namespace platform
