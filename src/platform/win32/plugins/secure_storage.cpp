// Native side of the plugin for the secure-storage channel (the application's own store does not
// use it). The engine serves the plugin's channel itself, so the entry asks nothing of the
// registrar.
#define KORVANE_PLUGIN_IMPLEMENTATION
#include "platform/win32/plugins/registration.h"

extern "C" void SecureStoragePluginRegisterWithRegistrar(KorvanePluginRegistrarRef) {}
