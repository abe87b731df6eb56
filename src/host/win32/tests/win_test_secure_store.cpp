// The protected file store: round trips, damaged entries and files, and writes that a crash
// cannot half-finish.
#include "check.h"

#include "platform/win32/secure_file_store.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

// Gives a path in a temp folder named after the process id, so two runs at the same time do not
// share files. The folder is reused by later calls: CreateDirectoryW then fails because it exists,
// and that result is ignored.
std::wstring FreshFile(const wchar_t *name) {
    wchar_t base[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, base);
    const std::wstring folder =
        std::wstring(base) + L"korvane-store-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = folder + L"\\" + name;
    DeleteFileW(file.c_str());
    // A leftover new file from an earlier write goes too, or the checks that no such file remains
    // could trip over it.
    DeleteFileW((file + L".new").c_str());
    return file;
}

// Reads in binary mode, so offsets into the text are offsets into the file. A file that cannot be
// opened gives the same empty text as an empty one.
std::string FileBytes(const std::wstring &path) {
    std::string text;
    FILE *file = _wfopen(path.c_str(), L"rb");
    if (!file) return text;
    char buffer[4096];
    size_t read;
    while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, read);
    std::fclose(file);
    return text;
}

// Truncates and rewrites the file without newline translation, so bytes taken from FileBytes go
// back unchanged except for the damage done on purpose.
void SetFileBytes(const std::wstring &path, const std::string &bytes) {
    FILE *file = _wfopen(path.c_str(), L"wb");
    if (!file) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Key and value travel with their lengths, so a NUL inside either does not end it.
KorvaneStoreStatus Write(const std::wstring &file, const std::string &key, const std::string &value) {
    return KorvaneStoreWrite(file.c_str(), key.data(), key.size(), value.data(), value.size());
}

KorvaneStoreStatus Remove(const std::wstring &file, const std::string &key) {
    return KorvaneStoreRemove(file.c_str(), key.data(), key.size());
}

struct Read {
    KorvaneStoreStatus status;
    std::string value;
};

Read ReadKey(const std::wstring &file, const std::string &key) {
    char *value = nullptr;
    size_t size = 0;
    const KorvaneStoreStatus status =
        KorvaneStoreRead(file.c_str(), key.data(), key.size(), &value, &size);
    // The value is copied by its size before the buffer is handed back. A null pointer becomes an
    // empty string, so a missing key and an empty value differ only in the status, which is why
    // CheckValue compares both.
    Read result{status, value ? std::string(value, size) : std::string()};
    KorvaneStoreFreeValue(value);
    return result;
}

void CheckValue(const std::wstring &file, const std::string &key, const std::string &expected) {
    const Read read = ReadKey(file, key);
    CHECK_EQ(int(read.status), int(KorvaneStoreOk));
    CHECK(read.value == expected);
}

void CheckStatus(const std::wstring &file, const std::string &key, KorvaneStoreStatus expected) {
    CHECK_EQ(int(ReadKey(file, key).status), int(expected));
}

const std::string kCompany = "korvane.session.v1.Y29tcGFueQ==";
const std::string kDrafts = "korvane.session.v1.ZHJhZnRz";
const std::string kAppearance = "korvane.appearance.v1";

// Covers a store from its absence through writes, an overwrite and a removal. Reading from a file
// that does not exist is Missing, not Failed, and removing from it succeeds.
void roundTrip() {
    const std::wstring file = FreshFile(L"round-trip.dat");
    CheckStatus(file, kCompany, KorvaneStoreMissing);
    CHECK_EQ(int(Remove(file, kCompany)), int(KorvaneStoreOk));

    const std::string arabic = "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7 {\"text\": \"draft\"}";
    // The length of 10 takes the nine characters written here and the literal's closing NUL.
    // Without it the string would stop after the first letter. The tab and the newline are also
    // the separators of the store's own lines.
    const std::string binary("a\0b\nc\td\r\n", 10);
    const std::string large(1 << 20, 'x');
    CHECK_EQ(int(Write(file, kCompany, "{\"company_code\":\"0123456789abcdef\"}")), 0);
    CHECK_EQ(int(Write(file, kDrafts, arabic)), 0);
    CHECK_EQ(int(Write(file, kAppearance, "dark")), 0);
    CHECK_EQ(int(Write(file, "empty", "")), 0);
    CHECK_EQ(int(Write(file, "binary", binary)), 0);
    CHECK_EQ(int(Write(file, "large", large)), 0);

    CheckValue(file, kCompany, "{\"company_code\":\"0123456789abcdef\"}");
    CheckValue(file, kDrafts, arabic);
    CheckValue(file, kAppearance, "dark");
    CheckValue(file, "empty", "");
    CheckValue(file, "binary", binary);
    CheckValue(file, "large", large);

    // A second write of a key has to replace its line: a file that holds a key twice is refused as
    // a whole, as a row further down shows.
    CHECK_EQ(int(Write(file, kAppearance, "light")), 0);
    CheckValue(file, kAppearance, "light");
    CHECK_EQ(int(Remove(file, kDrafts)), 0);
    CheckStatus(file, kDrafts, KorvaneStoreMissing);
    // Removing a key that is already gone still succeeds, so a caller need not look first.
    CHECK_EQ(int(Remove(file, kDrafts)), 0);
    CheckValue(file, kCompany, "{\"company_code\":\"0123456789abcdef\"}");

    // No value lies in the file in the clear.
    const std::string bytes = FileBytes(file);
    // Only values are searched for. Keys do stand in the file as hexadecimal, which ValueSpan
    // relies on.
    CHECK(bytes.find("0123456789abcdef") == std::string::npos);
    CHECK(bytes.find("light") == std::string::npos);
    CHECK(bytes.find("xxxxxxxx") == std::string::npos);
    CHECK(GetFileAttributesW((file + L".new").c_str()) == INVALID_FILE_ATTRIBUTES);
}

// The file's line for a key: (start, length) of its protected value.
std::optional<std::pair<size_t, size_t>> ValueSpan(const std::string &bytes, const std::string &key) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The unsigned type keeps both halves of a byte above 0x7f within 0 to 15; a negative char
    // would index before the table.
    for (unsigned char c : key) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    // The newline in front ties the match to the start of a line and the tab to the end of the
    // key. Key "a" is 61 and so matches neither the tail of 7a61 nor the start of 6162. The header
    // line gives even the first entry a newline before it.
    const size_t at = bytes.find("\n" + hex + "\t");
    if (at == std::string::npos) return std::nullopt;
    // Steps over the newline, the hexadecimal key and the tab: for key "b", written 62, the value
    // starts at the match plus 4.
    const size_t start = at + 1 + hex.size() + 1;
    // The length stops short of the closing newline. It needs that newline to be there, so callers
    // pass files the store has just written.
    return std::make_pair(start, bytes.find('\n', start) - start);
}

