// Chunk light maps: per tile, the corner intensities interpolated at the
// chunk's texture level and pulled towards darkness by the shadow bits under
// each light texel, then encoded as DXT5 whose alpha is 255 minus the light,
// so that the ground material darkens towards the shade colour.
#include <algorithm>
#include <bit>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Terrain/TrnCodec.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTable.h"

namespace {

struct LightLevel {
    int64_t  rowsCost;
    uint32_t rowsPerStep;
    uint32_t steps;
    int64_t  finishCost;
};
const LightLevel s_lightLevels[] = {
    {1500, 16, 2, 1000},
    {1300, 32, 1, 601},
    {210, 32, 1, 151},
    {125, 32, 1, 38},
};

struct TileShaderContext {
    uint32_t       fill;
    int32_t        i00, i10, i01, i11;
    const uint8_t* shadow;  // the tile's first shadow byte; bit 7 is its first column
    uint8_t*       out;
    uint32_t       stride;
};

// The shadow bits around a tile, read once: columns -8 to 15 and rows -2 to
// 9 from the tile's first bit, as far as any filter reaches (the image's
// border makes them readable at the chunk's edges). Column c of row r is bit
// 15 - c of rows[r + 2].
struct ShadowWindow {
    uint32_t rows[12];
    bool     empty;

    explicit ShadowWindow(const uint8_t* tile) {
        uint32_t any = 0;
        for (int32_t r = -2; r < 10; ++r) {
            const uint8_t* line = tile + r * int32_t(TRN_SHADOW_STRIDE);
            rows[r + 2]         = uint32_t(line[-1]) << 16 | uint32_t(line[0]) << 8 | line[1];
            any |= rows[r + 2];
        }
        empty = !any;
    }
    // Bits c - 1, c and c + 1 of row r, weighted 1-2-1.
    uint32_t Filtered(int32_t c, int32_t r) const {
        static const uint8_t kWeights[8] = {0, 1, 2, 3, 1, 2, 3, 4};
        return kWeights[rows[r + 2] >> (14 - c) & 7];
    }
    // Set bits of the 2 x 2 group (gx, gy), gx and gy from -1 to 4.
    uint32_t Group(int32_t gx, int32_t gy) const {
        const uint32_t shift = uint32_t(14 - 2 * gx);
        return uint32_t(std::popcount(rows[2 * gy + 2] >> shift & 3) + std::popcount(rows[2 * gy + 3] >> shift & 3));
    }
    // Set bits of the tile's own 8 x 8 bits in columns c to c + w - 1, rows r to r + h - 1.
    uint32_t Count(int32_t c, int32_t r, int32_t w, int32_t h) const {
        const uint32_t mask = ((1u << w) - 1) << (16 - c - w);
        uint32_t       n    = 0;
        for (int32_t y = r; y < r + h; ++y)
            n += uint32_t(std::popcount(rows[y + 2] & mask));
        return n;
    }
};

const uint32_t s_121[3] = {1, 2, 1};

inline uint8_t Pull(uint32_t value, uint32_t fill, uint32_t w, uint32_t max) {
    return uint8_t((fill * w + (max - w) * value) / max);
}

// The two planes of a tile's triangles at s texels per side: below the
// top-right to bottom-left diagonal through I00, I10, I01, above it through
// I11, I01, I10 (the diagonal lies on both).
template <int32_t S>
uint32_t Interpolate(const TileShaderContext& c, int32_t k, int32_t r) {
    constexpr int32_t SHIFT = std::countr_zero(uint32_t(S));
    int32_t           v;
    if (k + r <= S)
        v = S * c.i00 + k * (c.i10 - c.i00) + r * (c.i01 - c.i00) + S / 2;
    else
        v = S * c.i11 - (S - k) * (c.i11 - c.i01) - (S - r) * (c.i11 - c.i10) + S / 2;
    return uint32_t(v >> SHIFT);
}

// 8 texels, each one shadow bit filtered 1-2-1 by 1-2-1.
void TileShader8(const TileShaderContext& c) {
    const ShadowWindow shadow(c.shadow);
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t k = 0; k < 8; ++k) {
            const uint32_t v = Interpolate<8>(c, k, r);
            if (shadow.empty) {
                c.out[r * c.stride + k] = uint8_t(v);
                continue;
            }
            const uint32_t w = shadow.Filtered(k, r - 1) + 2 * shadow.Filtered(k, r) + shadow.Filtered(k, r + 1);
            c.out[r * c.stride + k] = Pull(v, c.fill, w, 16);
        }
}

