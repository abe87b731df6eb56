#include "platform/url_launcher.h"

#include <QDesktopServices>

namespace platform {

namespace {

class DesktopLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> openExternal(QUrl url) override {
        // No URL handler of our own is ever registered, so this always reaches the desktop's
        // default application (the browser), never a view inside the application.
        co_return QDesktopServices::openUrl(url);
    }
};

UrlLauncher *&installed() {
    static DesktopLauncher desktop;
    static UrlLauncher *current = &desktop;
    return current;
}

} // namespace

UrlLauncher &urlLauncher() { return *installed(); }

UrlLauncherOverride::UrlLauncherOverride(UrlLauncher *launcher) : _previous(installed()) {
    installed() = launcher;
}

UrlLauncherOverride::~UrlLauncherOverride() { installed() = _previous; }

} // namespace platform
