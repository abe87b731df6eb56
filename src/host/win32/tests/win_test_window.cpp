// The main window against the fake embedder: start-up calls, size and place at a DPI, the view
// covering the client area, visibility after the first frame, the title bar's theme, the
// engine's message hook and the order of the frees at close.
#include "check.h"
#include "tests/fake_taskbar.h"
#include "tests/plugin_order.h"
#include "tests/recorded.h"

#include "host/win32/host_window.h"
#include "host/win32/taskbar_badge.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const wchar_t kPersonalize[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// These values come back word for word in the lines that startUpCallsInOrder expects, so the two
// have to change together.
EngineProject TestProject() {
    EngineProject project;
    project.assets_path = L"C:\\korvane\\data\\korvane_assets";
    project.icu_data_path = L"C:\\korvane\\data\\icudtl.dat";
    project.app_library_path = L"C:\\korvane\\data\\app.so";
    // The second argument is one letter in two bytes. Its recorded length of 2 shows that
    // arguments are measured in UTF-8 bytes, as the 39 does for the first.
    project.entrypoint_arguments = {"korvane://join?company=0123456789abcdef", "\xd9\x85"};
    return project;
}

// Handles what is queued and returns as soon as the queue is empty, so it never waits for a
// message.
void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The reset comes first, so the recording holds only this window's calls, and the DPI has to be
// set before Create asks for it. Place and size are in logical pixels. A failed creation is
// reported, but the object is still returned.
std::unique_ptr<HostWindow> MakeWindow(UINT dpi = 96) {
    FakeEmbedderReset();
    FakeEmbedderSetDpi(dpi);
    auto window = std::make_unique<HostWindow>(TestProject());
    const bool created = window->Create(L"Korvane", {10, 10}, {1280, 720});
    CHECK(created);
    return window;
}

RECT ChildRectInParent(HWND child) {
    RECT rect{};
    GetWindowRect(child, &rect);
    // GetWindowRect answers in screen coordinates. The rectangle is passed as two points, hence
    // the count of 2, to bring both corners into the parent's client area.
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT *>(&rect), 2);
    return rect;
}

// Compares in client coordinates, where the area starts at 0,0, so a view that has the right size
// but is shifted fails as well.
void CheckViewCoversClient(HWND window) {
    HWND view = FakeEmbedderViewWindow();
    CHECK(view != nullptr);
    CHECK(GetParent(view) == window);
    RECT client{};
    GetClientRect(window, &client);
    const RECT child = ChildRectInParent(view);
    CHECK_EQ(child.left, client.left);
    CHECK_EQ(child.top, client.top);
    CHECK_EQ(child.right, client.right);
    CHECK_EQ(child.bottom, client.bottom);
}

void startUpCallsInOrder() {
    auto window = MakeWindow();
    RECT client{};
    // The client size is read from the live window because the thickness of the frame depends on
    // the system.
    GetClientRect(window->WindowHandle(), &client);
    const std::vector<std::string> expected = AroundPluginRegistrations(
        {
            "desktop.dpi 96",
            "controller.create " + std::to_string(client.right) + "x" + std::to_string(client.bottom),
            "project.assets C:\\korvane\\data\\korvane_assets",
            "project.icu C:\\korvane\\data\\icudtl.dat",
            "project.app C:\\korvane\\data\\app.so",
            "project.arg 39 korvane://join?company=0123456789abcdef",
            "project.arg 2 \xd9\x85",
        },
        {
            "messenger.callback com.korvane.workspace/app_badge set",
            "messenger.callback com.korvane.workspace/links set",
            "engine.next_frame_callback",
            "controller.force_redraw",
        });
    // Joining both lists compares the whole sequence, so a call too many, one too few or two in
    // the wrong order fails.
    CHECK_EQ(Joined(RecordedLines()), Joined(expected));
}

void placeAndOuterSizeFollowTheMonitorDpi() {
    struct Row {
        const char *fault;
        UINT dpi;
        RECT expected;
    };
    // Each side is scaled by DPI / 96 and cut to a whole pixel: at 120 DPI the origin 10 becomes
    // 12.5 and then 12, while 1280 by 720 becomes 1600 by 900.
    const Row rows[] = {
        {"96 DPI keeps logical pixels", 96, {10, 10, 10 + 1280, 10 + 720}},
        {"120 DPI scales by 1.25", 120, {12, 12, 12 + 1600, 12 + 900}},
        {"144 DPI scales by 1.5", 144, {15, 15, 15 + 1920, 15 + 1080}},
    };
    for (const Row &row : rows) {
        check::currentCase() = std::string("placeAndOuterSizeFollowTheMonitorDpi: ") + row.fault;
        auto window = MakeWindow(row.dpi);
        RECT outer{};
        GetWindowRect(window->WindowHandle(), &outer);
        CHECK_EQ(outer.left, row.expected.left);
        CHECK_EQ(outer.top, row.expected.top);
        // Sizes are compared as differences, so a window that is merely in the wrong place fails
        // only the two checks above.
        CHECK_EQ(outer.right - outer.left, row.expected.right - row.expected.left);
        CHECK_EQ(outer.bottom - outer.top, row.expected.bottom - row.expected.top);
        // The frame is inside the outer size: the view starts at the client area's size.
        RECT client{};
        GetClientRect(window->WindowHandle(), &client);
        CHECK(client.right < outer.right - outer.left);
        CheckViewCoversClient(window->WindowHandle());
    }
}

