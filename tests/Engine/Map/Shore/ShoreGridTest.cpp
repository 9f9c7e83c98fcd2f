// The shore's grid around the camera on the recording back end: the active
// rectangle, the cells kept, freed and built as it scrolls, the two waves of
// every strip, and the cells handed out by the level-4 visibility bitmap.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Shore/Shore.h"
#include "content/ContentWater.h"
#include "support/GrDdiRecorder.h"
#include "support/LogCapture.h"

namespace {

// Twelve chunks a side.
const float kGridRect[4] = {0, 0, 36864, 36864};

class ShoreGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = GrDeviceCreate(0, 0, nullptr);
        ASSERT_TRUE(device);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        // A straight beach along y = 1000 across the whole map, and a still one.
        ContentShoreChain beach;
        for (float x = 100; x < 36800; x += 700)
            beach.points.push_back({x, 1000});
        beach.frequency = 0.25f;
        ContentShoreChain still;
        still.points    = {{200, 2000}, {2000, 2100}, {2900, 2000}};
        still.frequency = 0;
        ContentBytes c;
        ContentShoreWrite({beach, still}, 1, CONTENT_SHORE_FAULT_NONE, &c);
        const std::u16string names = std::u16string(u"shore/nofile.dds") + u'\0' + u'\0';
        shore = ShoreLoad(kGridRect, uint32_t(c.size()), c.data(), names.c_str());
        ASSERT_TRUE(shore);
    }
    void TearDown() override {
        ShoreDestroy(shore);
        GrDeviceClose(device);
    }
    void Camera(float x, float y, float elapsed = 0, float water = 0) {
        ShoreUpdate(shore, elapsed, water, {x, y, -500});
    }
    std::vector<int32_t> Active() const {
        return {shore->map.active[0], shore->map.active[1], shore->map.active[2], shore->map.active[3]};
    }

    GrDdiRecorder recorder;
    HGrDevice     device = nullptr;
    CShore*       shore  = nullptr;
};

TEST_F(ShoreGridTest, TheCornerBuildsItsRectangleAndAStepEastMovesOneColumn) {
    LogCapture log;
    Camera(0, 0);
    EXPECT_EQ(Active(), (std::vector<int32_t>{0, 0, 5, 5}));
    EXPECT_EQ(shore->map.built, 25u);
    // The texture file is missing: its size is taken as 128 x 128, once for
    // each of the two chains.
    EXPECT_EQ(log.Count(u"Could not get texture dimensions for shore texture."), 2u);
    EXPECT_EQ(shore->chains[0]->textureSize[0], 128u);
    for (int32_t cx = 0; cx < 5; ++cx) {
        const ShrCell* cell = ShoreCellAt(shore, cx, 0);
        ASSERT_TRUE(cell && cell->a && cell->b) << cx;
        EXPECT_EQ(cell->periods.size(), cx == 0 ? 2u : 1u) << cx;
        EXPECT_FLOAT_EQ(cell->periods[0], 4.0f);
        EXPECT_FALSE(ShoreCellAt(shore, cx, 1)->a);
    }
    EXPECT_EQ(ShoreCellAt(shore, 0, 0)->periods[1], 0.0f);  // the still wave

    Camera(5 * 3072 + 10, 10);
    EXPECT_EQ(Active(), (std::vector<int32_t>{0, 0, 10, 5}));
    std::vector<HGrModel> kept;
    for (int32_t cx = 1; cx < 10; ++cx)
        kept.push_back(ShoreCellAt(shore, cx, 0)->a);
    const uint32_t built = shore->map.built;
    Camera(6 * 3072 + 10, 10);
    EXPECT_EQ(Active(), (std::vector<int32_t>{1, 0, 11, 5}));
    EXPECT_EQ(shore->map.built - built, 5u);  // the new east column
    EXPECT_EQ(shore->map.origin[0], 1);
    EXPECT_FALSE(ShoreCellAt(shore, 0, 0));  // the west column left the grid
    for (int32_t cx = 1; cx < 10; ++cx)
        EXPECT_EQ(ShoreCellAt(shore, cx, 0)->a, kept[size_t(cx - 1)]) << cx;
    EXPECT_TRUE(ShoreCellAt(shore, 10, 0)->a);
    // Moving inside a chunk builds nothing.
    Camera(6 * 3072 + 900, 500);
    EXPECT_EQ(shore->map.built - built, 5u);
    // A jump far away rebuilds every cell of the new rectangle.
    Camera(36000, 36000);
    EXPECT_EQ(Active(), (std::vector<int32_t>{6, 6, 12, 12}));
    EXPECT_EQ(shore->map.built - built, 5u + 36u);
    EXPECT_FALSE(ShoreCellAt(shore, 6, 6)->a);
}

TEST_F(ShoreGridTest, TheTwoWavesRunHalfAPeriodApartAndLiftToTheWater) {
    Camera(0, 0);
    const ShrCell* cell = ShoreCellAt(shore, 0, 0);
    ASSERT_TRUE(cell && cell->a);
    uint8_t light[3] = {200, 100, 50};
    const float dir[3] = {0, 0, 1};
    ShoreSetLight(shore, dir, light, 1, light, 0);
    Camera(0, 0, 1.0f, -30);  // clock 1 s of a 4 s period
    for (HGrModel model : {cell->a, cell->b}) {
        CIGrModel* m = IGrModelFromHandle(model);
        EXPECT_EQ(IGrModelGetWorldTransform(m, 0)->m[2][3], -30.0f);
        const double   phase = model == cell->a ? 0.25 : 0.75;
        const ShrWave  w     = ShrWaveStep(phase);
        const uint32_t want  = uint32_t(w.alpha) << 24 | 50u << 16 | 100u << 8 | 200u;
        EXPECT_EQ(m->m_submodel[0].color, want) << phase;
        uint32_t        count;
        const GrMatrix* t = IGrModelGetTexTransforms(m, &count);
        ASSERT_GE(count, 1u);
        EXPECT_FLOAT_EQ(t[0].m[1][3], w.v);
        EXPECT_FLOAT_EQ(t[0].m[0][3], model == cell->a ? 0.0f : -0.65f);
        // The still strip holds both waves at 0.5: alpha 0.9.
        EXPECT_EQ(m->m_submodel[1].color >> 24, 229u);
    }
    Camera(0, 0, 0, 20);  // water below the zero plane lifts by 0
    EXPECT_EQ(IGrModelGetWorldTransform(IGrModelFromHandle(cell->a), 0)->m[2][3], 0.0f);
}

TEST_F(ShoreGridTest, OnlyTheCellsSetInTheVisibilityBitmapAreHandedOut) {
    Camera(2 * 3072 + 10, 10);  // camera chunk (2, 0); window column 12 is chunk 2
    uint32_t bits[25] = {};
    // Chunk (3, 0): column 13, row 12 + (12 - 1 - 0) - camera row.
    const int32_t camRow = int32_t(std::floor((36864 - 10) / 96.0)) / 32;
    bits[12 + 11 - camRow] |= 1u << 13;
    TArray<HGrModel> list{8};
    EXPECT_EQ(ShoreCollect(shore, bits, &list), 2u);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list[0], ShoreCellAt(shore, 3, 0)->a);
    EXPECT_EQ(list[1], ShoreCellAt(shore, 3, 0)->b);
    // A visible chunk without strips hands out nothing.
    bits[12 + 11 - camRow] = 0;
    bits[12 + 11 - camRow - 1] |= 1u << 13;  // chunk (3, 1)
    list.SetCount(0);
    EXPECT_EQ(ShoreCollect(shore, bits, &list), 0u);
}

}  // namespace
