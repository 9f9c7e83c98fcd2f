// The terrain import on arbitrary Raw or Bloated bytes over the map
// rectangle its parameters name: it builds a terrain or refuses the element
// without reaching an assertion, and a terrain it builds answers for every
// tile.
#include <cstdint>
#include <cstdlib>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnPriv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22))
        return 0;
    // The dims after the header and the parameters' tag and byte count.
    uint32_t tilesX = size >= 21 ? LoadLe32(data + 13) : 32, tilesY = size >= 21 ? LoadLe32(data + 17) : 32;
    if (uint64_t(tilesX) * tilesY > 256 * 256)
        return 0;
    Rect           rect{0, 0, 96.0f * float(tilesX), 96.0f * float(tilesY)};
    const char16_t deps[] = u"Tile0\0Tile1\0Tile2";  // the last name cut by the list's end
    CTerrain* terrain = TerrainImportRecords(rect, 0, uint32_t(size), data, deps, sizeof deps / sizeof deps[0] - 1,
                                             nullptr);
    if (!terrain)
        return 0;
    TrnCoord dims = terrain->mapMgr.dims;
    for (uint32_t y = 0; y < dims.y; y += 7)
        for (uint32_t x = 0; x < dims.x; x += 5)
            TerrainMapGetTileInfo(terrain, {x, y});
    if (terrain->textures.tileNames.size() < terrain->mapMgr.GetTileCount())
        abort();
    TerrainIntensityUpdateRect(terrain, {0, 0, dims.x + 1, dims.y + 1});
    TerrainFree(terrain);
    return 0;
}
