// The tabard registry: equal designs share one entry, ids come back last
// freed first, the control's styles make different entries; and the 1:2
// picture and natural size of the tabard control.
#include <gtest/gtest.h>

#include <cstring>

#include "Base/Rtl/Handle.h"
#include "Client/Ui/UiTabard.h"

namespace {

// A guild's 28-byte tabard record: seven words, the first telling designs apart.
struct TbDesign {
    uint32_t words[7];
};
TbDesign TbMake(uint32_t seed) {
    return TbDesign{{seed, 0x00FF8040, 3, 17, 2, 5, seed % 13}};
}

}  // namespace

TEST(UiTabard, DescriptionFromTheDesignAndTheControlsStyle) {
    const TbDesign design = TbMake(7);
    const struct {
        const void* design;
        uint32_t    style, flags;
    } cases[] = {
        {nullptr, 0, UI_TABARD_NO_DESIGN},
        {&design, 0, 0},
        {&design, UI_TABARD_STYLE_OWN_GUILD, 0},
        {&design, UI_TABARD_STYLE_LOW_RES, UI_TABARD_LOW_RES},
        {&design, UI_TABARD_STYLE_OVERLAY | UI_TABARD_STYLE_LOW_RES, UI_TABARD_WITH_OVERLAY | UI_TABARD_LOW_RES},
        {nullptr, UI_TABARD_STYLE_OVERLAY, UI_TABARD_NO_DESIGN | UI_TABARD_WITH_OVERLAY},
    };
    for (const auto& c : cases) {
        const UiTabardDesc d = UiTabardDescribe(42, c.design, c.style);
        EXPECT_EQ(d.value, 42u);
        EXPECT_EQ(d.flags, c.flags) << std::hex << c.style;
        const TbDesign zero{};
        EXPECT_EQ(std::memcmp(d.design, c.design ? &design : &zero, 28), 0);
    }
}

TEST(UiTabard, EqualDesignsShareOneEntryUntilTheLastRelease) {
    const uint32_t before = UiTabardCount();
    const TbDesign design = TbMake(1);
    const uint32_t a      = UiTabardRegister(UiTabardDescribe(0, &design, 0));
    const uint32_t b      = UiTabardRegister(UiTabardDescribe(0, &design, 0));
    EXPECT_NE(a, 0u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(UiTabardGet(a)->refCount, 2u);
    EXPECT_EQ(UiTabardCount(), before + 1);

    // The same guild on a low-resolution control, and another value: entries of their own.
    const uint32_t low   = UiTabardRegister(UiTabardDescribe(0, &design, UI_TABARD_STYLE_LOW_RES));
    const uint32_t other = UiTabardRegister(UiTabardDescribe(5, &design, 0));
    EXPECT_NE(low, a);
    EXPECT_NE(other, a);
    EXPECT_NE(other, low);
    EXPECT_EQ(UiTabardCount(), before + 3);

    // Showing the same design again registers before it releases: the entry stays.
    const uint32_t again = UiTabardRegister(UiTabardDescribe(0, &design, 0));
    UiTabardRelease(a);
    EXPECT_EQ(again, a);
    EXPECT_EQ(UiTabardGet(a)->refCount, 2u);

    UiTabardRelease(a);
    EXPECT_EQ(UiTabardGet(a)->refCount, 1u);  // one control still shows it
    UiTabardRelease(a);
    UiTabardRelease(low);
    UiTabardRelease(other);
    EXPECT_EQ(UiTabardCount(), before);
}

TEST(UiTabard, IdsComeBackLastFreedFirst) {
    TbDesign designs[5];
    uint32_t ids[5];
    for (uint32_t i = 0; i < 3; ++i) {
        designs[i] = TbMake(100 + i);
        ids[i]     = UiTabardRegister(UiTabardDescribe(0, &designs[i], 0));
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    UiTabardRelease(ids[1]);
    designs[3] = TbMake(200);
    ids[3]     = UiTabardRegister(UiTabardDescribe(0, &designs[3], 0));
    EXPECT_EQ(ids[3], ids[1]);

    // Two freed: the one freed last is handed out first.
    UiTabardRelease(ids[0]);
    UiTabardRelease(ids[2]);
    designs[4] = TbMake(300);
    ids[4]     = UiTabardRegister(UiTabardDescribe(0, &designs[4], 0));
    EXPECT_EQ(ids[4], ids[2]);
    UiTabardRelease(ids[3]);
    UiTabardRelease(ids[4]);
}

TEST(UiTabard, UnregisteredIdAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const TbDesign design = TbMake(9);
    const uint32_t id     = UiTabardRegister(UiTabardDescribe(0, &design, 0));
    UiTabardRelease(id);
    EXPECT_DEATH(UiTabardRelease(id), "m_idMgr.Validate\\(tabardId\\)");
    EXPECT_DEATH(UiTabardGet(0), "m_idMgr.Validate\\(tabardId\\)");
}

TEST(UiTabard, PictureIsTheLargestCentredHalfWidthRectangle) {
    const struct {
        float w, h;
        Rect  want;
    } cases[] = {
        {100, 100, {25, 0, 75, 100}},
        {40, 200, {0, 60, 40, 140}},
        {50, 100, {0, 0, 50, 100}},
        {300, 60, {135, 0, 165, 60}},
    };
    for (const auto& c : cases) {
        const Rect r = UiTabardPictureRect(c.w, c.h);
        EXPECT_FLOAT_EQ(r.x0, c.want.x0) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.y0, c.want.y0) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.x1, c.want.x1) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(r.y1, c.want.y1) << c.w << "x" << c.h;
    }
}

TEST(UiTabard, MeasureKeepsOneToTwoWithinTheAvailableHeight) {
    const struct {
        float w, h, wantW, wantH;
    } cases[] = {
        {100, 100, 50, 100},
        {32, 200, 32, 64},
        {200, 400, 64, 128},
        {40, 50, 25, 50},
    };
    for (const auto& c : cases) {
        const Vec2 s = UiTabardMeasure(c.w, c.h);
        EXPECT_FLOAT_EQ(s.x, c.wantW) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(s.y, c.wantH) << c.w << "x" << c.h;
    }
}

TEST(UiTabard, MaterialIsBuiltOnceAndSharedByTheEntry) {
    const TbDesign design = TbMake(11);
    const uint32_t a      = UiTabardRegister(UiTabardDescribe(0, &design, 0));
    const uint32_t b      = UiTabardRegister(UiTabardDescribe(0, &design, 0));
    ASSERT_EQ(a, b);
    EXPECT_EQ(UiTabardGet(a)->material, nullptr);  // nothing until the first draw
    HGrMaterial first  = UiTabardGetMaterial(a);
    HGrMaterial second = UiTabardGetMaterial(b);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);  // handles of their own
    EXPECT_EQ(IGrMaterialFromHandle(first), IGrMaterialFromHandle(second));
    HandleClose(HandleRecOf(first));
    HandleClose(HandleRecOf(second));
    UiTabardRelease(a);
    EXPECT_TRUE(UiTabardGet(a)->material);  // one control still shows it
    UiTabardRelease(b);
}
