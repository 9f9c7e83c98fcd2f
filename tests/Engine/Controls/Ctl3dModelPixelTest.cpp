// The 3D model control on llvmpipe: the content set's figure in a 256 x 256
// clipped frame between two coloured neighbours, compared with its stored
// reference (tests/data/Engine/Controls/Model3d.rgb.gz; KV_WRITE_REFERENCE=1
// writes it again); its silhouette against the figure's vertices projected
// by glm through the same look-at and perspective; the light's release; the
// pass without a light or a model; the sequence across passes; a model file
// cut to its header; and the figure written with a lit stage (its texture
// times the lit colour), whose bright side follows the light's direction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlModel.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/MdlTex.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelRecord.h"
#include "content/Content.h"
#include "content/ContentModel.h"
#include "support/FrameRig.h"
#include "support/LogCapture.h"
#include "support/MapArchive.h"
#include "support/PixelReference.h"
#include "support/SourceTree.h"

namespace {

constexpr uint32_t M3W = 384, M3H = 320;
// The control's rectangle in pixels, from the bottom left.
constexpr float    M3X = 64, M3Y = 32, M3S = 256;
constexpr uint32_t M3_LEFT_COLOR = 0xFF2060A0, M3_RIGHT_COLOR = 0xFFA06020;
constexpr uint32_t M3_BLACK      = 0xFF000000;

const Vec3 kM3Eye{0, -700, -90}, kM3Target{0, 0, -90};

std::string M3Reference(const char* name) {
    return (SourceTreePath("tests/Engine/Controls") / "../../data/Engine/Controls" / name).string();
}

std::u16string M3Name(uint32_t baseId) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(ContentFileIdOf(baseId), name);
    return name;
}

