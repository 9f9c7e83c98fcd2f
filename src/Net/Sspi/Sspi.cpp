/*
 * Asserts that a package is named, then reports none available.
 */
#include "Net/Sspi/Sspi.h"

#include "Base/Rtl/Assert.h"

SspiContext* SspiCreate(const char package[], uint32_t) {
    ASSERT(package);
    return nullptr;
}
