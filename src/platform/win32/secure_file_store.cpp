/*
 * Keeps named values in one text file, each value sealed with the Windows data-protection API and
 * bound to its key. Reading, writing and removing each begin with LoadEntries, which parses and
 * checks the whole file into a list of Entry. Values stay sealed in that list; KorvaneStoreRead
 * opens just the one it is asked for. A change edits the list and passes it to SaveEntries, which
 * writes the entire file again. Nothing is cached between calls, so changes to one file have to
 * run one after another: a save writes back the list its own call loaded.
 */
#include "platform/win32/secure_file_store.h"

#include <windows.h>

#include <bcrypt.h>
#include <dpapi.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <wincrypt.h>

#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// LoadEntries compares the first line with this text exactly, so changing it makes existing files
// unreadable to every operation.
constexpr char kHeader[] = "korvane-store 1";
constexpr wchar_t kDescription[] = L"Korvane";
// Far beyond drafts and two small settings; a bigger file is not ours.
constexpr ULONGLONG kMaxFileSize = 64ull * 1024 * 1024;

// The value stays in its stored form so that a change to one key writes the other entries back
// unaltered, without opening them.
struct Entry {
    std::string key;        // raw bytes
    std::string protectedValue; // base64, as stored
};

// A file that does not exist counts as Ok with no entries, which is how the first write gets
// started.
enum class Load { Ok, Failed };

// Also the offset at which the value begins in the opened bytes, so entries already stored depend
// on it.
constexpr size_t kDigestSize = 32;

// SHA-256 of the value, kept inside the protected bytes in front of the value: a damaged
// entry is found even where the data-protection layer would not notice it.
std::optional<std::string> Digest(const std::string &bytes) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return std::nullopt;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::string digest(kDigestSize, '\0');
    // After a failure the remaining steps are skipped by the && chain, but control still reaches
    // the clean-up of both handles.
    bool ok = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
    ok = ok && BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char *>(bytes.data())),
                              ULONG(bytes.size()), 0) == 0;
    ok = ok && BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(digest.data()), ULONG(kDigestSize),
                                0) == 0;
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!ok) return std::nullopt;
    return digest;
}

// Hexadecimal keeps tabs and line breaks inside a key from being taken for the file's own
// separators: the bytes "a", tab, "b" become "610962".
std::string Hex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // The unsigned type matters: byte 0xC3 gives digits[12] and digits[3], "c3", while a negative
    // char would index before the array.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Takes lower case only, as Hex writes it; an upper-case digit gives -1, and LoadEntries then
// refuses the file.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> FromHex(const std::string &text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "6b" this is 6 * 16 + 11 = 107, the letter "k".
        out += char(high * 16 + low);
    }
    return out;
}

// Checks only the length and the alphabet. Text that passes but does not decode, such as one with
// "=" in the middle, is left for FromBase64 to refuse when its key is read, so the other keys stay
// usable.
bool IsBase64(const std::string &text) {
    if (text.empty() || text.size() % 4 != 0) return false;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '+' || c == '/' || c == '=';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::string> ToBase64(const BYTE *data, DWORD size) {
    DWORD length = 0;
    // Without NOCRLF the encoder breaks long output into lines, which would split one entry over
    // several lines of the file.
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    // The first call only measures, and its length includes the terminating zero; the second sets
    // length to the characters written without it.
    if (!CryptBinaryToStringA(data, size, flags, nullptr, &length)) return std::nullopt;
    std::string out(length, '\0');
    if (!CryptBinaryToStringA(data, size, flags, out.data(), &length)) return std::nullopt;
    out.resize(length);
    // A stray character left at the end would fail IsBase64 on the next load and with it the whole
    // file.
    while (!out.empty() && (out.back() == '\0' || out.back() == '\r' || out.back() == '\n'))
        out.pop_back();
    return out;
}

std::optional<std::vector<BYTE>> FromBase64(const std::string &text) {
    DWORD size = 0;
    if (!CryptStringToBinaryA(text.data(), DWORD(text.size()), CRYPT_STRING_BASE64, nullptr,
                              &size, nullptr, nullptr))
        return std::nullopt;
    std::vector<BYTE> out(size);
    if (!CryptStringToBinaryA(text.data(), DWORD(text.size()), CRYPT_STRING_BASE64, out.data(),
                              &size, nullptr, nullptr))
        return std::nullopt;
    out.resize(size);
    return out;
}

// The blob borrows the string's memory, so the string must outlive it and stay unchanged while it
// is in use.
DATA_BLOB Blob(const std::string &bytes) {
    DATA_BLOB blob;
    blob.cbData = DWORD(bytes.size());
    blob.pbData = reinterpret_cast<BYTE *>(const_cast<char *>(bytes.data()));
    return blob;
}

// The whole file, or none when it does not exist; false when it cannot be read.
bool ReadFileBytes(const wchar_t *path, std::optional<std::string> &contents) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        contents.reset();
        // Just these two errors mean "no file yet". A locked or forbidden file has to report
        // failure, or a write would take it for empty and replace it.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    LARGE_INTEGER size{};
    // The limit also keeps the later casts of sizes to DWORD lossless.
    bool ok = GetFileSizeEx(file, &size) && ULONGLONG(size.QuadPart) <= kMaxFileSize;
    std::string bytes;
    if (ok) {
        bytes.resize(size_t(size.QuadPart));
        size_t done = 0;
        while (ok && done < bytes.size()) {
            DWORD read = 0;
            // A successful read of zero bytes means the file ended before its reported size;
            // without this check the loop would never finish.
            ok = ReadFile(file, bytes.data() + done, DWORD(bytes.size() - done), &read, nullptr) &&
                 read > 0;
            done += read;
        }
    }
    CloseHandle(file);
    if (ok) contents = std::move(bytes);
    return ok;
}

