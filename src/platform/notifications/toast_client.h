#pragma once

// The platform's desktop toast client: initialised once per process, shows toasts with a title,
// a text, a launch argument and a sound, reports clicks, and withdraws the toasts it showed.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace platform {

// The notification service is missing or refused a call.
class ToastError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ToastSound {
    QString file;         // a sound file of the application's own; used when not empty
    QString systemName;   // else a sound of the desktop's theme
};

struct Toast {
    int id = 1;                              // a newer toast of the same id replaces the older one
    QString title;
    QString text;
    std::optional<QString> launchArgument;   // handed back on a click
    ToastSound sound;
};

class ToastClient {
public:
    using ClickHandler = std::function<void(const std::optional<QString> &launchArgument)>;

    virtual ~ToastClient() = default;

    // Once per process: after a successful initialisation a further one returns at once and the
    // first click handler stays. Throws ToastError, after which a later call tries again.
    virtual QCoro::Task<void> initialize(QString appName, QString appUserModelId, QString activatorClassId,
                                         ClickHandler onClick) = 0;
    // Throws ToastError when the toast cannot be shown.
    virtual QCoro::Task<void> show(Toast toast) = 0;
    // Withdraws every toast this client showed that is still on screen; failures are ignored.
    virtual QCoro::Task<void> withdrawAll() = 0;
};

// The process-wide client of this platform (the desktop notification service on the session bus).
ToastClient &desktopToasts();

} // namespace platform
