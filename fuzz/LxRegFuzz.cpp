// The registry file is outside data: any bytes must parse or be refused cleanly.
#include <cstddef>
#include <cstdint>

#include "Base/Os/Linux/LxReg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LxRegParseImage(data, size);
    return 0;
}
