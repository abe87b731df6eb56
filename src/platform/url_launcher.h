#pragma once

// Opens addresses in an external application (the browser), behind one small interface so that
// tests can answer it.

#include <QUrl>

#include <QCoroTask>

namespace platform {

class UrlLauncher {
public:
    virtual ~UrlLauncher() = default;
    // Opens url outside the application; answers whether the platform opened it. May throw.
    virtual QCoro::Task<bool> openExternal(QUrl url) = 0;
};

// The launcher in use: the desktop's own, or the one a test put in place.
UrlLauncher &urlLauncher();

// Puts another launcher in place for the life of the object (tests).
class UrlLauncherOverride {
public:
    explicit UrlLauncherOverride(UrlLauncher *launcher);
    ~UrlLauncherOverride();
    UrlLauncherOverride(const UrlLauncherOverride &) = delete;
    UrlLauncherOverride &operator=(const UrlLauncherOverride &) = delete;

private:
    UrlLauncher *_previous;
};

} // namespace platform
