#include "host/win32/host_plugins.h"

#include "platform/win32/plugins/registration.h"

namespace {

struct Plugin {
    const char *name;
    void (*registerWith)(KorvanePluginRegistrarRef registrar);
};

constexpr Plugin kPlugins[] = {
    {"deep_links", DeepLinksPluginRegisterWithRegistrar},
    {"connectivity", ConnectivityPluginRegisterWithRegistrar},
    {"file_selector", FileSelectorPluginRegisterWithRegistrar},
    {"push_core", PushCorePluginRegisterWithRegistrar},
    {"secure_storage", SecureStoragePluginRegisterWithRegistrar},
    {"webrtc", WebRtcPluginRegisterWithRegistrar},
    {"audio_playback", AudioPlaybackPluginRegisterWithRegistrar},
    {"media_room", MediaRoomPluginRegisterWithRegistrar},
    {"audio_recording", AudioRecordingPluginRegisterWithRegistrar},
    {"url_launcher", UrlLauncherPluginRegisterWithRegistrar},
};

} // namespace

void RegisterHostPlugins(KorvaneEngineRef engine) {
    for (const Plugin &plugin : kPlugins)
        plugin.registerWith(KorvaneEngineGetPluginRegistrar(engine, plugin.name));
}
