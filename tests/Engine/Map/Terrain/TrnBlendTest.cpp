// Tile blending: corner order and layer selection, the DXT block compositor
// and its mip step against libsquish's decodes, the low-detail chunk blend and
// the high-detail atlas coordinates over a small terrain.
#include <gtest/gtest.h>
#include <squish.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTexBlend.h"
#include "Engine/Map/Terrain/TrnTexFile.h"
#include "Engine/Map/Terrain/TrnUpdateGeo.h"
#include "support/LogCapture.h"

namespace {

using Block3 = std::array<uint8_t, 16>;
using Block1 = std::array<uint8_t, 8>;

uint16_t Rgb565(uint32_t r, uint32_t g, uint32_t b) {
    return uint16_t(r << 11 | g << 5 | b);
}

// A DXT3 block from its 16 alpha nibbles (texel 0 first) and colour half.
Block3 Dxt3(const std::array<uint8_t, 16>& alphas, uint16_t c0, uint16_t c1, uint32_t indices) {
    Block3   b{};
    uint64_t a = 0;
    for (uint32_t i = 0; i < 16; ++i)
        a |= uint64_t(alphas[i] & 0xF) << (4 * i);
    StoreLe64(b.data(), a);
    StoreLe16(b.data() + 8, c0);
    StoreLe16(b.data() + 10, c1);
    StoreLe32(b.data() + 12, indices);
    return b;
}

std::array<uint8_t, 16> Alphas(uint8_t a) {
    std::array<uint8_t, 16> v;
    v.fill(a);
    return v;
}

Block3 Solid(uint16_t color, uint8_t alpha) {
    return Dxt3(Alphas(alpha), color, color, 0);
}

// libsquish's texels of the three layers laid over each other in floats.
void Reference(const Block3& l0, const Block3& l1, const Block3& l2, float out[16][3]) {
    uint8_t rgba[3][64];
    squish::Decompress(rgba[0], l0.data(), squish::kDxt3);
    squish::Decompress(rgba[1], l1.data(), squish::kDxt3);
    squish::Decompress(rgba[2], l2.data(), squish::kDxt3);
    for (uint32_t i = 0; i < 16; ++i)
        for (uint32_t c = 0; c < 3; ++c) {
            float v = rgba[0][4 * i + c];
            for (uint32_t k = 1; k < 3; ++k) {
                float a = rgba[k][4 * i + 3] / 255.0f;
                v       = v * (1 - a) + rgba[k][4 * i + c] * a;
            }
            out[i][c] = v;
        }
}

// Every channel of libsquish's decode of our DXT1 block within two 5-6-5
// steps of the reference, and the block in four-colour mode.
void ExpectNear(const uint8_t ours[8], const float ref[16][3]) {
    EXPECT_GE(LoadLe16(ours), LoadLe16(ours + 2));
    uint8_t rgba[64];
    squish::Decompress(rgba, ours, squish::kDxt1);
    const float step[3] = {255.0f / 31, 255.0f / 63, 255.0f / 31};
    for (uint32_t i = 0; i < 16; ++i)
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_LE(std::fabs(rgba[4 * i + c] - ref[i][c]), 2 * step[c])
                << "texel " << i << " channel " << c << ": " << int(rgba[4 * i + c]) << " vs " << ref[i][c];
}

TEST(TrnBlendBlocks, ThreeLayerStacksCompositeWithinTwoSteps) {
    const uint16_t red = Rgb565(28, 4, 2), green = Rgb565(3, 50, 6), blue = Rgb565(1, 10, 27);
    const uint16_t light = Rgb565(29, 60, 27), dark = Rgb565(2, 5, 3);
    const uint32_t mixedIndices = 0x1B6C93E4;  // every index in every row
    std::array<uint8_t, 16> graded, spots;
    for (uint32_t i = 0; i < 16; ++i) {
        graded[i] = uint8_t(5 * (i % 4));  // 0, 1/3, 2/3, 1
        spots[i]  = (i * 7) % 3 ? 0xF : 0;
    }
    struct Case {
        const char* name;
        Block3      l0, l1, l2;
    };
    const Case cases[] = {
        {"opaque top, endpoints ascending", Dxt3(graded, red, blue, mixedIndices), Solid(green, 7), Dxt3(Alphas(15), blue, red, mixedIndices)},
        {"opaque top", Solid(red, 15), Solid(green, 15), Dxt3(Alphas(15), red, blue, mixedIndices)},
        {"opaque top, equal endpoints", Solid(red, 0), Solid(red, 0), Dxt3(Alphas(15), green, green, mixedIndices)},
        {"opaque middle under a clear top", Solid(red, 15), Dxt3(Alphas(15), green, blue, mixedIndices), Solid(blue, 0)},
        {"all clear", Dxt3(Alphas(0), red, green, mixedIndices), Solid(blue, 0), Solid(green, 0)},
        {"all clear, base ascending", Dxt3(Alphas(0), green, red, mixedIndices), Solid(blue, 0), Solid(red, 0)},
        {"graded top over a solid base", Solid(red, 15), Solid(blue, 0), Dxt3(graded, green, green, 0)},
        {"two half layers over a light-to-dark gradient", Dxt3(Alphas(15), light, dark, mixedIndices),
         Solid(green, 7), Solid(blue, 9)},
        {"spotted middle, clear top", Solid(blue, 15), Dxt3(spots, red, red, 0), Solid(green, 0)},
        {"spotted middle under a half top", Solid(blue, 15), Dxt3(spots, red, red, 0), Solid(green, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float ref[16][3];
        Reference(c.l0, c.l1, c.l2, ref);
        uint8_t ours[8];
        TerrainCompositeBlock(ours, c.l0.data(), c.l1.data(), c.l2.data());
        ExpectNear(ours, ref);
    }
    // An absent layer is a block of zero bytes: clear.
    uint8_t absent[8], clear[8];
    Block3  base = Dxt3(graded, red, blue, mixedIndices), zero{};
    TerrainCompositeBlock(absent, base.data(), nullptr, nullptr);
    TerrainCompositeBlock(clear, base.data(), zero.data(), zero.data());
    EXPECT_EQ(std::memcmp(absent, clear, 8), 0);
}

// DXT1 blocks along one short line of colours, any indices: their 2 x 2
// averages lie on the line, within a step of its thirds.
TEST(TrnBlendBlocks, TheMipStepAveragesWithinTwoSteps) {
    const uint16_t hi = Rgb565(20, 40, 12), lo = Rgb565(15, 33, 9);
    const uint32_t indices[4] = {0x1B6C93E4, 0x00FF55AA, 0xFFFFFFFF, 0x12345678};
    Block1         blocks[4];
    for (uint32_t q = 0; q < 4; ++q) {
        StoreLe16(blocks[q].data(), hi);
        StoreLe16(blocks[q].data() + 2, lo);
        StoreLe32(blocks[q].data() + 4, indices[q]);
    }
    uint8_t rgba[4][64];
    for (uint32_t q = 0; q < 4; ++q)
        squish::Decompress(rgba[q], blocks[q].data(), squish::kDxt1);
    for (uint32_t side : {4u, 2u, 1u}) {
        SCOPED_TRACE(side);
        uint8_t ours[8];
        TerrainShrinkBlock(ours, blocks[0].data(), blocks[1].data(), blocks[2].data(), blocks[3].data(), side);
        float ref[16][3];
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t x = std::min(i % 4, side - 1), y = std::min(i / 4, side - 1);
            for (uint32_t c = 0; c < 3; ++c) {
                float sum = 0;
                for (uint32_t k = 0; k < 4; ++k) {
                    uint32_t px = 2 * x + k % 2, py = 2 * y + k / 2;
                    sum += rgba[(py / 4) * 2 + px / 4][4 * ((py % 4) * 4 + px % 4) + c];
                }
                ref[i][c] = sum / 4;
            }
        }
        ExpectNear(ours, ref);
    }
}

// Our choices where the design leaves them open: the first texel in texel
// order with the smallest (largest) key becomes lo (hi); a 2 x 2 average
// rounds halves up.
TEST(TrnBlendBlocks, TiesTakeTheFirstTexelAndHalvesRoundUp) {
    TrnTexels565 t;
    for (uint32_t i = 0; i < 16; ++i) {
        t.r[i] = 10, t.g[i] = 10, t.b[i] = 10;  // key 90
    }
    // Key 15 twice (red 5; green 3), key 255 twice (red 31, green 30, blue 12; blue 0, green 51).
    t.r[3] = 5, t.g[3] = 0, t.b[3] = 0;
    t.r[7] = 0, t.g[7] = 3, t.b[7] = 0;
    t.r[9] = 31, t.g[9] = 30, t.b[9] = 12;
    t.r[12] = 0, t.g[12] = 51, t.b[12] = 0;
    uint8_t out[8];
    TerrainEncodeBlock565(out, t);
    // c0 = lo (texel 3) and c1 = hi (texel 9), exchanged since lo < hi as numbers.
    EXPECT_EQ(LoadLe16(out), Rgb565(31, 30, 12));
    EXPECT_EQ(LoadLe16(out + 2), Rgb565(5, 0, 0));
    uint32_t indices = LoadLe32(out + 4);
    EXPECT_EQ(indices >> 6 & 3, 1u);   // texel 3 is lo, now endpoint 1
    EXPECT_EQ(indices >> 14 & 3, 1u);  // texel 7 has lo's key
    EXPECT_EQ(indices >> 18 & 3, 0u);  // texel 9 is hi
    EXPECT_EQ(indices >> 24 & 3, 0u);  // texel 12 has hi's key

    // Red 1 (endpoint 0) and 0 (endpoint 1): each 2 x 2 group of the top-left
    // block holds 1, 2, 3 or 4 texels of red 1.
    Block1 block{};
    StoreLe16(block.data(), Rgb565(1, 0, 0));
    StoreLe16(block.data() + 2, 0);
    // Texels (0,0) (1,0) (0,1) (1,1): indices 0,1,1,1 -> one red; (2,0) (3,0) (2,1) (3,1): 0,0,1,1 -> two;
    // (0,2) (1,2) (0,3) (1,3): 0,0,0,1 -> three; the last group all 0 -> four.
    const uint8_t idx[16] = {0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0, 0};
    uint32_t      word    = 0;
    for (uint32_t i = 0; i < 16; ++i)
        word |= uint32_t(idx[i]) << (2 * i);
    StoreLe32(block.data() + 4, word);
    uint8_t shrunk[8];
    TerrainShrinkBlock(shrunk, block.data(), block.data(), block.data(), block.data(), 4);
    TrnTexels565 s;
    TerrainDecodeBlock565(shrunk, &s);
    // (1 + 2) / 4 -> 0, (2 + 2) / 4 -> 1, (3 + 2) / 4 -> 1, (4 + 2) / 4 -> 1.
    EXPECT_EQ(s.r[0], 0);
    EXPECT_EQ(s.r[1], 1);
    EXPECT_EQ(s.r[4], 1);
    EXPECT_EQ(s.r[5], 1);
}

// ---- Corner order and layers -------------------------------------------------------------

TEST(TrnBlendLayers, CornerTypesChooseTheLayers) {
    struct Case {
        const char* name;
        uint8_t     types[4];
        uint8_t     order;  // corners p0..p3, two bits each
        uint32_t    count;
        uint8_t     tile[3];  // ids are 10 + corner
        uint8_t     mask[3];
        bool        fits;
    };
    const Case cases[] = {
        {"one type", {2, 2, 2, 2}, 0xE4, 1, {10}, {0}, true},
        {"0 0 1 1", {0, 0, 1, 1}, 0xE4, 2, {10, 12}, {0, 0b1100}, true},
        {"1 0 1 0", {1, 0, 1, 0}, 1 | 3 << 2 | 2 << 4 | 0 << 6, 2, {11, 12}, {0, 0b0101}, true},
        {"three types", {2, 0, 1, 2}, 1 | 2 << 2 | 0 << 4 | 3 << 6, 3, {11, 12, 10}, {0, 0b0100, 0b1001}, true},
        {"four types", {3, 1, 0, 2}, 2 | 1 << 2 | 3 << 4 | 0 << 6, 3, {12, 11, 13}, {0, 0b0010, 0b1000}, false},
    };
    const uint8_t ids[4] = {10, 11, 12, 13};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t order = TerrainCornerOrderOf(c.types);
        EXPECT_EQ(order, c.order);
        TrnTileLayers layers;
        EXPECT_EQ(TerrainSelectLayers(ids, c.types, order, &layers), c.fits);
        ASSERT_EQ(layers.count, c.count);
        for (uint32_t k = 0; k < c.count; ++k) {
            EXPECT_EQ(layers.tile[k], c.tile[k]) << k;
            if (k) {
                EXPECT_EQ(layers.mask[k], c.mask[k]) << k;
            }
        }
    }
    // A group takes its first corner's tile (corner 2 sorts before corner 1)
    // even when a later corner of the same type has another.
    const uint8_t types[4] = {0, 1, 1, 0}, mixed[4] = {10, 11, 14, 13};
    TrnTileLayers layers;
    TerrainSelectLayers(mixed, types, TerrainCornerOrderOf(types), &layers);
    EXPECT_EQ(layers.tile[1], 14);
    EXPECT_EQ(layers.mask[1], 0b0110);
}

// ---- Chunk blending over a terrain ---------------------------------------------------------

// The colour of sub-image k of tile t, unique per pair.
uint16_t SubColor(uint32_t t, uint32_t k) {
    return Rgb565(4 + 8 * t, 3 * k + 5, 31 - 8 * t);
}

class TrnBlendChunk : public ::testing::Test {
protected:
    void SetUp() override {
        terrain = TerrainCreate(Rect{0, 0, 64 * 96.0f, 32 * 96.0f}, 0);
        ASSERT_TRUE(terrain);
        TerrainMapData* map = &terrain->mapMgr;
        const uint8_t   types[3] = {0, 1, 2};
        TerrainMapSetTileBytes(map, 3, types);
        // Tile ids vary along x and y so that every kind of corner set occurs.
        for (uint32_t y = 0; y <= 32; ++y)
            for (uint32_t x = 0; x <= 64; ++x)
                map->tileIds.At(x, y) = uint8_t((x / 3 + y / 2 + (x * y) % 5 / 4) % 3);
        // Stored variants on some tiles, 0 (drawn at random) on the rest.
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 64; x += 4)
                map->tileMap2[y * 16 + x / 4] = uint8_t(y % 3 == 0 ? 0x2C : 0);
        TerrainTileStore* store = &terrain->textures.tileStore;
        store->tiles.clear();
        for (uint32_t t = 0; t < 3; ++t) {
            auto    tile = std::make_unique<TerrainTile>();
            Coord2u dims = {LTILE_TEXEL_CX, LTILE_TEXEL_CY};
            tile->low    = GrImageAlloc(GR_FORMAT_DXT3, &dims, LTILE_LEVELS, nullptr);
            tile->u      = 0.25f * float(t + 1);
            tile->v      = 0.5f;
            for (uint32_t l = 0; l < LTILE_LEVELS; ++l) {
                uint32_t n = 8 >> l;
                for (uint32_t k = 0; k < 16; ++k)
                    for (uint32_t i = 0; i < n * n; ++i) {
                        Block3 b = Solid(SubColor(t, k), 15);
                        std::memcpy(tile->low[l] + (size_t(k) * n * n + i) * 16, b.data(), 16);
                    }
            }
            store->tiles.push_back(tile.get());
            store->cache.push_back(std::move(tile));
        }
    }
    void TearDown() override { TerrainFree(terrain); }