// The entries of the file; Failed when a line cannot be read (the file is then left alone).
Load LoadEntries(const wchar_t *path, std::vector<Entry> &entries) {
    entries.clear();
    std::optional<std::string> contents;
    if (!ReadFileBytes(path, contents)) return Load::Failed;
    if (!contents) return Load::Ok;
    const std::string &text = *contents;
    if (text.empty() || text.back() != '\n') return Load::Failed; // cut short
    size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        // Always finds a line break, since the text ends with one and start is still inside the
        // text.
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (first) {
            if (line != kHeader) return Load::Failed;
            first = false;
            continue;
        }
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) return Load::Failed;
        std::optional<std::string> key = FromHex(line.substr(0, tab));
        std::string value = line.substr(tab + 1);
        if (!key || !IsBase64(value)) return Load::Failed;
        // Keys are compared after decoding. A repeated key fails the file because nothing tells
        // which value is the right one.
        for (const Entry &entry : entries)
            if (entry.key == *key) return Load::Failed;
        entries.push_back({std::move(*key), std::move(value)});
    }
    return first ? Load::Failed : Load::Ok;
}

bool EnsureParentFolder(const std::wstring &path) {
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return true;
    const std::wstring folder = path.substr(0, slash);
    if (folder.empty() || GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const int result = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    // The folder may appear between the check above and this call, so "already exists" counts as
    // success.
    return result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS ||
           result == ERROR_FILE_EXISTS;
}

// Writes the new file beside the old one and moves it over: the old file stays whole until the
// new one is complete on disk.
bool SaveEntries(const wchar_t *path, const std::vector<Entry> &entries) {
    std::string text = std::string(kHeader) + "\n";
    for (const Entry &entry : entries) text += Hex(entry.key) + "\t" + entry.protectedValue + "\n";

    const std::wstring target(path);
    if (!EnsureParentFolder(target)) return false;
    // Being in the same folder puts it on the same volume, so the move below is a rename and not a
    // copy.
    const std::wstring temporary = target + L".new";
    // CREATE_ALWAYS overwrites a leftover from an interrupted save, and share mode 0 makes a
    // second writer fail here while this one has the file open.
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < text.size()) {
        DWORD written = 0;
        ok = WriteFile(file, text.data() + done, DWORD(text.size() - done), &written, nullptr) &&
             written > 0;
        done += written;
    }
    // The data must reach the disk before the rename does, and the handle must be closed before
    // the move because it shares no access.
    ok = ok && FlushFileBuffers(file);
    CloseHandle(file);
    ok = ok && MoveFileExW(temporary.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFileW(temporary.c_str());
    return ok;
}

} // namespace

extern "C" {

size_t KorvaneStoreDefaultFile(wchar_t *buffer, size_t capacity) {
    PWSTR folder = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder)))
        return 0;
    const std::wstring path = std::wstring(folder) + L"\\Korvane\\secure-store.dat";
    CoTaskMemFree(folder);
    // Capacity counts wide characters, not bytes, and includes the terminator: a path of 50
    // characters needs 51.
    if (!buffer || path.size() + 1 > capacity) return 0;
    std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    return path.size();
}

