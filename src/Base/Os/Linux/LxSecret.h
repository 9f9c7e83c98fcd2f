// The saved login in the Secret Service (libsecret), when a session bus and a
// service answer. Nothing is ever written anywhere else.
#pragma once
#include <cstddef>
#include <cstdint>

// True when a session bus is known to exist; GLib is never left to start one.
bool LxHasSessionBus();
// With no session bus, names the bus as disabled for the libraries and the
// children: libdbus (under SDL's video) would otherwise fork the program to
// launch one through X11, leaving a daemon behind, and a child forked from a
// threaded process can block before its exec on a lock another thread held
// at the fork (the sanitizers' allocator takes none around a fork). Call it
// while the process has one thread: it sets the environment.
void LxSessionBusNoAutostart();

enum LxSecretResult : uint32_t {
    LX_SECRET_OK          = 0,
    LX_SECRET_NOT_FOUND   = 1,
    LX_SECRET_UNAVAILABLE = 2,  // no session bus, or no service on it
    LX_SECRET_FAILED      = 3,  // the service refused (a locked store, a dismissed prompt)
};

// True when a Secret Service answers on the session bus.
bool LxSecretAvailable();
// One item per product: its account name as an attribute, the blob as its secret.
LxSecretResult LxSecretStore(const char product[], const char user[], const void* blob, size_t bytes);
// *blob is a MemAlloc block of *bytes bytes on LX_SECRET_OK; the caller clears and frees it.
LxSecretResult LxSecretLookup(const char product[], char user[], unsigned userBytes, uint8_t** blob,
                              size_t* bytes);
LxSecretResult LxSecretClear(const char product[]);
