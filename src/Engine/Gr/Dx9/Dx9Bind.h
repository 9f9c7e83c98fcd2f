// The Direct3D 9 binding: the library's root object and DXGI's factory,
// loaded at run time when the first back-end context wants them, with the
// adapter list built on the way; and the one check of a Direct3D 9 call whose
// failure has no recovery. Linux has no Direct3D 9: the program's platform
// finds no library, so the back end answers "not available"; tests hand the
// binding a scripted platform.
#pragma once
#include "Engine/Gr/Dx9/Dx9Api.h"

[[noreturn]] void IDxCheckFailed(Dx9Result result, const char file[], int line);

inline void IDxCheckResult(Dx9Result result, const char file[], int line) {
    if (Dx9Failed(result))
        IDxCheckFailed(result, file, line);
}

#define DX9_CHECK(call) IDxCheckResult((call), __FILE__, __LINE__)

// Loads the binding if it is not loaded and counts one more user (even when
// loading failed). False when Direct3D 9 is not available.
bool IDxBindAcquire();
// One user less; the last one unloads.
void IDxBindRelease();
// Loads on first use; null when Direct3D 9 is not available.
Dx9Direct3D* IDxBindGetD3d();
// The platform DirectDraw is created from (the adapter list's memory probe).
Dx9Platform* IDxBindGetPlatform();
uint32_t     IDxBindUsers();
// Tests: the platform the next load uses; null restores the program's.
// Only while the binding has no users.
void IDxBindSetPlatform(Dx9Platform* platform);
