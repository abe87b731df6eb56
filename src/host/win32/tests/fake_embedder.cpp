// A fake of the engine's embedder for the host's tests: a plain child window as the view, a
// messenger that hands channel messages to their handlers, and a record of every call.
#define KORVANE_EMBEDDER_IMPLEMENTATION
#include "platform/win32/embedder.h"
#include "platform/win32/plugin_registrar.h"
#include "tests/fake_embedder_control.h"

#include "platform/channels/standard_codec.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct KorvaneView {
    HWND window = nullptr;
};

struct KorvaneMessenger {
    struct Handler {
        KorvaneMessageCallback callback;
        void *user_data;
    };
    std::map<std::string, Handler> handlers;
};

struct KorvanePluginRegistrar {
    KorvaneEngine *engine = nullptr;
    KorvaneRegistrarDestructionHandler on_destruction = nullptr;
};

struct KorvaneEngine {
    KorvaneMessenger messenger;
    std::map<std::string, std::unique_ptr<KorvanePluginRegistrar>> registrars;
    KorvaneNextFrameCallback next_frame = nullptr;
    void *next_frame_data = nullptr;
};

struct KorvaneViewController {
    std::unique_ptr<KorvaneEngine> engine;
    std::unique_ptr<KorvaneView> view;
};

struct KorvaneResponseHandle {
    bool answered = false;
    std::vector<uint8_t> answer;
};

namespace {

constexpr wchar_t kViewClassName[] = L"KORVANE_FAKE_VIEW";
constexpr UINT kDrawMessage = WM_APP + 1;

struct State {
    bool configured = false;
    std::vector<std::string> lines;
    std::wstring log_path;  // set: the program runs on its own and draws frames by itself
    UINT dpi = 96;
    int failure = kFakeEmbedderWorks;
    std::map<UINT, LRESULT> hook_answers;
    KorvaneViewController *current = nullptr;
    std::vector<uint8_t> last_answer;
};

State &state() {
    static State instance;
    return instance;
}

std::wstring Environment(const wchar_t *name) {
    wchar_t buffer[4096];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 4096);
    return length > 0 && length < 4096 ? std::wstring(buffer, length) : std::wstring();
}