// 4 texels, each over 2 x 2 shadow bits, the groups' counts filtered 1-2-1.
void TileShader4(const TileShaderContext& c) {
    const ShadowWindow shadow(c.shadow);
    if (shadow.empty) {
        for (int32_t r = 0; r < 4; ++r)
            for (int32_t k = 0; k < 4; ++k)
                c.out[r * c.stride + k] = uint8_t(Interpolate<4>(c, k, r));
        return;
    }
    uint32_t groups[6][6];
    for (int32_t gy = -1; gy < 5; ++gy)
        for (int32_t gx = -1; gx < 5; ++gx)
            groups[gy + 1][gx + 1] = shadow.Group(gx, gy);
    for (int32_t r = 0; r < 4; ++r)
        for (int32_t k = 0; k < 4; ++k) {
            uint32_t w = 0;
            for (int32_t dy = 0; dy < 3; ++dy)
                for (int32_t dx = 0; dx < 3; ++dx)
                    w += s_121[dy] * s_121[dx] * groups[r + dy][k + dx];
            c.out[r * c.stride + k] = Pull(Interpolate<4>(c, k, r), c.fill, w, 64);
        }
}

// 2 texels, each over 4 x 4 shadow bits.
void TileShader2(const TileShaderContext& c) {
    const ShadowWindow shadow(c.shadow);
    const uint32_t     v[2][2] = {
        {uint32_t(c.i00), uint32_t(c.i00 + c.i10 + 1) / 2},
        {uint32_t(c.i00 + c.i01 + 1) / 2, uint32_t(c.i10 + c.i01 + 1) / 2},
    };
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t k = 0; k < 2; ++k)
            c.out[r * c.stride + k] = Pull(v[r][k], c.fill, shadow.Count(4 * k, 4 * r, 4, 4), 16);
}

// One texel over the tile's 8 x 8 shadow bits.
void TileShader1(const TileShaderContext& c) {
    const ShadowWindow shadow(c.shadow);
    c.out[0] = Pull(uint32_t(c.i00), c.fill, shadow.Count(0, 0, 8, 8), 64);
}

using TileShader = void (*)(const TileShaderContext&);
const TileShader s_tileShader[] = {TileShader8, TileShader4, TileShader2, TileShader1};
static_assert(std::size(s_tileShader) == std::size(s_lightLevels));

constexpr uint32_t LIGHT_FULL_SHADOW = 0;

void LightRows(CTerrain* terrain, TrnCoord chunk, uint32_t level, uint32_t row0, uint32_t rows) {
    TerrainTextureSet* set  = &terrain->textures;
    TerrainMapData*    map  = &terrain->mapMgr;
    const uint32_t     s    = 8u >> level;
    const uint32_t     side = 256u >> level;
    const uint8_t*     mask = map->shadows.records[chunk.y * terrain->gridDims.x + chunk.x].extra;
    const uint32_t     x0 = chunk.x * CHUNK_SIZE, y0 = chunk.y * CHUNK_SIZE;
    TileShaderContext  c;
    c.fill   = LIGHT_FULL_SHADOW;
    c.stride = side;
    for (uint32_t y = row0; y < row0 + rows; ++y)
        for (uint32_t x = 0; x < CHUNK_SIZE; ++x) {
            uint8_t* out = set->lightWork + (y * s) * side + x * s;
            if (mask[4 * y + x / 8] >> (7 - x % 8) & 1) {
                for (uint32_t r = 0; r < s; ++r)
                    std::memset(out + r * side, int(LIGHT_FULL_SHADOW), s);
                continue;
            }
            c.i00    = map->intensity.At(x0 + x, y0 + y);
            c.i10    = map->intensity.At(x0 + x + 1, y0 + y);
            c.i01    = map->intensity.At(x0 + x, y0 + y + 1);
            c.i11    = map->intensity.At(x0 + x + 1, y0 + y + 1);
            c.shadow = set->shadowImage.data() + (8 + 8 * y) * TRN_SHADOW_STRIDE + 1 + x;
            c.out    = out;
            s_tileShader[level](c);
        }
}

// One DXT5 block of 16 light values: alpha endpoints 255 - lo and 255 - hi,
// each value's index the step nearest to 255 - value.
void EncodeBlock(const uint8_t v[16], uint32_t shadeColor, uint8_t* block) {
    static const uint8_t kIndex[8] = {0, 2, 3, 4, 5, 6, 7, 1};
    uint32_t lo = v[0], hi = v[0];
    for (uint32_t i = 1; i < 16; ++i) {
        lo = std::min<uint32_t>(lo, v[i]);
        hi = std::max<uint32_t>(hi, v[i]);
    }
    const uint32_t q    = g_trnTables.alphaStep[hi - lo];
    uint64_t       bits = 0;
    for (uint32_t i = 0; i < 16; ++i)
        bits |= uint64_t(kIndex[((v[i] - lo) * q + 0x8000) >> 16]) << (3 * i);
    block[0] = uint8_t(255 - lo);
    block[1] = uint8_t(255 - hi);
    for (uint32_t i = 0; i < 6; ++i)
        block[2 + i] = uint8_t(bits >> (8 * i));
    StoreLe32(block + 8, shadeColor);
    StoreLe32(block + 12, 0);
}