    // What tile (x, y) of chunk (1, 0) shows: every sub-image is opaque, so
    // the top layer; variants replayed from the chunk's seed.
    std::vector<uint16_t> Expected() {
        TerrainMapData* map = &terrain->mapMgr;
        RandomLcg       random;
        RandomLcgInit(&random, int32_t(1 << 16));
        std::vector<uint16_t> colors;
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x) {
                uint32_t tx = 32 + x;
                uint8_t  ids[4] = {map->tileIds.At(tx, y), map->tileIds.At(tx + 1, y), map->tileIds.At(tx, y + 1),
                                   map->tileIds.At(tx + 1, y + 1)};
                uint8_t  types[4] = {ids[0], ids[1], ids[2], ids[3]};
                TrnTileLayers layers;
                TerrainSelectLayers(ids, types, TerrainCornerOrderOf(types), &layers);
                uint32_t step    = uint32_t(RandomLcgNext(&random));
                uint32_t stored  = TerrainMapGetVariant(map, tx, y);
                uint32_t variant = stored ? stored : step & 3;
                uint32_t top     = layers.count - 1;
                colors.push_back(SubColor(layers.tile[top], top ? layers.mask[top] : s_variantSubImage[variant]));
            }
        return colors;
    }

    CTerrain* terrain = nullptr;
};

