/*
 * Chooses the textures of a terrain tile from its four corner ids and blends them in two ways.
 * Both paths use the set's corner-order cache and a generator seeded by chunk, and visit tiles row
 * by row, so a tile gets the same variant in either. The low-detail path writes DXT1 blocks in
 * budgeted steps, then shrinks the last blended level into the rest of the chain; task->state and
 * task->phase carry the progress and m_loResBuffer the image between calls. The high-detail path
 * writes only texture coordinates that point at quadrants in the atlas.
 */
#include "Engine/Map/Terrain/TrnTexBlend.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTexFile.h"
#include "Engine/Map/Terrain/TrnUpdateGeo.h"

// The high-detail path writes coordinates through a byte pointer, with its stride and offset taken
// from constants. A changed vertex layout has to fail here, or the coordinates would land in other
// fields.
static_assert(sizeof(TerrainHighVertex) == TERRAIN_HIGH_VERTEX_BYTES);
static_assert(offsetof(TerrainHighVertex, uv) == TERRAIN_HIGH_UV_OFFSET);

namespace {

constexpr uint32_t DXT1_BYTES = 8;
constexpr uint32_t DXT3_BYTES = 16;
constexpr uint32_t TOP_LEVELS = 4;  // tile texture levels 0 to 3 of the low image
constexpr uint32_t ALL_ROWS   = CHUNK_SIZE;

// Tile rows per step and the step's cost factors, by tile texture level.
constexpr uint32_t ROWS_PER_STEP[TOP_LEVELS] = {1, 4, 16, 32};
constexpr uint64_t COST_E[TOP_LEVELS]        = {2048, 512, 128, 32};
constexpr uint64_t COST_D[TOP_LEVELS]        = {700, 748, 983, 1147};

// Step state of phase 3: 0 before the chunk's first step, then this bit with
// the level and the next tile row.
constexpr uint32_t STATE_STARTED = 0x10000;

// The product of the three tables over 1024, capped at 1000. With these tables each level reaches
// the cap: level 0 gives 2048 * 700 * 1 = 1433600 and level 3 gives 32 * 1147 * 32 = 1174528, both
// above 1024000.
int64_t StepCost(uint32_t level) {
    uint64_t work = COST_E[level] * COST_D[level] * ROWS_PER_STEP[level];
    return work >= 1024000 ? 1000 : int64_t(work >> 10);
}

// Brings a chunk's signed texture level into 0 to 3, so that it can index the level tables: -1
// becomes 0 and 7 becomes 3.
uint32_t ClampLevel(int32_t level) {
    return uint32_t(std::clamp(level, 0, int32_t(TOP_LEVELS - 1)));
}

inline bool AlphaAll(const uint8_t* block, uint32_t word) {
    return LoadLe32(block) == word && LoadLe32(block + 4) == word;
}

// A DXT3 colour half (always four colours) as a DXT1 colour block: endpoints
// in the four-colour order, equal endpoints with every index 0.
inline void CopyColorHalf(uint8_t out[8], const uint8_t* half) {
    uint32_t c0 = LoadLe16(half), c1 = LoadLe16(half + 2);
    // DXT1 reads a block with four colours only when the first endpoint is the greater, so a half
    // already in that order is copied as it is.
    if (c0 > c1) {
        std::memcpy(out, half, 8);
        return;
    }
    // Exchanging the endpoints exchanges index 0 with 1 and 2 with 3, which flips the low bit of
    // each pair. Equal endpoints select the three-colour mode of DXT1, where index 3 is no mix of
    // the two; index 0 means the same colour in both modes.
    uint32_t indices = c0 < c1 ? LoadLe32(half + 4) ^ 0x55555555 : 0;
    StoreLe16(out, uint16_t(c1));
    StoreLe16(out + 2, uint16_t(c0));
    StoreLe32(out + 4, indices);
}

struct Palette565 {
    uint8_t r[4], g[4], b[4];
};

// Entries 2 and 3 lie one and two thirds of the way from the first endpoint to the second, rounded
// to nearest by the added 1: red 31 and 0 give 21 and 10. The order of the endpoints is ignored,
// so a block is always read with four colours.
inline void MakePalette(const uint8_t* half, Palette565* p) {
    uint32_t c0 = LoadLe16(half), c1 = LoadLe16(half + 2);
    uint32_t r0 = c0 >> 11, g0 = c0 >> 5 & 63, b0 = c0 & 31;
    uint32_t r1 = c1 >> 11, g1 = c1 >> 5 & 63, b1 = c1 & 31;
    p->r[0] = uint8_t(r0), p->r[1] = uint8_t(r1);
    p->r[2] = uint8_t((2 * r0 + r1 + 1) / 3), p->r[3] = uint8_t((r0 + 2 * r1 + 1) / 3);
    p->g[0] = uint8_t(g0), p->g[1] = uint8_t(g1);
    p->g[2] = uint8_t((2 * g0 + g1 + 1) / 3), p->g[3] = uint8_t((g0 + 2 * g1 + 1) / 3);
    p->b[0] = uint8_t(b0), p->b[1] = uint8_t(b1);
    p->b[2] = uint8_t((2 * b0 + b1 + 1) / 3), p->b[3] = uint8_t((b0 + 2 * b1 + 1) / 3);
}

// The weights of the over and under colours of each 4-bit alpha, times 258:
// ((a8 over + (255 - a8) under) 258) >> 16 with a8 = 17 alpha, one product
// per colour.
struct MixWeights {
    uint32_t over[16], under[16];
    // The two weights of an alpha add up to 255 * 258 = 65790, a little over 65536, so mixing
    // equal colours returns them unchanged: 65790 * 31 >> 16 is 31. With a factor of 257 the sum
    // would be 65535 and the result 30.
    constexpr MixWeights() : over(), under() {
        for (uint32_t a = 0; a < 16; ++a) {
            over[a]  = 17 * a * 258;
            under[a] = (255 - 17 * a) * 258;
        }
    }
};
constexpr MixWeights MIX_WEIGHTS;

// Lays a DXT3 layer over the texels by its 4-bit alphas.
void MixLayer(const uint8_t* block, TrnTexels565* t) {
    Palette565 p;
    MakePalette(block + 8, &p);
    uint64_t alpha   = LoadLe64(block);
    uint32_t indices = LoadLe32(block + 12);
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t a = uint32_t(alpha >> (4 * i) & 0xF), e = indices >> (2 * i) & 3;
        uint32_t over = MIX_WEIGHTS.over[a], under = MIX_WEIGHTS.under[a];
        // Both terms are added before the shift, so each channel is rounded down once: alpha 8
        // with 31 over 0 gives 136 * 258 * 31 >> 16 = 16.
        t->r[i]     = uint8_t((over * p.r[e] + under * t->r[i]) >> 16);
        t->g[i]     = uint8_t((over * p.g[e] + under * t->g[i]) >> 16);
        t->b[i]     = uint8_t((over * p.b[e] + under * t->b[i]) >> 16);
    }
}

