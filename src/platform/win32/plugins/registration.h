#pragma once

// The registration entries of the native plugins that the host registers, and the deep-link
// plugin's single-instance hand-off. Nine plugins are libraries of their own; the push-messaging
// core's native side is compiled into the host program, which exports its entry.

#include "platform/win32/embedder.h"

#ifdef KORVANE_PLUGIN_IMPLEMENTATION
#define KORVANE_PLUGIN_API __declspec(dllexport)
#else
#define KORVANE_PLUGIN_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// True when a running copy of the program has taken this start (and its link) over.
KORVANE_PLUGIN_API bool DeepLinksPluginHandOff(void);

KORVANE_PLUGIN_API void DeepLinksPluginRegisterWithRegistrar(KorvanePluginRegistrarRef registrar);
KORVANE_PLUGIN_API void ConnectivityPluginRegisterWithRegistrar(KorvanePluginRegistrarRef registrar);
KORVANE_PLUGIN_API void FileSelectorPluginRegisterWithRegistrar(KorvanePluginRegistrarRef registrar);
KORVANE_PLUGIN_API void SecureStoragePluginRegisterWithRegistrar(KorvanePluginRegistrarRef registrar);
KORVANE_PLUGIN_API void WebRtcPluginRegisterWithRegistrar(KorvanePluginRegistrarRef registrar);
KORVANE_PLUGIN_API void AudioPlaybackPluginRegisterWithRegistrar(KorvanePluginRegistrarRef registrar);
KORVANE_PLUGIN_API void MediaRoomPluginRegisterWithRegistrar(KorvanePluginRegistrarRef registrar);
KORVANE_PLUGIN_API void AudioRecordingPluginRegisterWithRegistrar(KorvanePluginRegistrarRef registrar);
KORVANE_PLUGIN_API void UrlLauncherPluginRegisterWithRegistrar(KorvanePluginRegistrarRef registrar);

// Exported by the host program itself.
__declspec(dllexport) void PushCorePluginRegisterWithRegistrar(KorvanePluginRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
