// Native side of the plugin for opening the privacy and safety links. The engine serves the
// plugin's channel itself, so the entry asks nothing of the registrar.
#define KORVANE_PLUGIN_IMPLEMENTATION
#include "platform/win32/plugins/registration.h"

extern "C" void UrlLauncherPluginRegisterWithRegistrar(KorvanePluginRegistrarRef) {}
