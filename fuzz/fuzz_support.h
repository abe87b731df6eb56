#pragma once

// Shared by the fuzz targets: a check that stops the run with a message, and the reader of
// typed values from the input.

#include <cstdio>
#include <cstdlib>

#include <fuzzer/FuzzedDataProvider.h>

// A property the target checks; a broken one is a finding.
#define FUZZ_CHECK(condition)                                                                          \
    do {                                                                                               \
        if (!(condition)) {                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);         \
            std::abort();                                                                              \
        }                                                                                              \
    } while (false)
