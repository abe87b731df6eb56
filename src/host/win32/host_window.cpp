#include "host/win32/host_window.h"

#include "host/win32/badge_channel.h"
#include "host/win32/links_channel.h"
#include "host/win32/host_plugins.h"

#include <vector>

namespace {

UINT TaskbarButtonCreatedMessage() {
    // Thread-safe on first use.
    static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

} // namespace

HostWindow::HostWindow(const EngineProject &project) : project_(project) {}

HostWindow::~HostWindow() {
    view_controller_.reset();
    badge_channel_.reset();
    links_channel_.reset();
    badge_.reset();
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == TaskbarButtonCreatedMessage() && badge_) {
        badge_->OnTaskbarButtonCreated();
        return 0;
    }
    if (view_controller_) {
        LRESULT result = 0;
        if (KorvaneEngineProcessExternalWindowMessage(
                KorvaneViewControllerGetEngine(view_controller_.get()), window, message, wparam,
                lparam, &result))
            return result;
    }
    if (message == WM_FONTCHANGE && view_controller_)
        KorvaneEngineReloadSystemFonts(KorvaneViewControllerGetEngine(view_controller_.get()));
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}

bool HostWindow::AfterCreate() {
    if (!Win32Window::AfterCreate()) return false;

    const RECT area = ClientArea();
    std::vector<const char *> argv;
    for (const std::string &argument : project_.entrypoint_arguments)
        argv.push_back(argument.c_str());
    KorvaneEngineProject project{};
    project.assets_path = project_.assets_path.c_str();
    project.icu_data_path = project_.icu_data_path.c_str();
    project.app_library_path = project_.app_library_path.c_str();
    project.entrypoint_argc = static_cast<int>(argv.size());
    project.entrypoint_argv = argv.data();
    view_controller_.reset(
        KorvaneViewControllerCreate(area.right - area.left, area.bottom - area.top, &project));

    KorvaneEngineRef engine =
        view_controller_ ? KorvaneViewControllerGetEngine(view_controller_.get()) : nullptr;
    KorvaneViewRef view =
        view_controller_ ? KorvaneViewControllerGetView(view_controller_.get()) : nullptr;
    if (!engine || !view) return false;

    RegisterHostPlugins(engine);
    AttachContent(KorvaneViewGetHWND(view));

    badge_ = std::make_unique<TaskbarBadge>(WindowHandle());
    badge_channel_ =
        std::make_unique<MethodChannel>(KorvaneEngineGetMessenger(engine), kBadgeChannelName);
    TaskbarBadge *badge = badge_.get();
    badge_channel_->SetMethodCallHandler(
        [badge](const MethodCall &call, MethodResult &result) {
            HandleBadgeCall(call, result, badge);
        });
    links_channel_ =
        std::make_unique<MethodChannel>(KorvaneEngineGetMessenger(engine), kLinksChannelName);
    links_channel_->SetMethodCallHandler(
        [](const MethodCall &call, MethodResult &result) { HandleLinksCall(call, result); });

    KorvaneEngineSetNextFrameCallback(
        engine, [](void *self) { static_cast<HostWindow *>(self)->Show(); }, this);
    // A frame must be pending even when the engine drew its first before the callback was set.
    KorvaneViewControllerForceRedraw(view_controller_.get());
    return true;
}

void HostWindow::BeforeDestroy() {
    if (badge_channel_) badge_channel_->SetMethodCallHandler(nullptr);
    badge_channel_.reset();
    if (links_channel_) links_channel_->SetMethodCallHandler(nullptr);
    links_channel_.reset();
    badge_.reset();
    view_controller_.reset();
}
