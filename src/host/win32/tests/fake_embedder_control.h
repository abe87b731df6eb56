#pragma once

// Test controls of the fake embedder (korvane_embedder.dll built from fake_embedder.cpp). The
// fake makes a child window as the view, records every call as a line of text and draws a frame
// when asked (in a test) or on every redraw request (when it writes its lines to the file
// named by KORVANE_FAKE_EMBEDDER_LOG, for tests that start the program).

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#ifdef KORVANE_EMBEDDER_IMPLEMENTATION
#define FAKE_EMBEDDER_API __declspec(dllexport)
#else
#define FAKE_EMBEDDER_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

enum FakeEmbedderFailure {
    kFakeEmbedderWorks = 0,
    kFakeEmbedderNoController = 1,
    kFakeEmbedderNoEngine = 2,
    kFakeEmbedderNoView = 3,
};

// Forgets the recorded lines; DPI 96, no failure, no hook answers.
FAKE_EMBEDDER_API void FakeEmbedderReset(void);
FAKE_EMBEDDER_API void FakeEmbedderSetDpi(UINT dpi);
FAKE_EMBEDDER_API void FakeEmbedderSetFailure(int failure);
// The engine's window-message hook handles `message` with `result` from now on.
FAKE_EMBEDDER_API void FakeEmbedderHandleInHook(UINT message, LRESULT result);

FAKE_EMBEDDER_API size_t FakeEmbedderLineCount(void);
// Valid until the next line or reset.
FAKE_EMBEDDER_API const char *FakeEmbedderLine(size_t index);
// Adds a line of the test's own (so that the fakes of a test share one order).
FAKE_EMBEDDER_API void FakeEmbedderRecord(const char *line);

// Draws a frame: runs the next-frame callback once, if one is set.
FAKE_EMBEDDER_API void FakeEmbedderDrawFrame(void);
FAKE_EMBEDDER_API HWND FakeEmbedderViewWindow(void);

// Delivers a message from the application on a channel. Returns 0 when nobody handles the
// channel, 1 when the handler answered before returning and 2 when it did not.
FAKE_EMBEDDER_API int FakeEmbedderCall(const char *channel, const uint8_t *data, size_t size);
// The bytes of the last answer.
FAKE_EMBEDDER_API size_t FakeEmbedderLastAnswer(const uint8_t **data);

#ifdef __cplusplus
}
#endif
