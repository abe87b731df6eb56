// Native side of the deep-link plugin: the single-instance hand-off and the delivery of
// "korvane" links to the application.
//
// The first copy of the program owns a named mutex in the session's namespace and, once the
// plugin is registered, a message-only window that receives links. A later start finds the
// mutex taken, finds that window, hands its links over with WM_COPYDATA and ends.
#define KORVANE_PLUGIN_IMPLEMENTATION
#include "platform/win32/plugins/registration.h"

#include "platform/win32/plugins/deep_link_message.h"
#include "platform/win32/plugin_registrar.h"

#include <shellapi.h>

#include <string>
#include <vector>

namespace {

constexpr wchar_t kInstanceMutexName[] = L"Local\\Korvane.Workspace.Instance";
constexpr wchar_t kReceiverClassName[] = L"KorvaneDeepLinkReceiver";
constexpr ULONG_PTR kLinkCopyId = 0x4B4C4E4B;
// A later start without a link: the running copy only comes to the front.
constexpr ULONG_PTR kActivateCopyId = 0x4B414354;
// The running copy may still be starting (mutex taken, receiver not yet made).
constexpr int kFindAttempts = 50;
constexpr DWORD kFindPauseMs = 100;
constexpr UINT kSendTimeoutMs = 5000;

HANDLE instanceMutex = nullptr;
HWND receiver = nullptr;
KorvaneMessengerRef messenger = nullptr;

bool IsLink(const std::wstring &argument) {
    constexpr wchar_t scheme[] = L"korvane:";
    constexpr size_t length = sizeof(scheme) / sizeof(scheme[0]) - 1;
    if (argument.size() <= length) return false;
    for (size_t i = 0; i < length; ++i) {
        const wchar_t c = argument[i];
        const wchar_t lower = (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c;
        if (lower != scheme[i]) return false;
    }
    return true;
}

std::vector<std::wstring> StartLinks() {
    std::vector<std::wstring> links;
    int count = 0;
    LPWSTR *arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return links;
    for (int i = 1; i < count; ++i) {
        std::wstring argument(arguments[i]);
        if (IsLink(argument)) links.push_back(std::move(argument));
    }
    LocalFree(arguments);
    return links;
}

std::string ToUtf8(const wchar_t *text, int length) {
    if (length <= 0) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string out(size_t(size), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, out.data(), size,
                            nullptr, nullptr) != size)
        return {};
    return out;
}

void Deliver(const std::wstring &link) {
    const std::string utf8 = ToUtf8(link.data(), int(link.size()));
    if (utf8.empty() || !messenger) return;
    const std::vector<uint8_t> message = EncodeDeepLinkMessage(utf8);
    if (message.empty()) return;
    KorvaneMessengerSend(messenger, kDeepLinkChannel, message.data(), message.size());
}

BOOL CALLBACK RaiseOwnWindow(HWND window, LPARAM) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != GetCurrentProcessId() || !IsWindowVisible(window) || GetWindow(window, GW_OWNER))
        return TRUE;
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
    return FALSE;
}

LRESULT CALLBACK ReceiverProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
        const auto *data = reinterpret_cast<const COPYDATASTRUCT *>(lparam);
        if (!data || (data->dwData != kLinkCopyId && data->dwData != kActivateCopyId))
            return FALSE;
        if (data->dwData == kLinkCopyId && data->lpData) {
            const size_t units = data->cbData / sizeof(wchar_t);
            std::wstring link(static_cast<const wchar_t *>(data->lpData), units);
            if (IsLink(link)) Deliver(link);
        }
        EnumWindows(RaiseOwnWindow, 0);
        return TRUE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

HWND FindReceiver() {
    for (int attempt = 0; attempt < kFindAttempts; ++attempt) {
        if (HWND found = FindWindowExW(HWND_MESSAGE, nullptr, kReceiverClassName, nullptr))
            return found;
        Sleep(kFindPauseMs);
    }
    return nullptr;
}

bool Send(HWND target, ULONG_PTR kind, const std::wstring &link) {
    COPYDATASTRUCT data{};
    data.dwData = kind;
    data.cbData = DWORD(link.size() * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t *>(link.data());
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                               SMTO_ABORTIFHUNG, kSendTimeoutMs, &answer) != 0 &&
           answer == TRUE;
}

} // namespace

extern "C" bool DeepLinksPluginHandOff(void) {
    instanceMutex = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
    if (!instanceMutex || GetLastError() != ERROR_ALREADY_EXISTS) return false;
    // Another copy runs. When it cannot be reached this start goes on as a copy of its own
    // rather than losing the link.
    const HWND target = FindReceiver();
    if (!target) return false;
    AllowSetForegroundWindow(ASFW_ANY);
    const std::vector<std::wstring> links = StartLinks();
    if (links.empty()) return Send(target, kActivateCopyId, std::wstring());
    for (const std::wstring &link : links)
        if (!Send(target, kLinkCopyId, link)) return false;
    return true;
}

namespace {

// A later start that arrives while the program closes finds no receiver and starts on its own.
void OnEngineGone(KorvanePluginRegistrarRef) {
    messenger = nullptr;
    if (receiver) DestroyWindow(receiver);
    receiver = nullptr;
}

} // namespace

extern "C" void DeepLinksPluginRegisterWithRegistrar(KorvanePluginRegistrarRef registrar) {
    messenger = KorvanePluginRegistrarGetMessenger(registrar);
    KorvanePluginRegistrarSetDestructionHandler(registrar, &OnEngineGone);
    if (!receiver) {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ReceiverProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kReceiverClassName;
        RegisterClassW(&windowClass);
        receiver = CreateWindowExW(0, kReceiverClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    // The links of this start itself.
    for (const std::wstring &link : StartLinks()) Deliver(link);
}
