#pragma once

// The engine project: where the engine finds its assets, the ICU data and the application
// library, and the entry-point arguments.

#include <string>
#include <vector>

struct EngineProject {
    std::wstring assets_path;
    std::wstring icu_data_path;
    std::wstring app_library_path;
    std::vector<std::string> entrypoint_arguments;
};

// The project in the folder "data" beside the executable. The folder is never taken relative
// to the working folder: a join link may start the program from any folder, and an "app.so"
// lying there must not be loaded.
EngineProject ProjectBesideExecutable();

// The folder that holds the running executable, without a trailing backslash.
std::wstring ExecutableFolder();
