#pragma once

// The Windows side of the desktop capture, in plain Win32 (no Qt): the windows a user would
// share, the monitors, and their pictures as 32-bit BGRA rows from the top.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::win32capture {

struct Window {
    std::uintptr_t handle = 0;
    std::wstring title;
};

struct Monitor {
    std::wstring device;
    int left = 0, top = 0, width = 0, height = 0;
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;
};

// Visible, titled top-level windows that are not tool windows, not minimised and not hidden by
// the shell, in the order of EnumWindows (front to back).
std::vector<Window> visibleWindows();
// Whether handle still names a window of that list.
bool shareable(std::uintptr_t handle);
// Whether handle still names a window at all (a minimised one included).
bool exists(std::uintptr_t handle);
std::vector<Monitor> monitors();

// PrintWindow of the whole window (its content drawn off screen too); false when the window
// has gone or refuses.
bool grabWindow(std::uintptr_t handle, Picture &picture);
bool grabMonitor(const Monitor &monitor, Picture &picture);

} // namespace platform::win32capture
