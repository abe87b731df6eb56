#pragma once

// Opens a console for the standard output and error streams.
void OpenDebugConsole();