int32_t M3NeighbourProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = FrameBaseProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CONTENT_REBUILD) {
        const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(w);
        if (m.layers & 2)
            CtlContentAddColor(hdr->frameId, m.content, hdr->frameId & 1 ? M3_LEFT_COLOR : M3_RIGHT_COLOR, 1,
                               nullptr);
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

class Ctl3dModelPixelTest : public ::testing::Test {
protected:
    Ctl3dModelPixelTest() {
        ContentBytes bytes;
        for (uint32_t id : {ENGINE_FIGURE, ENGINE_FIGURE_TEXTURE}) {
            ContentWriteFile(*ContentFind(id), 1, &bytes);
            archive.Write(ContentFileIdOf(id), 0, bytes);
        }
        // The figure cut to its header: no geometry, no skeleton.
        ContentWriteFile(*ContentFind(ENGINE_FIGURE), 1, &bytes);
        bytes.resize(5);
        archive.Write(ContentFileIdOf(CUT_FIGURE), 0, bytes);
        // The figure as a lit model: its stage takes the texture times the lit colour.
        ContentModelFile lit;
        ContentModelScene(&lit, ENGINE_FIGURE_TEXTURE, false);
        lit.geometry.stageFlags = 0xA;
        bytes.clear();
        ContentModelWrite(lit, &bytes);
        archive.Write(ContentFileIdOf(LIT_FIGURE), 0, bytes);
        if (!rig.Ready())
            return;
        PropContextSet(rig.context->prop);
        keptRecords = ModelKeepsRecords();
        ModelSetKeepRecords(1);
        MdlTexInit();
        ready = true;
    }
    ~Ctl3dModelPixelTest() override {
        if (!ready)
            return;
        PropContextSet(rig.context->prop);
        for (FrameId f : frames)
            if (FrameIsValid(f))
                FrameDestroy(f);
        ModelPurgeUnused();
        FrameFlushArtCache();
        MdlTexShutdown();
        ModelSetKeepRecords(keptRecords);
        ModelSetView(0, 0, 0, 0, 1, 0);
        PropContextSet(nullptr);
    }

    static constexpr uint32_t ENGINE_FIGURE = CONTENT_SCENE_FIGURE_BASE, ENGINE_FIGURE_TEXTURE = 0x2010, CUT_FIGURE = 0x2016,
                              LIT_FIGURE = 0x2017;

    // The control over the frame rect, lit and showing the figure.
    FrameId Control(bool neighbours = true) {
        const float u = Unit();
        if (neighbours) {
            FrameId l = FrameCreate(0, 0, 3, M3NeighbourProc, 0, nullptr);
            FrameSetRect(l, {0, M3Y * u}, {M3X * u, M3S * u});
            FrameId r = FrameCreate(0, 0, 4, M3NeighbourProc, 0, nullptr);
            FrameSetRect(r, {(M3X + M3S) * u, M3Y * u}, {(M3W - M3X - M3S) * u, M3S * u});
            frames.insert(frames.end(), {l, r});
        }
        FrameId f = FrameCreate(0, FRAME_STYLE_CLIP, 5, Ctl3dModelProc, 0, nullptr);
        FrameSetRect(f, {M3X * u, M3Y * u}, {M3S * u, M3S * u});
        frames.push_back(f);
        Ctl3dModelSetCamera(f, kM3Eye);
        Ctl3dModelSetTarget(f, kM3Target);
        return f;
    }
    // Interface units per pixel.
    static float Unit() { return FrameScreenRect().top / float(M3H); }
    static void Light(FrameId f, Vec3 direction = {0.6f, 0.7f, 0.4f}) {
        Ctl3dModelSetLight(f, direction, 0xFFE0C0, 1.0f, 0x4060A0, 0.5f);
    }

    std::vector<uint32_t> Frame() {
        PropContextSet(nullptr);
        std::vector<uint32_t> out = rig.Frame(16);
        PropContextSet(rig.context->prop);
        return out;
    }

    TempFolder           dir;
    MapArchive           archive{(dir / "Kv.dat")};
    FrameRig             rig{M3W, M3H};
    bool                 ready = false;
    bool                 keptRecords = false;
    std::vector<FrameId> frames;
};

// The figure's written vertices (it stands at the origin untransformed)
// projected through glm's look-at and perspective, as pixels from the top.
GrGlDevice::Box M3ProjectedFigure(Vec3 eye, Vec3 target) {
    ContentModelFile file;
    ContentModelScene(&file, 0x2010, false);
    // A diagonal field of view of 30 degrees over a square frame.
    const float     fovY = 2 * std::atan(std::tan(0.5235988f / 2) / std::sqrt(2.0f));
    const glm::mat4 pv   = glm::perspectiveLH_ZO(fovY, 1.0f, 1.0f, 1000.0f) *
                         glm::lookAtLH(glm::vec3(eye.x, eye.y, eye.z), glm::vec3(target.x, target.y, target.z),
                                       glm::vec3(0, 0, -1));
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const ContentModelGeoset& g : file.geometry.geosets)
        for (const auto& p : g.positions) {
            const glm::vec4 c = pv * glm::vec4(p[0], p[1], p[2], 1);
            const float     x = M3X + (c.x / c.w + 1) / 2 * M3S;
            const float     y = float(M3H) - M3Y - M3S + (1 - c.y / c.w) / 2 * M3S;
            x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        }
    return {int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x1)) - 1, int(std::lround(y1)) - 1};
}

// Pixels of the frame's rectangle that are not black: the figure.
GrGlDevice::Box M3Silhouette(const std::vector<uint32_t>& px, uint32_t* count = nullptr) {
    GrGlDevice::Box b{int(M3W), int(M3H), -1, -1};
    uint32_t        n = 0;
    for (int y = int(M3H - M3Y - M3S); y < int(M3H - M3Y); ++y)
        for (int x = int(M3X); x < int(M3X + M3S); ++x)
            if (px[size_t(y) * M3W + size_t(x)] != M3_BLACK) {
                b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
                b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
                ++n;
            }
    if (count)
        *count = n;
    return b;
}