void viewCoversTheClientAreaAfterResizes() {
    auto window = MakeWindow();
    HWND handle = window->WindowHandle();
    CheckViewCoversClient(handle);
    const SIZE sizes[] = {{800, 600}, {1500, 400}, {300, 900}};
    for (const SIZE &size : sizes) {
        // These are outer sizes; the view has to match the smaller client area that results. The
        // odd shapes make width and height change separately.
        SetWindowPos(handle, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        Pump();
        CheckViewCoversClient(handle);
    }
    // Moved to a monitor of another DPI: the window takes the suggested rectangle.
    RECT suggested{40, 50, 40 + 1000, 50 + 700};
    // The rectangle is already in the new monitor's pixels, so 1000 by 700 has to arrive unscaled.
    // SendMessageW returns only after the message is handled, so a local rectangle is enough.
    SendMessageW(handle, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
    Pump();
    RECT outer{};
    GetWindowRect(handle, &outer);
    CHECK_EQ(outer.left, 40L);
    CHECK_EQ(outer.top, 50L);
    CHECK_EQ(outer.right - outer.left, 1000L);
    CHECK_EQ(outer.bottom - outer.top, 700L);
    CheckViewCoversClient(handle);
}

void visibleOnlyAfterTheFirstFrame() {
    auto window = MakeWindow();
    HWND handle = window->WindowHandle();
    // Empties the queue first, to show that no pending message makes the window visible before a
    // frame is drawn.
    Pump();
    CHECK(!IsWindowVisible(handle));
    FakeEmbedderDrawFrame();
    CHECK(IsWindowVisible(handle));
    // The first showing must be neither minimised nor maximised.
    CHECK(!IsIconic(handle));
    CHECK(!IsZoomed(handle));
}

void activationGivesTheViewTheFocus() {
    auto window = MakeWindow();
    HWND handle = window->WindowHandle();
    FakeEmbedderDrawFrame();
    Pump();
    // Takes the focus away from the view first; otherwise the last check could pass on focus the
    // view already had.
    SetFocus(handle);
    CHECK(GetFocus() == handle);
    SendMessageW(handle, WM_ACTIVATE, WA_ACTIVE, 0);
    CHECK(GetFocus() == FakeEmbedderViewWindow());
}

struct AttributeCall {
    HWND window;
    DWORD attribute;
    BOOL value;
};
// Lies outside the tests because the setter is a plain function pointer and has no way to carry a
// context.
std::vector<AttributeCall> attributeCalls;

HRESULT WINAPI RecordAttribute(HWND window, DWORD attribute, LPCVOID value, DWORD size) {
    // The -1 stays when the size is not that of a BOOL, and it equals neither TRUE nor FALSE, so
    // such a call fails the value check.
    BOOL flag = -1;
    if (size == sizeof(BOOL)) flag = *static_cast<const BOOL *>(value);
    attributeCalls.push_back({window, attribute, flag});
    return S_OK;
}

// Writes the number, or deletes the value when given null. RegCreateKeyExW opens the key if it
// already exists, so other values under it are kept.
void SetLightTheme(const DWORD *value) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    if (value)
        RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_DWORD,
                       reinterpret_cast<const BYTE *>(value), sizeof(*value));
    else
        RegDeleteValueW(key, L"AppsUseLightTheme");
    RegCloseKey(key);
}

