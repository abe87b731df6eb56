#include "host/win32/host_main.h"

#include "host/win32/command_line.h"
#include "host/win32/debug_console.h"
#include "host/win32/engine_project.h"
#include "host/win32/host_window.h"

#include "platform/win32/plugins/registration.h"

#include <memory>

int HostMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    if (DeepLinksPluginHandOff()) return 0;

    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) OpenDebugConsole();

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project = ProjectBesideExecutable();
    project.entrypoint_arguments = CommandLineArguments();

    auto window = std::make_unique<HostWindow>(project);
    if (!window->Create(L"Korvane", {10, 10}, {1280, 720})) {
        window.reset();
        return 1;
    }
    window->SetQuitOnClose(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    window.reset();
    return 0;
}
