// Arbitrary bytes as a downloaded file: classified and bloated with no
// expansion installed, the file is either kept as it came or fails, and only
// a container of a type no client file has (or a server map) fails.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Client/Download/DnBloat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t    bytes = uint32_t(size);
    DnBloatType type  = DnBloatGetType(bytes, data);
    uint32_t    flags = DnBloatClassify(bytes, data);
    if ((flags == 3) != (type == DN_BLOAT_MAP) || (flags != 0 && flags != 3))
        abort();
    uint32_t             failed = 99;
    std::vector<uint8_t> out;
    void*                state = nullptr;
    DnBloat(1, bytes, data, &failed, &out, &state);
    bool refused = type == DN_BLOAT_SERVER_MAP || type == DN_BLOAT_INVALID;
    if (failed != uint32_t(refused) || !out.empty() || state)
        abort();
    return 0;
}
