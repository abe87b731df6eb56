#include "host/win32/badge_channel.h"

#include <cstdint>

void HandleBadgeCall(const MethodCall &call, MethodResult &result, TaskbarBadge *badge) {
    if (call.method != "setCount") {
        result.NotImplemented();
        return;
    }
    // Only a 32-bit integer qualifies: a 64-bit one (a count beyond 2147483647), a real
    // number, a text or none is refused.
    const std::int32_t *count = call.arguments.get<std::int32_t>();
    if (!count || *count < 0) {
        result.Error("invalid_count", "Invalid badge count");
        return;
    }
    badge->SetCount(*count);
    result.Success();
}
