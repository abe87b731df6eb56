#pragma once

// How the deep-link plugin passes a link to the application: on its own channel, the link's
// UTF-8 bytes as they are.

#include <stdint.h>

#include <string>
#include <vector>

inline constexpr char kDeepLinkChannel[] = "com.korvane.workspace/deep_links";

inline std::vector<uint8_t> EncodeDeepLinkMessage(const std::string &link) {
    return std::vector<uint8_t>(link.begin(), link.end());
}