// Everything outside the frame's rectangle (the neighbours and the black
// screen) as it was before the control drew.
void M3ExpectOutsideUntouched(const std::vector<uint32_t>& px, const std::vector<uint32_t>& before) {
    ASSERT_EQ(px.size(), before.size());
    uint32_t wrong = 0, neighbour = 0;
    for (uint32_t y = 0; y < M3H; ++y)
        for (uint32_t x = 0; x < M3W; ++x) {
            const uint32_t yb   = M3H - 1 - y;
            const bool     band = yb >= M3Y && yb < M3Y + M3S;
            if (band && x >= M3X && x < M3X + M3S)
                continue;
            wrong += px[y * M3W + x] != before[y * M3W + x];
            neighbour += band && before[y * M3W + x] != M3_BLACK;
        }
    EXPECT_EQ(neighbour, 2u * 64 * 256) << "the neighbours should be drawn";
    EXPECT_EQ(wrong, 0u) << "pixels outside the control's frame changed";
}

// The mean brightness (r + g + b) of the figure's pixels in each row's
// outer quarter on either side of its silhouette: {left, right}.
struct M3Sides {
    double left = 0, right = 0;
};
M3Sides M3OuterQuarters(const std::vector<uint32_t>& px) {
    double   sum[2] = {0, 0};
    uint32_t n[2]   = {0, 0};
    for (int y = int(M3H - M3Y - M3S); y < int(M3H - M3Y); ++y) {
        int x0 = int(M3X + M3S), x1 = -1;
        for (int x = int(M3X); x < int(M3X + M3S); ++x)
            if (px[size_t(y) * M3W + size_t(x)] != M3_BLACK)
                x0 = std::min(x0, x), x1 = std::max(x1, x);
        if (x1 - x0 < 8)
            continue;
        const int quarter = (x1 - x0 + 1) / 4;
        for (int side = 0; side < 2; ++side)
            for (int x = side ? x1 - quarter + 1 : x0; x < (side ? x1 + 1 : x0 + quarter); ++x) {
                const uint32_t p = px[size_t(y) * M3W + size_t(x)];
                if (p == M3_BLACK)
                    continue;
                sum[side] += double((p & 0xFF) + (p >> 8 & 0xFF) + (p >> 16 & 0xFF));
                ++n[side];
            }
    }
    return {n[0] ? sum[0] / n[0] : 0, n[1] ? sum[1] / n[1] : 0};
}

// A lit model under the control's light: the side facing the light is the
// bright one, and turning the light changes that side while the side facing
// away keeps the second colour alone.
TEST_F(Ctl3dModelPixelTest, TheLitSideFollowsTheLightsDirection) {
    ASSERT_TRUE(ready);
    FrameId f = Control(false);
    Ctl3dModelSetModel(f, M3Name(LIT_FIGURE).c_str());
    Ctl3dModelPlayAnim(f, 1, SEQ_PLAY_NO_BLEND | SEQ_PLAY_PAUSED);
    auto shot = [&](Vec3 direction) {
        Light(f, direction);
        return Frame();
    };
    // Across the line of sight, then mirrored. The camera looks along +y
    // with -z up, so +x is to the right on the screen; a light travelling
    // along +x lights the faces turned to -x, the figure's left side.
    const M3Sides e = M3OuterQuarters(shot({1, 0, 0})), w = M3OuterQuarters(shot({-1, 0, 0}));
    SCOPED_TRACE(testing::Message() << "east " << e.left << " / " << e.right << ", west " << w.left << " / "
                                    << w.right);
    EXPECT_GT(e.left, e.right + 60.0) << "the light travelling east lights the left side";
    EXPECT_GT(w.right, w.left + 60.0) << "the light travelling west lights the right side";
    // The east light turned steeply upward (0.6 across, 0.8 along -z): the
    // lit side dims to its smaller share across, the side facing away keeps
    // the second colour alone.
    const M3Sides tilted = M3OuterQuarters(shot({0.6f, 0, -0.8f}));
    EXPECT_LT(tilted.left, e.left - 20.0) << "the lit side follows the light";
    EXPECT_NEAR(tilted.right, e.right, 2.0) << "the side facing away is unchanged";
    // Without the lit stage (the set's figure) the light changes nothing.
    Ctl3dModelSetModel(f, M3Name(ENGINE_FIGURE).c_str());
    Ctl3dModelPlayAnim(f, 1, SEQ_PLAY_NO_BLEND | SEQ_PLAY_PAUSED);
    EXPECT_EQ(shot({1, 0, 0}), shot({-1, 0, 0})) << "an unlit model ignores the light";
}

