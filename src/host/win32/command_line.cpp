#include "host/win32/command_line.h"

#include <windows.h>

#include <shellapi.h>

namespace {

constexpr int kMaxUnits = 32767;

int UnitsUpTo(const wchar_t *text, int limit) {
    int length = 0;
    while (length < limit && text[length] != L'\0') ++length;
    return length;
}

} // namespace

std::vector<std::string> CommandLineArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR *split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!split) return arguments;
    for (int i = 1; i < count; ++i) arguments.push_back(Utf16ToUtf8(split[i]));
    LocalFree(split);
    return arguments;
}

std::string Utf16ToUtf8(const wchar_t *utf16) {
    if (!utf16) return {};
    const int units = UnitsUpTo(utf16, kMaxUnits);
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, units, nullptr,
                                           0, nullptr, nullptr);
    if (length == 0) return {};
    std::string text(static_cast<size_t>(length), '\0');
    const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, units,
                                            text.data(), length, nullptr, nullptr);
    if (written == 0) return {};
    text.resize(static_cast<size_t>(written));
    return text;
}
