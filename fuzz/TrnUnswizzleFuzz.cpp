// The 2-bit tile map filled from its stored blocks (the first byte picks the
// dims, 32 to 256 tiles a side): it reads its bytes or nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Engine/Map/Terrain/TrnMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    TrnCoord       dims{32u * (1 + data[0] % 8), 32u * (1 + (data[0] >> 3) % 8)};
    TerrainMapData map;
    TerrainMapDataInit(&map, dims);
    const uint8_t* cursor = data + 1;
    bool           ok     = TerrainMapUnswizzle2Bit(&map, &cursor, data + size);
    size_t         bytes  = size_t(dims.x) * dims.y / 4;
    if (cursor != data + 1 + (ok ? bytes : 0) || ok != (size - 1 >= bytes))
        abort();
    // The first block's first row lands at the start of the map.
    if (ok && std::memcmp(map.tileMap2, data + 1, 8))
        abort();
    TerrainMapDataFree(&map);
    return 0;
}
