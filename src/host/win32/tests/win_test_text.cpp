// The conversion of command-line arguments from UTF-16 to UTF-8.
#include "check.h"

#include "host/win32/command_line.h"

#include <string>

namespace {

void conversionTable() {
    struct Row {
        const char *fault;
        std::wstring input;
        std::string expected;
    };
    const Row rows[] = {
        {"plain text passes", L"--flag", "--flag"},
        {"two-byte and three-byte forms", L"\u00e9\u0645\u0631\u062d\u0628\u0627",
         "\xc3\xa9\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7"},
        {"a surrogate pair becomes one four-byte form", L"\xd83d\xde00", "\xf0\x9f\x98\x80"},
        {"an empty text stays empty", L"", ""},
        {"a lone high surrogate gives the empty text", L"abc\xd800", ""},
        {"a lone low surrogate gives the empty text", L"\xdc00xyz", ""},
        {"reversed surrogates give the empty text", L"\xde00\xd83d", ""},
    };
    // An unpaired surrogate empties the whole result, even the good letters beside it: "abc" is
    // lost too. For the valid pair, d83d and de00 give 0x10000 + (0x3d << 10) + 0x200 = 0x1f600,
    // which takes four bytes.
    for (const Row &row : rows) {
        check::currentCase() = std::string("conversionTable: ") + row.fault;
        CHECK_EQ(Utf16ToUtf8(row.input.c_str()), row.expected);
    }
    check::currentCase() = "conversionTable";
    // A null pointer is valid input and counts as empty text.
    CHECK_EQ(Utf16ToUtf8(nullptr), std::string());
}

// The limit counts UTF-16 units, not bytes: 32767 letters of two bytes each give 65534 bytes. A
// text of exactly 32767 units loses nothing.
void longTextIsCutAt32767Units() {
    const std::wstring longer(40000, L'\u0645');
    const std::string converted = Utf16ToUtf8(longer.c_str());
    CHECK_EQ(converted.size(), size_t(32767 * 2));
    CHECK_EQ(converted.substr(0, 2), std::string("\xd9\x85"));

    const std::wstring exact(32767, L'a');
    CHECK_EQ(Utf16ToUtf8(exact.c_str()).size(), size_t(32767));
}

void cutThroughAPairGivesTheEmptyText() {
    // The cut falls between the two halves of a pair: what is left ends in a lone surrogate.
    std::wstring text(32766, L'a');
    // The high half is unit 32767, the last one kept, and the low half is unit 32768, the first
    // one dropped.
    text += L"\xd83d\xde00";
    CHECK_EQ(Utf16ToUtf8(text.c_str()), std::string());
}

void beyondTheCutNothingIsRead() {
    // An unpaired surrogate after the first 32767 units is never looked at.
    std::wstring text(32767, L'b');
    // The surrogate is unit 32768. Were it examined, the result would be empty instead of 32767
    // letters.
    text += L"\xd800";
    CHECK_EQ(Utf16ToUtf8(text.c_str()).size(), size_t(32767));
}

} // namespace

// A test has to be listed here to run.
int main(int argc, char **argv) {
    return check::run({{"conversionTable", conversionTable},
                       {"longTextIsCutAt32767Units", longTextIsCutAt32767Units},
                       {"cutThroughAPairGivesTheEmptyText", cutThroughAPairGivesTheEmptyText},
                       {"beyondTheCutNothingIsRead", beyondTheCutNothingIsRead}},
                      argc, argv);
}