const uint8_t ZERO_BLOCK[DXT3_BYTES] = {};

// Ids past the end of the list fall back to tile 0, so the list must hold at least one tile;
// TerrainTexturesSetTiles adds a solid one when no names are given.
const TerrainTile* TileOf(const TerrainTileStore* store, uint32_t id) {
    return store->tiles[id < store->tiles.size() ? id : 0];
}

// An id without an entry in the type table counts as type 0. No type is lower, so its corner joins
// the base layer.
uint8_t TypeOf(const TerrainMapData* map, uint32_t id) {
    return id < map->tileBytes.Count() ? map->tileBytes[id] : 0;
}

// The corner tile ids and types of tile (x, y) of the terrain.
void ReadCorners(TerrainMapData* map, uint32_t x, uint32_t y, uint8_t ids[4], uint8_t types[4]) {
    // Corner c lies c & 1 to the right and c >> 1 down; layer masks and the order of the four
    // vertices use the same numbering. The reads at x + 1 and y + 1 are how neighbouring tiles
    // share corners.
    ids[0] = map->tileIds.At(x, y);
    ids[1] = map->tileIds.At(x + 1, y);
    ids[2] = map->tileIds.At(x, y + 1);
    ids[3] = map->tileIds.At(x + 1, y + 1);
    for (uint32_t c = 0; c < 4; ++c)
        types[c] = TypeOf(map, ids[c]);
}

