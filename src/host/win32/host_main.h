#pragma once

#include <windows.h>

// The program's start: hand-off to a running copy, console, COM, the main window and the
// message loop. Returns the exit code; its arguments are not read.
int HostMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showState);
