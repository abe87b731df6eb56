#pragma once

// A general top-level window that hosts one child window (the engine's view).

#include <windows.h>

#include <string>

class Win32Window {
public:
    struct Point {
        unsigned int x;
        unsigned int y;
    };
    struct Size {
        unsigned int width;
        unsigned int height;
    };

    Win32Window();
    virtual ~Win32Window();

    // Creates the (still invisible) window with origin and outer size in logical pixels, scaled
    // by the DPI of the monitor nearest the origin. False when the window, or what AfterCreate
    // makes, cannot be created.
    bool Create(const std::wstring &title, const Point &origin, const Size &size);
    // BeforeDestroy, then destroys the window if it still exists.
    void Destroy();
    void Show();

    RECT ClientArea() const;
    HWND WindowHandle() const;
    // Makes `content` the window's child, covering its client area.
    void AttachContent(HWND content);
    void SetQuitOnClose(bool quitOnClose);

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam);

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    virtual bool AfterCreate();
    virtual void BeforeDestroy();

private:
    bool quit_on_close_ = false;
    HWND window_handle_ = nullptr;
    HWND child_content_ = nullptr;

    static int live_windows_;
    static bool class_registered_;
};

// Dark title bar when the user's apps use the dark mode, light otherwise; unchanged when the
// setting cannot be read.
void ApplySystemTheme(HWND window);

// The call that sets a window's desktop-window-manager attribute; tests replace it.
using WindowAttributeSetter = HRESULT(WINAPI *)(HWND, DWORD, LPCVOID, DWORD);
void SetWindowAttributeSetter(WindowAttributeSetter setter);