TEST_F(TrnBlendChunk, EveryLevelShowsEachTilesTopLayer) {
    std::vector<uint16_t> expected = Expected();
    TrnCoord              chunk    = {1, 0};
    TerrainTextureSet*    set      = &terrain->textures;
    for (uint32_t v = 0; v < 4; ++v) {
        SCOPED_TRACE(v);
        Coord2u dims = {1024u >> v, 1024u >> v};
        TerrainTexturesFreeWork(set);
        set->tileStore.m_loResBuffer = GrImageAlloc(GR_FORMAT_DXT1, &dims, 0, nullptr);
        TerrainBuildCornerOrderAt(terrain, chunk);
        for (uint32_t level = v; level < 4; ++level) {
            TerrainSeedChunkRandom(set, chunk);
            TerrainBlendLoRows(set, terrain, chunk, v, level, 0, 32);
            uint32_t n = 8 >> level, across = 32 * n;
            for (uint32_t y = 0; y < 32; ++y)
                for (uint32_t x = 0; x < 32; ++x) {
                    // The tile's last block.
                    const uint8_t* b = set->tileStore.m_loResBuffer[level - v] +
                                       (size_t(n * y + n - 1) * across + n * x + n - 1) * 8;
                    ASSERT_EQ(LoadLe16(b), expected[y * 32 + x]) << "level " << level << " tile " << x << "," << y;
                    ASSERT_EQ(LoadLe32(b + 4), 0u);
                }
        }
        TerrainBlendLoMipLevels(set->tileStore.m_loResBuffer, v);
        // The 1 x 1 level keeps one of the tiles' colours' neighbourhood: a
        // four-colour block.
        const uint8_t* last = set->tileStore.m_loResBuffer[10 - v];
        EXPECT_GE(LoadLe16(last), LoadLe16(last + 2));
    }
}

