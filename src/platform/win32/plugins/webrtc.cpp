// Native side of the plugin for WebRTC audio, screen capture and its source list. The engine
// serves the plugin's channel itself, so the entry asks nothing of the registrar.
#define KORVANE_PLUGIN_IMPLEMENTATION
#include "platform/win32/plugins/registration.h"

extern "C" void WebRtcPluginRegisterWithRegistrar(KorvanePluginRegistrarRef) {}
