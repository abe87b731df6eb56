#include "host/win32/debug_console.h"

#include "platform/win32/embedder.h"

#include <windows.h>

#include <cstdio>
#include <io.h>
#include <iostream>

void OpenDebugConsole() {
    if (!AllocConsole()) return;
    FILE *unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    KorvaneDesktopResyncOutputStreams();
}
