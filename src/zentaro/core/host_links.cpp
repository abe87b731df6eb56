/*
 * Sends a single "open" call through a method channel built on the messenger end held in a
 * file-wide pointer, so connectHost has to run before open can work.
 */
#include "zentaro/core/host_links.h"

#include "platform/channels/method_channel.h"
#include "zentaro/core/errors.h"

#include <variant>

namespace zentaro {

namespace {

constexpr const char *kChannel = "com.korvane.workspace/links";

platform::channels::MessengerEnd *host = nullptr;

} // namespace

void HostLinks::connectHost(platform::channels::MessengerEnd *end) { host = end; }

QCoro::Task<bool> HostLinks::open(QString link) {
    if (!host) throw PlatformError(QStringLiteral("links_unavailable"));
    platform::channels::MethodChannel channel(*host, kChannel);
    const platform::channels::MethodResult result =
        co_await channel.invoke("open", platform::channels::EncodableValue(link.toStdString()));
    const auto *success = std::get_if<platform::channels::MethodSuccess>(&result);
    if (!success) throw PlatformError(QStringLiteral("link_unavailable"));
    // When the success value holds no bool the pointer is null, and the answer is false instead of
    // a failure.
    const bool *opened = success->value.get<bool>();
    co_return opened && *opened;
}

} // namespace zentaro