TEST_F(TrnBlendChunk, StepsCostAThousandAndEndInPhaseFour) {
    TerrainUpdate(terrain, {4000, -100, 0}, {4000, -100, 50}, 0);
    TerrainChunk* chunk = ChunkGet(&terrain->chunkMgr, {1, 0});
    ASSERT_TRUE(chunk);
    TerrainTexturesFreeWork(&terrain->textures);
    chunk->textureLevel = 0;
    ITerrain::TextureTask task{};
    task.chunk      = {1, 0};
    task.phase      = 3;
    int64_t budget  = 999;
    EXPECT_FALSE(TerrainBlendLoStep(terrain, &task, &budget));
    EXPECT_EQ(task.state, 0u);
    uint32_t steps = 0;
    while (task.phase == 3) {
        budget = 1500;
        ASSERT_TRUE(TerrainBlendLoStep(terrain, &task, &budget));
        EXPECT_EQ(budget, 500);
        ++steps;
    }
    // 32 rows of level 0 one by one, then 8, 2 and 1 steps.
    EXPECT_EQ(steps, 43u);
    EXPECT_EQ(task.state, 0u);
    budget = 264;
    EXPECT_FALSE(TerrainBlendLoMips(terrain, &task, &budget));
    budget = 265;
    EXPECT_TRUE(TerrainBlendLoMips(terrain, &task, &budget));
    EXPECT_EQ(budget, 0);
    EXPECT_EQ(task.phase, 5u);
    // The chunk's image is the same as one made level by level.
    std::vector<uint16_t> expected = Expected();
    const uint8_t*        level3   = terrain->textures.tileStore.m_loResBuffer[3];
    for (uint32_t i = 0; i < 1024; ++i)
        ASSERT_EQ(LoadLe16(level3 + i * 8), expected[i]) << i;
    TerrainTexturesFreeWork(&terrain->textures);
}

