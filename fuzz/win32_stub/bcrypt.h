#pragma once
// Part of the stand-in: everything is declared in windows.h.
#include "windows.h"
