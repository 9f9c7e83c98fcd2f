// Arbitrary archive file 5 bytes through the mission mask cache's reader:
// never a read past them, never an assertion.
#include <cstdint>

#include "Client/Mission/Cli/MsCliApi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    uint64_t time;
    uint8_t  mask[MISSION_MASK_BYTES];
    uint32_t versions[MISSION_MASK_MISSIONS];
    MissionCliManCacheRead(uint32_t(size), data, &time, mask, versions);
    return 0;
}
