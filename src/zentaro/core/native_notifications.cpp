/*
 * Routes toasts and their clicks through one process-wide owner pointer. Enabling claims that
 * pointer before the toast client is initialised, and showing needs both the claim and a finished
 * initialisation. A click reaches the current owner through a static callback, which stores the
 * launch argument and then runs the open callback. Closing gives up the claim and withdraws the
 * toasts.
 */
#include "zentaro/core/native_notifications.h"

#include "zentaro/core/texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace zentaro {

namespace {

const QString kAppName = QStringLiteral("Korvane");
const QString kAppUserModelId = QStringLiteral("Korvane.Workspace");
const QString kActivator = QStringLiteral("e91a61b9-04c6-4a3d-a2d4-bac7e1e6318a");

// A QPointer, so it reads null once the owner is destroyed, even without close().
QPointer<NativeNotifications> &currentOwner() {
    static QPointer<NativeNotifications> owner;
    return owner;
}

QCoro::Task<void> withdraw(platform::ToastClient *plugin) {
    if (!plugin) co_return;
    try {
        co_await plugin->withdrawAll();
    } catch (...) {
    }
}

} // namespace

NativeNotifications::NativeNotifications(std::function<void()> onOpen, QObject *parent)
    : NativeNotifications(platform::desktopToasts(), std::move(onOpen), parent) {}

NativeNotifications::NativeNotifications(platform::ToastClient &plugin, std::function<void()> onOpen, QObject *parent)
    : QObject(parent), _plugin(plugin), _onOpen(std::move(onOpen)) {}

NativeNotifications::~NativeNotifications() = default;

NativeNotifications *NativeNotifications::owner() { return currentOwner().data(); }

std::optional<QString> NativeNotifications::takePayload() { return std::exchange(_payload, std::nullopt); }

QCoro::Task<void> NativeNotifications::enable() {
    if (_closed || _ready) co_return;
    currentOwner() = this;
    // The holder may be destroyed while initialisation is awaited; members may be touched only
    // after this guard is checked.
    QPointer<NativeNotifications> self(this);
    co_await _plugin.initialize(kAppName, kAppUserModelId, kActivator, &NativeNotifications::onClick);
    if (!self) co_return;
    // During the wait close() may have run or another holder may have enabled; either leaves this
    // one not ready.
    if (!_closed && currentOwner() == this) _ready = true;
}

void NativeNotifications::onClick(const std::optional<QString> &launchArgument) {
    NativeNotifications *holder = currentOwner().data();
    if (!holder || holder->_closed) return;
    // Stored before the callback runs, so that onOpen can already take it.
    holder->_payload = launchArgument;
    if (holder->_onOpen) holder->_onOpen();
}

NativeNotifications::Text NativeNotifications::textFor(const std::optional<QString> &event) {
    if (event == QStringLiteral("announcement"))
        return {2, QStringLiteral("You have a new announcement in Korvane"),
                QStringLiteral("لديك تعميم جديد في Korvane")};
    if (event == QStringLiteral("reminder"))
        return {3, QStringLiteral("Time to follow up on a message in Korvane"),
                QStringLiteral("حان وقت متابعة رسالة في Korvane")};
    return {1, QStringLiteral("You have a new message in Korvane"), QStringLiteral("لديك رسالة جديدة في Korvane")};
}

platform::ToastSound NativeNotifications::sound() {
    const QString chime = QDir(QCoreApplication::applicationDirPath())
                              .filePath(QStringLiteral("data/assets/sounds/korvane_chime.wav"));
    if (QFileInfo(chime).isFile()) return {chime, {}};
    return {{}, QStringLiteral("message-new-instant")};
}

QCoro::Task<void> NativeNotifications::showEvent(bool arabic, std::optional<QString> event) {
    // A holder that was ready keeps _ready after another takes over, so ownership is checked as
    // well.
    if (!_ready || _closed || currentOwner() != this) co_return;
    const Text text = textFor(event);
    platform::Toast toast;
    toast.id = text.id;
    toast.title = kAppName;
    toast.text = t(arabic, text.english, text.arabic);
    // A message toast (any other event name included) carries no launch argument.
    if (text.id != 1) toast.launchArgument = event;
    toast.sound = sound();
    co_await _plugin.show(std::move(toast));
}

// Not a coroutine itself: the flags and the owner change during the call, and the returned task
// uses only the client, not this holder.
QCoro::Task<void> NativeNotifications::close() {
    _closed = true;
    _ready = false;
    // A newer owner's toasts must stay, so a holder without the claim gets a task that does
    // nothing.
    if (currentOwner() != this) return withdraw(nullptr);
    currentOwner() = nullptr;
    return withdraw(&_plugin);
}

} // namespace zentaro
