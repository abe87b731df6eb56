#pragma once

// What the Windows host asks of the engine's embedder library (korvane_embedder.dll), and
// nothing more. The boundary is plain C so that the host and the embedder each keep their own
// C++ runtime; every call is made on the main thread.

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#ifdef KORVANE_EMBEDDER_IMPLEMENTATION
#define KORVANE_EMBEDDER_API __declspec(dllexport)
#else
#define KORVANE_EMBEDDER_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KorvaneViewController *KorvaneViewControllerRef;
typedef struct KorvaneView *KorvaneViewRef;
typedef struct KorvaneEngine *KorvaneEngineRef;
typedef struct KorvanePluginRegistrar *KorvanePluginRegistrarRef;
typedef struct KorvaneMessenger *KorvaneMessengerRef;
typedef struct KorvaneResponseHandle *KorvaneResponseHandleRef;

// The engine project. The embedder copies what it keeps.
typedef struct {
    const wchar_t *assets_path;       // the toolkit's asset folder
    const wchar_t *icu_data_path;     // "icudtl.dat"
    const wchar_t *app_library_path;  // the application library "app.so"
    int entrypoint_argc;
    const char *const *entrypoint_argv;  // UTF-8
} KorvaneEngineProject;

// A view controller of the given size in physical pixels; it creates and runs an engine.
// On failure it has no engine or no view (or is none).
KORVANE_EMBEDDER_API KorvaneViewControllerRef KorvaneViewControllerCreate(
    int width, int height, const KorvaneEngineProject *project);
// Frees the controller and shuts its engine down.
KORVANE_EMBEDDER_API void KorvaneViewControllerDestroy(KorvaneViewControllerRef controller);
KORVANE_EMBEDDER_API KorvaneEngineRef KorvaneViewControllerGetEngine(
    KorvaneViewControllerRef controller);
KORVANE_EMBEDDER_API KorvaneViewRef KorvaneViewControllerGetView(
    KorvaneViewControllerRef controller);
KORVANE_EMBEDDER_API void KorvaneViewControllerForceRedraw(KorvaneViewControllerRef controller);

KORVANE_EMBEDDER_API HWND KorvaneViewGetHWND(KorvaneViewRef view);

KORVANE_EMBEDDER_API KorvanePluginRegistrarRef KorvaneEngineGetPluginRegistrar(
    KorvaneEngineRef engine, const char *plugin_name);

// The engine's hook for the top-level window's messages: true with *result set when it
// handled the message.
KORVANE_EMBEDDER_API bool KorvaneEngineProcessExternalWindowMessage(
    KorvaneEngineRef engine, HWND window, UINT message, WPARAM wparam, LPARAM lparam,
    LRESULT *result);

KORVANE_EMBEDDER_API void KorvaneEngineReloadSystemFonts(KorvaneEngineRef engine);

// Runs `callback` once, on the main thread, after the engine has drawn its next frame.
typedef void (*KorvaneNextFrameCallback)(void *user_data);
KORVANE_EMBEDDER_API void KorvaneEngineSetNextFrameCallback(
    KorvaneEngineRef engine, KorvaneNextFrameCallback callback, void *user_data);

KORVANE_EMBEDDER_API KorvaneMessengerRef KorvaneEngineGetMessenger(KorvaneEngineRef engine);

// A message that arrived on a channel. The bytes belong to the embedder and live only for the
// callback; the answer is sent once through the handle, at the latest before the callback
// returns or later on the main thread.
typedef struct {
    const char *channel;
    const uint8_t *message;
    size_t message_size;
    KorvaneResponseHandleRef response_handle;
} KorvanePlatformMessage;

typedef void (*KorvaneMessageCallback)(KorvaneMessengerRef messenger,
                                       const KorvanePlatformMessage *message, void *user_data);

// Sets (or, with a null callback, clears) the handler of a channel.
KORVANE_EMBEDDER_API void KorvaneMessengerSetCallback(KorvaneMessengerRef messenger,
                                                      const char *channel,
                                                      KorvaneMessageCallback callback,
                                                      void *user_data);
// Copies the answer's bytes.
KORVANE_EMBEDDER_API bool KorvaneMessengerSendResponse(KorvaneMessengerRef messenger,
                                                       KorvaneResponseHandleRef handle,
                                                       const uint8_t *data, size_t size);

// The DPI of a monitor (96 when the system cannot tell).
KORVANE_EMBEDDER_API UINT KorvaneDesktopGetDpiForMonitor(HMONITOR monitor);

// Resynchronises the engine's standard output and error streams with the process's.
KORVANE_EMBEDDER_API void KorvaneDesktopResyncOutputStreams(void);

#ifdef __cplusplus
}
#endif
