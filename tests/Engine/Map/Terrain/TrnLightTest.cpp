// Chunk light maps: the tile shaders of every texture level against the
// planes through the tile's corner intensities, the shadow pulls on patterned
// shadow images, fully shadowed tiles, the steps' costs, and the DXT5 levels
// as libsquish decodes them.
#include <gtest/gtest.h>
#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnCodec.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "TrnCheck.h"

namespace {

constexpr uint32_t kShades[] = {0x00000000u, 0x28A028A0u};

class TrnLightTest : public ::testing::Test {
protected:
    void SetUp() override {
        TrnTableInit();
        t = TerrainCreate(Rect{0, 0, 64 * 96.0f, 64 * 96.0f}, 0);  // 2 x 2 chunks
        ASSERT_TRUE(t);
        TerrainSetRadius(&t->update, 0);
        TerrainUpdate(t, Vec3{1000, 64 * 96.0f - 1000, 0}, Vec3{0, 0, 0}, 0);
        chunk = TrnChunkAt(*t, TrnCoord{0, 0});
        ASSERT_TRUE(chunk);
        t->textures.shadowImage.assign(TRN_SHADOW_BYTES, 0);
        task.chunk = TrnCoord{0, 0};
    }
    void TearDown() override {
        TerrainFree(t);
    }

    TerrainShadowRecord& Record() { return t->mapMgr.shadows.records[0]; }
    void SetIntensity(const std::function<uint8_t(uint32_t x, uint32_t y)>& at) {
        for (uint32_t y = 0; y <= CHUNK_SIZE; ++y)
            for (uint32_t x = 0; x <= CHUNK_SIZE; ++x)
                t->mapMgr.intensity.At(x, y) = at(x, y);
    }
    // Shadow bit (column, row) of the 272 x 272 image, the chunk's texels
    // from (8, 8).
    void SetShadow(uint32_t col, uint32_t row) {
        t->textures.shadowImage[row * TRN_SHADOW_STRIDE + col / 8] |= uint8_t(0x80 >> (col % 8));
    }
    // Runs the rows steps of a level; the light values stay in the work buffer.
    void Rows(int32_t level) {
        chunk->textureLevel = level;
        task.phase          = 2;
        task.state          = 0;
        while (task.state < TRN_LIGHT_FINISH) {
            int64_t budget = 1000;
            ASSERT_TRUE(TerrainLightStep(t, &task, &budget));
        }
    }
    uint8_t Light(int32_t level, uint32_t x, uint32_t y) const {
        return t->textures.lightWork[y * (256u >> level) + x];
    }