// The outputs are cleared once the arguments pass, so any later failure leaves null and 0. An
// empty key reports Missing, since LoadEntries accepts no entry without a key.
KorvaneStoreStatus KorvaneStoreRead(const wchar_t *file, const char *key, size_t key_size,
                                    char **value, size_t *value_size) {
    if (!file || !key || !value || !value_size) return KorvaneStoreFailed;
    *value = nullptr;
    *value_size = 0;
    std::vector<Entry> entries;
    if (LoadEntries(file, entries) != Load::Ok) return KorvaneStoreFailed;
    const std::string wanted(key, key_size);
    for (const Entry &entry : entries) {
        if (entry.key != wanted) continue;
        std::optional<std::vector<BYTE>> sealed = FromBase64(entry.protectedValue);
        if (!sealed) return KorvaneStoreFailed;
        DATA_BLOB in{DWORD(sealed->size()), sealed->data()};
        DATA_BLOB entropy = Blob(entry.key);
        DATA_BLOB out{};
        // The entropy must match the key bytes used when sealing. With UI_FORBIDDEN the call fails
        // where it would otherwise show a prompt.
        if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr,
                                CRYPTPROTECT_UI_FORBIDDEN, &out))
            return KorvaneStoreFailed;
        std::string opened(reinterpret_cast<const char *>(out.pbData), out.cbData);
        SecureZeroMemory(out.pbData, out.cbData);
        LocalFree(out.pbData);
        // Exactly 32 bytes is a valid empty value; fewer would make substr throw out of a C
        // function.
        if (opened.size() < kDigestSize) return KorvaneStoreFailed;
        const std::string plain = opened.substr(kDigestSize);
        const std::optional<std::string> digest = Digest(plain);
        const bool intact = digest && opened.compare(0, kDigestSize, *digest) == 0;
        SecureZeroMemory(opened.data(), opened.size());
        if (!intact) return KorvaneStoreFailed;
        // An empty value still gets one byte, so success always returns a non-null pointer to
        // free.
        char *copy = static_cast<char *>(LocalAlloc(LMEM_FIXED, plain.empty() ? 1 : plain.size()));
        if (!copy) return KorvaneStoreFailed;
        std::memcpy(copy, plain.data(), plain.size());
        *value = copy;
        *value_size = plain.size();
        return KorvaneStoreOk;
    }
    return KorvaneStoreMissing;
}

KorvaneStoreStatus KorvaneStoreWrite(const wchar_t *file, const char *key, size_t key_size,
                                     const char *value, size_t value_size) {
    // An empty key is refused because its line would start with a tab, which LoadEntries rejects
    // along with the whole file. A null value is accepted when its size is 0.
    if (!file || !key || key_size == 0 || (!value && value_size > 0)) return KorvaneStoreFailed;
    std::vector<Entry> entries;
    if (LoadEntries(file, entries) != Load::Ok) return KorvaneStoreFailed;

    const std::string name(key, key_size);
    const std::string plain(value ? value : "", value_size);
    const std::optional<std::string> digest = Digest(plain);
    if (!digest) return KorvaneStoreFailed;
    // The digest goes first at a fixed length, so a 5-byte value is sealed as 37 bytes and
    // KorvaneStoreRead can split them without a stored size.
    std::string sealedPlain = *digest + plain;
    DATA_BLOB in = Blob(sealedPlain);
    DATA_BLOB entropy = Blob(name);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, kDescription, &entropy, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out))
        return KorvaneStoreFailed;
    SecureZeroMemory(sealedPlain.data(), sealedPlain.size());
    std::optional<std::string> sealed = ToBase64(out.pbData, out.cbData);
    LocalFree(out.pbData);
    if (!sealed) return KorvaneStoreFailed;

    bool replaced = false;
    for (Entry &entry : entries) {
        if (entry.key != name) continue;
        entry.protectedValue = *sealed;
        replaced = true;
    }
    if (!replaced) entries.push_back({name, *sealed});
    return SaveEntries(file, entries) ? KorvaneStoreOk : KorvaneStoreFailed;
}

KorvaneStoreStatus KorvaneStoreRemove(const wchar_t *file, const char *key, size_t key_size) {
    if (!file || !key) return KorvaneStoreFailed;
    std::vector<Entry> entries;
    if (LoadEntries(file, entries) != Load::Ok) return KorvaneStoreFailed;
    const std::string name(key, key_size);
    const size_t before = entries.size();
    std::erase_if(entries, [&](const Entry &entry) { return entry.key == name; });
    // Nothing matched, so the file is not rewritten, nor created if it was absent.
    if (entries.size() == before) return KorvaneStoreOk;
    return SaveEntries(file, entries) ? KorvaneStoreOk : KorvaneStoreFailed;
}

// Pairs with the LocalAlloc in KorvaneStoreRead; a caller built with another runtime must not use
// its own free or delete on the value.
void KorvaneStoreFreeValue(char *value) {
    if (value) LocalFree(value);
}

} // extern "C"
