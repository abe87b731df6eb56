#pragma once

// How the deep-link plugin passes a link to the application: a call of the method "link" with
// the link's text, in the standard method codec, on the plugin's own channel.

#include "platform/channels/standard_codec.h"

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

inline constexpr char kDeepLinkChannel[] = "com.korvane.workspace/deep_links";
inline constexpr char kDeepLinkMethod[] = "link";

inline std::vector<uint8_t> EncodeDeepLinkMessage(const std::string &link) {
    const std::optional<platform::channels::Bytes> bytes =
        platform::channels::encodeMethodCall({kDeepLinkMethod, link});
    return bytes ? *bytes : std::vector<uint8_t>();
}
