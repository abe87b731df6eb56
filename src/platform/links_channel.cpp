/*
 * Checks the address in a links call and passes it to the URL launcher, with each call answered
 * once, either at once or when the launcher is done.
 */
#include "platform/links_channel.h"

#include "platform/url_launcher.h"

#include <QCoroTask>

#include <string>

namespace platform {

namespace {

// Both parameters are taken by value, so they live in the coroutine after handleLinksCall has
// returned.
QCoro::Task<void> open(QUrl url, channels::MethodReply reply) {
    bool opened = false;
    try {
        opened = co_await urlLauncher().openExternal(url);
    } catch (...) {
        opened = false;
    }
    reply.success(channels::EncodableValue(opened));
}

} // namespace

std::optional<QUrl> openableLink(const QString &text) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) return std::nullopt;
    // QUrl lower-cases the scheme it parsed, so "HTTP://" is one of these.
    if (url.scheme() != u"http" && url.scheme() != u"https") return std::nullopt;
    if (url.host().isEmpty()) return std::nullopt;
    return url;
}

void handleLinksCall(const channels::MethodCall &call, channels::MethodReply reply) {
    if (call.method != "open") {
        reply.notImplemented();
        return;
    }
    // An argument of another type gives null and is answered like a bad address.
    const auto *text = call.arguments.get<std::string>();
    const std::optional<QUrl> url = text ? openableLink(QString::fromStdString(*text)) : std::nullopt;
    if (!url) {
        reply.success(channels::EncodableValue(false));
        return;
    }
    // Dropping a QCoro task does not stop its coroutine, which still sends the reply.
    auto opening = open(*url, std::move(reply));
}

} // namespace platform
