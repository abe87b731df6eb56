#pragma once

// What the fake embedder records for the ten plugins, in their fixed order of registration.

#include <string>
#include <vector>

inline const std::vector<std::string> &PluginRegistrationLines() {
    static const std::vector<std::string> lines = {
        "engine.registrar deep_links",      "engine.registrar connectivity",   "engine.registrar file_selector",
        "engine.registrar push_core",       "engine.registrar secure_storage", "engine.registrar webrtc",
        "engine.registrar audio_playback",  "engine.registrar media_room",     "engine.registrar audio_recording",
        "engine.registrar url_launcher",
    };
    return lines;
}

// before + the plugin lines + after.
inline std::vector<std::string> AroundPluginRegistrations(std::vector<std::string> before,
                                                          const std::vector<std::string> &after) {
    const auto &plugins = PluginRegistrationLines();
    before.insert(before.end(), plugins.begin(), plugins.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
}