void aDamagedEntryFailsOnlyItsOwnKey() {
    const std::wstring file = FreshFile(L"damaged-entry.dat");
    CHECK_EQ(int(Write(file, "a", "first")), 0);
    CHECK_EQ(int(Write(file, "b", "second")), 0);
    CHECK_EQ(int(Write(file, "c", "third")), 0);

    std::string bytes = FileBytes(file);
    const auto span = ValueSpan(bytes, "b");
    CHECK(span.has_value());
    if (!span) return;
    // A run of damaged bytes in the second half of the protected value.
    for (size_t i = span->first + span->second / 2; i + 4 < span->first + span->second; ++i)
        bytes[i] = bytes[i] == 'Q' ? 'R' : 'Q';
    // The damage swaps letters within the base64 alphabet and spares the last four characters: of
    // 200, those at 100 to 195 change. The line therefore still parses, and what fails is opening
    // the value, not reading the file.
    SetFileBytes(file, bytes);

    CheckStatus(file, "b", KorvaneStoreFailed);
    CheckValue(file, "a", "first");
    CheckValue(file, "c", "third");
    // Other writes keep the damaged entry as it is, and keep failing it.
    CHECK_EQ(int(Write(file, "d", "fourth")), 0);
    CheckValue(file, "a", "first");
    CheckValue(file, "d", "fourth");
    CheckStatus(file, "b", KorvaneStoreFailed);
    // Writing the key itself replaces the damaged value.
    CHECK_EQ(int(Write(file, "b", "again")), 0);
    CheckValue(file, "b", "again");
    CheckValue(file, "c", "third");
}

// Both protected values stay intact and merely trade places, so a failure here means that a value
// is bound to the key it was written under.
void aValueMovedToAnotherKeyDoesNotOpen() {
    const std::wstring file = FreshFile(L"moved.dat");
    CHECK_EQ(int(Write(file, "a", "first")), 0);
    CHECK_EQ(int(Write(file, "c", "third")), 0);
    const std::string bytes = FileBytes(file);
    const auto a = ValueSpan(bytes, "a");
    const auto c = ValueSpan(bytes, "c");
    CHECK(a && c);
    if (!a || !c) return;
    // Joins the text before a's value, c's value, the stretch between the two, a's value and the
    // rest. This needs a's line to come before c's, or the length of the middle stretch would wrap
    // around. The two values may differ in length.
    std::string swapped = bytes.substr(0, a->first) + bytes.substr(c->first, c->second) +
                          bytes.substr(a->first + a->second, c->first - (a->first + a->second)) +
                          bytes.substr(a->first, a->second) + bytes.substr(c->first + c->second);
    SetFileBytes(file, swapped);
    CheckStatus(file, "a", KorvaneStoreFailed);
    CheckStatus(file, "c", KorvaneStoreFailed);
}

