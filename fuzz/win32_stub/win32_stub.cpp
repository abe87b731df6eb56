/*
 * Serves file, hash, base64 and data-protection calls from memory. File contents sit in one map by
 * path, and a file handle is a heap record with a path and a read position, so each read or write
 * looks the contents up again. Creating, writing, flushing and moving draw on one shared budget,
 * which lets a caller make a save break at a chosen step. The map and the budget outlive a run, so
 * both have to be set again before the next one. Nothing here locks, so the calls belong on one
 * thread.
 */
#include "windows.h"

#include <cstdlib>
#include <memory>

namespace {

// The position serves reads only; writes append to the end of the contents.
struct OpenFile {
    std::wstring path;
    bool writing = false;
    std::size_t position = 0;
};

// Set only when CreateFileW fails and not reset on success, so it has meaning only right after
// such a failure.
DWORD lastError = 0;
// Negative means no limit, 0 means that every further call fails, and a positive number counts
// down to 0.
int writesLeft = -1;

// Each permitted call uses up one unit. With a budget of 2, a save that creates, writes, flushes
// and moves gets through the first two steps and fails at the flush; the budget then stays at 0
// until it is set again.
bool writeAllowed() {
    if (writesLeft < 0) return true;
    if (writesLeft == 0) return false;
    --writesLeft;
    return true;
}

OpenFile *fileOf(HANDLE handle) { return static_cast<OpenFile *>(handle); }

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kSeal[] = "sealed:";

// strchr also finds the terminating zero of the alphabet, so without the test for '\0' that
// character would count as the value 64.
int base64Value(char c) {
    const char *p = std::strchr(kAlphabet, c);
    return c != '\0' && p ? int(p - kAlphabet) : -1;
}

// The copy comes from LocalAlloc because the receiver releases it with LocalFree. Empty data still
// gets one byte, since an allocation of size 0 may return null.
BYTE *copyOut(const std::string &bytes) {
    BYTE *out = static_cast<BYTE *>(LocalAlloc(LMEM_FIXED, bytes.empty() ? 1 : bytes.size()));
    std::memcpy(out, bytes.data(), bytes.size());
    return out;
}

} // namespace

namespace win32_stub {
std::map<std::wstring, std::string> &files() {
    static std::map<std::wstring, std::string> all;
    return all;
}
void failWritesAfter(int calls) { writesLeft = calls; }
} // namespace win32_stub

using win32_stub::files;

// Only the disposition decides the path taken: OPEN_EXISTING needs the file and gives a handle
// that cannot write, whatever access was asked for; any other value creates or empties the file.
HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD, void *, DWORD disposition, DWORD, HANDLE) {
    const std::wstring path(name);
    if (disposition == OPEN_EXISTING) {
        if (!files().count(path)) {
            lastError = ERROR_FILE_NOT_FOUND;
            return INVALID_HANDLE_VALUE;
        }
        return new OpenFile{path, false, 0};
    }
    // Asked before the map is touched, so a refused creation leaves the old contents in place.
    if (!writeAllowed()) {
        lastError = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
    }
    files()[path].clear();
    return new OpenFile{path, (access & GENERIC_WRITE) != 0, 0};
}

DWORD GetLastError() { return lastError; }

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER *size) {
    size->QuadPart = LONGLONG(files()[fileOf(file)->path].size());
    return TRUE;
}

