// A window-like frame tree drawn on llvmpipe against its stored reference
// picture (tests/data/Engine/Frame/FrameScene.rgb.gz, looked at once by a
// person; KV_WRITE_REFERENCE=1 writes it again): panels with sliced borders,
// image-list cells, art quads, an outline, fills of the ten layer colours in
// a half-transparent panel, a clipping frame, a hidden subtree, an overlay, a
// modal popup dimming what lies behind it and a popup of a higher layer over
// the overlay. Each deliberate fault changes one thing the frame system is
// responsible for and must be caught by the comparison.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FrameDraw.h"
#include "content/ContentUiArt.h"
#include "support/FrameRig.h"
#include "support/PixelReference.h"
#include "support/SourceTree.h"

using namespace frame_draw;

namespace {

std::string ReferencePath() {
    return (SourceTreePath("tests/Engine/Frame") / "../../data/Engine/Frame/FrameScene.rgb.gz").string();
}

std::vector<uint8_t> ReadReference(size_t bytes) {
    return PixelReadReference(ReferencePath(), bytes);
}

// The interface art's painter (content/ContentUiArt).
uint32_t AtlasTexel(uint32_t x, uint32_t y) {
    return ContentUiArtTexel(CONTENT_UI_ART_ATLAS, x, y);
}
uint32_t SliceTexel(uint32_t x, uint32_t y) {
    return ContentUiArtTexel(CONTENT_UI_ART_SLICED, x, y);
}

// The scene's make-up; each fault changes one field.
struct SceneSetup {
    bool insetOff     = false;  // the art quad without its half-texel inset
    bool swapV        = false;  // the art quad upside down
    bool depthSwapped = false;  // the back sibling drawn in front
    bool noClip       = false;  // the clipping frame's viewport left out
    bool popupBehind  = false;  // the popup drawn before the overlay
};

std::vector<uint32_t> DrawScene(FrameRig& rig, const SceneSetup& s) {
    const std::u16string atlas = rig.Art("Atlas.dds", 64, 32, AtlasTexel);
    const std::u16string slice = rig.Art("Slice.dds", 64, 32, SliceTexel);
    HFrameImageList      list =
        FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {16, 16}, {64, 32}, atlas.c_str(), 8);

    FrameId desk = Panel(0, 0, 0, 1280, 720, [](FrameId f, const FrameMsgContentRebuild& m) {
        FrameContentAddFill(f, 1, 0, m.outer, 1, nullptr);
    });
    FrameId a = Panel(desk, 80, 80, 520, 420, [&, s](FrameId f, const FrameMsgContentRebuild& m) {
        FrameContentAddArtSliced(f, m.content, {16, 8, 16, 8}, slice.c_str(), {64, 32}, 0, 0, 2, nullptr);
        for (uint32_t i = 0; i < 8; ++i) {
            const float x = 30.0f + 40 * float(i);
            FrameContentAddImage(f, {x, 30, x + 32, 62}, list, i, 4, nullptr);
        }
        // Cells (1, 0) over (1, 1), magnified 4 x.
        const FrameRect r{30, 280, 94, 408};
        if (s.insetOff || s.swapV) {
            HGrMaterial material = FrameArtMaterial(atlas.c_str(), 0, 0x180);
            FramePoint  origin   = s.insetOff ? FramePoint{16.0f / 64, 0} : FramePoint{16.5f / 64, 31.5f / 32};
            FramePoint  size     = s.insetOff ? FramePoint{16.0f / 64, 1} : FramePoint{15.0f / 64, -31.0f / 32};
            FrameContentAddMaterial(f, r, material, size, origin, 4, nullptr);
            HandleClose(HandleRecOf(material));
        } else {
            FrameContentAddArt(f, r, atlas.c_str(), {64, 32}, {16, 0}, {16, 32}, 0, 0, 4, nullptr);
        }
        FrameContentAddPattern(f, {10, 10, m.width - 10, m.height - 10}, 0xFFFFFFFF, 0xFCFCFCFC, 5, nullptr);
    });
    // Two overlapping siblings; the later layer in front.
    FrameId back = Panel(a, 150, 120, 120, 80, [](FrameId f, const FrameMsgContentRebuild& m) {
        FrameContentAddFill(f, 1, 0, m.content, 3, nullptr);
    });
    FrameId front = Panel(a, 210, 150, 120, 80, [](FrameId f, const FrameMsgContentRebuild& m) {
        FrameContentAddFill(f, 1, 0, m.content, 2, nullptr);
    });
    FrameSetLayer(s.depthSwapped ? back : front, 1);
    // A clipping frame whose child reaches past it.
    FrameId clipper = Panel(a, 400, 120, 100, 80, [](FrameId f, const FrameMsgContentRebuild& m) {
        FrameContentAddFill(f, 1, 0, m.content, 2, nullptr);
    }, s.noClip ? 0u : uint32_t(FRAME_STYLE_CLIP));
    Panel(clipper, -40, -30, 120, 160, [](FrameId f, const FrameMsgContentRebuild& m) {
        FrameContentAddFill(f, 1, 0, m.content, 3, nullptr);
    });
    // Half transparent: the ten layer colours.
    FrameId b = Panel(desk, 660, 80, 540, 420, [](FrameId f, const FrameMsgContentRebuild&) {
        for (uint32_t l = 0; l < FRAME_CONTENT_LAYERS; ++l) {
            const float x = 20.0f + 50 * float(l);
            FrameContentAddFill(f, 1, 0, {x, 100, x + 40, 300}, l, nullptr);
        }
    });
    FrameSetOpacity(b, 0.5f);
    The().noFill.insert(b);
    // Hidden with its child.
    FrameId hidden = Panel(desk, 660, 520, 200, 100, [](FrameId f, const FrameMsgContentRebuild& m) {
        FrameContentAddFill(f, 1, 0, m.content, 3, nullptr);
    });
    Panel(hidden, 10, 10, 50, 50);
    FrameShow(hidden, 0);
    // An overlay, a popup of a higher layer over it, and a modal popup
    // (popups are placed in the middle of the screen).
    FrameId overlay = Panel(0, 900, 560, 250, 120, [](FrameId f, const FrameMsgContentRebuild& m) {
        FrameContentAddFill(f, 1, 0, m.content, 2, nullptr);
    }, s.popupBehind ? FRAME_STYLE_POPUP : FRAME_STYLE_OVERLAY);
    FrameSetLayer(overlay, 2);
    FrameId top = Panel(0, 1000, 500, 200, 150, [](FrameId f, const FrameMsgContentRebuild& m) {
        FrameContentAddFill(f, 1, 0, {10, 10, m.width - 10, m.height - 10}, 3, nullptr);
    }, s.popupBehind ? FRAME_STYLE_OVERLAY : FRAME_STYLE_POPUP);
    FrameSetLayer(top, 2);
    Panel(0, 300, 540, 480, 150, [&](FrameId f, const FrameMsgContentRebuild& m) {
        FrameContentAddFill(f, 1, 0, {20, 20, m.width - 20, m.height - 20}, 2, nullptr);
        FrameContentAddArt(f, {40, 40, 104, 104}, atlas.c_str(), {64, 32}, {48, 16}, {16, 16}, 0, 0, 4, nullptr);
    }, FRAME_STYLE_POPUP | FRAME_STYLE_MODAL);

