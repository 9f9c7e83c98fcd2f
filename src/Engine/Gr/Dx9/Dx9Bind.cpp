#include "Engine/Gr/Dx9/Dx9Bind.h"

#include <cstdio>

#include "Base/Rtl/Assert.h"

void IDxCheckFailed(Dx9Result result, const char file[], int line) {
    char text[64];
    std::snprintf(text, sizeof(text), "!FAILED(result), result = 0x%x", uint32_t(result));
    ErrAssert(text, file, line);
}
