#include "host/win32/engine_project.h"

#include <windows.h>

namespace {

constexpr wchar_t kAssetsFolder[] = L"korvane_assets";

} // namespace

std::wstring ExecutableFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

EngineProject ProjectBesideExecutable() {
    const std::wstring data = ExecutableFolder() + L"\\data";
    EngineProject project;
    project.assets_path = data + L"\\" + kAssetsFolder;
    project.icu_data_path = data + L"\\icudtl.dat";
    project.app_library_path = data + L"\\app.so";
    return project;
}
