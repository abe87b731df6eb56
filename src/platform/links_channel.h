#pragma once

// The host's links channel: "open" with one text that is an http or https address with a host
// opens it in the desktop's browser and answers whether it opened; anything else answers false
// and opens nothing.

#include "platform/channels/method_channel.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace platform {

inline constexpr const char *kLinksChannel = "com.korvane.workspace/links";

// The address when text parses strictly as http or https (scheme in any letter case) with a
// host; none otherwise.
std::optional<QUrl> openableLink(const QString &text);

// Answers one call of the links channel through urlLauncher(); other methods are not
// implemented. A launcher that fails answers false.
void handleLinksCall(const channels::MethodCall &call, channels::MethodReply reply);

} // namespace platform
