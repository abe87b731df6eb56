// Native side of the plugin for the media-room client. The engine serves the plugin's channel
// itself, so the entry asks nothing of the registrar.
#define KORVANE_PLUGIN_IMPLEMENTATION
#include "platform/win32/plugins/registration.h"

extern "C" void MediaRoomPluginRegisterWithRegistrar(KorvanePluginRegistrarRef) {}