void LogTooManyLayers(TerrainTextureSet* set) {
    if (set->tileStore.fourTypesLogged)
        return;
    set->tileStore.fourTypesLogged = true;
    LogMsg(LOG_ERROR, "Terrain: a tile needs more than %u texture layers; the rest are left out.",
           TERRAIN_TILE_LAYERS);
}

}  // namespace

// ---- Layers ---------------------------------------------------------------------------

uint8_t TerrainCornerOrderOf(const uint8_t types[4]) {
    // Compares each pair of positions once and exchanges them when the first has the higher type.
    // Types {3, 0, 2, 1} give the corners 1, 3, 2, 0, packed as 1 | 3 << 2 | 2 << 4 | 0 << 6 = 45.
    static const uint32_t PAIRS[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    uint32_t p[4] = {0, 1, 2, 3};
    for (const auto& pair : PAIRS)
        if (types[p[pair[0]]] > types[p[pair[1]]])
            std::swap(p[pair[0]], p[pair[1]]);
    return uint8_t(p[0] | p[1] << 2 | p[2] << 4 | p[3] << 6);
}

// Walks the corners from the lowest type up. Corners of the lowest type form the base, which
// covers the whole tile; each run of an equal higher type becomes one overlay with the id of its
// first corner in the order. Types {0, 0, 1, 2} give ids[0] as base, then ids[2] with mask 4 and
// ids[3] with mask 8. The order must come from the same types, or a run could be split.
bool TerrainSelectLayers(const uint8_t ids[4], const uint8_t types[4], uint8_t order, TrnTileLayers* layers) {
    uint32_t s[4];
    for (uint32_t i = 0; i < 4; ++i)
        s[i] = order >> (2 * i) & 3;
    *layers         = TrnTileLayers();
    layers->tile[0] = ids[s[0]];
    layers->count   = 1;
    uint32_t i = 1;
    while (i < 4 && types[s[i]] == types[s[0]])
        ++i;
    if (i == 4)
        return true;
    bool     fits  = true;
    uint8_t  tile  = ids[s[i]], type = types[s[i]];
    uint32_t mask  = 0;
    auto     emit  = [&] {
        // Four different types would need a base and three overlays; the highest type is emitted
        // last and is the one dropped.
        if (layers->count == TERRAIN_TILE_LAYERS) {
            fits = false;
            return;
        }
        layers->tile[layers->count] = tile;
        layers->mask[layers->count] = uint8_t(mask);
        ++layers->count;
    };
    for (uint32_t j = i; j < 4; ++j) {
        if (types[s[j]] != type) {
            emit();
            tile = ids[s[j]];
            type = types[s[j]];
            mask = 0;
        }
        // The corner's own number sets the bit, not its place in the order, because the mask
        // selects a transition shape. The base corner is never included, so a mask lies in 1 to
        // 14.
        mask |= 1u << s[j];
    }
    // No change of type follows the last run, so it is emitted here.
    emit();
    return fits;
}

uint32_t TerrainTileVariant(RandomLcg* random, uint32_t stored) {
    // Drawn even when a stored variant makes the value unnecessary: with one draw per tile, a
    // stored variant does not shift the variants of the tiles after it.
    uint32_t step = uint32_t(RandomLcgNext(random));
    return stored ? stored : step & 3;
}

uint32_t TerrainMapGetVariant(const TerrainMapData* map, uint32_t x, uint32_t y) {
    // Four tiles share a byte, the leftmost in the low bits: tile x = 6 is in byte 1 of its row,
    // bits 4 and 5. The division expects a map width that is a multiple of 4.
    uint32_t pitch = map->tileMapDims.x / 4;
    return map->tileMap2[size_t(y) * pitch + x / 4] >> (2 * (x % 4)) & 3;
}

void TerrainSeedChunkRandom(TerrainTextureSet* set, TrnCoord chunk) {
    // The seed depends on the coordinates alone, so each pass over a chunk can repeat the same
    // draws; chunk (2, 3) gives 0x20003.
    RandomLcgInit(&set->tileStore.random, int32_t(chunk.x << 16 ^ chunk.y));
}

void TerrainBuildCornerOrderAt(CTerrain* terrain, TrnCoord chunk) {
    TerrainTextureSet* set = &terrain->textures;
    // One chunk is held at a time and recognised by its coordinates; ids and types are not
    // compared.
    if (set->cornerOrderChunk == chunk)
        return;
    TerrainMapData* map = &terrain->mapMgr;
    ASSERTMSG(map->tileBytes.Count(), "tileTypes");
    for (uint32_t y = 0; y < CHUNK_SIZE; ++y)
        for (uint32_t x = 0; x < CHUNK_SIZE; ++x) {
            uint8_t ids[4], types[4];
            ReadCorners(map, chunk.x * CHUNK_SIZE + x, chunk.y * CHUNK_SIZE + y, ids, types);
            set->tileStore.cornerOrder[y * CHUNK_SIZE + x] = TerrainCornerOrderOf(types);
        }
    set->cornerOrderChunk = chunk;
}

void TerrainBuildCornerOrder(CTerrain* terrain, TerrainChunk* chunk) {
    TerrainBuildCornerOrderAt(terrain, TrnCoord{chunk->x, chunk->y});
}

// ---- Blocks ---------------------------------------------------------------------------

void TerrainDecodeBlock565(const uint8_t colorHalf[8], TrnTexels565* t) {
    // Reads eight bytes, so it serves DXT3 colour halves as well as the DXT1 blocks made here.
    // Four colours are right for the latter too, because blocks with equal endpoints are written
    // with index 0 throughout.
    Palette565 p;
    MakePalette(colorHalf, &p);
    uint32_t indices = LoadLe32(colorHalf + 4);
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t e = indices >> (2 * i) & 3;
        t->r[i]    = p.r[e];
        t->g[i]    = p.g[e];
        t->b[i]    = p.b[e];
    }
}

