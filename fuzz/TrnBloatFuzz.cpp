// The terrain bloat on arbitrary Stripped bytes over the map rectangle its
// parameters name, then the import of whatever it wrote: a bloat that
// succeeds gives records the import takes whole or refuses.
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22))
        return 0;
    // The packed word after the header and the parameters' tag: its dims
    // make the rectangle, so that the records after it are reached.
    uint32_t word   = size >= 13 ? LoadLe32(data + 9) : 0;
    uint32_t tilesX = ((word >> 24) + 1) * 32, tilesY = ((word >> 16 & 0xFF) + 1) * 32;
    if (uint64_t(tilesX) * tilesY > 256 * 256)
        return 0;
    Rect            rect{-1000, 500, -1000 + 96.0f * float(tilesX), 500 + 96.0f * float(tilesY)};
    TArray<uint8_t> bloated;
    if (!TerrainBloatRecords(rect, uint32_t(size), data, nullptr, &bloated))
        return 0;
    const char16_t deps[] = u"Shine\0Tile0\0Tile1\0";
    CTerrain* terrain = TerrainImportRecords(rect, TERRAIN_FLAG_SHINE_DEP, bloated.Count(), bloated.Ptr(), deps,
                                             sizeof deps / sizeof deps[0], nullptr);
    if (terrain)
        TerrainFree(terrain);
    return 0;
}
