// Native side of the plugin for voice-note and audio playback. The engine serves the plugin's
// channel itself, so the entry asks nothing of the registrar.
#define KORVANE_PLUGIN_IMPLEMENTATION
#include "platform/win32/plugins/registration.h"

extern "C" void AudioPlaybackPluginRegisterWithRegistrar(KorvanePluginRegistrarRef) {}