void TerrainEncodeBlock565(uint8_t out[8], const TrnTexels565& t) {
    uint32_t key[16];
    uint32_t lo = 0, hi = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        // Turns a colour into one number, at most 31 + 5 * 63 + 3 * 31 = 439. The two extreme
        // texels become the endpoints, and the others are placed between them by this number.
        key[i] = t.b[i] + 5u * t.g[i] + 3u * t.r[i];
        // Strict comparisons: on a tie the earlier texel stays.
        if (key[i] < key[lo])
            lo = i;
        if (key[i] > key[hi])
            hi = i;
    }
    uint32_t range = key[hi] - key[lo];
    // The encoder table entries of the range (a, and half a step in its units).
    uint32_t a    = range ? std::min(0xFFFFu, 0x30000u / range) : 1;
    uint32_t half = 0x8000 / a;
    static const uint32_t INDEX_OF_STEP[4] = {0, 2, 3, 1};
    uint32_t indices = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        // Rounds the distance from the lowest key to a number of thirds: with range 100, a is 1966
        // and half 16, so distance 40 gives step 1 and 51 gives step 2. As half * a is at most
        // 0x8000, the step cannot pass 3. Range 0 uses a = 1, which avoids a division by zero and
        // gives step 0.
        uint32_t k = ((key[i] - key[lo] + half) * a) >> 16;
        indices |= INDEX_OF_STEP[k] << (2 * i);
    }
    uint32_t c0 = uint32_t(t.r[lo]) << 11 | uint32_t(t.g[lo]) << 5 | t.b[lo];
    uint32_t c1 = uint32_t(t.r[hi]) << 11 | uint32_t(t.g[hi]) << 5 | t.b[hi];
    // The order by key and the order of the packed colours can differ, and DXT1 goes by the packed
    // one. Exchanging the endpoints flips the low bit of each index.
    if (c0 < c1) {
        std::swap(c0, c1);
        indices ^= 0x55555555;
    }
    StoreLe16(out, uint16_t(c0));
    StoreLe16(out + 2, uint16_t(c1));
    StoreLe32(out + 4, indices);
}