void titleBarFollowsAppsUseLightTheme() {
    // From here on attribute calls are recorded instead of reaching the desktop window manager;
    // the null at the end of the test puts the real function back.
    SetWindowAttributeSetter(&RecordAttribute);
    struct Row {
        const char *fault;
        bool present;
        DWORD value;
        int expectedCalls;
        BOOL expectedDark;
    };
    // A creation applies the theme once, hence one call. With no value to read the setter is not
    // called at all, and the expected flag of that row is not looked at.
    const Row rows[] = {
        {"0 makes the title bar dark", true, 0, 1, TRUE},
        {"1 keeps it light", true, 1, 1, FALSE},
        {"any other value is light", true, 2, 1, FALSE},
        {"a missing value changes nothing", false, 0, 0, FALSE},
    };
    for (const Row &row : rows) {
        check::currentCase() = std::string("titleBarFollowsAppsUseLightTheme: ") + row.fault;
        SetLightTheme(row.present ? &row.value : nullptr);
        // Cleared before the window is made, because the call under test happens during Create.
        attributeCalls.clear();
        auto window = MakeWindow();
        CHECK_EQ(int(attributeCalls.size()), row.expectedCalls);
        if (!attributeCalls.empty() && row.expectedCalls > 0) {
            CHECK(attributeCalls[0].window == window->WindowHandle());
            CHECK_EQ(attributeCalls[0].attribute, DWORD(20));
            CHECK_EQ(attributeCalls[0].value, row.expectedDark);
        }
    }

    check::currentCase() = "titleBarFollowsAppsUseLightTheme: a change to 1 is applied at the "
                           "colorisation message";
    const DWORD dark = 0, light = 1;
    SetLightTheme(&dark);
    attributeCalls.clear();
    auto window = MakeWindow();
    SetLightTheme(&light);
    // Writing the registry alone changes nothing on the window; this message makes it read the
    // value again. The first of the two calls stems from creation, the second from here.
    SendMessageW(window->WindowHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    CHECK_EQ(int(attributeCalls.size()), 2);
    if (attributeCalls.size() == 2) CHECK_EQ(attributeCalls[1].value, FALSE);

    check::currentCase() = "titleBarFollowsAppsUseLightTheme: a value of another type is unread";
    SetLightTheme(nullptr);
    {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_CURRENT_USER, kPersonalize, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr);
        // The digit and its NUL fill 4 bytes, the same size as a DWORD, so only the type can tell
        // this value from a real number.
        RegSetValueExW(key, L"AppsUseLightTheme", 0, REG_SZ,
                       reinterpret_cast<const BYTE *>(L"0"), 2 * sizeof(wchar_t));
        RegCloseKey(key);
    }
    attributeCalls.clear();
    auto other = MakeWindow();
    CHECK_EQ(int(attributeCalls.size()), 0);

    SetLightTheme(nullptr);
    SetWindowAttributeSetter(nullptr);
}

