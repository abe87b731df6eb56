/*
 * Lists windows and monitors through Win32 callbacks and copies their pixels into opaque BGRA
 * rows. The callbacks receive the result vector through their LPARAM. One test, qualifies, stands
 * behind both the window list and shareable, so a handle kept from an earlier list is judged by
 * the same rules again before it is grabbed. Both grabs draw into a memory bitmap, deselect it,
 * let readBitmap fetch the rows and then release the GDI objects.
 */
#include "platform/capture/win32_windows.h"

#if defined(_WIN32)

#include <windows.h>

namespace platform::win32capture {

namespace {

#ifndef PW_RENDERFULLCONTENT
constexpr UINT PW_RENDERFULLCONTENT = 0x00000002;
#endif

bool cloaked(HWND window) {
    // Windows of other virtual desktops and suspended store apps are "cloaked": invisible.
    using DwmGetWindowAttributeFn = HRESULT(WINAPI *)(HWND, DWORD, PVOID, DWORD);
    // Looked up once and kept; the library is not unloaded, so the pointer stays valid. Without
    // the function no window counts as cloaked.
    static const auto get = reinterpret_cast<DwmGetWindowAttributeFn>(
        reinterpret_cast<void *>(GetProcAddress(LoadLibraryW(L"dwmapi.dll"), "DwmGetWindowAttribute")));
    if (!get) return false;
    DWORD value = 0;
    return SUCCEEDED(get(window, 14 /* DWMWA_CLOAKED */, &value, sizeof value)) && value != 0;
}

std::wstring titleOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return {};
    // The extra character is room for the terminator, which the resize drops again: "Notes" needs
    // 6, and 5 are kept. Using the copied count also covers a title that changed since its length
    // was read.
    std::wstring title(std::size_t(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, title.data(), length + 1);
    title.resize(std::size_t(copied > 0 ? copied : 0));
    return title;
}

bool qualifies(HWND window) {
    if (!IsWindowVisible(window) || IsIconic(window)) return false;
    // GA_ROOT returns the window itself only when it is top-level; a child yields its parent's
    // root and is refused.
    if (GetAncestor(window, GA_ROOT) != window) return false;
    const LONG_PTR extended = GetWindowLongPtrW(window, GWL_EXSTYLE);
    if (extended & WS_EX_TOOLWINDOW) return false;
    if (cloaked(window)) return false;
    return !titleOf(window).empty();
}

BOOL CALLBACK collect(HWND window, LPARAM context) {
    auto *found = reinterpret_cast<std::vector<Window> *>(context);
    if (qualifies(window)) found->push_back(Window{reinterpret_cast<std::uintptr_t>(window), titleOf(window)});
    // Returning FALSE would end the enumeration at this window.
    return TRUE;
}

BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM context) {
    auto *found = reinterpret_cast<std::vector<Monitor> *>(context);
    MONITORINFOEXW info{};
    // The size tells Windows that this is the extended structure, so that szDevice is filled in as
    // well.
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        const RECT &r = info.rcMonitor;
        // Coordinates are those of the virtual desktop and may be negative: a monitor left of the
        // primary can span -1920 to 0, which gives left -1920 and width 1920.
        found->push_back(Monitor{info.szDevice, int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)});
    }
    return TRUE;
}

// Copies a device context's bitmap into picture as top-down BGRA.
bool readBitmap(HDC dc, HBITMAP bitmap, int width, int height, Picture &picture) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height asks for the top row first; a positive one would deliver the picture
    // upside down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    picture.width = width;
    picture.height = height;
    // At 32 bits a pixel rows need no padding, so a 3x2 picture takes exactly 24 bytes.
    picture.bgra.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    const int rows = GetDIBits(dc, bitmap, 0, UINT(height), picture.bgra.data(), &info, DIB_RGB_COLORS);
    // A partial read counts as a failure, and the picture is emptied so that no half-filled buffer
    // is left behind.
    if (rows != height) {
        picture = {};
        return false;
    }
    // Opaque: PrintWindow leaves the alpha bytes undefined.
    for (std::size_t i = 3; i < picture.bgra.size(); i += 4) picture.bgra[i] = 0xff;
    return true;
}

// The most either side of a picture may have: a grab of nonsense sizes is refused.
constexpr int kMaxSide = 16384;

} // namespace

std::vector<Window> visibleWindows() {
    std::vector<Window> found;
    EnumWindows(&collect, reinterpret_cast<LPARAM>(&found));
    return found;
}

bool shareable(std::uintptr_t handle) {
    HWND window = reinterpret_cast<HWND>(handle);
    return handle != 0 && IsWindow(window) && qualifies(window);
}

bool exists(std::uintptr_t handle) { return handle != 0 && IsWindow(reinterpret_cast<HWND>(handle)); }

std::vector<Monitor> monitors() {
    std::vector<Monitor> found;
    EnumDisplayMonitors(nullptr, nullptr, &collectMonitor, reinterpret_cast<LPARAM>(&found));
    return found;
}

bool grabWindow(std::uintptr_t handle, Picture &picture) {
    HWND window = reinterpret_cast<HWND>(handle);
    if (!shareable(handle)) return false;
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return false;
    const int width = int(rect.right - rect.left);
    const int height = int(rect.bottom - rect.top);
    // At the limit of 16384 on both sides the pixel buffer already takes 1 GiB.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    // The window draws itself into the bitmap, so parts covered by other windows are in the
    // picture too.
    const bool printed = PrintWindow(window, memory, PW_RENDERFULLCONTENT) != FALSE;
    // GetDIBits requires that the bitmap is not selected into a device context, so this must come
    // before readBitmap; DeleteObject needs it as well.
    SelectObject(memory, previous);
    const bool read = printed && readBitmap(memory, bitmap, width, height, picture);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return read;
}

bool grabMonitor(const Monitor &monitor, Picture &picture) {
    if (monitor.width <= 0 || monitor.height <= 0 || monitor.width > kMaxSide || monitor.height > kMaxSide) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, monitor.width, monitor.height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    // The screen context spans the whole virtual desktop, so the monitor's left and top select its
    // part. CAPTUREBLT includes layered windows.
    const bool copied =
        BitBlt(memory, 0, 0, monitor.width, monitor.height, screen, monitor.left, monitor.top, SRCCOPY | CAPTUREBLT) != FALSE;
    SelectObject(memory, previous);
    const bool read = copied && readBitmap(memory, bitmap, monitor.width, monitor.height, picture);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return read;
}

} // namespace platform::win32capture

#endif
