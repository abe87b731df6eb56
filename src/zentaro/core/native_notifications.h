#pragma once

// Desktop toasts for the workspace. One holder per workspace; the latest holder to enable
// becomes the owner, and only the owner shows toasts and receives clicks.

#include "platform/notifications/toast_client.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

namespace zentaro {

class NativeNotifications : public QObject {
    Q_OBJECT

public:
    // plugin: the process-wide toast client unless given. onOpen runs when a toast of this
    // holder is clicked.
    explicit NativeNotifications(std::function<void()> onOpen, QObject *parent = nullptr);
    NativeNotifications(platform::ToastClient &plugin, std::function<void()> onOpen, QObject *parent = nullptr);
    ~NativeNotifications() override;

    // Takes the toasts over and initialises the client; a failure passes on and leaves this
    // holder not ready.
    QCoro::Task<void> enable();
    // event: "announcement", "reminder", or none for a message (any other name is a message).
    // Quietly nothing unless ready, open and the owner; a failure to show passes on.
    QCoro::Task<void> showEvent(bool arabic, std::optional<QString> event = std::nullopt);
    // Never fails: when this holder owns the toasts it withdraws them.
    QCoro::Task<void> close();

    bool ready() const { return _ready; }
    bool closed() const { return _closed; }
    // The launch argument of the last clicked toast (none for a message toast); the workspace
    // reads and clears it.
    const std::optional<QString> &payload() const { return _payload; }
    std::optional<QString> takePayload();

    static NativeNotifications *owner();

    // The toast's text and id for an event.
    struct Text {
        int id;
        QString english;
        QString arabic;
    };
    static Text textFor(const std::optional<QString> &event);
    // The application's chime beside the library, else the desktop's message sound.
    static platform::ToastSound sound();

private:
    static void onClick(const std::optional<QString> &launchArgument);

    platform::ToastClient &_plugin;
    std::function<void()> _onOpen;
    bool _closed = false;
    bool _ready = false;
    std::optional<QString> _payload;
};

} // namespace zentaro