    rig.Step(300);  // the dimming has risen
    std::vector<uint32_t> frame = rig.SettledFrame();
    FrameImageListDestroy(list);
    return frame;
}

class FrSceneTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static std::vector<uint8_t> Frame(const SceneSetup& setup) {
        FrameRig rig;
        if (!rig.Ready())
            return {};
        std::vector<uint8_t> rgb = PixelRgb(DrawScene(rig, setup));
        Reset();
        return rgb;
    }
};

}  // namespace

TEST_F(FrSceneTest, TheFrameMatchesTheStoredReference) {
    const std::vector<uint8_t> rgb = Frame({});
    ASSERT_EQ(rgb.size(), size_t(1280) * 720 * 3);
    ASSERT_TRUE(PixelWriteReferenceIfAsked(ReferencePath(), rgb));
    const std::vector<uint8_t> ref = ReadReference(rgb.size());
    ASSERT_FALSE(ref.empty()) << ReferencePath();
    const PixelDifference d = PixelCompare(rgb, ref);
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    std::printf("frame scene against its reference: mean %.4f, largest %u\n", d.mean, d.largest);
}

struct Fault {
    const char*                 name;
    std::function<void(SceneSetup*)> apply;
};

const Fault kFaults[] = {
    {"HalfTexelInsetLeftOut", [](SceneSetup* s) { s->insetOff = true; }},
    {"ArtUpsideDown", [](SceneSetup* s) { s->swapV = true; }},
    {"SiblingOutOfDepthOrder", [](SceneSetup* s) { s->depthSwapped = true; }},
    {"ClipViewportLeftOut", [](SceneSetup* s) { s->noClip = true; }},
    {"PopupBehindOverlay", [](SceneSetup* s) { s->popupBehind = true; }},
};

TEST_F(FrSceneTest, EachDeliberateFaultIsCaughtByTheComparison) {
    const std::vector<uint8_t> ref = ReadReference(size_t(1280) * 720 * 3);
    ASSERT_FALSE(ref.empty()) << ReferencePath();
    for (const Fault& fault : kFaults) {
        SCOPED_TRACE(fault.name);
        SceneSetup setup;
        fault.apply(&setup);
        const std::vector<uint8_t> rgb = Frame(setup);
        ASSERT_EQ(rgb.size(), ref.size());
        const PixelDifference d = PixelCompare(rgb, ref);
        EXPECT_FALSE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
        std::printf("%s: mean %.4f, largest %u\n", fault.name, d.mean, d.largest);
    }
}