TEST_F(Ctl3dModelPixelTest, TheFigureMatchesItsReferenceInsideItsFrameOnly) {
    ASSERT_TRUE(ready);
    FrameId f = Control();
    const std::vector<uint32_t> before = Frame();  // no light, no model: nothing drawn
    uint32_t                    none   = 0;
    M3Silhouette(before, &none);
    EXPECT_EQ(none, 0u);
    Light(f);
    Ctl3dModelSetModel(f, M3Name(ENGINE_FIGURE).c_str());
    Ctl3dModelPlayAnim(f, 1, SEQ_PLAY_NO_BLEND);
    Frame();
    const std::vector<uint32_t> px = Frame();  // 0.032 s into sequence 1
    uint32_t                    n  = 0;
    const GrGlDevice::Box       b  = M3Silhouette(px, &n);
    EXPECT_GT(n, 2000u);
    EXPECT_TRUE(b.x0 > int(M3X) && b.x1 < int(M3X + M3S) - 1 && b.y0 > int(M3H - M3Y - M3S) && b.y1 < int(M3H - M3Y) - 1)
        << "the figure should stand inside the frame: " << b.x0 << " " << b.y0 << " " << b.x1 << " " << b.y1;
    M3ExpectOutsideUntouched(px, before);
    const std::vector<uint8_t> rgb = PixelRgb(px);
    ASSERT_TRUE(PixelWriteReferenceIfAsked(M3Reference("Model3d.rgb.gz"), rgb));
    const std::vector<uint8_t> ref = PixelReadReference(M3Reference("Model3d.rgb.gz"), rgb.size());
    ASSERT_FALSE(ref.empty());
    const PixelDifference d = PixelCompare(rgb, ref);
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    std::printf("Model3d against its reference: mean %.4f, largest %u\n", d.mean, d.largest);
}

TEST_F(Ctl3dModelPixelTest, TheSilhouetteIsTheFigureProjectedThroughTheSameCamera) {
    ASSERT_TRUE(ready);
    struct Row {
        Vec3 eye, target;
    };
    // Eyes above the feet: from below, the far rim of the open tube would
    // show only its culled inside.
    const Row rows[] = {{kM3Eye, kM3Target}, {{150, -500, -120}, {0, 0, -50}}, {{-300, -350, -40}, {10, 0, -70}}};
    for (const Row& r : rows) {
        FrameId f = Control(false);
        Light(f);
        Ctl3dModelSetModel(f, M3Name(ENGINE_FIGURE).c_str());
        // Held at the start of its sequence: the bones' first keys place
        // every vertex where the file puts it.
        Ctl3dModelPlayAnim(f, 1, SEQ_PLAY_NO_BLEND | SEQ_PLAY_PAUSED);
        Ctl3dModelSetCamera(f, r.eye);
        Ctl3dModelSetTarget(f, r.target);
        const GrGlDevice::Box got = M3Silhouette(Frame());
        const GrGlDevice::Box want = M3ProjectedFigure(r.eye, r.target);
        SCOPED_TRACE(testing::Message() << "eye " << r.eye.x << ", " << r.eye.y << ", " << r.eye.z);
        EXPECT_NEAR(got.x0, want.x0, 2);
        EXPECT_NEAR(got.x1, want.x1, 2);
        EXPECT_NEAR(got.y0, want.y0, 2);
        EXPECT_NEAR(got.y1, want.y1, 2);
        FrameDestroy(f);
    }
}