// The next level of the chain while the current one is encoded.
uint8_t s_nextLevel[128 * 128];

}  // namespace

void TerrainLightEncode(uint8_t* values, uint32_t side, uint32_t shadeColor, ImgBits levels) {
    ASSERTMSG(side && side <= 256 && std::has_single_bit(side), "side");
    for (uint32_t level = 0;; ++level, side /= 2) {
        const uint32_t blocks = std::max(1u, side / 4);
        const uint32_t half   = side / 2;
        uint8_t*       out    = levels[level];
        for (uint32_t by = 0; by < blocks; ++by)
            for (uint32_t bx = 0; bx < blocks; ++bx, out += 16) {
                uint8_t v[16];
                if (side >= 4) {
                    for (uint32_t r = 0; r < 4; ++r)
                        std::memcpy(v + 4 * r, values + (4 * by + r) * side + 4 * bx, 4);
                } else {
                    // A level below 4 texels repeats its last row and column.
                    for (uint32_t r = 0; r < 4; ++r)
                        for (uint32_t k = 0; k < 4; ++k)
                            v[4 * r + k] = values[std::min(r, side - 1) * side + std::min(k, side - 1)];
                }
                EncodeBlock(v, shadeColor, out);
                for (uint32_t gy = 0; gy < 2 && 2 * by + gy < half; ++gy)
                    for (uint32_t gx = 0; gx < 2 && 2 * bx + gx < half; ++gx) {
                        const uint8_t* g = v + 8 * gy + 2 * gx;
                        s_nextLevel[(2 * by + gy) * half + 2 * bx + gx] =
                            uint8_t((uint32_t(g[0]) + g[1] + g[4] + g[5]) >> 2);
                    }
            }
        if (side == 1)
            return;
        std::memcpy(values, s_nextLevel, size_t(half) * half);
    }
}

bool TerrainLightStep(CTerrain* terrain, ITerrain::TextureTask* task, int64_t* budget) {
    TerrainChunk* chunk = ChunkGet(&terrain->chunkMgr, task->chunk);
    ASSERTMSG(chunk, "chunk");
    const uint32_t level = uint32_t(chunk->textureLevel);
    ASSERTMSG(level < std::size(s_tileShader), "context.level < arrsize(s_tileShader)");
    const LightLevel&  L   = s_lightLevels[level];
    TerrainTextureSet* set = &terrain->textures;
    ASSERTMSG(set->lightWork && set->shadowImage.size() == TRN_SHADOW_BYTES, "m_lightBuffer");
    if (task->state < TRN_LIGHT_FINISH) {
        const int64_t charge = std::min<int64_t>(L.rowsCost, 1000);
        if (*budget < charge)
            return false;
        *budget -= charge;
        LightRows(terrain, task->chunk, level, task->state * L.rowsPerStep, L.rowsPerStep);
        task->state = task->state + 1 == L.steps ? TRN_LIGHT_FINISH : task->state + 1;
        return true;
    }
    if (task->state != TRN_LIGHT_FINISH)
        NO_VALID_CASE(task->step);
    if (*budget < L.finishCost)
        return false;
    *budget -= L.finishCost;
    ASSERTMSG(!set->m_lightMap, "!m_lightMap");
    const uint32_t side = 256u >> level;
    const Coord2u  dims{side, side};
    set->m_lightMap = GrImageAlloc(GR_FORMAT_DXT5, &dims, 0, nullptr);
    TerrainLightEncode(set->lightWork, side, set->shadeColor, set->m_lightMap);
    task->state = 0;
    task->phase = chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL) ? 5 : 3;
    return true;
}

HGrTexture TerrainGetLightMap(CTerrain* terrain, TrnCoord tile, int32_t* level) {
    ASSERTMSG(terrain, "terrainPtr");
    TerrainAssertClient(terrain);
    ASSERTMSG(tile.x < terrain->adjDims.x && tile.y < terrain->adjDims.y,
              "coord.x < terrainPtr->dims.x && coord.y < terrainPtr->dims.y");
    *level              = 0;
    TerrainChunk* chunk = ChunkGet(&terrain->chunkMgr, TrnCoord{tile.x / CHUNK_SIZE, tile.y / CHUNK_SIZE});
    if (!chunk || !chunk->texture)
        return nullptr;
    *level = chunk->textureLevel;
    return reinterpret_cast<HGrTexture>(HandleDuplicate(HandleRecOf(chunk->texture)));
}
