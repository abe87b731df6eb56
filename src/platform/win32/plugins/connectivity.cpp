// Native side of the plugin for the media-room client's network watch. The engine serves the
// plugin's channel itself, so the entry asks nothing of the registrar.
#define KORVANE_PLUGIN_IMPLEMENTATION
#include "platform/win32/plugins/registration.h"

extern "C" void ConnectivityPluginRegisterWithRegistrar(KorvanePluginRegistrarRef) {}
