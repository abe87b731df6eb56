/*
 * Lets code written against the Win32 headers compile on Linux by giving it the types, constants
 * and prototypes it names, with the file, shell, hash and data-protection calls together in one
 * header. Most calls only declare their shape here and get their behaviour from the in-memory
 * implementation. Blobs that the protection calls hand out go back through LocalFree, and the
 * folder path through CoTaskMemFree. The functions in win32_stub at the end belong to the test
 * side, which uses them to place files and to choose when writes fail.
 */
#pragma once

// A small stand-in for the Win32 calls that the Windows file store makes, so that its parser
// can be fuzzed on Linux: files live in memory (win32_stub.cpp), and the protection and the
// digest are simple reversible transforms. Only what the store uses is declared.

#include <cstddef>
#include <cstdint>
#include <cstring>

using BOOL = int;
using BYTE = unsigned char;
using UCHAR = unsigned char;
using PUCHAR = unsigned char *;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;
using HRESULT = std::int32_t;
using NTSTATUS = std::int32_t;
using WCHAR = wchar_t;
using PWSTR = wchar_t *;
using LPCWSTR = const wchar_t *;
using LPCSTR = const char *;
using LPSTR = char *;
using HANDLE = void *;
using HWND = void *;
using HLOCAL = void *;

// Only the 64-bit view is offered, so code that uses the separate low and high halves would not
// compile.
union LARGE_INTEGER {
    LONGLONG QuadPart;
};

#define TRUE 1
#define FALSE 0
// A failed CreateFileW returns this value and not null, so a null check would miss the failure.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))
#define FAILED(hr) ((HRESULT)(hr) < 0)
#define S_OK ((HRESULT)0)
// The cast turns 0x80004005 into a negative number, -2147467259, which is what FAILED tests for.
#define E_FAIL ((HRESULT)0x80004005)

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define FILE_ATTRIBUTE_NORMAL 0x80u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define FILE_ATTRIBUTE_DIRECTORY 0x10u
#define MOVEFILE_REPLACE_EXISTING 0x1u
#define MOVEFILE_WRITE_THROUGH 0x8u
#define LMEM_FIXED 0x0u

// The in-memory CreateFileW reports only codes 2 and 5 through GetLastError; the others are here
// for code that compares against them.
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_FILE_EXISTS 80
#define ERROR_ALREADY_EXISTS 183

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, void *security, DWORD disposition, DWORD flags,
                   HANDLE templateFile);
DWORD GetLastError();
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER *size);
BOOL ReadFile(HANDLE file, void *buffer, DWORD toRead, DWORD *read, void *overlapped);
BOOL WriteFile(HANDLE file, const void *buffer, DWORD toWrite, DWORD *written, void *overlapped);
BOOL FlushFileBuffers(HANDLE file);
BOOL CloseHandle(HANDLE object);
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags);
BOOL DeleteFileW(LPCWSTR name);
DWORD GetFileAttributesW(LPCWSTR name);
HLOCAL LocalAlloc(unsigned flags, std::size_t bytes);
HLOCAL LocalFree(HLOCAL memory);
void CoTaskMemFree(void *memory);

// Writing through a volatile pointer keeps the compiler from dropping the writes when the memory
// is not read again.
inline void *SecureZeroMemory(void *memory, std::size_t size) {
    volatile unsigned char *p = static_cast<volatile unsigned char *>(memory);
    while (size--) *p++ = 0;
    return memory;
}

// ---- bcrypt --------------------------------------------------------------------------------
using BCRYPT_ALG_HANDLE = void *;
using BCRYPT_HASH_HANDLE = void *;
// The name is accepted but not looked at by the in-memory provider: its digest has SHA-256's
// length of 32 bytes, not its value.
#define BCRYPT_SHA256_ALGORITHM L"SHA256"
// The calls go in the order open, create, hash data as often as needed, finish, destroy and close.
NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE *algorithm, LPCWSTR id, LPCWSTR implementation, ULONG flags);
NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE algorithm, ULONG flags);
NTSTATUS BCryptCreateHash(BCRYPT_ALG_HANDLE algorithm, BCRYPT_HASH_HANDLE *hash, PUCHAR object, ULONG objectSize,
                          PUCHAR secret, ULONG secretSize, ULONG flags);
NTSTATUS BCryptHashData(BCRYPT_HASH_HANDLE hash, PUCHAR input, ULONG size, ULONG flags);
NTSTATUS BCryptFinishHash(BCRYPT_HASH_HANDLE hash, PUCHAR output, ULONG size, ULONG flags);
NTSTATUS BCryptDestroyHash(BCRYPT_HASH_HANDLE hash);

// ---- crypt32 and the data-protection API --------------------------------------------------
struct DATA_BLOB {
    // The length alone marks the end of the data; there is no terminator, and zero bytes may occur
    // inside.
    DWORD cbData;
    BYTE *pbData;
};
// The in-memory conversions ignore these flags: they write base64 without line breaks and refuse
// line breaks when reading.
#define CRYPT_STRING_BASE64 0x1u
#define CRYPT_STRING_NOCRLF 0x40000000u
#define CRYPTPROTECT_UI_FORBIDDEN 0x1u
// Meant to be called twice: first with a null buffer to learn the size, then with a buffer of at
// least that size, which length must state on entry.
BOOL CryptBinaryToStringA(const BYTE *binary, DWORD size, DWORD flags, LPSTR text, DWORD *length);
BOOL CryptStringToBinaryA(LPCSTR text, DWORD length, DWORD flags, BYTE *binary, DWORD *size, DWORD *skip,
                          DWORD *usedFlags);
// The entropy given here must be given again to CryptUnprotectData, which otherwise returns FALSE.
BOOL CryptProtectData(DATA_BLOB *in, LPCWSTR description, DATA_BLOB *entropy, void *reserved, void *prompt,
                      DWORD flags, DATA_BLOB *out);
BOOL CryptUnprotectData(DATA_BLOB *in, PWSTR *description, DATA_BLOB *entropy, void *reserved, void *prompt,
                        DWORD flags, DATA_BLOB *out);

// ---- shell ---------------------------------------------------------------------------------
struct KNOWNFOLDERID {
    int id;
};
using REFKNOWNFOLDERID = const KNOWNFOLDERID &;
// A plain number takes the place of the GUID used on Windows. Being inline, it can be included in
// several source files without a duplicate definition.
inline constexpr KNOWNFOLDERID FOLDERID_LocalAppData{1};
#define KF_FLAG_DEFAULT 0u
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR *path);
// Returns an error code and not an HRESULT, so success is a comparison with ERROR_SUCCESS; FAILED
// would take a positive error code for success.
int SHCreateDirectoryExW(HWND window, LPCWSTR path, const void *security);

// ---- control of the stand-in, for the fuzz target ------------------------------------------
#include <map>
#include <string>
namespace win32_stub {
// The files, by path.
std::map<std::wstring, std::string> &files();
// Writes (WriteFile, FlushFileBuffers, MoveFileExW) fail from this many calls on; -1: never.
void failWritesAfter(int calls);
} // namespace win32_stub
