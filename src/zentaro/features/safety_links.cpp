/*
 * Works out the addresses of the privacy page and its deletion section, and opens an address in
 * the external browser. A setting given at build time wins over the address derived from the
 * service's base address, and openSafetyLink falls back to a snack bar when the launch does not
 * succeed.
 */
#include "zentaro/features/safety_links.h"

#include "zentaro/core/api.h"

#include "platform/url_launcher.h"
#include "platform/widgets/snack_bar.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace zentaro {

QString privacyPageFor(const QString &baseAddress) {
    const QUrl base(baseAddress, QUrl::StrictMode);
    if (!base.isValid() || base.scheme().isEmpty() || base.host().isEmpty()) return {};
    QUrl page;
    page.setScheme(base.scheme());
    page.setHost(base.host());
    page.setPort(base.port());
    page.setPath(QStringLiteral("/privacy/"));
    return page.toString();
}

QString privacyPageUrl() {
    const QString setting = QStringLiteral(KORVANE_PRIVACY_URL);
    return setting.isEmpty() ? privacyPageFor(defaultBaseAddress()) : setting;
}

QString privacyDeletionUrl() {
    QUrl url(privacyPageUrl());
    url.setFragment(QStringLiteral("deletion"));
    return url.toString();
}

namespace {

void showAddress(QWidget *context, const QString &url) {
    platform::SnackBarHost *host = platform::SnackBarHost::of(context);
    if (!host) return;
    platform::SnackBarRequest request;
    request.text = url;
    request.selectableText = true;
    request.objectName = QStringLiteral("safety-link-snack");
    host->show(std::move(request));
}

} // namespace

QCoro::Task<void> openSafetyLink(QWidget *context, QString url) {
    // The widget can be destroyed while the launch is awaited, so it is watched here and tested
    // before the snack bar is shown.
    QPointer<QWidget> screen(context);
    bool opened = false;
    try {
        const QUrl parsed(url, QUrl::StrictMode);
        // An address that does not parse counts as a launch that failed.
        if (parsed.isValid() && !parsed.isRelative())
            opened = co_await platform::urlLauncher().openExternal(parsed);
    } catch (...) {
        opened = false;
    }
    if (!screen || opened) co_return;
    try {
        showAddress(screen, url);
    } catch (...) {
        // Nothing reaches the caller.
    }
}

} // namespace zentaro