// Copies the colours when one layer alone shows, which keeps its endpoints exactly; real mixtures
// are decoded, mixed and encoded again. The alpha of l0 is not looked at, so the bottom layer
// counts as solid.
void TerrainCompositeBlock(uint8_t out[8], const uint8_t* l0, const uint8_t* l1, const uint8_t* l2) {
    l0 = l0 ? l0 : ZERO_BLOCK;
    l1 = l1 ? l1 : ZERO_BLOCK;
    l2 = l2 ? l2 : ZERO_BLOCK;
    // The checks go from the top down: an opaque layer hides what lies below it, and a lower one
    // may be copied only when those above are fully transparent.
    if (AlphaAll(l2, 0xFFFFFFFF)) {
        CopyColorHalf(out, l2 + 8);
        return;
    }
    bool l1Opaque = AlphaAll(l1, 0xFFFFFFFF);
    if (AlphaAll(l2, 0)) {
        if (l1Opaque) {
            CopyColorHalf(out, l1 + 8);
            return;
        }
        if (AlphaAll(l1, 0)) {
            CopyColorHalf(out, l0 + 8);
            return;
        }
    }
    TrnTexels565 t;
    const uint8_t* layers[3] = {l0, l1, l2};
    uint32_t       from      = l1Opaque ? 1 : 0;
    TerrainDecodeBlock565(layers[from] + 8, &t);
    for (uint32_t k = from + 1; k < 3; ++k)
        if (!AlphaAll(layers[k], 0))
            MixLayer(layers[k], &t);
    TerrainEncodeBlock565(out, t);
}

void TerrainShrinkBlock(uint8_t out[8], const uint8_t* b00, const uint8_t* b10, const uint8_t* b01,
                        const uint8_t* b11, uint32_t side) {
    // The 8 x 8 texels of the four blocks, row-major.
    uint8_t r[64], g[64], b[64];
    const uint8_t* quads[4] = {b00, b10, b01, b11};
    for (uint32_t q = 0; q < 4; ++q) {
        TrnTexels565 t;
        TerrainDecodeBlock565(quads[q], &t);
        uint32_t ox = (q & 1) * 4, oy = (q >> 1) * 4;
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t at = (oy + i / 4) * 8 + ox + i % 4;
            r[at]       = t.r[i];
            g[at]       = t.g[i];
            b[at]       = t.b[i];
        }
    }
    // The side must be at least 1, or valid - 1 would wrap. At side 2, texels 2 and 3 of a row or
    // column repeat texel 1.
    uint32_t     valid = std::min(side, 4u);
    TrnTexels565 out16;
    for (uint32_t i = 0; i < 16; ++i) {
        // Texels past a level smaller than the block repeat the last real one,
        // so that only real colours pick the endpoints.
        uint32_t x = std::min(i % 4, valid - 1), y = std::min(i / 4, valid - 1);
        uint32_t at = 2 * y * 8 + 2 * x;
        out16.r[i]  = uint8_t((r[at] + r[at + 1] + r[at + 8] + r[at + 9] + 2) >> 2);
        out16.g[i]  = uint8_t((g[at] + g[at + 1] + g[at + 8] + g[at + 9] + 2) >> 2);
        out16.b[i]  = uint8_t((b[at] + b[at + 1] + b[at + 8] + b[at + 9] + 2) >> 2);
    }
    TerrainEncodeBlock565(out, out16);
}