void anUnreadableFileFailsAndIsKeptWhole() {
    struct Row {
        const char *fault;
        std::string (*damage)(const std::string &bytes);
    };
    // Each row turns a good file of two entries into one that breaks a rule of the format.
    // "korvane-store 2" is 15 characters long, so substr(15) lays it exactly over the old start of
    // the header.
    const Row rows[] = {
        {"cut short in a line", [](const std::string &b) { return b.substr(0, b.size() - 7); }},
        {"another header", [](const std::string &b) { return "korvane-store 2" + b.substr(15); }},
        {"a line without a tab", [](const std::string &b) { return b + "garbage\n"; }},
        {"a key that is not hexadecimal",
         [](const std::string &b) { return b + "zz\tQUFBQQ==\n"; }},
        {"a value that is not base64", [](const std::string &b) { return b + "61\t*\n"; }},
        {"a key twice", [](const std::string &b) { return b + b.substr(b.find('\n') + 1); }},
        {"an empty file", [](const std::string &) { return std::string(); }},
    };
    for (const Row &row : rows) {
        check::currentCase() = std::string("anUnreadableFileFailsAndIsKeptWhole: ") + row.fault;
        // All rows share one name, so the damaged file of the row before has to be deleted here,
        // or the first write would fail.
        const std::wstring file = FreshFile(L"unreadable.dat");
        CHECK_EQ(int(Write(file, "a", "first")), 0);
        CHECK_EQ(int(Write(file, "b", "second")), 0);
        const std::string damaged = row.damage(FileBytes(file));
        SetFileBytes(file, damaged);

        // Key "a" fails even in rows that leave its line untouched: a fault in the structure
        // condemns the whole file, unlike a value that does not open. An empty file also fails,
        // while an absent one counts as Missing.
        CheckStatus(file, "a", KorvaneStoreFailed);
        CHECK_EQ(int(Write(file, "c", "third")), int(KorvaneStoreFailed));
        CHECK_EQ(int(Remove(file, "a")), int(KorvaneStoreFailed));
        // Nothing was written over it: what it holds can still be recovered.
        CHECK(FileBytes(file) == damaged);
    }
}

void aCrashMidWriteLosesNothing() {
    const std::wstring file = FreshFile(L"crash.dat");
    CHECK_EQ(int(Write(file, "a", "first")), 0);
    const std::string before = FileBytes(file);
    // What a write that died half-way leaves behind: a partial new file beside the store.
    SetFileBytes(file + L".new", before.substr(0, before.size() / 2));
    // A read takes the store itself and pays no heed to the partial file beside it.
    CheckValue(file, "a", "first");
    CHECK(FileBytes(file) == before);
    // The next write has to get past the leftover, and afterwards no new file may remain.
    CHECK_EQ(int(Write(file, "b", "second")), 0);
    CheckValue(file, "a", "first");
    CheckValue(file, "b", "second");
    CHECK(GetFileAttributesW((file + L".new").c_str()) == INVALID_FILE_ATTRIBUTES);
}

void theDefaultFileLiesInTheUsersProfile() {
    wchar_t path[MAX_PATH] = {};
    const size_t length = KorvaneStoreDefaultFile(path, MAX_PATH);
    CHECK(length > 0);
    const std::wstring file(path, length);
    const std::wstring tail = L"\\Korvane\\secure-store.dat";
    // The size is compared first because the subtraction would wrap for a path shorter than the
    // tail.
    CHECK(file.size() > tail.size() && file.compare(file.size() - tail.size(), tail.size(), tail) == 0);
    wchar_t local[MAX_PATH] = {};
    GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the path begins with the local folder.
    CHECK(file.rfind(local, 0) == 0);
    wchar_t small[8] = {};
    // A buffer too small for the path gives length 0, not a shortened path.
    CHECK_EQ(KorvaneStoreDefaultFile(small, 8), size_t(0));

    // Its folder is made on the first write.
    const std::wstring folder = file.substr(0, file.size() - std::wstring(L"\\secure-store.dat").size());
    DeleteFileW(file.c_str());
    // RemoveDirectoryW takes only an empty folder, so the file has to go first. With the folder
    // gone, the write below must make it again.
    RemoveDirectoryW(folder.c_str());
    CHECK_EQ(int(Write(file, kAppearance, "dark")), 0);
    CheckValue(file, kAppearance, "dark");
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());
}

} // namespace

// A test runs only if it is listed here; the name beside it is typed by hand and has to be kept in
// step.
int main(int argc, char **argv) {
    return check::run({{"roundTrip", roundTrip},
                       {"aDamagedEntryFailsOnlyItsOwnKey", aDamagedEntryFailsOnlyItsOwnKey},
                       {"aValueMovedToAnotherKeyDoesNotOpen", aValueMovedToAnotherKeyDoesNotOpen},
                       {"anUnreadableFileFailsAndIsKeptWhole", anUnreadableFileFailsAndIsKeptWhole},
                       {"aCrashMidWriteLosesNothing", aCrashMidWriteLosesNothing},
                       {"theDefaultFileLiesInTheUsersProfile", theDefaultFileLiesInTheUsersProfile}},
                      argc, argv);
}
