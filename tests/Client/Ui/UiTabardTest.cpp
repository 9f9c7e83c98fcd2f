// The tabard registry: equal designs share one entry and one material, ids
// come back last freed first, the control's styles make different entries;
// the 1:2 picture and natural size of the tabard control; the art's quarter
// turn and the overlay's mix read back on llvmpipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Client/Composite/CpsCache.h"
#include "Client/Composite/CpsTex.h"
#include "Client/Guild/Cli/GuCliInt.h"
#include "Client/Guild/Cli/GuildCli.h"
#include "Client/Ui/UiTabard.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "content/ContentTabardArt.h"
#include "content/ContentTexture.h"
#include "support/ArchiveFiles.h"
#include "support/BackEndDraws.h"
#include "support/FrameRig.h"
#include "support/GlCalls.h"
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

namespace {

// The tabard control on llvmpipe over an archive holding the guild shape's
// art (and the first pattern's) as opaque blocks, white with a grey upper
// left quarter: every design draws a solid picture, so its place reads back
// as the pixels that are not black, and the grey quarter tells its turn.
class UiTabardControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_rig.Ready());
        m_archive = ArchiveOpenDefault(m_rig.folder.PathW("Kv.dat"), m_rig.context->prop);
        ASSERT_TRUE(m_archive);
        ContentRng   rng(1);
        ContentBytes bytes;
        ContentWriteDdsImage({256, 128, 1, "DXT5", false}, rng, &bytes);
        // Every block opaque: white, the upper left quarter grey (both 5:6:5
        // colours of a block alike, every index 0).
        const size_t first = bytes.size() - 64 * 32 * 16;
        for (size_t block = first; block < bytes.size(); block += 16) {
            const size_t   n      = (block - first) / 16;
            const uint16_t colour = n % 64 < 32 && n / 64 < 16 ? 0x8410 : 0xFFFF;
            for (size_t k = 0; k < 16; ++k)
                bytes[block + k] = k < 2 ? 0xFF : k >= 8 && k < 12 ? uint8_t(colour >> (8 * (k % 2))) : 0;
        }
        const std::vector<uint8_t> art(bytes.begin(), bytes.end());
        ArchiveStoreId(CompositeGuildShapeFile(0), art);
        if (const uint32_t pattern = CompositeGuildPatternFile(0); pattern && pattern != CompositeGuildShapeFile(0))
            ArchiveStoreId(pattern, art);
        ContentBytes overlay;
        ContentWriteTabardOverlay(rng, 0, &overlay);
        ArchiveStoreId(UI_TABARD_OVERLAY_FILE, std::vector<uint8_t>(overlay.begin(), overlay.end()));
        m_before = UiTabardCount();
    }
    void TearDown() override {
        EXPECT_EQ(UiTabardCount(), m_before) << "a control kept its design";
        CompositeCacheClear();
        if (m_archive)
            ArchiveCloseDefault(m_archive, m_rig.context->prop);
    }
    FrameId Control(uint32_t style, const UiTabardShow* show, FramePoint at, FrameSize size) {
        const FrameId f = FrameCreate(0, style, 0, UiTabardProc, reinterpret_cast<uintptr_t>(show), nullptr);
        EXPECT_TRUE(f);
        FrameSetRect(f, at, size);
        FrameShow(f, 1);
        return f;
    }
    // The control's entry: registering its description finds it (and is taken back).
    const UiTabardEntry* EntryOf(const CompositeTabard& design, uint32_t style = 0) {
        const uint32_t id = UiTabardRegister(UiTabardDescribe(0, &design, style));
        UiTabardRelease(id);
        return UiTabardGet(id);
    }
    const GrGlDevice::Box Covered() {
        return m_rig.gl.Covered(m_rig.SettledFrame(), 0xFF000000);
    }

    FrameRig m_rig;  // 1280 x 720: one unit a pixel
    HArchive m_archive = nullptr;
    uint32_t m_before  = 0;
};

constexpr CompositeTabard kGreen{1, 2, 3, 0, 0, 0, 0};
constexpr CompositeTabard kRed{4, 2, 3, 0, 0, 0, 0};

}  // namespace

