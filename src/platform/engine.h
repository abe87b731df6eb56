#pragma once

#include <QStringList>

class QWidget;

namespace platform {

namespace channels {
class MessengerEnd;
}

// What the host hands the application library when it starts it.
struct EngineContext {
    QWidget *window = nullptr;   // the host's main window; the library puts its root widget into it
    QStringList arguments;       // the command-line arguments after the program name
    channels::MessengerEnd *messenger = nullptr;   // the library's end of the engine's messenger
};

// The one symbol the host looks up in the application library.
using EntryPoint = void (*)(const EngineContext &context);
inline constexpr const char *kEntryPointName = "korvane_app_main";

} // namespace platform
