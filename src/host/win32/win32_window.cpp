/*
 * Makes a top-level window that is scaled to its monitor's DPI, follows the user's light or dark
 * theme and keeps one child window stretched over its client area. Create hands the object to
 * CreateWindowExW, WindowProcedure stores it in the window's user data at WM_NCCREATE, and later
 * messages go from there to HandleMessage. AfterCreate and BeforeDestroy mark the points where
 * content is set up and freed. The objects share one window class, registered by Create when
 * needed and dropped by Destroy once no object is left.
 */
#include "host/win32/win32_window.h"

#include "platform/win32/embedder.h"

#include <dwmapi.h>

namespace {

constexpr wchar_t kWindowClassName[] = L"KORVANE_HOST_WINDOW";
constexpr int kApplicationIcon = 101;
constexpr DWORD kImmersiveDarkModeAttribute = 20;
constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

WindowAttributeSetter windowAttributeSetter = &DwmSetWindowAttribute;

// Cuts off the fraction: 15 at a scale of 1.25 is 18.75 and becomes 18.
int Scale(unsigned int logical, double scale) {
    return static_cast<int>(logical * scale);
}

// Looks the function up at run time, so the program still starts on a Windows whose User32 lacks
// it; the title bar then simply is not scaled.
void EnableNonClientScaling(HWND window) {
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32) return;
    using EnableScaling = BOOL(WINAPI *)(HWND);
    auto enable = reinterpret_cast<EnableScaling>(
        reinterpret_cast<void *>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable) enable(window);
    FreeLibrary(user32);
}

void RegisterWindowClass() {
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kApplicationIcon));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // With no brush the system does not paint the background before the content draws.
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpfnWndProc = Win32Window::WindowProcedure;
    windowClass.lpszClassName = kWindowClassName;
    RegisterClassW(&windowClass);
}

} // namespace

// Counts objects, not open windows: one that has not yet called Create, or whose window is closed,
// still keeps the class registered.
int Win32Window::live_windows_ = 0;
bool Win32Window::class_registered_ = false;

Win32Window::Win32Window() { ++live_windows_; }

Win32Window::~Win32Window() {
    // Counted down first, so that the Destroy of the last object sees zero and drops the class.
    // Within this destructor BeforeDestroy is the empty one of this class, so a derived class has
    // to call Destroy in its own destructor to free what it holds.
    --live_windows_;
    Destroy();
}

bool Win32Window::Create(const std::wstring &title, const Point &origin, const Size &size) {
    // An object may be created again; its old window goes first.
    Destroy();

    if (!class_registered_) RegisterWindowClass();
    class_registered_ = true;

    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const double scale = KorvaneDesktopGetDpiForMonitor(monitor) / 96.0;

    // The object goes along as the last argument, and WM_NCCREATE sets window_handle_ from it
    // before this call returns.
    HWND window = CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  Scale(origin.x, scale), Scale(origin.y, scale),
                                  Scale(size.width, scale), Scale(size.height, scale), nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    if (!window) return false;

    ApplySystemTheme(window);
    // When this gives false the window stays open and hidden, and the object still owns it.
    return AfterCreate();
}

void Win32Window::Destroy() {
    // Runs before the window is destroyed, and again when WM_DESTROY enters Destroy a second time,
    // so an implementation has to bear repeated calls.
    BeforeDestroy();
    if (window_handle_) {
        // Forgotten first: the destroy message that this sends must not destroy again.
        HWND window = window_handle_;
        window_handle_ = nullptr;
        DestroyWindow(window);
    }
    // The class cannot be dropped while a window of it exists. On the nested pass through
    // WM_DESTROY the window is still there, so it is the outer pass, after DestroyWindow, that
    // succeeds.
    if (live_windows_ == 0) {
        UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
        class_registered_ = false;
    }
}

void Win32Window::Show() { ShowWindow(window_handle_, SW_SHOWNORMAL); }

RECT Win32Window::ClientArea() const {
    RECT area{};
    GetClientRect(window_handle_, &area);
    return area;
}

HWND Win32Window::WindowHandle() const { return window_handle_; }

void Win32Window::AttachContent(HWND content) {
    child_content_ = content;
    SetParent(content, window_handle_);
    const RECT area = ClientArea();
    MoveWindow(content, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    SetFocus(content);
}

void Win32Window::SetQuitOnClose(bool quitOnClose) { quit_on_close_ = quitOnClose; }

bool Win32Window::AfterCreate() { return true; }

void Win32Window::BeforeDestroy() {}

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lparam);
        auto *self = static_cast<Win32Window *>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        EnableNonClientScaling(window);
        self->window_handle_ = window;
        return DefWindowProcW(window, message, wparam, lparam);
    }
    // Messages that arrive before WM_NCCREATE find no object stored and get the default handling.
    if (auto *self = reinterpret_cast<Win32Window *>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->HandleMessage(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        // The window is already being destroyed here, so the handle is cleared to keep Destroy
        // from calling DestroyWindow on it again.
        window_handle_ = nullptr;
        Destroy();
        if (quit_on_close_) PostQuitMessage(0);
        return 0;

    case WM_SIZE: {
        RECT area{};
        GetClientRect(window, &area);
        // Sizes can arrive before AttachContent has been called.
        if (child_content_)
            MoveWindow(child_content_, area.left, area.top, area.right - area.left,
                       area.bottom - area.top, TRUE);
        return 0;
    }

    case WM_ACTIVATE:
        if (child_content_) SetFocus(child_content_);
        return 0;

    case WM_DPICHANGED: {
        // The system suggests a rectangle already fitted to the new DPI, so it is used without
        // scaling. The move sends WM_SIZE, which then fits the content.
        const auto *suggested = reinterpret_cast<const RECT *>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }

    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplySystemTheme(window);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

void ApplySystemTheme(HWND window) {
    DWORD lightTheme = 0;
    DWORD size = sizeof(lightTheme);
    // A missing value or one of another type ends here and leaves the title bar as it was.
    if (RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", RRF_RT_REG_DWORD,
                     nullptr, &lightTheme, &size) != ERROR_SUCCESS)
        return;
    // Only 0 means dark; 1 and 2 both give the light title bar.
    const BOOL dark = lightTheme == 0 ? TRUE : FALSE;
    windowAttributeSetter(window, kImmersiveDarkModeAttribute, &dark, sizeof(dark));
}

// Replaces the function for all windows at once; null brings back the system's own.
void SetWindowAttributeSetter(WindowAttributeSetter setter) {
    windowAttributeSetter = setter ? setter : &DwmSetWindowAttribute;
}
