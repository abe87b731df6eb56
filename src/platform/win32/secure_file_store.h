#pragma once

// The protected key/value store on Windows: one file in the user's profile whose values are
// protected by the data-protection API for the current user. Plain C so that the application
// library's store backend (built with another toolchain) can call it.
//
// The file is "korvane-store 1" on its first line and then one line per entry: the key's UTF-8
// bytes in hexadecimal, a tab, and the protected value in base64. Each value is protected with
// its key as additional entropy, so a value moved to another key does not open. Every change
// writes a new file beside the old one and moves it over the old one, so a crash mid-write
// leaves the old file whole.
//
// A damaged entry fails only its own key; a file whose lines cannot be read at all fails every
// operation and is never written over, so nothing in it is lost.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    KorvaneStoreOk = 0,
    KorvaneStoreMissing = 1,  // read: no entry under the key
    KorvaneStoreFailed = 2,   // the file or the entry cannot be read, or the write failed
} KorvaneStoreStatus;

// The store's file for the current user ("Korvane\secure-store.dat" in the local application
// data folder), zero-terminated. Returns the length without the terminator, or 0 when the
// folder is unknown or the buffer is too small.
size_t KorvaneStoreDefaultFile(wchar_t *buffer, size_t capacity);

// On KorvaneStoreOk, *value holds the value's bytes (freed with KorvaneStoreFreeValue).
KorvaneStoreStatus KorvaneStoreRead(const wchar_t *file, const char *key, size_t key_size,
                                    char **value, size_t *value_size);
KorvaneStoreStatus KorvaneStoreWrite(const wchar_t *file, const char *key, size_t key_size,
                                     const char *value, size_t value_size);
// Removing an entry that does not exist succeeds.
KorvaneStoreStatus KorvaneStoreRemove(const wchar_t *file, const char *key, size_t key_size);
void KorvaneStoreFreeValue(char *value);

#ifdef __cplusplus
}
#endif