// ---- Low detail -----------------------------------------------------------------------

void TerrainBlendLoRows(TerrainTextureSet* set, const CTerrain* terrain, TrnCoord chunk, uint32_t v,
                        uint32_t level, uint32_t row, uint32_t rows) {
    // The corner-order cache must already hold this chunk, and the generator must stand where the
    // previous row of this level left it. The level may not be below v, because image level 0 is
    // tile texture level v.
    TerrainTileStore* store = &set->tileStore;
    TerrainMapData*   map   = const_cast<TerrainMapData*>(&terrain->mapMgr);
    uint32_t          n     = 8 >> level;  // blocks per tile side
    uint32_t          pitch = CHUNK_SIZE * n * DXT1_BYTES;
    uint8_t*          image = store->m_loResBuffer[level - v];
    for (uint32_t y = row; y < row + rows; ++y) {
        for (uint32_t x = 0; x < CHUNK_SIZE; ++x) {
            uint32_t tx = chunk.x * CHUNK_SIZE + x, ty = chunk.y * CHUNK_SIZE + y;
            uint8_t  ids[4], types[4];
            ReadCorners(map, tx, ty, ids, types);
            TrnTileLayers layers;
            if (!TerrainSelectLayers(ids, types, store->cornerOrder[y * CHUNK_SIZE + x], &layers))
                LogTooManyLayers(set);
            uint32_t       variant = TerrainTileVariant(&store->random, TerrainMapGetVariant(map, tx, ty));
            const uint8_t* sub[TERRAIN_TILE_LAYERS] = {};
            for (uint32_t k = 0; k < layers.count; ++k) {
                // The base shows the sub-image of its variant, an overlay the one numbered by its
                // corner mask. A sub-image is n * n consecutive blocks, the order SubImageOrder
                // stores.
                uint32_t which = k ? layers.mask[k] : s_variantSubImage[variant];
                sub[k]         = TileOf(store, layers.tile[k])->low[level] + size_t(which) * n * n * DXT3_BYTES;
            }
            uint8_t* dest = image + size_t(n * y) * pitch + size_t(n * x) * DXT1_BYTES;
            for (uint32_t by = 0; by < n; ++by)
                for (uint32_t bx = 0; bx < n; ++bx) {
                    size_t at = size_t(by * n + bx) * DXT3_BYTES;
                    TerrainCompositeBlock(dest + by * pitch + bx * DXT1_BYTES, sub[0] + at,
                                          sub[1] ? sub[1] + at : nullptr, sub[2] ? sub[2] + at : nullptr);
                }
        }
    }
}

// Blended levels end at image level 3 - v, so the first one made here is 4 - v. With v = 0 the
// image has 11 levels, and 4 to 10 are filled, from 64 x 64 down to 1 x 1. Each level reads the
// one before it, so they go in ascending order.
void TerrainBlendLoMipLevels(ImgBits image, uint32_t v) {
    uint32_t side   = 1024 >> v;
    uint32_t levels = uint32_t(std::bit_width(side));
    for (uint32_t l = TOP_LEVELS - v; l < levels; ++l) {
        uint32_t above      = std::max(1u, (side >> (l - 1)) / 4);  // blocks per side
        uint32_t levelSide  = side >> l;
        uint32_t blocks     = std::max(1u, levelSide / 4);
        auto     blockAbove = [&](uint32_t bx, uint32_t by) {
            // When the level above is a single block, it has no neighbours to the right or below,
            // and the same block is passed four times.
            bx = std::min(bx, above - 1);
            by = std::min(by, above - 1);
            return image[l - 1] + (size_t(by) * above + bx) * DXT1_BYTES;
        };
        for (uint32_t by = 0; by < blocks; ++by)
            for (uint32_t bx = 0; bx < blocks; ++bx)
                TerrainShrinkBlock(image[l] + (size_t(by) * blocks + bx) * DXT1_BYTES, blockAbove(2 * bx, 2 * by),
                                   blockAbove(2 * bx + 1, 2 * by), blockAbove(2 * bx, 2 * by + 1),
                                   blockAbove(2 * bx + 1, 2 * by + 1), levelSide);
    }
}

