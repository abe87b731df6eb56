#pragma once

#include <string>
#include <vector>

// The process's command-line arguments after the program name, each in UTF-8.
std::vector<std::string> CommandLineArguments();

// At most the first 32767 units of a zero-terminated UTF-16 text; none, an empty text or one
// with an unpaired surrogate gives the empty text.
std::string Utf16ToUtf8(const wchar_t *utf16);
