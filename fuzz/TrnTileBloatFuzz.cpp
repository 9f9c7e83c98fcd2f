// The bloat of arbitrary image file bytes: it refuses what is not a 256 x 256
// DXT3 image, and whatever it makes, the tile reader takes whole.
#include <cstdint>
#include <cstdlib>

#include "Engine/Map/Terrain/TrnTexFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    TArray<uint8_t> out;
    if (!TerrainTileBloat(data, uint32_t(size), &out)) {
        if (out.Count())
            std::abort();
        return 0;
    }
    TerrainTile tile;
    if (!TerrainTileReadBloated(&tile, out.Ptr(), out.Count()))
        std::abort();
    return 0;
}
