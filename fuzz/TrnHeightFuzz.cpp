// One coded terrain height chunk: a decode that succeeds used no more bytes
// than it was given and left whole-numbered heights.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/Map/Terrain/TrnCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    std::vector<float> heights(TRN_HEIGHT_CHUNK_HEIGHTS);
    size_t used = 0;
    if (!TrnCodecHeightDecodeChunk(bytes.data(), bytes.size(), heights.data(), &used))
        return 0;
    if (used > size)
        abort();
    for (float h : heights)
        if (h != std::nearbyint(h))
            abort();
    return 0;
}
