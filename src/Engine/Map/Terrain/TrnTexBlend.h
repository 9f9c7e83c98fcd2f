// Tile blending: the ground of a tile is the texture of its lowest-typed
// corner with the other corners' textures laid over it in transition shapes.
// Low-detail chunks composite those layers on the processor, block by block
// in the DXT domain, into one DXT1 ground texture; high-detail chunks draw
// three layers from the tile atlas with texture coordinates made here.
#pragma once
#include <cstdint>

#include "Base/Rtl/Random.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Terrain/TrnTypes.h"

struct CTerrain;
struct TerrainChunk;
struct TerrainMapData;
struct TerrainTextureSet;

constexpr uint32_t TERRAIN_TILE_LAYERS       = 3;
constexpr uint32_t TERRAIN_HIGH_VERTEX_BYTES = 56;  // TerrainHighVertex: position, normal, four {u, v} sets
constexpr uint32_t TERRAIN_HIGH_UV_OFFSET    = 24;  // set 0; set k 8 k bytes further
constexpr int64_t  TERRAIN_BLEND_MIPS_COST   = 265;

// The layers of one tile, bottom first: the base (the lowest-typed corner's
// tile) and one overlay group per further type, with the corners it covers.
struct TrnTileLayers {
    uint32_t count = 0;
    uint8_t  tile[TERRAIN_TILE_LAYERS] = {};
    uint8_t  mask[TERRAIN_TILE_LAYERS] = {};  // layer 0: unused
};

// The four corner indices sorted by type, lowest in bits 0-1; equal types
// keep their corner order.
uint8_t TerrainCornerOrderOf(const uint8_t types[4]);
// False when the corners need more layers than there are; the first ones are
// kept.
bool    TerrainSelectLayers(const uint8_t ids[4], const uint8_t types[4], uint8_t order, TrnTileLayers* layers);
// Steps the generator once: a stored variant of 0 takes the step's low bits.
uint32_t TerrainTileVariant(RandomLcg* random, uint32_t stored);
// The 2-bit value of tile (x, y) of the variant map.
uint32_t TerrainMapGetVariant(const TerrainMapData* map, uint32_t x, uint32_t y);

void TerrainSeedChunkRandom(TerrainTextureSet* set, TrnCoord chunk);
// Fills the set's corner-order cache for the chunk unless it holds it.
void TerrainBuildCornerOrderAt(CTerrain* terrain, TrnCoord chunk);

// ---- Block compositing ----------------------------------------------------------------

// 16 texels at 5-6-5 precision (red and blue 0..31, green 0..63).
struct TrnTexels565 {
    uint8_t r[16], g[16], b[16];
};

// Three DXT3 blocks, bottom to top (null: a block of 16 zero bytes), into one
// DXT1 block whose first endpoint is never below the second.
void TerrainCompositeBlock(uint8_t out[8], const uint8_t* l0, const uint8_t* l1, const uint8_t* l2);
// A colour half's 16 texels through the four-colour palette.
void TerrainDecodeBlock565(const uint8_t colorHalf[8], TrnTexels565* texels);
// Endpoints: the first texel with the smallest key B + 5 G + 3 R and the
// first with the largest.
void TerrainEncodeBlock565(uint8_t out[8], const TrnTexels565& texels);
// One block of the next level from the 2 x 2 blocks above it (b01 below b00):
// each 2 x 2 texel group averaged, rounding halves up. Only the top-left
// side x side texels count when the level is smaller than a block.
void TerrainShrinkBlock(uint8_t out[8], const uint8_t* b00, const uint8_t* b10, const uint8_t* b01,
                        const uint8_t* b11, uint32_t side);

// ---- Low detail -----------------------------------------------------------------------

// Tile rows [row, row + rows) of the chunk at tile texture level `level`
// into the set's low-detail image (chunk texture level v).
void TerrainBlendLoRows(TerrainTextureSet* set, const CTerrain* terrain, TrnCoord chunk, uint32_t v,
                        uint32_t level, uint32_t row, uint32_t rows);
// Levels 4 - v to the last of a (1024 >> v) DXT1 image, each from the one above.
void TerrainBlendLoMipLevels(ImgBits image, uint32_t v);

// ---- High detail ----------------------------------------------------------------------

// Texture coordinate sets 0 to 2 of one tile's four vertices (top-left,
// top-right, bottom-left, bottom-right, TERRAIN_HIGH_VERTEX_BYTES apart);
// steps the set's generator once.
void TerrainBlendHiLayers(TerrainTextureSet* set, const CTerrain* terrain, const uint8_t ids[4], uint8_t order,
                          uint32_t variant, uint8_t* vertices);
// Every tile of a high-detail chunk (4096 vertices in tile order): declared
// with the vertex layout in TrnUpdateGeo.h, whose geometry build calls it.
