// The one check of a Direct3D 9 call whose failure has no recovery.
#pragma once
#include "Engine/Gr/Dx9/Dx9Api.h"

[[noreturn]] void IDxCheckFailed(Dx9Result result, const char file[], int line);

inline void IDxCheckResult(Dx9Result result, const char file[], int line) {
    if (Dx9Failed(result))
        IDxCheckFailed(result, file, line);
}

#define DX9_CHECK(call) IDxCheckResult((call), __FILE__, __LINE__)
