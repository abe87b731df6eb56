#pragma once

// The links channel's one method, "open": a text that is strictly an http or https address with
// a host is opened by the desktop's default program; anything else answers false and opens
// nothing.

#include "host/win32/method_channel.h"

#include <string>

inline constexpr char kLinksChannelName[] = "com.korvane.workspace/links";

// Opens an address; answers whether it was opened.
using LinkOpener = bool (*)(const std::wstring &address);

// The address as the shell receives it (ASCII only), or empty when text is not an http or https
// address (scheme in any letter case) with a host, written with only the characters an address
// may hold.
std::wstring OpenableLink(const std::string &text);

// ShellExecuteW "open" on the address.
bool OpenWithShell(const std::wstring &address);

// Answers one call, exactly once, before it returns.
void HandleLinksCall(const MethodCall &call, MethodResult &result, LinkOpener opener = &OpenWithShell);