TEST_F(TrnBlendChunk, HighDetailLayersUseTheSameVariantsAndTheAtlasCells) {
    TerrainTileAtlas* atlas = &terrain->textures.tileStore.atlas;
    TerrainAtlasSetCount(atlas, 3);
    TerrainChunk chunk;
    chunk.x = 1;
    chunk.y = 0;
    std::vector<TerrainHighVertex> high(4096);
    TerrainBlendHiLayers(terrain, &chunk, high.data());
    const auto* vertices = reinterpret_cast<const uint8_t*>(high.data());
    std::vector<uint16_t> expected = Expected();
    TerrainMapData*       map      = &terrain->mapMgr;
    auto uv = [&](uint32_t tile, uint32_t corner, uint32_t set) {
        float f[2];
        std::memcpy(f, vertices + (tile * 4 + corner) * TERRAIN_HIGH_VERTEX_BYTES + 24 + 8 * set, 8);
        return std::array<float, 2>{f[0], f[1]};
    };
    uint32_t checked = 0;
    for (uint32_t i = 0; i < 1024; ++i) {
        uint32_t x = 32 + i % 32, y = i / 32;
        uint8_t  ids[4] = {map->tileIds.At(x, y), map->tileIds.At(x + 1, y), map->tileIds.At(x, y + 1),
                           map->tileIds.At(x + 1, y + 1)};
        if (ids[0] != ids[1] || ids[0] != ids[2] || ids[0] != ids[3])
            continue;
        // One layer: the base in the variant's quadrant, the others at slot 0's centre.
        uint32_t variant = 0;
        while (variant < 4 && SubColor(ids[0], s_variantSubImage[variant]) != expected[i])
            ++variant;
        ASSERT_LT(variant, 4u);
        const TerrainTile* t = terrain->textures.tileStore.tiles[ids[0]];
        auto               c0 = uv(i, 0, 0), c3 = uv(i, 3, 0);
        EXPECT_FLOAT_EQ(c0[0], t->u + atlas->quadrant[variant][0]);
        EXPECT_FLOAT_EQ(c0[1], t->v + atlas->quadrant[variant][1]);
        EXPECT_FLOAT_EQ(c3[0], c0[0] + atlas->du);
        EXPECT_FLOAT_EQ(c3[1], c0[1] + atlas->dv);
        auto none = uv(i, 1, 2);
        EXPECT_FLOAT_EQ(none[0], atlas->emptyU + atlas->texelU);
        EXPECT_FLOAT_EQ(none[1], atlas->emptyV);
        ++checked;
    }
    EXPECT_GT(checked, 50u);
}