void engineHookAndFontChanges() {
    auto window = MakeWindow();
    HWND handle = window->WindowHandle();
    SendMessageW(handle, WM_FONTCHANGE, 0, 0);
    CHECK_EQ(int(RecordedLinesStarting({"engine.reload_fonts"}).size()), 1);

    // A message that the engine's hook handles gets the hook's result and goes no further.
    FakeEmbedderHandleInHook(WM_FONTCHANGE, 7);
    CHECK_EQ(SendMessageW(handle, WM_FONTCHANGE, 0, 0), LRESULT(7));
    // Still the one reload from before the hook was set: the window's own handling did not run a
    // second time.
    CHECK_EQ(int(RecordedLinesStarting({"engine.reload_fonts"}).size()), 1);

    // The result 0 is also what the window itself returns for this message, so only the view's
    // unchanged size can show who handled it.
    FakeEmbedderHandleInHook(WM_SIZE, 0);
    SetWindowPos(handle, nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
    RECT client{};
    GetClientRect(handle, &client);
    const RECT child = ChildRectInParent(FakeEmbedderViewWindow());
    CHECK(child.right != client.right); // the base never saw the size change
}

void aMissingEngineOrViewFailsTheCreation() {
    struct Row {
        const char *fault;
        int failure;
    };
    const Row rows[] = {
        {"no view controller", kFakeEmbedderNoController},
        {"a controller without an engine", kFakeEmbedderNoEngine},
        {"a controller without a view", kFakeEmbedderNoView},
    };
    for (const Row &row : rows) {
        check::currentCase() = std::string("aMissingEngineOrViewFailsTheCreation: ") + row.fault;
        FakeEmbedderReset();
        FakeEmbedderSetFailure(row.failure);
        // Built by hand because MakeWindow expects the creation to succeed.
        auto window = std::make_unique<HostWindow>(TestProject());
        CHECK(!window->Create(L"Korvane", {10, 10}, {1280, 720}));
        // The window itself exists before the engine is asked for, so a failed Create leaves a
        // hidden window that the object still owns and frees on reset.
        HWND handle = window->WindowHandle();
        CHECK(!IsWindowVisible(handle));
        // Creation has to stop before a plugin is registered or a channel is set.
        CHECK_EQ(int(RecordedLinesStarting({"engine.registrar", "messenger.callback"}).size()), 0);
        window.reset();
        CHECK(!IsWindow(handle));
        const bool freed = !RecordedLinesStarting({"controller.destroy"}).empty();
        // With no controller there is nothing to destroy. In the other two rows a controller was
        // made and must be freed in spite of the failure.
        CHECK_EQ(freed, row.failure != kFakeEmbedderNoController);
    }
}

void closeFreesChannelBadgeAndViewInOrder() {
    SetTaskbarFactory(&FakeTaskbar::Make);
    FakeTaskbar::Reset();
    auto window = MakeWindow();
    HWND handle = window->WindowHandle();
    window->SetQuitOnClose(true);
    FakeEmbedderDrawFrame();
    // The shell announces the button, so the badge holds a taskbar object.
    SendMessageW(handle, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    CHECK_EQ(FakeTaskbar::alive, 1);

    // Drops the start-up lines, so what is recorded from here on belongs to the close alone.
    FakeEmbedderReset();
    // The whole teardown runs inside this call, so the checks below need no pumping.
    SendMessageW(handle, WM_CLOSE, 0, 0);
    CHECK(!IsWindow(handle));
    // The channels are cleared before the taskbar object is released, so no call can reach the
    // badge afterwards. The controller goes last, since the channels hang on its engine.
    CHECK_EQ(Joined(RecordedLinesStarting({"messenger.callback", "taskbar.release",
                                           "controller.destroy"})),
             Joined({"messenger.callback com.korvane.workspace/app_badge cleared",
                     "messenger.callback com.korvane.workspace/links cleared",
                     "taskbar.release", "controller.destroy"}));
    MSG quit;
    // The filter picks out the quit message alone, which is there because SetQuitOnClose was set.
    CHECK(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    CHECK_EQ(int(quit.wParam), 0);
    // Nothing answers the channel any more.
    const uint8_t call[] = {7, 8, 's', 'e', 't', 'C', 'o', 'u', 'n', 't', 3, 1, 0, 0, 0};
    CHECK_EQ(FakeEmbedderCall("com.korvane.workspace/app_badge", call, sizeof(call)), 0);
    // The deep-link receiver went with the engine: a later start can no longer reach it.
    CHECK(FindWindowExW(HWND_MESSAGE, nullptr, L"KorvaneDeepLinkReceiver", nullptr) == nullptr);
    // The object outlives its window, so its destructor has to cope with everything being freed
    // already.
    window.reset();
    CHECK_EQ(FakeTaskbar::alive, 0);
    SetTaskbarFactory(nullptr);
}

// Here nobody closes the window: the destructor alone has to free the window, the taskbar object
// and the controller.
void destroyingTheObjectFreesWhatIsLeft() {
    SetTaskbarFactory(&FakeTaskbar::Make);
    FakeTaskbar::Reset();
    auto window = MakeWindow();
    HWND handle = window->WindowHandle();
    SendMessageW(handle, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
    FakeEmbedderReset();
    window.reset();
    CHECK(!IsWindow(handle));
    CHECK_EQ(FakeTaskbar::alive, 0);
    // Exactly one, although destroying the window sends a message that enters the clean-up again.
    CHECK_EQ(int(RecordedLinesStarting({"controller.destroy"}).size()), 1);
    // A window made after the last one went registers the class again.
    auto again = MakeWindow();
    CHECK(IsWindow(again->WindowHandle()));
    CHECK(FindWindowExW(HWND_MESSAGE, nullptr, L"KorvaneDeepLinkReceiver", nullptr) != nullptr);
    SetTaskbarFactory(nullptr);
}

} // namespace

int main(int argc, char **argv) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // The result is kept because COM may be closed only after the tests have let go of their
    // windows and taskbar objects, and that comes before the return.
    const int code = check::run(
        {{"startUpCallsInOrder", startUpCallsInOrder},
         {"placeAndOuterSizeFollowTheMonitorDpi", placeAndOuterSizeFollowTheMonitorDpi},
         {"viewCoversTheClientAreaAfterResizes", viewCoversTheClientAreaAfterResizes},
         {"visibleOnlyAfterTheFirstFrame", visibleOnlyAfterTheFirstFrame},
         {"activationGivesTheViewTheFocus", activationGivesTheViewTheFocus},
         {"titleBarFollowsAppsUseLightTheme", titleBarFollowsAppsUseLightTheme},
         {"engineHookAndFontChanges", engineHookAndFontChanges},
         {"aMissingEngineOrViewFailsTheCreation", aMissingEngineOrViewFailsTheCreation},
         {"closeFreesChannelBadgeAndViewInOrder", closeFreesChannelBadgeAndViewInOrder},
         {"destroyingTheObjectFreesWhatIsLeft", destroyingTheObjectFreesWhatIsLeft}},
        argc, argv);
    CoUninitialize();
    return code;
}