// Does one step of phase 3, or returns false with budget and task untouched when the step costs
// more than is left. Rows advance first, then levels: from v = 0 that makes 32 + 8 + 2 + 1 = 43
// steps. The chunk's textureLevel must not change in between, as v is read from it each time.
bool TerrainBlendLoStep(CTerrain* terrain, ITerrain::TextureTask* task, int64_t* budget) {
    TerrainChunk* chunk = ChunkGet(&terrain->chunkMgr, task->chunk);
    ASSERTMSG(chunk, "chunk");
    TerrainTextureSet* set   = &terrain->textures;
    TerrainTileStore*  store = &set->tileStore;
    uint32_t           v     = ClampLevel(chunk->textureLevel);
    uint32_t           level = task->state ? task->state >> 8 & 0xFF : v;
    uint32_t           row   = task->state & 0xFF;
    int64_t            cost  = StepCost(level);
    if (*budget < cost)
        return false;
    *budget -= cost;
    // Repeated in each step, because the cache holds one chunk and may have been refilled for
    // another since the last step.
    TerrainBuildCornerOrderAt(terrain, task->chunk);
    if (!task->state) {
        TerrainSeedChunkRandom(set, task->chunk);
        // An image still held here belongs to an earlier blend, and the allocation below would
        // lose it.
        ASSERTMSG(!store->m_loResBuffer, "!m_loResBuffer");
        Coord2u dims         = {1024u >> v, 1024u >> v};
        store->m_loResBuffer = GrImageAlloc(GR_FORMAT_DXT1, &dims, 0, nullptr);
    }
    uint32_t rows = ROWS_PER_STEP[level];
    TerrainBlendLoRows(set, terrain, task->chunk, v, level, row, rows);
    row += rows;
    if (row < ALL_ROWS) {
        task->state = STATE_STARTED | level << 8 | row;
        return true;
    }
    // Every level draws the same variants.
    TerrainSeedChunkRandom(set, task->chunk);
    if (++level < TOP_LEVELS) {
        task->state = STATE_STARTED | level << 8;
        return true;
    }
    task->state = 0;
    task->phase = 4;
    return true;
}

// Runs phase 4 in one step, after the last row of tile texture level 3, from which the first
// smaller level is shrunk. A short budget changes nothing; otherwise the finished image stays in
// m_loResBuffer and the task moves to phase 5.
bool TerrainBlendLoMips(CTerrain* terrain, ITerrain::TextureTask* task, int64_t* budget) {
    if (*budget < TERRAIN_BLEND_MIPS_COST)
        return false;
    *budget -= TERRAIN_BLEND_MIPS_COST;
    TerrainChunk* chunk = ChunkGet(&terrain->chunkMgr, task->chunk);
    ASSERTMSG(chunk, "chunk");
    ASSERTMSG(terrain->textures.tileStore.m_loResBuffer, "m_loResBuffer");
    TerrainBlendLoMipLevels(terrain->textures.tileStore.m_loResBuffer, ClampLevel(chunk->textureLevel));
    task->state = 0;
    task->phase = 5;
    return true;
}

// ---- High detail ----------------------------------------------------------------------