BOOL ReadFile(HANDLE file, void *buffer, DWORD toRead, DWORD *read, void *) {
    OpenFile *f = fileOf(file);
    const std::string &bytes = files()[f->path];
    // The inner min keeps the subtraction from wrapping when the position lies past the end. With
    // 10 bytes and position 8, a request for 4 reads 2; the next one reads 0 and still returns
    // TRUE, which is how the end of the file shows.
    const std::size_t n = std::min<std::size_t>(toRead, bytes.size() - std::min(f->position, bytes.size()));
    std::memcpy(buffer, bytes.data() + f->position, n);
    f->position += n;
    *read = DWORD(n);
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void *buffer, DWORD toWrite, DWORD *written, void *) {
    OpenFile *f = fileOf(file);
    // Refused before the budget is asked, so a write through a read handle uses up no unit.
    if (!f->writing) return FALSE;
    // A failing disk writes part of the bytes, then fails.
    if (!writeAllowed()) {
        // Half the bytes, rounded down, do arrive: a failed write of 5 leaves 2 behind, so the
        // caller has a damaged file to deal with.
        files()[f->path].append(static_cast<const char *>(buffer), toWrite / 2);
        *written = 0;
        return FALSE;
    }
    files()[f->path].append(static_cast<const char *>(buffer), toWrite);
    *written = toWrite;
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE) { return writeAllowed() ? TRUE : FALSE; }

// Frees the record, so each handle from CreateFileW is closed exactly once and
// INVALID_HANDLE_VALUE must not come here.
BOOL CloseHandle(HANDLE object) {
    delete fileOf(object);
    return TRUE;
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD) {
    // The budget is asked first, so a move whose source is missing still uses a unit. Either
    // refusal leaves both paths unchanged.
    if (!writeAllowed() || !files().count(from)) return FALSE;
    files()[to] = files()[from];
    files().erase(from);
    return TRUE;
}

// Deletion does not draw on the budget, so a caller can still clear up after a failed write.
BOOL DeleteFileW(LPCWSTR name) { return files().erase(name) ? TRUE : FALSE; }

// Folders always exist.
DWORD GetFileAttributesW(LPCWSTR) { return FILE_ATTRIBUTE_DIRECTORY; }
int SHCreateDirectoryExW(HWND, LPCWSTR, const void *) { return ERROR_SUCCESS; }

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR *path) {
    static const wchar_t folder[] = L"C:\\Users\\fuzz\\AppData\\Local";
    *path = static_cast<PWSTR>(std::malloc(sizeof folder));
    // sizeof counts bytes and includes the terminator, so the copy is complete whatever the width
    // of wchar_t. The caller releases it with CoTaskMemFree.
    std::memcpy(*path, folder, sizeof folder);
    return S_OK;
}

HLOCAL LocalAlloc(unsigned, std::size_t bytes) { return std::malloc(bytes); }
HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}
void CoTaskMemFree(void *memory) { std::free(memory); }

// The digest: 32 bytes that depend on every input byte (not a secure hash; the stand-in only
// needs damage to show).
NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE *algorithm, LPCWSTR, LPCWSTR, ULONG) {
    *algorithm = reinterpret_cast<BCRYPT_ALG_HANDLE>(1);
    return 0;
}
NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE, ULONG) { return 0; }
NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE *hash, PUCHAR, ULONG, PUCHAR, ULONG, ULONG) {
    *hash = new std::uint64_t[4]{0xcbf29ce484222325ull, 1, 2, 3};
    return 0;
}
// Works byte by byte on four lanes with different multipliers, so cutting the data into several
// calls gives the same digest. The multipliers are odd, so a single changed byte always changes
// every lane.
NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG size, ULONG) {
    auto *state = static_cast<std::uint64_t *>(hash);
    for (ULONG i = 0; i < size; ++i)
        for (int k = 0; k < 4; ++k) state[k] = (state[k] ^ input[i]) * (0x100000001b3ull + 2 * k);
    return 0;
}
NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG size, ULONG) {
    // The state is four words of 8 bytes, which gives exactly 32. It stays allocated after this
    // call until BCryptDestroyHash.
    if (size != 32) return -1;
    std::memcpy(output, hash, 32);
    return 0;
}
NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hash) {
    delete[] static_cast<std::uint64_t *>(hash);
    return 0;
}

