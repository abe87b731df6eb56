#include "host/win32/links_channel.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsUnreserved(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

bool IsSubDelim(char c) { return std::string("!$&'()*+,;=").find(c) != std::string::npos; }

// Every character of s[from, to) is unreserved, a sub-delimiter, one of extra, or part of a %HH
// escape.
bool ValidRun(const std::string &s, size_t from, size_t to, const std::string &extra) {
    for (size_t i = from; i < to; ++i) {
        const char c = s[i];
        if (c == '%') {
            if (i + 2 >= to || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
            i += 2;
            continue;
        }
        if (!IsUnreserved(c) && !IsSubDelim(c) && extra.find(c) == std::string::npos) return false;
    }
    return true;
}

bool StartsWithNoCase(const std::string &s, const char *prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= s.size()) return false;
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

} // namespace

std::wstring OpenableLink(const std::string &text) {
    size_t authority = 0;
    if (StartsWithNoCase(text, "https://"))
        authority = 8;
    else if (StartsWithNoCase(text, "http://"))
        authority = 7;
    else
        return {};
    size_t end = text.find_first_of("/?#", authority);
    if (end == std::string::npos) end = text.size();
    // userinfo@host:port
    size_t hostStart = authority;
    const size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at != std::string::npos && at >= authority) {
        if (!ValidRun(text, authority, at, ":")) return {};
        hostStart = at + 1;
    }
    size_t hostEnd = end;
    if (hostStart < end && text[hostStart] == '[') {
        const size_t close = text.find(']', hostStart);
        if (close == std::string::npos || close >= end || close == hostStart + 1) return {};
        for (size_t i = hostStart + 1; i < close; ++i)
            if (!IsHex(text[i]) && text[i] != ':' && text[i] != '.') return {};
        hostEnd = close + 1;
        if (hostEnd < end && text[hostEnd] != ':') return {};
    } else {
        const size_t colon = text.find(':', hostStart);
        if (colon != std::string::npos && colon < end) hostEnd = colon;
        if (hostEnd == hostStart || !ValidRun(text, hostStart, hostEnd, "")) return {};
    }
    if (hostEnd < end) {
        // ":" and a port of digits only (may be empty).
        for (size_t i = hostEnd + 1; i < end; ++i)
            if (text[i] < '0' || text[i] > '9') return {};
    }
    // Path, query and fragment: one "#" at most, and no character an address cannot hold.
    const size_t hash = text.find('#', end);
    if (hash != std::string::npos && text.find('#', hash + 1) != std::string::npos) return {};
    if (!ValidRun(text, end, text.size(), ":@/?#")) return {};
    return std::wstring(text.begin(), text.end());
}

bool OpenWithShell(const std::wstring &address) {
    const HINSTANCE opened = ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(opened) > 32;
}

void HandleLinksCall(const MethodCall &call, MethodResult &result, LinkOpener opener) {
    if (call.method != "open") {
        result.NotImplemented();
        return;
    }
    const std::string *text = call.arguments.get<std::string>();
    const std::wstring address = text ? OpenableLink(*text) : std::wstring();
    result.Success(EncodableValue(!address.empty() && opener && opener(address)));
}