std::string Utf8(const wchar_t *text) {
    if (!text || !*text) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

// The program's own run reads its settings from the environment, once.
void Configure() {
    State &s = state();
    if (s.configured) return;
    s.configured = true;
    s.log_path = Environment(L"KORVANE_FAKE_EMBEDDER_LOG");
    const std::wstring failure = Environment(L"KORVANE_FAKE_EMBEDDER_FAILURE");
    if (failure == L"controller") s.failure = kFakeEmbedderNoController;
    if (failure == L"engine") s.failure = kFakeEmbedderNoEngine;
    if (failure == L"view") s.failure = kFakeEmbedderNoView;
    const std::wstring dpi = Environment(L"KORVANE_FAKE_EMBEDDER_DPI");
    if (!dpi.empty()) s.dpi = UINT(_wtoi(dpi.c_str()));
}

void Record(const std::string &line) {
    Configure();
    State &s = state();
    s.lines.push_back(line);
    if (s.log_path.empty()) return;
    FILE *file = _wfopen(s.log_path.c_str(), L"ab");
    if (!file) return;
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

void DrawFrame(KorvaneViewController *controller) {
    if (!controller || !controller->engine) return;
    KorvaneEngine *engine = controller->engine.get();
    Record("engine.frame");
    KorvaneNextFrameCallback callback = engine->next_frame;
    void *data = engine->next_frame_data;
    engine->next_frame = nullptr;
    engine->next_frame_data = nullptr;
    if (callback) callback(data);
}

LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kDrawMessage) {
        DrawFrame(state().current);
        return 0;
    }
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC context = BeginPaint(window, &paint);
        FillRect(context, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND MakeViewWindow(int width, int height) {
    static bool registered = false;
    if (!registered) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ViewProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kViewClassName;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        registered = RegisterClassW(&windowClass) != 0;
    }
    return CreateWindowExW(0, kViewClassName, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                           HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
}

} // namespace

extern "C" {

KorvaneViewControllerRef KorvaneViewControllerCreate(int width, int height,
                                                     const KorvaneEngineProject *project) {
    Configure();
    State &s = state();
    Record("controller.create " + std::to_string(width) + "x" + std::to_string(height));
    Record("project.assets " + Utf8(project->assets_path));
    Record("project.icu " + Utf8(project->icu_data_path));
    Record("project.app " + Utf8(project->app_library_path));
    for (int i = 0; i < project->entrypoint_argc; ++i)
        Record("project.arg " + std::to_string(std::string(project->entrypoint_argv[i]).size()) +
               " " + project->entrypoint_argv[i]);
    if (s.failure == kFakeEmbedderNoController) return nullptr;

    auto *controller = new KorvaneViewController;
    if (s.failure != kFakeEmbedderNoEngine) controller->engine = std::make_unique<KorvaneEngine>();
    if (s.failure != kFakeEmbedderNoView) {
        controller->view = std::make_unique<KorvaneView>();
        controller->view->window = MakeViewWindow(width, height);
    }
    s.current = controller;
    return controller;
}

void KorvaneViewControllerDestroy(KorvaneViewControllerRef controller) {
    if (!controller) return;
    Record("controller.destroy");
    if (controller->engine)
        for (auto &[name, registrar] : controller->engine->registrars)
            if (registrar->on_destruction) registrar->on_destruction(registrar.get());
    if (controller->view && controller->view->window) DestroyWindow(controller->view->window);
    if (state().current == controller) state().current = nullptr;
    delete controller;
}

KorvaneEngineRef KorvaneViewControllerGetEngine(KorvaneViewControllerRef controller) {
    return controller ? controller->engine.get() : nullptr;
}

KorvaneViewRef KorvaneViewControllerGetView(KorvaneViewControllerRef controller) {
    return controller ? controller->view.get() : nullptr;
}

void KorvaneViewControllerForceRedraw(KorvaneViewControllerRef controller) {
    Record("controller.force_redraw");
    if (!state().log_path.empty() && controller && controller->view)
        PostMessageW(controller->view->window, kDrawMessage, 0, 0);
}

HWND KorvaneViewGetHWND(KorvaneViewRef view) { return view ? view->window : nullptr; }

KorvanePluginRegistrarRef KorvaneEngineGetPluginRegistrar(KorvaneEngineRef engine,
                                                          const char *plugin_name) {
    Record(std::string("engine.registrar ") + plugin_name);
    auto &slot = engine->registrars[plugin_name];
    if (!slot) {
        slot = std::make_unique<KorvanePluginRegistrar>();
        slot->engine = engine;
    }
    return slot.get();
}

bool KorvaneEngineProcessExternalWindowMessage(KorvaneEngineRef, HWND, UINT message, WPARAM,
                                               LPARAM, LRESULT *result) {
    const auto found = state().hook_answers.find(message);
    if (found == state().hook_answers.end()) return false;
    Record("engine.hook " + std::to_string(message));
    *result = found->second;
    return true;
}

void KorvaneEngineReloadSystemFonts(KorvaneEngineRef) { Record("engine.reload_fonts"); }

void KorvaneEngineSetNextFrameCallback(KorvaneEngineRef engine, KorvaneNextFrameCallback callback,
                                       void *user_data) {
    Record("engine.next_frame_callback");
    engine->next_frame = callback;
    engine->next_frame_data = user_data;
}

KorvaneMessengerRef KorvaneEngineGetMessenger(KorvaneEngineRef engine) {
    return &engine->messenger;
}

void KorvaneMessengerSetCallback(KorvaneMessengerRef messenger, const char *channel,
                                 KorvaneMessageCallback callback, void *user_data) {
    Record(std::string("messenger.callback ") + channel + (callback ? " set" : " cleared"));
    if (callback) messenger->handlers[channel] = {callback, user_data};
    else messenger->handlers.erase(channel);
}

bool KorvaneMessengerSendResponse(KorvaneMessengerRef, KorvaneResponseHandleRef handle,
                                  const uint8_t *data, size_t size) {
    if (!handle || handle->answered) return false;
    handle->answered = true;
    handle->answer.assign(data, data + size);
    return true;
}

UINT KorvaneDesktopGetDpiForMonitor(HMONITOR) {
    Configure();
    Record("desktop.dpi " + std::to_string(state().dpi));
    return state().dpi;
}

void KorvaneDesktopResyncOutputStreams(void) { Record("desktop.resync_streams"); }

KorvaneMessengerRef KorvanePluginRegistrarGetMessenger(KorvanePluginRegistrarRef registrar) {
    return registrar ? &registrar->engine->messenger : nullptr;
}

void KorvanePluginRegistrarSetDestructionHandler(KorvanePluginRegistrarRef registrar,
                                                 KorvaneRegistrarDestructionHandler handler) {
    registrar->on_destruction = handler;
}

// A call whose argument is a text is recorded as "<method> <text>", anything else in hexadecimal.
bool KorvaneMessengerSend(KorvaneMessengerRef, const char *channel, const uint8_t *data,
                          size_t size) {
    std::string shown;
    const auto call = platform::channels::decodeMethodCall(platform::channels::Bytes(data, data + size));
    if (call && call->arguments.get<std::string>()) {
        shown = call->method + " " + *call->arguments.get<std::string>();
    } else {
        static const char digits[] = "0123456789abcdef";
        for (size_t i = 0; i < size; ++i) {
            shown += digits[data[i] >> 4];
            shown += digits[data[i] & 15];
        }
    }
    Record(std::string("messenger.send ") + channel + " " + shown);
    return true;
}

// ---- test controls --------------------------------------------------------------------------

void FakeEmbedderReset(void) {
    Configure();
    State &s = state();
    s.lines.clear();
    s.dpi = 96;
    s.failure = kFakeEmbedderWorks;
    s.hook_answers.clear();
}

void FakeEmbedderSetDpi(UINT dpi) { state().dpi = dpi; }
void FakeEmbedderSetFailure(int failure) { state().failure = failure; }
void FakeEmbedderHandleInHook(UINT message, LRESULT result) {
    state().hook_answers[message] = result;
}

size_t FakeEmbedderLineCount(void) { return state().lines.size(); }
const char *FakeEmbedderLine(size_t index) {
    return index < state().lines.size() ? state().lines[index].c_str() : "";
}
void FakeEmbedderRecord(const char *line) { Record(line); }

void FakeEmbedderDrawFrame(void) { DrawFrame(state().current); }

HWND FakeEmbedderViewWindow(void) {
    KorvaneViewController *controller = state().current;
    return controller && controller->view ? controller->view->window : nullptr;
}

int FakeEmbedderCall(const char *channel, const uint8_t *data, size_t size) {
    KorvaneViewController *controller = state().current;
    if (!controller || !controller->engine) return 0;
    KorvaneMessenger &messenger = controller->engine->messenger;
    const auto found = messenger.handlers.find(channel);
    if (found == messenger.handlers.end()) return 0;
    KorvaneResponseHandle handle;
    KorvanePlatformMessage message{channel, data, size, &handle};
    found->second.callback(&messenger, &message, found->second.user_data);
    state().last_answer = handle.answer;
    return handle.answered ? 1 : 2;
}

size_t FakeEmbedderLastAnswer(const uint8_t **data) {
    *data = state().last_answer.data();
    return state().last_answer.size();
}

} // extern "C"
