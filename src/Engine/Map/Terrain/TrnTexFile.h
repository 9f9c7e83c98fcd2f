// Tile texture files: one file per kind of ground, a 256 x 256 DXT3 picture
// whose quadrants hold the ground with its transition alpha. Before use a file
// is bloated: the plain texture, then a container with a 128 x 128 image of
// the sixteen transition shapes and the tile's average colour, then a 12-byte
// trailer. The texture set keeps one tile object per tile id, and the tile
// atlas that the high-detail chunks draw from.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Terrain/TrnTypes.h"

struct CTerrain;
struct TerrainTextureSet;

constexpr uint32_t HTILE_TEXEL_CX = 256;
constexpr uint32_t HTILE_TEXEL_CY = 256;
constexpr uint32_t LTILE_TEXEL_CX = 128;
constexpr uint32_t LTILE_TEXEL_CY = 128;
constexpr uint32_t HTILE_LEVELS   = 9;
constexpr uint32_t LTILE_LEVELS   = 4;

// The bloated file's trailer: container offset, 0, this tag ("XTTA").
constexpr uint32_t TERRAIN_TILE_TRAILER_TAG   = 0x41545458;
constexpr uint32_t TERRAIN_TILE_TRAILER_BYTES = 12;
constexpr uint8_t  TERRAIN_TILE_RIFF_TYPE     = 7;
constexpr uint32_t TERRAIN_TILE_CHUNK_LOW     = 1;  // the "dds" low image, sub-image order
constexpr uint32_t TERRAIN_TILE_CHUNK_COLOR   = 2;  // u16 RGB565

// The sixteen transition shapes of the low image, by corner mask (bit c =
// corner c): the quadrant drawn first and the one drawn over it by its
// alpha. Quadrant in bits 0-1 (bit 0 right half, bit 1 bottom half), bit 15
// rotated by 180 degrees, -1 none.
constexpr uint32_t TILE_QUADRANT_ROTATED = 0x8000;
constexpr uint32_t TILE_QUADRANT_NONE    = 0xFFFFFFFF;
extern const uint32_t s_maskQuadrants[16][2];
// The low image's sub-image holding plain quadrant q: the base layer of variant q.
extern const uint32_t s_variantSubImage[4];

struct TerrainTile {
    TerrainTile() = default;
    ~TerrainTile();
    TerrainTile(const TerrainTile&)            = delete;
    TerrainTile& operator=(const TerrainTile&) = delete;

    std::u16string name;
    // DXT3, 128 x 128, 4 levels; each level holds the 16 sub-images one after
    // the other, each row-major (8 x 8 blocks at level 0, 1 block at level 3).
    ImgBits  low  = nullptr;
    // DXT3, 256 x 256, 9 levels; handed to the atlas, then null.
    ImgBits  high = nullptr;
    float    u = 0, v = 0;  // the atlas slot's origin
    uint16_t color = 0xFFFF;
};

// One atlas per texture set: slot 0 is empty (transparent grey), tile id k in
// slot k + 1, row-major.
struct TerrainTileAtlas {
    ImgBits    bits    = nullptr;  // DXT3, 6 levels; until the texture takes it
    HGrTexture texture = nullptr;
    Coord2u    dims{0, 0};         // texels
    TrnCoord   m_tileDims{0, 0};   // columns, rows
    TrnCoord   m_advTilePos{0, 0};
    float      slotU = 0, slotV = 0;    // one slot in u and v
    float      texelU = 0, texelV = 0;  // one texel
    float      du = 0, dv = 0;          // the extent of one quadrant cell
    float      quadrant[4][2] = {};     // quadrant origins inside a slot
    float      emptyU = 0, emptyV = 0;  // the centre of slot 0
};

constexpr uint32_t TERRAIN_ATLAS_LEVELS = 6;

struct TerrainTileStore {
    TerrainTileStore();
    ~TerrainTileStore();
    TerrainTileStore(TerrainTileStore&&) noexcept;
    TerrainTileStore& operator=(TerrainTileStore&&) noexcept;

    std::vector<uint16_t>                     tileColors;  // RGB565 by tile id
    TerrainTileAtlas                          atlas;
    std::vector<TerrainTile*>                 tiles;  // by tile id
    std::vector<std::unique_ptr<TerrainTile>> cache;  // owns the tiles
    RandomLcg                                 random{};
    uint8_t                                   cornerOrder[CHUNK_SIZE * CHUNK_SIZE] = {};
    ImgBits                                   m_loResBuffer = nullptr;  // DXT1, the chunk being blended
    bool                                      fourTypesLogged = false;
};

void TerrainTileStoreInit(TerrainTextureSet* set);
void TerrainTileStoreFree(TerrainTextureSet* set);

// A tile from a file opened for reading (null: missing). A plain file is
// bloated and written back under its name; a file that cannot be used gives
// solid white, with one Error line.
std::unique_ptr<TerrainTile> TerrainTileLoad(const char16_t name[], HFile file);
// The tile named "SolidWhite".
std::unique_ptr<TerrainTile> TerrainTileSolid();
// The bloated bytes of a plain tile file (DXT3, 256 x 256); false for any
// other image. Keeps no state and touches no graphics object: the download's
// timer thread may call it.
bool TerrainTileBloat(const void* data, uint32_t bytes, TArray<uint8_t>* out);
// Whether the bytes end in a trailer that leaves room for the container
// between the offset and the trailer; *offset gets the container's start.
bool TerrainTileIsBloated(const uint8_t* data, uint32_t bytes, uint32_t* offset);
// The parts of a bloated file into the tile (whose images are empty); false
// when the file is not bloated, or a part is missing or not what the terrain
// draws.
bool TerrainTileReadBloated(TerrainTile* tile, const uint8_t* data, uint32_t bytes);
// The colour of a high image's 1 x 1 level block.
uint16_t TerrainTileColor(const uint8_t block[16]);

// The RGB565 colour of every tile id, for the world map's overview; the
// count is 0 for a terrain whose tile list named no file.
const uint16_t* TerrainGetTileColors(CTerrain* terrain, uint32_t* count);

// The atlas: reset for count tiles (1 to MAP_TILE_MAX_COUNT), then one tile
// after another.
void TerrainAtlasSetCount(TerrainTileAtlas* atlas, uint32_t count);
void TerrainAtlasAddTile(TerrainTileAtlas* atlas, TerrainTile* tile);
// The atlas texture, made from the atlas image on the first call; no new
// reference. Interactive thread only.
HGrTexture TerrainAtlasGetTexture(TerrainTextureSet* set);