// Two controls of one design: one entry counted twice and one material; the
// pictures are the largest 1:2 rectangles centred in their frames (frames
// placed from the lower left, rows read back from the top).
TEST_F(UiTabardControlTest, TwoControlsShareOneDesignDrawnInTheirCentredHalves) {
    const UiTabardShow show{0, &kGreen};
    const uint32_t     entries = UiTabardCount();
    const FrameId      wide    = Control(0, &show, {10, 20}, {100, 100});
    const FrameId      tall    = Control(0, &show, {200, 20}, {40, 200});
    EXPECT_EQ(UiTabardCount(), entries + 1);
    EXPECT_EQ(EntryOf(kGreen)->refCount, 2u);

    FrameShow(tall, 0);
    GrGlDevice::Box b = Covered();
    EXPECT_EQ(b.x0, 10 + 25);
    EXPECT_EQ(b.x1, 10 + 75 - 1);
    EXPECT_EQ(b.y0, 720 - 20 - 100);
    EXPECT_EQ(b.y1, 720 - 20 - 1);
    // The art lies on its side: its upper left quarter shows at the picture's lower left.
    const std::vector<uint32_t> frame = m_rig.SettledFrame();
    const uint32_t quarters[4] = {frame[625 * 1280 + 47], frame[625 * 1280 + 72], frame[675 * 1280 + 47],
                                  frame[675 * 1280 + 72]};
    EXPECT_EQ(quarters[0], quarters[1]);
    EXPECT_EQ(quarters[0], quarters[3]);
    auto light = [](uint32_t argb) { return (argb >> 16 & 0xFF) + (argb >> 8 & 0xFF) + (argb & 0xFF); };
    EXPECT_LT(light(quarters[2]), light(quarters[0])) << "the grey quarter, darker";
    const void* material = EntryOf(kGreen)->material;
    EXPECT_TRUE(material) << "built on the first draw";

    FrameShow(wide, 0);
    FrameShow(tall, 1);
    b = Covered();
    EXPECT_EQ(b.x0, 200);
    EXPECT_EQ(b.x1, 200 + 40 - 1);
    EXPECT_EQ(b.y0, 720 - 20 - 140);
    EXPECT_EQ(b.y1, 720 - 20 - 60 - 1);
    EXPECT_EQ(EntryOf(kGreen)->material, material) << "one material for both";

    // The same design again keeps entry and material; destroying one control too.
    FrameSendMsg(wide, UI_TABARD_MSG_SHOW, reinterpret_cast<uintptr_t>(&show), 0);
    EXPECT_EQ(EntryOf(kGreen)->refCount, 2u);
    EXPECT_EQ(EntryOf(kGreen)->material, material);
    FrameDestroy(wide);
    EXPECT_EQ(EntryOf(kGreen)->refCount, 1u);
    EXPECT_EQ(EntryOf(kGreen)->material, material);
    FrameSendMsg(tall, UI_TABARD_MSG_SHOW, reinterpret_cast<uintptr_t>(&show), 0);  // its only control
    EXPECT_EQ(EntryOf(kGreen)->refCount, 1u);
    EXPECT_EQ(EntryOf(kGreen)->material, material);
    Covered();
    EXPECT_EQ(EntryOf(kGreen)->material, material) << "drawn again without a rebuild";

    // Another design: the old entry goes with its last control.
    const UiTabardShow red{0, &kRed};
    FrameSendMsg(tall, UI_TABARD_MSG_SHOW, reinterpret_cast<uintptr_t>(&red), 0);
    EXPECT_EQ(UiTabardCount(), entries + 1);
    EXPECT_EQ(EntryOf(kRed)->refCount, 1u);
    FrameDestroy(tall);
    EXPECT_EQ(UiTabardCount(), entries);
}

