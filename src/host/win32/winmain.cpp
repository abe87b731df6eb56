/*
 * Windows GUI entry point that passes its arguments to HostMain and returns its result.
 */
#include "host/win32/host_main.h"

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showState) {
    return HostMain(instance, previous, commandLine, showState);
}
