// Native side of the push-messaging core, compiled into the host program. The application's
// push holder never registers on Windows, so the plugin only has to exist.
#include "platform/win32/plugins/registration.h"

extern "C" __declspec(dllexport) void PushCorePluginRegisterWithRegistrar(KorvanePluginRegistrarRef) {}
