#pragma once

// What a native plugin asks of the embedder through the registrar it is registered with. The
// host itself never calls these.

#include "platform/win32/embedder.h"

#ifdef __cplusplus
extern "C" {
#endif

KORVANE_EMBEDDER_API KorvaneMessengerRef KorvanePluginRegistrarGetMessenger(
    KorvanePluginRegistrarRef registrar);

// Sends a message to the application on a channel, without waiting for an answer. The bytes
// are copied.
KORVANE_EMBEDDER_API bool KorvaneMessengerSend(KorvaneMessengerRef messenger,
                                               const char *channel, const uint8_t *data,
                                               size_t size);

// Runs once when the engine shuts down and the registrar goes; the plugin must not touch the
// registrar or its messenger afterwards.
typedef void (*KorvaneRegistrarDestructionHandler)(KorvanePluginRegistrarRef registrar);
KORVANE_EMBEDDER_API void KorvanePluginRegistrarSetDestructionHandler(
    KorvanePluginRegistrarRef registrar, KorvaneRegistrarDestructionHandler handler);

#ifdef __cplusplus
}
#endif