TEST_F(TrnBlendChunk, OverlayShapesComeFromTheQuadrantTable) {
    TerrainTileAtlas* atlas = &terrain->textures.tileStore.atlas;
    TerrainAtlasSetCount(atlas, 3);
    TerrainTextureSet* set = &terrain->textures;
    struct Case {
        const char* name;
        uint8_t     ids[4];
        uint32_t    entries[2];  // of layers 1 and 2
    };
    // Types equal ids here: corners 2 and 3 (mask 12: q0); corner 0 alone over
    // corners 1..3 (mask 1: q3 turned); the diagonal 1 and 2 (mask 6: q1 turned, then q1).
    const Case cases[] = {
        {"mask 12", {0, 0, 1, 1}, {0, TILE_QUADRANT_NONE}},
        {"mask 1", {2, 0, 0, 0}, {3 | TILE_QUADRANT_ROTATED, TILE_QUADRANT_NONE}},
        {"mask 6", {0, 1, 1, 0}, {1 | TILE_QUADRANT_ROTATED, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t vertices[4 * TERRAIN_HIGH_VERTEX_BYTES] = {};
        uint8_t types[4] = {c.ids[0], c.ids[1], c.ids[2], c.ids[3]};
        TerrainBlendHiLayers(set, terrain, c.ids, TerrainCornerOrderOf(types), 1, vertices);
        uint8_t top = *std::max_element(c.ids, c.ids + 4);
        for (uint32_t k = 0; k < 2; ++k) {
            if (c.entries[k] == TILE_QUADRANT_NONE)
                continue;
            const TerrainTile* t  = set->tileStore.tiles[top];
            uint32_t           q  = c.entries[k] & 3;
            float              s  = t->u + atlas->quadrant[q][0], tt = t->v + atlas->quadrant[q][1];
            bool               r  = c.entries[k] & TILE_QUADRANT_ROTATED;
            float              f[4][2];
            for (uint32_t corner = 0; corner < 4; ++corner)
                std::memcpy(f[corner], vertices + corner * TERRAIN_HIGH_VERTEX_BYTES + 24 + 8 * (k + 1), 8);
            EXPECT_FLOAT_EQ(f[0][0], r ? s + atlas->du : s);
            EXPECT_FLOAT_EQ(f[0][1], r ? tt + atlas->dv : tt);
            EXPECT_FLOAT_EQ(f[3][0], r ? s : s + atlas->du);
            EXPECT_FLOAT_EQ(f[3][1], r ? tt : tt + atlas->dv);
            EXPECT_FLOAT_EQ(f[1][1], f[0][1]);
            EXPECT_FLOAT_EQ(f[2][0], f[0][0]);
        }
    }
}

// A group whose shape takes two atlas layers leaves no room for a third
// type: the first three layers are drawn, with one line for the terrain.
TEST_F(TrnBlendChunk, LayersPastThreeAreDroppedWithOneLine) {
    TerrainAtlasSetCount(&terrain->textures.tileStore.atlas, 3);
    LogCapture    log;
    const uint8_t diagonal[4] = {0, 1, 1, 2}, fits[4] = {0, 1, 2, 2};
    for (const uint8_t* ids : {diagonal, fits, diagonal}) {
        uint8_t vertices[4 * TERRAIN_HIGH_VERTEX_BYTES] = {};
        TerrainBlendHiLayers(&terrain->textures, terrain, ids, TerrainCornerOrderOf(ids), 1, vertices);
    }
    EXPECT_EQ(log.Count(u"texture layers"), 1u);
}

}  // namespace
