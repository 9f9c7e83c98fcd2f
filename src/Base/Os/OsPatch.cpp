// Self-update is not available yet.
#include "Base/Os/OsPatch.h"

uint32_t OsPatchApply(const void*, uint32_t, const char16_t[], uint32_t) {
    return 0;
}
