// The Windows side of the desktop capture: which windows are offered, their pictures, the
// monitors, and a window that has gone.
#include "check.h"

#include "platform/capture/win32_windows.h"

#include <windows.h>

using namespace platform::win32capture;

namespace {

// Creates real top-level windows and checks what the capture functions report about them. The
// window procedure fills each erased background with RGB(200, 30, 40), which gives a grabbed
// picture a known colour, and open and pump bring a window to the point where it is painted. One
// case asks which windows are listed, shareable or existing, one compares a picture with the
// window's rectangle and then destroys the window, and one grabs the first monitor.
LRESULT CALLBACK paintRed(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_ERASEBKGND) {
        RECT rect;
        GetClientRect(window, &rect);
        HBRUSH brush = CreateSolidBrush(RGB(200, 30, 40));
        FillRect(reinterpret_cast<HDC>(w), &rect, brush);
        DeleteObject(brush);
        return 1;
    }
    return DefWindowProcW(window, message, w, l);
}

HWND open(const wchar_t *title, DWORD extended, bool show) {
    static bool registered = false;
    // Registering the same class name twice in a process fails, so only the first call registers
    // and later windows share the class.
    if (!registered) {
        WNDCLASSW type{};
        type.lpfnWndProc = paintRed;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"KorvaneCaptureTest";
        RegisterClassW(&type);
        registered = true;
    }
    HWND window = CreateWindowExW(extended, L"KorvaneCaptureTest", title, WS_OVERLAPPEDWINDOW, 60, 60, 400, 300, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (show) {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
    }
    return window;
}

void pump() {
    MSG message;
    // Thirty rounds with a 10 ms pause give the windows roughly 300 ms to paint and to reach the
    // screen before a check looks at them.
    for (int i = 0; i < 30; ++i) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(10);
    }
}

bool listed(const std::wstring &title) {
    // Enumerates afresh on each call and compares the whole title, so every test window needs a
    // title of its own.
    for (const Window &window : visibleWindows())
        if (window.title == title) return true;
    return false;
}

void offeredWindows() {
    HWND shown = open(L"Capture test window", 0, true);
    // Shown like the first window, so only the tool window style can account for its absence from
    // the list.
    HWND tool = open(L"Capture tool window", WS_EX_TOOLWINDOW, true);
    HWND hidden = open(L"Capture hidden window", 0, false);
    HWND untitled = open(L"", 0, true);
    pump();
    CHECK(listed(L"Capture test window"));
    CHECK(!listed(L"Capture tool window"));
    CHECK(!listed(L"Capture hidden window"));
    // The untitled window is still open and visible here, so it would fail this check if the list
    // let it through.
    for (const Window &window : visibleWindows()) CHECK(!window.title.empty());
    CHECK(shareable(reinterpret_cast<std::uintptr_t>(shown)));
    CHECK(!shareable(reinterpret_cast<std::uintptr_t>(tool)));
    CHECK(!shareable(0));
    // A hidden window is not offered but still there: a share of it pauses rather than ends.
    CHECK(!shareable(reinterpret_cast<std::uintptr_t>(hidden)));
    CHECK(exists(reinterpret_cast<std::uintptr_t>(hidden)));
    for (HWND w : {shown, tool, hidden, untitled}) DestroyWindow(w);
    CHECK(!exists(reinterpret_cast<std::uintptr_t>(hidden)));
    CHECK(!exists(0));
}

void windowPicture() {
    HWND window = open(L"Capture picture window", 0, true);
    pump();
    Picture picture;
    CHECK(grabWindow(reinterpret_cast<std::uintptr_t>(window), picture));
    RECT rect;
    // This is the outer rectangle, so the picture is expected to include the title bar and
    // borders.
    GetWindowRect(window, &rect);
    CHECK_EQ(picture.width, int(rect.right - rect.left));
    CHECK_EQ(picture.height, int(rect.bottom - rect.top));
    CHECK_EQ(picture.bgra.size(), std::size_t(picture.width) * std::size_t(picture.height) * 4);
    if (!picture.bgra.empty()) {
        // Rows are contiguous with 4 bytes per pixel: a 400 by 300 picture has its centre at (150
        // * 400 + 200) * 4 = 240800.
        const std::uint8_t *centre = &picture.bgra[(std::size_t(picture.height / 2) * std::size_t(picture.width) +
                                                    std::size_t(picture.width / 2)) *
                                                   4];
        // The byte order is blue, green, red, alpha, so RGB(200, 30, 40) reads back as 40, 30, 200
        // and an opaque 255.
        CHECK_EQ(int(centre[0]), 40);
        CHECK_EQ(int(centre[1]), 30);
        CHECK_EQ(int(centre[2]), 200);
        CHECK_EQ(int(centre[3]), 255);
    }
    // Gone: no longer offered, and grabbing it fails instead of reading anything.
    const auto handle = reinterpret_cast<std::uintptr_t>(window);
    DestroyWindow(window);
    pump();
    CHECK(!listed(L"Capture picture window"));
    CHECK(!shareable(handle));
    Picture after;
    CHECK(!grabWindow(handle, after));
    CHECK(after.bgra.empty());
}

void monitorPicture() {
    const std::vector<Monitor> all = monitors();
    CHECK(!all.empty());
    if (all.empty()) return;
    Picture picture;
    CHECK(grabMonitor(all.front(), picture));
    CHECK_EQ(picture.width, all.front().width);
    CHECK_EQ(picture.height, all.front().height);
    // A copy of a real monitor with only the width spoiled, so a refusal can come only from the
    // negative size.
    Monitor nonsense = all.front();
    nonsense.width = -5;
    CHECK(!grabMonitor(nonsense, picture));
}

} // namespace

int main(int argc, char **argv) {
    return check::run({{"offeredWindows", offeredWindows}, {"windowPicture", windowPicture}, {"monitorPicture", monitorPicture}},
                      argc, argv);
}