TEST_F(Ctl3dModelPixelTest, ASecondLightReleasesTheFirstAndZeroIntensitiesLeaveNone) {
    ASSERT_TRUE(ready);
    FrameId f = Control(false);
    Ctl3dModelSetModel(f, M3Name(ENGINE_FIGURE).c_str());
    uint32_t n = 0;
    M3Silhouette(Frame(), &n);
    EXPECT_EQ(n, 0u) << "no light yet: the pass draws nothing";
    const uint32_t unlit = HandleAllocCount();
    Light(f);
    const uint32_t lit = HandleAllocCount();
    EXPECT_EQ(lit, unlit + 2) << "a light and its zone";
    Light(f, {0, 1, 0});
    EXPECT_EQ(HandleAllocCount(), lit) << "the first light and zone released";
    Ctl3dModelSetLight(f, {1, 0, 0}, 0xFFFFFF, 0.0f, 0xFFFFFF, 0.0f);
    EXPECT_EQ(HandleAllocCount(), unlit) << "both intensities 0: no light";
    M3Silhouette(Frame(), &n);
    EXPECT_EQ(n, 0u) << "no light: the pass draws nothing";
    // One intensity is enough for a light.
    Ctl3dModelSetLight(f, {1, 0, 0}, 0xFFFFFF, 0.0f, 0xFFFFFF, 0.5f);
    EXPECT_GE(HandleAllocCount(), unlit + 2);
    M3Silhouette(Frame(), &n);
    EXPECT_GT(n, 1000u);
    const uint32_t withModel = HandleAllocCount();
    FrameDestroy(f);
    EXPECT_LT(HandleAllocCount(), withModel - 2) << "destroying the control releases the light, zone and model";
}

TEST_F(Ctl3dModelPixelTest, TheModelKeepsPlayingTheLastSequenceAcrossPasses) {
    ASSERT_TRUE(ready);
    auto run = [&](uint32_t last) {
        FrameId f = Control(false);
        Light(f);
        Ctl3dModelSetModel(f, M3Name(ENGINE_FIGURE).c_str());
        Ctl3dModelPlayAnim(f, 3 - last, SEQ_PLAY_NO_BLEND);
        Ctl3dModelPlayAnim(f, last, SEQ_PLAY_NO_BLEND);
        std::vector<std::vector<uint32_t>> frames;
        for (int i = 0; i < 4; ++i)
            frames.push_back(Frame());
        FrameDestroy(f);
        return frames;
    };
    const auto second = run(2), first = run(1);
    for (size_t i = 1; i < second.size(); ++i)
        EXPECT_FALSE(second[i] == second[i - 1]) << "pass " << i << " should advance the sequence";
    EXPECT_FALSE(second.back() == first.back()) << "the sequence started last is the one shown";
}

TEST_F(Ctl3dModelPixelTest, AModelFileCutToItsHeaderIsLoggedAndDrawsNothing) {
    ASSERT_TRUE(ready);
    FrameId f = Control(false);
    Light(f);
    uint32_t n = 0;
    M3Silhouette(Frame(), &n);
    EXPECT_EQ(n, 0u) << "no model yet: nothing drawn";
    const uint32_t before = HandleAllocCount();
    LogCapture     log;
    Ctl3dModelSetModel(f, M3Name(CUT_FIGURE).c_str());
    EXPECT_EQ(log.Count(u"Ctl3dModel"), 1u);
    EXPECT_EQ(HandleAllocCount(), before) << "no model kept";
    Ctl3dModelPlayAnim(f, 1, 0);
    M3Silhouette(Frame(), &n);
    EXPECT_EQ(n, 0u);
    // A good file afterwards shows.
    Ctl3dModelSetModel(f, M3Name(ENGINE_FIGURE).c_str());
    M3Silhouette(Frame(), &n);
    EXPECT_GT(n, 1000u);
}

}  // namespace
