#include "zentaro/features/safety_links.h"

#include "platform/url_launcher.h"
#include "platform/widgets/snack_bar.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace zentaro {

QString privacyPageUrl() { return QStringLiteral(KORVANE_PRIVACY_URL); }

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