// Packs three bytes into 24 bits and writes four characters of 6 bits each. The single byte 0x41
// becomes 0x410000, whose groups are 16, 16, 0 and 0; the last two have no input behind them and
// turn into '=', giving "QQ==".
BOOL CryptBinaryToStringA(const BYTE *binary, DWORD size, DWORD, LPSTR text, DWORD *length) {
    std::string out;
    for (DWORD i = 0; i < size; i += 3) {
        const std::uint32_t n = (binary[i] << 16) | (i + 1 < size ? binary[i + 1] << 8 : 0) |
                                (i + 2 < size ? binary[i + 2] : 0);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < size ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < size ? kAlphabet[n & 63] : '=';
    }
    // Without a buffer the length reported includes the terminator, 5 for "QQ=="; after a real
    // copy it is the text alone, 4.
    if (!text) {
        *length = DWORD(out.size() + 1);
        return TRUE;
    }
    if (*length < out.size() + 1) return FALSE;
    std::memcpy(text, out.c_str(), out.size() + 1);
    *length = DWORD(out.size());
    return TRUE;
}

BOOL CryptStringToBinaryA(LPCSTR text, DWORD length, DWORD, BYTE *binary, DWORD *size, DWORD *, DWORD *) {
    if (length % 4 != 0) return FALSE;
    std::string out;
    for (DWORD i = 0; i < length; i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            // Padding is accepted only in the last two places of the last group, and once it has
            // begun nothing else may follow: "QQ==" passes, "QQ=A" and "Q===" do not.
            if (c == '=' && i + 4 == length && k >= 2) {
                v[k] = 0;
                ++pad;
            } else if (pad || (v[k] = base64Value(c)) < 0) {
                return FALSE;
            }
        }
        // "QQ==" gives 16, 16, 0 and 0, so n is 0x410000. The first byte, 0x41, is kept, and the
        // two padding marks drop the other two.
        const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += char(n >> 16);
        if (pad < 2) out += char((n >> 8) & 255);
        if (pad < 1) out += char(n & 255);
    }
    if (!binary) {
        *size = DWORD(out.size());
        return TRUE;
    }
    if (*size < out.size()) return FALSE;
    std::memcpy(binary, out.data(), out.size());
    *size = DWORD(out.size());
    return TRUE;
}

// Protection: a mark, the entropy's length and bytes, then the data. Unprotecting checks both.
BOOL CryptProtectData(DATA_BLOB *in, LPCWSTR, DATA_BLOB *entropy, void *, void *, DWORD, DATA_BLOB *out) {
    std::string sealed(kSeal);
    // No entropy is stored as length 0, so it matches an empty entropy blob when unprotecting.
    const DWORD n = entropy ? entropy->cbData : 0;
    sealed.append(reinterpret_cast<const char *>(&n), sizeof n);
    if (n) sealed.append(reinterpret_cast<const char *>(entropy->pbData), n);
    sealed.append(reinterpret_cast<const char *>(in->pbData), in->cbData);
    out->cbData = DWORD(sealed.size());
    out->pbData = copyOut(sealed);
    return TRUE;
}

BOOL CryptUnprotectData(DATA_BLOB *in, PWSTR *, DATA_BLOB *entropy, void *, void *, DWORD, DATA_BLOB *out) {
    const std::string sealed(reinterpret_cast<const char *>(in->pbData), in->cbData);
    // Leaves out the terminator, so the mark takes 7 bytes and the shortest sealed data is 7 + 4 =
    // 11.
    const std::size_t head = sizeof kSeal - 1;
    if (sealed.size() < head + sizeof(DWORD) || sealed.compare(0, head, kSeal) != 0) return FALSE;
    DWORD n = 0;
    std::memcpy(&n, sealed.data() + head, sizeof n);
    const std::string expected = entropy ? std::string(reinterpret_cast<const char *>(entropy->pbData), entropy->cbData) : "";
    // The stored length must equal the caller's before it is used as an offset, and the size must
    // cover it before the bytes are compared. With 3 bytes of entropy and 5 of data the blob has
    // 19 bytes, and the data starts at 14.
    if (n != expected.size() || sealed.size() < head + sizeof n + n ||
        sealed.compare(head + sizeof n, n, expected) != 0)
        return FALSE;
    const std::string plain = sealed.substr(head + sizeof n + n);
    out->cbData = DWORD(plain.size());
    out->pbData = copyOut(plain);
    return TRUE;
}
