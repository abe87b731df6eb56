#pragma once

// Toasts over the desktop notification service (org.freedesktop.Notifications on the session
// bus). Every call is asynchronous: the event loop never waits on the bus.

#include "platform/notifications/toast_client.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>

namespace platform {

class FreedesktopToasts : public QObject, public ToastClient {
    Q_OBJECT

public:
    explicit FreedesktopToasts(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);

    QCoro::Task<void> initialize(QString appName, QString appUserModelId, QString activatorClassId,
                                 ClickHandler onClick) override;
    QCoro::Task<void> show(Toast toast) override;
    QCoro::Task<void> withdrawAll() override;

    bool initialized() const { return _ready; }

private Q_SLOTS:
    void onActionInvoked(uint notification, const QString &action);
    void onNotificationClosed(uint notification, uint reason);

private:
    QDBusConnection _bus;
    QString _appName;
    ClickHandler _onClick;
    bool _listening = false;
    bool _ready = false;
    QHash<int, uint> _shown;                               // toast id -> the service's id
    QHash<uint, std::optional<QString>> _launchArguments;  // the service's id -> launch argument
};

} // namespace platform