// What the GL ES back end receives: each design is one texture, given
// storage and filled once, and every control of the design draws with it; a
// control of two going, or a control shown its own design again, sends
// nothing new, also when the other draws anew; the design's texture is
// deleted with its last control.
TEST_F(UiTabardControlTest, EachDesignReachesTheBackEndAsOneTextureForAllItsControls) {
    GlCalls                  calls;
    std::vector<BackEndDraw> draws;
    calls.onDraw = WatchGlDraws(IGrDeviceFromHandle(m_rig.device)->m_id, &draws, {});
    struct Sent {
        size_t made = 0, filled = 0, deleted = 0;  // textures given storage, level 0 uploads, deletions
        std::multiset<uint32_t> drawnWith;         // the texture of each draw of a settled frame
    };
    auto settle = [&] {
        calls.Clear();
        m_rig.SettledFrame();
        Sent sent;
        sent.made = calls.Named("glTexStorage2D ").size();
        for (const char* upload : {"glTexSubImage2D ", "glCompressedTexSubImage2D "})
            for (const std::string& call : calls.Named(upload)) {
                std::istringstream words(call);  // name, target, level, ...
                std::string        name;
                uint32_t           target = 0, level = 1;
                words >> name >> target >> level;
                sent.filled += level == 0;
            }
        sent.deleted = calls.Named("glDeleteTextures ").size();
        draws.clear();
        m_rig.Step();
        for (const BackEndDraw& d : draws) {
            EXPECT_EQ(d.textures.size(), 1u) << "a one-layer material";
            sent.drawnWith.insert(d.textures.empty() ? DDI_INVALID_ID : d.textures[0]);
        }
        return sent;
    };
    const UiTabardShow green{0, &kGreen}, red{0, &kRed};

    const FrameId wide = Control(0, &green, {10, 20}, {100, 100});
    const FrameId tall = Control(0, &green, {200, 20}, {40, 200});
    Sent          s    = settle();
    EXPECT_EQ(s.made, 1u) << "one design, one texture";
    EXPECT_EQ(s.filled, 1u);
    ASSERT_EQ(s.drawnWith.size(), 2u);
    const uint32_t greenTexture = *s.drawnWith.begin();
    EXPECT_EQ(s.drawnWith.count(greenTexture), 2u) << "both controls draw with the design's texture";

    const FrameId other = Control(0, &red, {400, 20}, {100, 100});
    s                   = settle();
    EXPECT_EQ(s.made, 1u) << "a second design, a second texture";
    EXPECT_EQ(s.filled, 1u);
    ASSERT_EQ(s.drawnWith.size(), 3u);
    ASSERT_EQ(s.drawnWith.count(greenTexture), 2u);
    const uint32_t redTexture = *std::find_if(s.drawnWith.begin(), s.drawnWith.end(),
                                              [&](uint32_t t) { return t != greenTexture; });
    EXPECT_NE(redTexture, greenTexture);

    // The other control drawn anew (at another size) still finds the design's material.
    FrameDestroy(tall);
    FrameSetRect(wide, {10, 20}, {120, 120});
    s = settle();
    EXPECT_EQ(s.made + s.filled + s.deleted, 0u) << "one control still shows the design";
    EXPECT_EQ(s.drawnWith, (std::multiset<uint32_t>{greenTexture, redTexture}));

    FrameSendMsg(wide, UI_TABARD_MSG_SHOW, reinterpret_cast<uintptr_t>(&green), 0);  // its only control
    s = settle();
    EXPECT_EQ(s.made + s.filled + s.deleted, 0u) << "the same design again rebuilds nothing";
    EXPECT_EQ(s.drawnWith, (std::multiset<uint32_t>{greenTexture, redTexture}));

    FrameDestroy(wide);
    s = settle();
    EXPECT_EQ(s.made + s.filled, 0u);
    EXPECT_EQ(s.deleted, 1u) << "the design's texture goes with its last control";
    EXPECT_EQ(s.drawnWith, (std::multiset<uint32_t>{redTexture}));
    FrameDestroy(other);
}

// With the overlay style the set's overlay art lies over the tabard, turned
// with it: its shaded half (the art's left) shows over the picture's lower
// half, mixed over the tabard by the art's alpha, the tabard's own alpha kept
// (opaque here). The expected colours are worked out from the writer's shade
// and the same design drawn without the overlay.
TEST_F(UiTabardControlTest, OverlayMixesTheSetsArtOverTheTabardByItsAlpha) {
    const UiTabardShow show{0, &kGreen};
    const FrameId      plain   = Control(0, &show, {10, 20}, {100, 100});
    const FrameId      overlay = Control(UI_TABARD_STYLE_OVERLAY, &show, {200, 20}, {100, 100});
    EXPECT_NE(EntryOf(kGreen), EntryOf(kGreen, UI_TABARD_STYLE_OVERLAY));
    const std::vector<uint32_t> frame = m_rig.SettledFrame();

    const uint32_t shade = CONTENT_TABARD_OVERLAY_SHADE, alpha = shade >> 24;
    auto mixed = [&](uint32_t tabard, uint32_t shift) {
        const uint32_t t = tabard >> shift & 0xFF, c = shade >> shift & 0xFF;
        return int((c * alpha + t * (255 - alpha) + 127) / 255);
    };
    // Quarter centres of the pictures (x 35..84 and 225..274, rows 600..699).
    const uint32_t rows[2] = {625, 675}, columns[2] = {47, 72};
    for (uint32_t r = 0; r < 2; ++r)
        for (uint32_t c = 0; c < 2; ++c) {
            const uint32_t tabard = frame[rows[r] * 1280 + columns[c]];
            const uint32_t got    = frame[rows[r] * 1280 + columns[c] + 190];
            for (uint32_t shift : {16u, 8u, 0u}) {
                const int want = r == 1 ? mixed(tabard, shift) : int(tabard >> shift & 0xFF);
                EXPECT_NEAR(int(got >> shift & 0xFF), want, 6)
                    << "row " << rows[r] << " column " << columns[c] << " channel " << shift / 8 << ": tabard "
                    << std::hex << tabard << ", drawn " << got;
            }
        }
    FrameDestroy(plain);
    FrameDestroy(overlay);
}

