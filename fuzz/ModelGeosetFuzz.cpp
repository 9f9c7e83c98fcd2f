// One stripped geoset as the geometry expansion decodes it, with its reduced
// levels: anything malformed fails it without an assertion or a stray read.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Model/ModelExpandInternal.h"

// Layout: u32 block flags, f32 first and second reduction setting, the geoset.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 12)
        return 0;
    uint32_t flags;
    float    reduce1, reduce2;
    std::memcpy(&flags, data, 4);
    std::memcpy(&reduce1, data + 4, 4);
    std::memcpy(&reduce2, data + 8, 4);
    std::vector<uint8_t> geoset(data + 12, data + size), out;
    ByteReader           r{geoset.data(), geoset.data() + geoset.size()};
    ModelExpandGeoset(&r, flags, reduce1, reduce2, 255, &out);
    return 0;
}
