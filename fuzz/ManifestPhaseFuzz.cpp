// Arbitrary manifest phase bytes: decoding never reads past them, and what it
// accepts holds at most one id per byte after the first id.
#include <cstdint>
#include <vector>

#include "Client/Mission/Cli/MsCliApi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    std::vector<uint32_t> ids;
    if (MissionCliManDecode(uint32_t(size), data, &ids) && size > 6 && ids.size() > size - 5)
        __builtin_trap();
    return 0;
}