// A low-resolution control registers an entry of its own for the same guild;
// a control made without a design draws nothing; measures keep 1:2.
TEST_F(UiTabardControlTest, StylesSeparateEntriesAndEmptyControlsDrawNothing) {
    const UiTabardShow show{0, &kGreen};
    const FrameId      full = Control(0, &show, {10, 20}, {100, 100});
    const FrameId      low  = Control(UI_TABARD_STYLE_LOW_RES, &show, {200, 20}, {40, 200});
    EXPECT_EQ(EntryOf(kGreen)->refCount, 1u);
    EXPECT_EQ(EntryOf(kGreen, UI_TABARD_STYLE_LOW_RES)->refCount, 1u);
    EXPECT_NE(EntryOf(kGreen), EntryOf(kGreen, UI_TABARD_STYLE_LOW_RES));
    const FrameSize m = FrameMeasure(full, {100, 100});
    EXPECT_FLOAT_EQ(m.width, 50);
    EXPECT_FLOAT_EQ(m.height, 100);
    const FrameSize n = FrameMeasure(low, {32, 200});
    EXPECT_FLOAT_EQ(n.width, 32);
    EXPECT_FLOAT_EQ(n.height, 64);
    FrameDestroy(full);
    FrameDestroy(low);

    const FrameId empty = Control(0, nullptr, {10, 20}, {100, 100});
    EXPECT_EQ(Covered().x1, -1);
    FrameDestroy(empty);
}

// With the own-guild style the control shows the guild client's own tabard:
// nothing before the player has a guild of tabard status, the design after
// the guild client's 0x100000E0, a new design after the next one.
TEST_F(UiTabardControlTest, OwnGuildControlFollowsTheGuildClient) {
    const FrameId own = Control(UI_TABARD_STYLE_OWN_GUILD, nullptr, {10, 20}, {100, 100});
    EXPECT_EQ(Covered().x1, -1);

    GuildRecord record{};
    record.key.bytes[0] = 7;
    record.status       = GUILD_TABARD_STATUS;
    std::memcpy(&record.tabard, &kGreen, sizeof(record.tabard));
    GuildCliStoreRecord(2, record, true, 0);
    GuildCliJoin(2, record.key, 1);
    EXPECT_EQ(Covered().x1, -1) << "read again only at the guild client's message";
    GuildCliBroadcast(GUILD_UI_308, nullptr);
    const GrGlDevice::Box b = Covered();
    EXPECT_EQ(b.x0, 10 + 25);
    EXPECT_EQ(b.x1, 10 + 75 - 1);
    EXPECT_EQ(EntryOf(kGreen)->refCount, 1u);

    const FrameId second = Control(UI_TABARD_STYLE_OWN_GUILD, nullptr, {200, 20}, {40, 200});
    EXPECT_EQ(EntryOf(kGreen)->refCount, 2u) << "a new control shows the own tabard at once";

    std::memcpy(&record.tabard, &kRed, sizeof(record.tabard));
    GuildCliStoreRecord(2, record, true, 0);
    const uint32_t entries = UiTabardCount();
    GuildCliBroadcast(GUILD_UI_308, nullptr);
    EXPECT_EQ(EntryOf(kRed)->refCount, 2u);
    EXPECT_EQ(UiTabardCount(), entries) << "the old design went with its last control";
    FrameDestroy(own);
    FrameDestroy(second);
    GuildCliReset();
}