void TerrainBlendHiLayers(TerrainTextureSet* set, const CTerrain* terrain, const uint8_t ids[4], uint8_t order,
                          uint32_t variant, uint8_t* vertices) {
    TerrainTileStore*       store = &set->tileStore;
    const TerrainTileAtlas& atlas = store->atlas;
    uint8_t                 types[4];
    for (uint32_t c = 0; c < 4; ++c)
        types[c] = TypeOf(&terrain->mapMgr, ids[c]);
    TrnTileLayers layers;
    bool          fits = TerrainSelectLayers(ids, types, order, &layers);
    variant            = TerrainTileVariant(&store->random, variant);

    // Atlas layers: tile id and quadrant entry; a group whose shape has two
    // quadrants takes two.
    uint32_t tile[TERRAIN_TILE_LAYERS], entry[TERRAIN_TILE_LAYERS], count = 0;
    tile[count]    = layers.tile[0];
    entry[count++] = variant;
    // A shape made of two quadrants takes two layers here, while the low-detail path finds it
    // composed in one sub-image. Types {0, 1, 1, 2} give masks 6 and 8: the base and the two
    // quadrants of mask 6 fill the three layers, and mask 8 is left out.
    for (uint32_t k = 1; k < layers.count; ++k)
        for (uint32_t e : s_maskQuadrants[layers.mask[k]]) {
            if (e == TILE_QUADRANT_NONE)
                continue;
            if (count == TERRAIN_TILE_LAYERS) {
                fits = false;
                continue;
            }
            tile[count]    = layers.tile[k];
            entry[count++] = e;
        }
    if (!fits)
        LogTooManyLayers(set);

    for (uint32_t k = 0; k < TERRAIN_TILE_LAYERS; ++k) {
        float uv[4][2];
        if (k >= count) {
            // No layer: one texel at the centre of the empty slot.
            float u = atlas.emptyU, v = atlas.emptyV, du = atlas.texelU, dv = atlas.texelV;
            const float none[4][2] = {{u, v}, {u + du, v}, {u, v + dv}, {u + du, v + dv}};
            std::memcpy(uv, none, sizeof(uv));
        } else {
            const TerrainTile* t  = TileOf(store, tile[k]);
            uint32_t           q  = entry[k] & 3;
            float              s  = t->u + atlas.quadrant[q][0], tt = t->v + atlas.quadrant[q][1];
            float              du = atlas.du, dv = atlas.dv;
            // A turn by 180 degrees reverses both axes, so each vertex takes the coordinates of
            // the one diagonally opposite.
            if (entry[k] & TILE_QUADRANT_ROTATED) {
                const float turned[4][2] = {{s + du, tt + dv}, {s, tt + dv}, {s + du, tt}, {s, tt}};
                std::memcpy(uv, turned, sizeof(uv));
            } else {
                const float plain[4][2] = {{s, tt}, {s + du, tt}, {s, tt + dv}, {s + du, tt + dv}};
                std::memcpy(uv, plain, sizeof(uv));
            }
        }
        for (uint32_t c = 0; c < 4; ++c)
            std::memcpy(vertices + c * TERRAIN_HIGH_VERTEX_BYTES + TERRAIN_HIGH_UV_OFFSET + 8 * k, uv[c], 8);
    }
}

void TerrainBlendHiLayers(CTerrain* terrain, TerrainChunk* chunk, TerrainHighVertex* out) {
    auto* vertices = reinterpret_cast<uint8_t*>(out);
    TrnCoord coord = {chunk->x, chunk->y};
    // Orders and seed must be ready before the loop, which reads the cache and draws once per
    // tile. The caller provides room for four vertices per tile.
    TerrainBuildCornerOrderAt(terrain, coord);
    TerrainSeedChunkRandom(&terrain->textures, coord);
    TerrainMapData* map = &terrain->mapMgr;
    for (uint32_t y = 0; y < CHUNK_SIZE; ++y)
        for (uint32_t x = 0; x < CHUNK_SIZE; ++x) {
            uint32_t tx = coord.x * CHUNK_SIZE + x, ty = coord.y * CHUNK_SIZE + y;
            uint8_t  ids[4], types[4];
            ReadCorners(map, tx, ty, ids, types);
            TerrainBlendHiLayers(&terrain->textures, terrain, ids,
                                 terrain->textures.tileStore.cornerOrder[y * CHUNK_SIZE + x],
                                 TerrainMapGetVariant(map, tx, ty),
                                 vertices + size_t(y * CHUNK_SIZE + x) * 4 * TERRAIN_HIGH_VERTEX_BYTES);
        }
}
