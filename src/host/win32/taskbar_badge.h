#pragma once

// The unread count in the window title and as an overlay icon on the taskbar button.

#include <windows.h>

#include <shobjidl.h>

#include <cstdint>

class TaskbarBadge {
public:
    explicit TaskbarBadge(HWND window);
    ~TaskbarBadge();
    TaskbarBadge(const TaskbarBadge &) = delete;
    TaskbarBadge &operator=(const TaskbarBadge &) = delete;

    // Stores max(count, 0), sets the title and updates the overlay.
    void SetCount(std::int32_t count);
    // The shell announced the window's taskbar button (again, after a restart of the shell).
    void OnTaskbarButtonCreated();
    void ApplyOverlay();

    std::int32_t Count() const { return count_; }

private:
    HWND window_;
    std::int32_t count_ = 0;
    bool taskbar_button_present_ = false;
    ITaskbarList3 *taskbar_ = nullptr;
};

// A 16 x 16 red disc with the count in white ("9+" from 10), or none on failure. The caller
// destroys it.
HICON MakeBadgeIcon(std::int64_t count);

// Makes the shell's taskbar-list object; tests replace it.
using TaskbarFactory = HRESULT (*)(ITaskbarList3 **taskbar);
void SetTaskbarFactory(TaskbarFactory factory);
