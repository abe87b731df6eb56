#include "zentaro/core/appearance.h"

#include "zentaro/core/session_store.h"

#include <QCoreApplication>
#include <QPointer>

namespace zentaro {

AppearanceController::AppearanceController(Reader reader, Writer writer, QObject *parent)
    : QObject(parent), _reader(std::move(reader)), _writer(std::move(writer)) {}

AppearanceController &AppearanceController::instance() {
    static AppearanceController *controller = new AppearanceController(
        [] { return protectedStore().read(kAppearanceKey); },
        [](QString value) { return protectedStore().write(kAppearanceKey, std::move(value)); });
    return *controller;
}

void AppearanceController::setValue(ThemeMode mode) {
    if (mode == _value) return;
    _value = mode;
    Q_EMIT changed();
}

QCoro::Task<void> AppearanceController::load() {
    QPointer<AppearanceController> self(this);
    std::optional<QString> stored;
    try {
        stored = co_await _reader();
    } catch (...) {
        // An unreadable store leaves the light appearance.
        co_return;
    }
    if (!self) co_return;
    self->setValue(stored == QStringLiteral("dark") ? ThemeMode::Dark : ThemeMode::Light);
}

QCoro::Task<void> AppearanceController::select(ThemeMode mode) {
    QPointer<AppearanceController> self(this);
    if (mode == _value) co_return;
    co_await _writer(mode == ThemeMode::Dark ? QStringLiteral("dark") : QStringLiteral("light"));
    if (!self) co_return;
    self->setValue(mode);
}

} // namespace zentaro
