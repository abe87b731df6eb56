// The program's resources: manifest, icon group and version block.
#include "check.h"

#include <windows.h>

#include <string>
#include <vector>

namespace {

// Reads the resources of the Korvane.exe beside this test without running it. The manifest and
// icon cases open the file through LoadProgram, copy out what they need with Resource and free the
// module at the end, while the version case works from the path alone. The manifest is searched as
// text, the icon group is read through packed structs that lead to each image, and the version
// strings are compared by name.
std::wstring ProgramPath() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path);
    return folder.substr(0, folder.find_last_of(L'\\')) + L"\\Korvane.exe";
}

HMODULE LoadProgram() {
    // These flags map the file for its resources only, so none of its code runs and its imports
    // aren't loaded.
    HMODULE module = LoadLibraryExW(ProgramPath().c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    CHECK(module != nullptr);
    return module;
}

std::string Resource(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const char *data = static_cast<const char *>(LockResource(loaded));
    // The bytes are copied, so the string stays valid after FreeLibrary. An empty string stands
    // for a resource that is missing or can't be loaded.
    return data ? std::string(data, SizeofResource(module, found)) : std::string();
}

BOOL CALLBACK CountName(HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) {
    // The enumeration passes its parameter through as an integer, which here carries the address
    // of the caller's int counter.
    ++*reinterpret_cast<int *>(count);
    return TRUE;
}

void manifest() {
    HMODULE module = LoadProgram();
    if (!module) return;
    int manifests = 0;
    EnumResourceNamesW(module, RT_MANIFEST, CountName, reinterpret_cast<LONG_PTR>(&manifests));
    CHECK_EQ(manifests, 1);
    // Windows takes a program's own manifest from resource number 1, so the number matters as well
    // as the content.
    const std::string text = Resource(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    for (const char *wanted : {"level=\"asInvoker\"", "uiAccess=\"false\"",
                               ">PerMonitorV2</dpiAwareness>",
                               "supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\""}) {
        check::currentCase() = std::string("manifest: ") + wanted;
        CHECK(text.find(wanted) != std::string::npos);
    }
    FreeLibrary(module);
}

#pragma pack(push, 2)
// With packing of 2 an entry is 14 bytes, as stored in the resource. Default alignment would pad
// it to 16 for the DWORD, and each entry after the first would be read from the wrong place.
struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
struct GroupHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

void iconGroup101() {
    HMODULE module = LoadProgram();
    if (!module) return;
    const std::string group = Resource(module, MAKEINTRESOURCEW(101), RT_GROUP_ICON);
    CHECK(group.size() >= sizeof(GroupHeader));
    // The header is read straight from these bytes, so a shorter resource must stop here.
    if (group.size() < sizeof(GroupHeader)) return;
    const auto *header = reinterpret_cast<const GroupHeader *>(group.data());
    CHECK_EQ(int(header->type), 1);
    CHECK_EQ(int(header->count), 7);
    // For seven images this asks for at least 6 + 7 * 14 = 104 bytes.
    CHECK(group.size() >= sizeof(GroupHeader) + header->count * sizeof(GroupEntry));
    const auto *entries = reinterpret_cast<const GroupEntry *>(group.data() + sizeof(GroupHeader));
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    for (int i = 0; i < 7 && i < header->count; ++i) {
        check::currentCase() = "iconGroup101: " + std::to_string(sizes[i]);
        // The width is a single byte, which can't hold 256, so the format stores that size as 0.
        const int width = entries[i].width == 0 ? 256 : entries[i].width;
        CHECK_EQ(width, sizes[i]);
        CHECK_EQ(int(entries[i].bitCount), 32);
        // Every image opens as an icon of its size.
        const std::string image = Resource(module, MAKEINTRESOURCEW(entries[i].id), RT_ICON);
        // The group entry and the image resource each give a length, and the two must agree.
        CHECK_EQ(image.size(), size_t(entries[i].bytes));
        HICON icon = CreateIconFromResourceEx(
            reinterpret_cast<PBYTE>(const_cast<char *>(image.data())), DWORD(image.size()), TRUE,
            0x00030000, sizes[i], sizes[i], LR_DEFAULTCOLOR);
        CHECK(icon != nullptr);
        if (icon) DestroyIcon(icon);
    }
    FreeLibrary(module);
}

std::wstring VersionText(const std::vector<BYTE> &block, const wchar_t *name) {
    // Only this one language and code page block is searched; a string stored under another one
    // comes back as <missing>.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    wchar_t *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void **>(&value), &length))
        return L"<missing>";
    // The value points into block, so it is copied out. The length includes the terminating zero:
    // "Korvane" is reported as 8 and gives 7 characters.
    return std::wstring(value, length > 0 ? length - 1 : 0);
}

// Cuts each wide character down to one char, which keeps the text intact only for ASCII, as the
// names and expected values here are.
std::string Narrow(const std::wstring &text) { return std::string(text.begin(), text.end()); }

void versionBlock() {
    const std::wstring path = ProgramPath();
    DWORD unused = 0;
    // The size is asked for first because the caller supplies the buffer; 0 would mean that no
    // version block was found.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unused);
    CHECK(size > 0);
    std::vector<BYTE> block(size);
    CHECK(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    struct Row {
        const wchar_t *name;
        const char *value;
    };
    const Row rows[] = {{L"CompanyName", "Korvane"},      {L"FileDescription", "Korvane"},
                        {L"InternalName", "Korvane"},     {L"ProductName", "Korvane"},
                        {L"OriginalFilename", "Korvane.exe"}, {L"FileVersion", "0.1.53+57"},
                        {L"ProductVersion", "0.1.53+57"}};
    for (const Row &row : rows) {
        check::currentCase() = "versionBlock: " + Narrow(row.name);
        CHECK_EQ(Narrow(VersionText(block, row.name)), std::string(row.value));
    }
}

} // namespace

int main(int argc, char **argv) {
    return check::run(
        {{"manifest", manifest}, {"iconGroup101", iconGroup101}, {"versionBlock", versionBlock}},
        argc, argv);
}
