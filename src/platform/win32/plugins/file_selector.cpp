// Native side of the plugin for photo and video picking. The engine serves the plugin's channel
// itself, so the entry asks nothing of the registrar.
#define KORVANE_PLUGIN_IMPLEMENTATION
#include "platform/win32/plugins/registration.h"

extern "C" void FileSelectorPluginRegisterWithRegistrar(KorvanePluginRegistrarRef) {}
