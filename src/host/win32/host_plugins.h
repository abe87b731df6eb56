#pragma once

#include "platform/win32/embedder.h"

// Registers the ten native plugins with the engine, in their fixed order.
void RegisterHostPlugins(KorvaneEngineRef engine);
