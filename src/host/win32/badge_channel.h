#pragma once

// The badge channel's one method, "setCount".

#include "host/win32/method_channel.h"
#include "host/win32/taskbar_badge.h"

inline constexpr char kBadgeChannelName[] = "com.korvane.workspace/app_badge";

// Answers one call, exactly once, before it returns.
void HandleBadgeCall(const MethodCall &call, MethodResult &result, TaskbarBadge *badge);