    CTerrain*             t     = nullptr;
    TerrainChunk*         chunk = nullptr;
    ITerrain::TextureTask task{};
};

// Without shadow every texel lies on the plane of its triangle of the tile
// (split from the top-right to the bottom-left corner), rounded to nearest;
// level 2 averages the corners pairwise, rounding up; level 3 takes I00.
TEST_F(TrnLightTest, TileShadersFollowTheCornerPlanes) {
    RandomLcg rng;
    RandomLcgInit(&rng, 59);
    std::vector<uint8_t> corners(33 * 33);
    for (uint8_t& c : corners)
        c = uint8_t(RandomLcgNext(&rng) & 0xFF);
    SetIntensity([&](uint32_t x, uint32_t y) { return corners[y * 33 + x]; });
    auto I = [&](uint32_t x, uint32_t y) { return double(corners[y * 33 + x]); };
    for (int32_t level = 0; level < 4; ++level) {
        SCOPED_TRACE(level);
        Rows(level);
        const uint32_t s = 8u >> level;
        for (uint32_t ty = 0; ty < CHUNK_SIZE; ++ty)
            for (uint32_t tx = 0; tx < CHUNK_SIZE; ++tx) {
                const double i00 = I(tx, ty), i10 = I(tx + 1, ty), i01 = I(tx, ty + 1), i11 = I(tx + 1, ty + 1);
                for (uint32_t r = 0; r < s; ++r)
                    for (uint32_t k = 0; k < s; ++k) {
                        double want;
                        if (s >= 4) {
                            const double u = double(k) / s, v = double(r) / s;
                            const double plane = u + v <= 1 ? i00 + u * (i10 - i00) + v * (i01 - i00)
                                                            : i11 - (1 - u) * (i11 - i01) - (1 - v) * (i11 - i10);
                            want = std::floor(plane + 0.5);
                        } else if (s == 2) {
                            const double pair[2][2] = {{i00, (i00 + i10) / 2}, {(i00 + i01) / 2, (i10 + i01) / 2}};
                            want = std::ceil(pair[r][k]);
                        } else {
                            want = i00;
                        }
                        ASSERT_EQ(Light(level, tx * s + k, ty * s + r), want)
                            << "tile " << tx << "," << ty << " texel " << k << "," << r;
                    }
            }
    }
}

// Shadow pulls the light towards 0 by the filtered share of shadow bits.
TEST_F(TrnLightTest, ShadowPullsOnPatternedImages) {
    SetIntensity([](uint32_t, uint32_t) { return uint8_t(200); });
    struct Case {
        const char*                                    name;
        std::function<bool(uint32_t col, uint32_t row)> bit;  // of the 272 x 272 image
        std::function<uint8_t(int32_t level, uint32_t x, uint32_t y)> light;
    };
    const Case cases[] = {
        // Every filter sees only shadow.
        {"all", [](uint32_t, uint32_t) { return true; }, [](int32_t, uint32_t, uint32_t) { return uint8_t(0); }},
        // Every filter sees exactly half: 1-2-1 weights over a checkerboard
        // give 8 of 16 around either colour, and every 2 x 2 group holds 2.
        {"checkerboard", [](uint32_t c, uint32_t r) { return (c + r) % 2 == 1; },
         [](int32_t, uint32_t, uint32_t) { return uint8_t(100); }},
        // One texel of tile (5, 7) in shadow: at level 0 it takes 4 of 16,
        // its side neighbours 2 and its corner neighbours 1; coarser levels
        // count it once.
        {"one bit", [](uint32_t c, uint32_t r) { return c == 8 + 5 * 8 + 3 && r == 8 + 7 * 8 + 4; },
         [](int32_t level, uint32_t x, uint32_t y) {
             const int32_t dx = int32_t(x) - (5 * 8 + 3), dy = int32_t(y) - (7 * 8 + 4);
             switch (level) {
                 case 0: {
                     if (std::abs(dx) > 1 || std::abs(dy) > 1)
                         return uint8_t(200);
                     const uint32_t w = (2 - std::abs(dx)) * (2 - std::abs(dy));
                     return uint8_t(200 * (16 - w) / 16);
                 }
                 case 1: {
                     // The bit is in group (21, 30); weight 4 there, 2 and 1 around.
                     const int32_t gx = int32_t(x) - 21, gy = int32_t(y) - 30;
                     if (std::abs(gx) > 1 || std::abs(gy) > 1)
                         return uint8_t(200);
                     const uint32_t w = (2 - std::abs(gx)) * (2 - std::abs(gy));
                     return uint8_t(200 * (64 - w) / 64);
                 }
                 case 2:
                     return uint8_t(x == 10 && y == 15 ? 200 * 15 / 16 : 200);
                 default:
                     return uint8_t(x == 5 && y == 7 ? 200 * 63 / 64 : 200);
             }
         }},
        // The image's top border (the chunk above) darkens the first texel
        // row of the fine filters only.
        {"top border", [](uint32_t, uint32_t r) { return r < 8; },
         [](int32_t level, uint32_t, uint32_t y) { return uint8_t(level < 2 && y == 0 ? 150 : 200); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(t->textures.shadowImage.begin(), t->textures.shadowImage.end(), uint8_t(0));
        for (uint32_t r = 0; r < TRN_SHADOW_ROWS; ++r)
            for (uint32_t col = 0; col < TRN_SHADOW_BITS; ++col)
                if (c.bit(col, r))
                    SetShadow(col, r);
        for (int32_t level = 0; level < 4; ++level) {
            SCOPED_TRACE(level);
            Rows(level);
            const uint32_t side = 256u >> level;
            for (uint32_t y = 0; y < side; ++y)
                for (uint32_t x = 0; x < side; ++x)
                    ASSERT_EQ(Light(level, x, y), c.light(level, x, y)) << x << "," << y;
        }
    }
}

// A tile of the full-shadow mask is 0 whatever its intensities and shadow
// bits; its neighbours are untouched.
TEST_F(TrnLightTest, MaskedTilesAreDark) {
    SetIntensity([](uint32_t x, uint32_t y) { return uint8_t(100 + x + y); });
    const TrnCoord masked[] = {{0, 0}, {9, 3}, {31, 16}, {7, 31}};
    for (const TrnCoord& m : masked)
        Record().extra[4 * m.y + m.x / 8] |= uint8_t(0x80 >> (m.x % 8));
    for (int32_t level = 0; level < 4; ++level) {
        SCOPED_TRACE(level);
        Rows(level);
        const uint32_t s = 8u >> level;
        for (uint32_t y = 0; y < 256u >> level; ++y)
            for (uint32_t x = 0; x < 256u >> level; ++x) {
                const TrnCoord tile{x / s, y / s};
                const bool     dark = std::find(std::begin(masked), std::end(masked), tile) != std::end(masked);
                ASSERT_EQ(Light(level, x, y) == 0, dark) << x << "," << y;
            }
    }
}

// Level 0 takes two rows steps of 16 tile rows, the second from mask byte
// 64 and 128 texel rows down; each rows step charges at most 1000 and needs
// that much, the finish needs and charges its whole cost.
// Named for death tests: GoogleTest runs them first, their children forked.
using TrnLightDeathTest = TrnLightTest;

TEST_F(TrnLightDeathTest, StepsAndTheirCosts) {
    SetIntensity([](uint32_t, uint32_t) { return uint8_t(255); });
    Record().extra[64] = 0x80;  // tile (0, 16)
    chunk->textureLevel = 0;
    task.phase = 2;
    std::memset(t->textures.lightWork, 0xAB, TRN_LIGHT_WORK_BYTES);
    int64_t budget = 999;
    EXPECT_FALSE(TerrainLightStep(t, &task, &budget));
    budget = 1000;
    ASSERT_TRUE(TerrainLightStep(t, &task, &budget));
    EXPECT_EQ(budget, 0);
    EXPECT_EQ(task.state, 1u);
    EXPECT_EQ(Light(0, 0, 127), 255);
    EXPECT_EQ(Light(0, 0, 128), 0xAB);
    budget = 1000;
    ASSERT_TRUE(TerrainLightStep(t, &task, &budget));
    EXPECT_EQ(task.state, TRN_LIGHT_FINISH);
    EXPECT_EQ(Light(0, 0, 128), 0);
    EXPECT_EQ(Light(0, 8, 128), 255);

    struct Case {
        int32_t  level;
        bool     high;
        int64_t  rowsNeed, rowsCharge, finish;
        uint32_t nextPhase;
    };
    const Case cases[] = {
        {0, true, 1000, 1000, 1000, 5},
        {0, false, 1000, 1000, 1000, 3},
        {1, false, 1000, 1000, 601, 3},
        {2, false, 210, 210, 151, 3},
        {3, false, 125, 125, 38, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        chunk->textureLevel = c.level;
        if (c.high)
            chunk->FlagSet(CHUNK_FLAG_HIGH_DETAIL);
        else
            chunk->FlagClear(CHUNK_FLAG_HIGH_DETAIL);
        task.phase = 2;
        task.state = c.level ? 0 : 1;
        budget     = c.rowsNeed - 1;
        EXPECT_FALSE(TerrainLightStep(t, &task, &budget));
        budget = c.rowsNeed + 5;
        ASSERT_TRUE(TerrainLightStep(t, &task, &budget));
        EXPECT_EQ(budget, c.rowsNeed + 5 - c.rowsCharge);
        ASSERT_EQ(task.state, TRN_LIGHT_FINISH);
        budget = c.finish - 1;
        EXPECT_FALSE(TerrainLightStep(t, &task, &budget));
        budget = c.finish;
        ASSERT_TRUE(TerrainLightStep(t, &task, &budget));
        EXPECT_EQ(budget, 0);
        EXPECT_EQ(task.state, 0u);
        EXPECT_EQ(task.phase, c.nextPhase);
        ASSERT_TRUE(t->textures.m_lightMap);
        TerrainTexturesFreeWork(&t->textures);
        EXPECT_FALSE(t->textures.m_lightMap);
    }
    task.state = 0x10001;
    EXPECT_DEATH(TerrainLightStep(t, &task, &budget), "No valid case for switch variable 'task->step'");
}

// The light of one level, in blocks read by libsquish: 255 minus the light
// within the DXT5 step of its block's range, the colour the shade pair. The
// first texel that differs, or an empty string.
std::string CheckLightLevel(const uint8_t* bits, uint32_t side, const std::vector<uint8_t>& light, uint32_t shade) {
    const uint32_t red    = (shade & 0xFFFF) >> 11;
    const uint32_t blocks = std::max(1u, side / 4);
    for (uint32_t by = 0; by < blocks; ++by)
        for (uint32_t bx = 0; bx < blocks; ++bx) {
            // Block by block: the whole-image call spins up threads.
            uint8_t texels[64];
            squish::Decompress(texels, bits + 16 * (by * blocks + bx), squish::kDxt5);
            const uint32_t x0 = 4 * bx, y0 = 4 * by, x1 = std::min(side, x0 + 4), y1 = std::min(side, y0 + 4);
            uint32_t       lo = 255, hi = 0;
            for (uint32_t y = y0; y < y1; ++y)
                for (uint32_t x = x0; x < x1; ++x) {
                    lo = std::min<uint32_t>(lo, light[y * side + x]);
                    hi = std::max<uint32_t>(hi, light[y * side + x]);
                }
            // Half a step of the eight-alpha ramp, plus the decoder's rounding.
            const double tolerance = (hi - lo) / 14.0 + 1.0;
            for (uint32_t y = y0; y < y1; ++y)
                for (uint32_t x = x0; x < x1; ++x) {
                    const uint8_t* p = &texels[4 * (4 * (y - y0) + x - x0)];
                    if (std::abs(double(p[3]) - (255 - light[y * side + x])) > tolerance || p[0] != (red << 3 | red >> 2))
                        return testing::PrintToString(std::vector<int>{int(x), int(y), p[0], p[3], light[y * side + x]});
                }
            // A block of equal light has equal endpoints.
            const uint8_t* block = bits + 16 * (by * blocks + bx);
            if (lo == hi && (block[0] != 255 - lo || block[1] != 255 - lo))
                return "endpoints of block " + std::to_string(bx) + "," + std::to_string(by);
        }
    return "";
}

TEST(TrnLightEncode, EveryLevelDecodesToTheLightWithLibsquish) {
    TrnTableInit();
    RandomLcg rng;
    RandomLcgInit(&rng, 126);
    struct Case {
        const char*                                      name;
        std::function<uint8_t(uint32_t x, uint32_t y)> light;
    };
    const Case cases[] = {
        {"noise", [&](uint32_t, uint32_t) { return uint8_t(RandomLcgNext(&rng) & 0xFF); }},
        {"ramps", [](uint32_t x, uint32_t y) { return uint8_t((x * 7 + y * 3) & 0xFF); }},
        {"flat lit", [](uint32_t, uint32_t) { return uint8_t(255); }},
        {"tiles", [](uint32_t x, uint32_t y) { return uint8_t((x / 8 + y / 8) % 2 ? 40 : 230); }},
    };
    for (uint32_t shade : kShades)
        for (const Case& c : cases)
            for (uint32_t side : {256u, 128u, 64u, 32u}) {
                SCOPED_TRACE(testing::Message() << c.name << " side " << side << " shade " << shade);
                std::vector<uint8_t> light(size_t(side) * side);
                for (uint32_t y = 0; y < side; ++y)
                    for (uint32_t x = 0; x < side; ++x)
                        light[y * side + x] = c.light(x, y);
                std::vector<uint8_t> values = light;
                values.resize(TRN_LIGHT_WORK_BYTES);
                const Coord2u dims{side, side};
                ImgBits       bits = GrImageAlloc(GR_FORMAT_DXT5, &dims, 0, nullptr);
                TerrainLightEncode(values.data(), side, shade, bits);
                // Each next level is the previous one's 2 x 2 averages, rounded down.
                for (uint32_t level = 0, s = side;; ++level, s /= 2) {
                    ASSERT_EQ(CheckLightLevel(bits[level], s, light, shade), "") << "level " << level;
                    if (s == 1)
                        break;
                    std::vector<uint8_t> next(size_t(s / 2) * (s / 2));
                    for (uint32_t y = 0; y < s / 2; ++y)
                        for (uint32_t x = 0; x < s / 2; ++x)
                            next[y * (s / 2) + x] =
                                uint8_t((light[2 * y * s + 2 * x] + light[2 * y * s + 2 * x + 1] +
                                         light[(2 * y + 1) * s + 2 * x] + light[(2 * y + 1) * s + 2 * x + 1]) /
                                        4);
                    light = next;
                }
                GrImageFree(bits);
            }
}

// The whole texture task hands each chunk its light map; the map's alpha is
// what the queries sample.
TEST(TrnLightMap, ChunksGetTheirLightMaps) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TrnTableInit();
    CTerrain* t = TerrainCreate(Rect{0, 0, 64 * 96.0f, 64 * 96.0f}, 0);
    ASSERT_TRUE(t);
    TerrainSetRadius(&t->update, 3072);
    TerrainUpdate(t, Vec3{1000, 64 * 96.0f - 1000, 0}, Vec3{0, 0, 0}, 0);
    while (t->taskMgr.m_total)
        TerrainRunTaskLoop(t, int64_t(1) << 40);
    int32_t    level = -1;
    HGrTexture light = TerrainGetLightMap(t, TrnCoord{40, 7}, &level);
    ASSERT_TRUE(light);
    EXPECT_EQ(level, TrnChunkAt(*t, TrnCoord{1, 0})->textureLevel);
    GrTexture2dView view = GrTexture2dGetView(light);
    EXPECT_EQ(view.format, GR_FORMAT_DXT5);
    EXPECT_EQ(view.dims.x, 256u >> level);
    EXPECT_EQ(view.levels, 9u - uint32_t(level));
    // A new terrain is fully lit until a light task runs.
    const float uv[2] = {0.5f, 0.5f};
    EXPECT_EQ(GrTextureSampleAlpha(light, uv, 0), 0u);
    HandleClose(HandleRecOf(light));
    EXPECT_DEATH(TerrainGetLightMap(t, TrnCoord{64, 0}, &level), "coord.x < terrainPtr->dims.x");
    TerrainFree(t);
}

}  // namespace
