// The tabard registry: equal designs share one entry and one material, ids
// come back last freed first, the control's styles make different entries;
// the 1:2 picture and natural size of the tabard control; the art's quarter
// turn read back on llvmpipe.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Client/Composite/CpsCache.h"
#include "Client/Ui/UiTabard.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "support/GrGlDevice.h"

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
    CompositeCacheClear();  // the tabard parts the composite loaded
}

// The tabard's quarter turn on llvmpipe: a texture whose upper left quarter
// is red (the rest blue) on a quad with (0, 0) at its upper left, drawn with
// the tabard's material and turn. Texture coordinates (u, v) read (-v, u),
// which wraps to (1 - v, u): the red quarter shows in the quad's lower left.
TEST(UiTabard, TurnedAQuarterOnLlvmpipe) {
    GrGlDevice gl;
    ASSERT_TRUE(gl.Open(64, 64));
    GrTransResetStacks();
    const Rect window = {-100, -100, 100, 100};
    GrTransOrtho(GR_TRANSFORM_PROJECTION, &window, 100);

    constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;
    Coord2u            dims = {8, 8};
    ImgBits            bits = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
    auto*              texels = reinterpret_cast<uint32_t*>(bits[0]);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            texels[y * 8 + x] = x < 4 && y < 4 ? kRed : kBlue;
    HGrTexture  texture  = GrTextureCreate(bits, GR_FORMAT_ARGB_8888, dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    HGrMaterial material = UiTabardMaterialOf(texture);
    HandleClose(HandleRecOf(texture));

    struct TbVertex {
        float x, y, z, u, v;
    };
    const TbVertex v[4] = {{-80, 80, 50, 0, 0}, {80, 80, 50, 1, 0}, {-80, -80, 50, 0, 1}, {80, -80, 50, 1, 1}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset      geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), v, 6, indices, 0);
    const HGrGeometry geometry = GrGeometryOf(geoset);
    HGrModel          quad     = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleClose(HandleRecOf(geoset));
    ASSERT_TRUE(quad);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(quad, 0);
    GrModelSetFrustum(quad);

    // Quarter centres on screen: upper left, upper right, lower left, lower right.
    const uint32_t at[4][2] = {{16, 16}, {48, 16}, {16, 48}, {48, 48}};
    auto           colours  = [&](const std::vector<uint32_t>& frame) {
        std::vector<uint32_t> out;
        for (const auto& p : at)
            out.push_back(gl.At(frame, p[0], p[1]) | 0xFF000000);
        return out;
    };
    // Unturned, the art stands as it is: red at the upper left.
    const std::vector<uint32_t> flat = colours(gl.DrawModels(1, &quad, 0xFF000000));
    EXPECT_EQ(flat, (std::vector<uint32_t>{kRed, kBlue, kBlue, kBlue}));
    UiTabardTurnTexture(quad);
    const std::vector<uint32_t> turned = colours(gl.DrawModels(1, &quad, 0xFF000000));
    EXPECT_EQ(turned, (std::vector<uint32_t>{kBlue, kBlue, kRed, kBlue}));

    GrModelClose(quad);
    HandleClose(HandleRecOf(material));
    GrTransResetStacks();
    gl.Close();
}
