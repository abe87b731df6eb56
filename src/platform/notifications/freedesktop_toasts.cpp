#include "platform/notifications/freedesktop_toasts.h"

#include <QCoreApplication>
#include <QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action a click on the toast's body invokes.
const QString kDefaultAction = QStringLiteral("default");

QDBusMessage method(const QString &name) { return QDBusMessage::createMethodCall(kService, kPath, kInterface, name); }

} // namespace

FreedesktopToasts::FreedesktopToasts(QDBusConnection bus, QObject *parent) : QObject(parent), _bus(std::move(bus)) {}

QCoro::Task<void> FreedesktopToasts::initialize(QString appName, QString appUserModelId, QString activatorClassId,
                                                ClickHandler onClick) {
    if (_ready) co_return;
    // The application user model id and the activator class belong to the Windows toast layer;
    // here the service reports clicks as signals.
    if (!_onClick) _onClick = std::move(onClick);
    _appName = appName;
    if (!_listening) {
        _listening = _bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                  SLOT(onActionInvoked(uint, QString))) &&
                     _bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                                  SLOT(onNotificationClosed(uint, uint)));
    }
    QPointer<FreedesktopToasts> self(this);
    // Whether a notification service answers at all.
    const QDBusPendingReply<QStringList> reply = co_await _bus.asyncCall(method(QStringLiteral("GetCapabilities")));
    if (!self) co_return;
    if (reply.isError()) throw ToastError("notification service unavailable");
    _ready = true;
}

QCoro::Task<void> FreedesktopToasts::show(Toast toast) {
    QDBusMessage call = method(QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("korvane"));
    if (!toast.sound.file.isEmpty())
        hints.insert(QStringLiteral("sound-file"), toast.sound.file);
    else if (!toast.sound.systemName.isEmpty())
        hints.insert(QStringLiteral("sound-name"), toast.sound.systemName);
    const QStringList actions{kDefaultAction, toast.title};
    call << _appName << _shown.value(toast.id, 0u) << QString() << toast.title << toast.text << actions << hints
         << qint32(-1);

    QPointer<FreedesktopToasts> self(this);
    const QDBusPendingReply<uint> reply = co_await _bus.asyncCall(call);
    if (!self) co_return;
    if (reply.isError()) throw ToastError("notification refused");
    const uint notification = reply.value();
    _shown.insert(toast.id, notification);
    _launchArguments.insert(notification, toast.launchArgument);
}

QCoro::Task<void> FreedesktopToasts::withdrawAll() {
    const QList<uint> shown = _shown.values();
    _shown.clear();
    _launchArguments.clear();
    QDBusConnection bus = _bus;   // this client may be gone while a withdrawal is answered
    for (uint notification : shown) {
        QDBusMessage call = method(QStringLiteral("CloseNotification"));
        call << notification;
        // Each withdrawal is answered before the next goes; failures change nothing.
        const QDBusPendingCall pending = bus.asyncCall(call);
        co_await pending;
    }
}

void FreedesktopToasts::onActionInvoked(uint notification, const QString &action) {
    const auto it = _launchArguments.constFind(notification);
    if (it == _launchArguments.constEnd() || action != kDefaultAction) return;
    if (_onClick) _onClick(it.value());
}

void FreedesktopToasts::onNotificationClosed(uint notification, uint reason) {
    _launchArguments.remove(notification);
    for (auto it = _shown.begin(); it != _shown.end();) {
        if (it.value() == notification)
            it = _shown.erase(it);
        else
            ++it;
    }
}

ToastClient &desktopToasts() {
    // Freed with the application object, never after it.
    static FreedesktopToasts *client = new FreedesktopToasts(QDBusConnection::sessionBus(), QCoreApplication::instance());
    return *client;
}

} // namespace platform
