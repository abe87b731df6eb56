#pragma once

// The main window: the engine's view as its content, the plugins, the badge and its channel.

#include "host/win32/engine_project.h"
#include "host/win32/method_channel.h"
#include "host/win32/taskbar_badge.h"
#include "host/win32/win32_window.h"

#include "platform/win32/embedder.h"

#include <memory>

class HostWindow : public Win32Window {
public:
    explicit HostWindow(const EngineProject &project);
    ~HostWindow() override;

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
    bool AfterCreate() override;
    void BeforeDestroy() override;

private:
    // Frees the engine's view controller, and with it the engine.
    struct ViewControllerDeleter {
        void operator()(KorvaneViewController *controller) const {
            KorvaneViewControllerDestroy(controller);
        }
    };

    EngineProject project_;
    std::unique_ptr<TaskbarBadge> badge_;
    std::unique_ptr<MethodChannel> badge_channel_;
    std::unique_ptr<MethodChannel> links_channel_;
    std::unique_ptr<KorvaneViewController, ViewControllerDeleter> view_controller_;
};
