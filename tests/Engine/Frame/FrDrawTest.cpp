// Frame content drawn through the graphics core on GL ES 3 (Mesa llvmpipe,
// headless) and read back: layer colours, exact pixel edges, art quads and
// sliced borders against the art's texels, outline dashes, image lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "Engine/Gr/GrModel.h"
#include "FrameDraw.h"
#include "content/ContentUiArt.h"
#include "support/FrameRig.h"
#include "support/PixelReference.h"

using namespace frame_draw;

namespace {

uint32_t Rgb(uint32_t argb) {
    return argb & 0xFFFFFF;
}

class FrDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        rig = std::make_unique<FrameRig>();
        if (!rig->Ready())
            GTEST_SKIP() << "no GL ES device";
    }
    void TearDown() override {
        rig.reset();
        Reset();
    }
    // A full-screen panel filled in the layer's colour.
    FrameId Background(uint32_t layer) {
        return Panel(0, 0, 0, float(rig->width), float(rig->height), [layer](FrameId f, const FrameMsgContentRebuild& m) {
            if (layer)
                FrameContentAddFill(f, 1, 0, m.outer, layer, nullptr);
        });
    }
    std::unique_ptr<FrameRig> rig;
};

}  // namespace

// Each layer's fill over white (panels without their own layer 0 fill):
// opaque layers show their colour, the two translucent ones darken by 0x20 of
// 0xFF, and the caret layer stays hidden on a frame without focus.
TEST_F(FrDrawTest, LayerFillColours) {
    FrameId back = Background(3);
    for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
        FrameId panel = Panel(back, 100.0f + 100 * float(layer), 300, 80, 80,
                              [layer](FrameId f, const FrameMsgContentRebuild& m) {
                                  FrameContentAddFill(f, 1, 0, m.content, layer, nullptr);
                              });
        The().noFill.insert(panel);
    }
    std::vector<uint32_t> frame = rig->Frame();
    ASSERT_FALSE(frame.empty());
    const uint32_t expected[FRAME_CONTENT_LAYERS] = {0x000000, 0x202020, 0x808080, 0xFFFFFF, 0x808080,
                                                     0x808080, 0xFFFFFF, 0xFFFFFF, 0xDFDFDF, 0xDFDFDF};
    // (layer 7: the background shows through the hidden caret layer)
    for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer) {
        uint32_t got = Rgb(rig->At(frame, 140 + 100 * layer, 340));
        for (int c = 0; c < 24; c += 8)
            EXPECT_NEAR(int(got >> c & 0xFF), int(expected[layer] >> c & 0xFF), 1)
                << "layer " << layer << std::hex << " got " << got;
    }
}

namespace {

constexpr uint32_t kBorder = CONTENT_UI_ART_BORDER;

// The interface art's painter: the image-list atlas (16 x 16 cells, 4 x 2)
// and the sliced border (corners 16 x 8), each region inside a border.
uint32_t CellColour(uint32_t cx, uint32_t cy) {
    return ContentUiArtColour(CONTENT_UI_ART_ATLAS, cx, cy);
}
uint32_t AtlasTexel(uint32_t x, uint32_t y) {
    return ContentUiArtTexel(CONTENT_UI_ART_ATLAS, x, y);
}
uint32_t SliceColour(uint32_t column, uint32_t row) {  // row 0 at the top of the art
    return ContentUiArtColour(CONTENT_UI_ART_SLICED, column, row);
}
uint32_t SliceTexel(uint32_t x, uint32_t y) {
    return ContentUiArtTexel(CONTENT_UI_ART_SLICED, x, y);
}

}  // namespace

// A quad at fractional units covers exactly the pixels of its snapped rect:
// the origin to the nearest pixel, each side rounded up.
TEST_F(FrDrawTest, SnappedQuadEdges) {
    FrameId back = Background(3);
    Panel(back, 100.3f, 200.6f, 50.2f, 30.1f);
    std::vector<uint32_t> f = rig->Frame();
    ASSERT_FALSE(f.empty());
    struct Probe {
        uint32_t x, y, rgb;
    };
    const Probe probes[] = {{99, 210, 0xFFFFFF},  {100, 210, 0}, {150, 210, 0}, {151, 210, 0xFFFFFF},
                            {120, 200, 0xFFFFFF}, {120, 201, 0}, {120, 231, 0}, {120, 232, 0xFFFFFF}};
    for (const Probe& p : probes)
        EXPECT_EQ(Rgb(rig->At(f, p.x, p.y)), p.rgb) << p.x << "," << p.y;
}

// The same at pixel sizes 0.8 and 1.25 (display steps over a font set whose
// step 1 is 1.25 times step 0): in pixels, the origin x / p to the nearest
// pixel and each side w / p rounded up.
TEST_F(FrDrawTest, SnappedQuadEdgesAtOtherPixelSizes) {
    FrameFontRegister(0, 0, 0, 0, {12, 12}, 0, nullptr, nullptr, 0);
    FrameFontRegister(0, 1, 0, 0, {15, 15}, 0, nullptr, nullptr, 0);
    struct Row {
        uint32_t step;
        float    pixel;
        uint32_t left, right, bottom, top;  // the first and last pixels covered
    } rows[] = {
        // 100.3 / 0.8 = 125.375, 50.2 / 0.8 = 62.75; 200.6 / 0.8 = 250.75, 30.1 / 0.8 = 37.625
        {1, 0.8f, 125, 187, 251, 288},
        // 100.3 / 1.25 = 80.24, 50.2 / 1.25 = 40.16; 200.6 / 1.25 = 160.48, 30.1 / 1.25 = 24.08
        {uint32_t(-2), 1.25f, 80, 120, 160, 184},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.pixel);
        FrameSetDisplayScaleStep(r.step);
        ASSERT_FLOAT_EQ(FrameGetPixelSize(), r.pixel);
        FrameId back = Background(3);
        FrameId quad = Panel(back, 100.3f, 200.6f, 50.2f, 30.1f);
        FrameLayoutPass();
        std::vector<uint32_t> f = rig->Frame();
        ASSERT_FALSE(f.empty());
        const uint32_t midX = (r.left + r.right) / 2, midY = (r.bottom + r.top) / 2;
        EXPECT_EQ(Rgb(rig->At(f, r.left - 1, midY)), 0xFFFFFFu);
        EXPECT_EQ(Rgb(rig->At(f, r.left, midY)), 0u);
        EXPECT_EQ(Rgb(rig->At(f, r.right, midY)), 0u);
        EXPECT_EQ(Rgb(rig->At(f, r.right + 1, midY)), 0xFFFFFFu);
        EXPECT_EQ(Rgb(rig->At(f, midX, r.bottom - 1)), 0xFFFFFFu);
        EXPECT_EQ(Rgb(rig->At(f, midX, r.bottom)), 0u);
        EXPECT_EQ(Rgb(rig->At(f, midX, r.top)), 0u);
        EXPECT_EQ(Rgb(rig->At(f, midX, r.top + 1)), 0xFFFFFFu);
        FrameDestroy(quad);
        FrameDestroy(back);
    }
    FrameSetDisplayScaleStep(0);
    FrameFontReset();
}

// Art quads show the cell they name, top row of the art at the top, with
// half a texel kept inside the cell's edge; image lists of the same art show
// the same cells; a sliced border shows each region of the art in its cell.
TEST_F(FrDrawTest, ArtQuadsImageListsAndSlicedBorders) {
    std::u16string atlas = rig->Art("Atlas.dds", 64, 32, AtlasTexel);
    std::u16string slice = rig->Art("Slice.dds", 64, 32, SliceTexel);
    FrameId        back  = Background(0);
    HFrameImageList list =
        FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {16, 16}, {64, 32}, atlas.c_str(), 8);
    Panel(back, 0, 0, 1280, 720, [&](FrameId f, const FrameMsgContentRebuild&) {
        for (uint32_t i = 0; i < 8; ++i) {
            const float x = 100.0f + 40 * float(i);
            // Row 1: art quads at 1:1 at y 500; row 2: the list's images at y 400.
            FrameContentAddArt(f, {x, 500, x + 16, 516}, atlas.c_str(), {64, 32}, {16 * (i % 4), 16 * (i / 4)},
                               {16, 16}, 0, 0, 2, nullptr);
            FrameContentAddImage(f, {x, 400, x + 32, 432}, list, i, 2, nullptr);
        }
        FrameContentAddArt(f, {100, 300, 164, 364}, atlas.c_str(), {64, 32}, {16, 0}, {16, 16}, 0, 0, 2, nullptr);
        FrameContentAddArtSliced(f, {600, 100, 900, 260}, {16, 8, 16, 8}, slice.c_str(), {64, 32}, 0, 0, 2, nullptr);
    });
    The().noFill.insert(FrameGetRelative(back, FRAME_REL_FIRST_CHILD, 0));
    std::vector<uint32_t> f = rig->SettledFrame();
    ASSERT_FALSE(f.empty());
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t x = 100 + 40 * i, want = Rgb(CellColour(i % 4, i / 4));
        EXPECT_EQ(Rgb(rig->At(f, x + 8, 508)), want) << "art cell " << i;
        EXPECT_EQ(Rgb(rig->At(f, x + 16, 416)), want) << "list image " << i;
    }
    // Magnified 4 x: the cell's inside.
    EXPECT_EQ(Rgb(rig->At(f, 132, 332)), Rgb(CellColour(1, 0)));
    // The border's nine cells, rows from the bottom of the rect.
    const uint32_t cx[3] = {608, 750, 892}, cy[3] = {104, 180, 256};
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t c = 0; c < 3; ++c)
            EXPECT_EQ(Rgb(rig->At(f, cx[c], cy[r])), Rgb(SliceColour(c, 2 - r))) << "cell " << c << "," << r;
    FrameImageListDestroy(list);
}

// Two sibling panels of one layer share a depth, so their art layers go to
// the device in one batch slot, and the device orders a call by state: by
// texture set id among materials of one shader. Those ids follow the order in
// which art is made and freed, which asynchronous loads change. Where the
// panels overlap, the one the draw list puts last (the one hit tests find
// there) must show, whichever of the two arts' texture sets came first; apart,
// each shows its own art. Fresh art files each attempt, the first panel's art
// made first in one and the second's in the other, until both orders of the
// ids have been drawn (ids freed before come back first, in no order).
TEST_F(FrDrawTest, OverlappingSiblingsShowInDrawListOrderWhateverTheirTextureIds) {
    constexpr uint32_t kColour[2] = {0xE02020, 0x2020E0};
    const FrameRect    rect[2]    = {{100, 100, 300, 300}, {200, 200, 400, 400}};
    std::vector<uint32_t> shot[2];  // by whether the first panel's texture set id is the lower
    for (uint32_t attempt = 0; attempt < 400 && (shot[0].empty() || shot[1].empty()); ++attempt) {
        std::u16string art[2];
        for (uint32_t i = 0; i < 2; ++i) {
            const uint32_t argb = 0xFF000000 | kColour[i];
            art[i] = rig->Art("Flat" + std::to_string(attempt) + "_" + std::to_string(i) + ".dds", 16, 16,
                              [argb](uint32_t, uint32_t) { return argb; });
        }
        bool    shows[2] = {false, false};
        FrameId panel[2];
        for (uint32_t i = 0; i < 2; ++i) {
            panel[i] = Panel(0, rect[i].left, rect[i].bottom, 200, 200,
                             [&shows, &art, i](FrameId f, const FrameMsgContentRebuild&) {
                                 if (shows[i])
                                     FrameContentAddArt(f, {0, 0, 200, 200}, art[i].c_str(), {16, 16}, {0, 0},
                                                        {16, 16}, 0, 0, 2, nullptr);
                             });
            The().noFill.insert(panel[i]);
            FrameShow(panel[i], 1);
        }
        // The art of one panel first, the other's a step later.
        const uint32_t first = attempt % 2;
        for (uint32_t i : {first, 1 - first}) {
            shows[i] = true;
            FrameContentInvalidate(FrameLookup(panel[i]), (1u << FRAME_CONTENT_LAYERS) - 1);
            rig->Step();
        }
        uint32_t set[2];
        for (uint32_t i = 0; i < 2; ++i) {
            const std::vector<HGrModel>* layer = FrameContentLayer(FrameLookup(panel[i]), 2);
            ASSERT_TRUE(layer && layer->size() == 1) << "panel " << i;
            set[i] = IGrModelFromHandle(layer->front())->m_submodel[0].textureSetId;
        }
        ASSERT_NE(set[0], set[1]);
        if (shot[set[0] < set[1]].empty()) {
            const std::vector<uint32_t> frame = rig->SettledFrame();
            ASSERT_FALSE(frame.empty());
            ASSERT_EQ(FrameGetDrawOrder(panel[0]), FrameGetDrawOrder(panel[1])) << "one depth, one batch";
            uint32_t        count = 0;
            ::Frame* const* list  = FrameGetDrawList(&count);
            ::Frame* const* end   = list + count;
            const bool secondLast = std::find(list, end, FrameLookup(panel[0])) < std::find(list, end, FrameLookup(panel[1]));
            SCOPED_TRACE(testing::Message() << "attempt " << attempt << ", sets " << set[0] << " and " << set[1]);
            EXPECT_EQ(Rgb(rig->At(frame, 150, 150)), kColour[0]);
            EXPECT_EQ(Rgb(rig->At(frame, 350, 350)), kColour[1]);
            EXPECT_EQ(Rgb(rig->At(frame, 250, 250)), kColour[secondLast ? 1 : 0]) << "the overlap";
            shot[set[0] < set[1]] = frame;
        }
        for (FrameId f : panel)
            FrameDestroy(f);
        rig->Step();
    }
    ASSERT_FALSE(shot[0].empty() || shot[1].empty()) << "one order of the texture set ids only";
    EXPECT_TRUE(shot[0] == shot[1]) << "the picture depends on the texture set ids' order";
}

// The outline's pattern 0xFCFCFCFC: two units off, six on, along every edge
// from its start, one pixel wide inside the rect. Pixel centres lie on whole
// units (the back end keeps the other back end's pixel convention), so pixel
// k shows the mean of units k - 1 and k: five full pixels a dash, a
// quarter-bright one at each end (half the colour at half the alpha) and one
// dark.
TEST_F(FrDrawTest, OutlineDashes) {
    FrameId back = Background(0);
    Panel(back, 0, 0, 1280, 720, [](FrameId f, const FrameMsgContentRebuild&) {
        FrameContentAddPattern(f, {200, 100, 520, 300}, 0xFFFFFFFF, 0xFCFCFCFC, 2, nullptr);
    });
    std::vector<uint32_t> f = rig->Frame();
    ASSERT_FALSE(f.empty());
    auto level = [&](uint32_t x, uint32_t y) { return int(rig->At(f, x, y) & 0xFF); };
    auto want  = [](uint32_t k) {
        auto bit = [](uint32_t unit) { return int(0xFCFCFCFCu >> (unit % 32) & 1); };
        // Colour and alpha both filtered, then blended over black.
        const int on = bit(k + 31) + bit(k);
        return (255 * on * on + 2) / 4;
    };
    // (The corners belong to two edges.)
    for (uint32_t k = 1; k < 319; ++k) {
        ASSERT_NEAR(level(200 + k, 100), want(k), 2) << "bottom " << k;
        ASSERT_NEAR(level(200 + k, 299), want(k), 2) << "top " << k;
        if (k >= 16 && k < 304) {
            ASSERT_EQ(level(200 + k, 101), 0) << "inside " << k;
        }
    }
    for (uint32_t k = 1; k < 199; ++k) {
        ASSERT_NEAR(level(200, 100 + k), want(k), 2) << "left " << k;
        ASSERT_NEAR(level(519, 100 + k), want(k), 2) << "right " << k;
    }
}


// Opacity changes show in the next frame without a rebuild of the commands,
// on opaque fills too.
TEST_F(FrDrawTest, OpacityShowsInTheNextFrame) {
    FrameId back  = Background(3);
    FrameId panel = Panel(back, 100, 100, 200, 100);
    std::vector<uint32_t> f = rig->Frame();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(Rgb(rig->At(f, 150, 150)), 0u);
    FrameSetOpacity(panel, 0.5f);
    f = rig->Frame();
    EXPECT_NEAR(int(rig->At(f, 150, 150) & 0xFF), 128, 2);  // black at half over white
    FrameSetOpacity(panel, 1);
    f = rig->Frame();
    EXPECT_EQ(Rgb(rig->At(f, 150, 150)), 0u);
}

// Rebuilds after a move take their models back: each is drawn where its frame
// now is, in its own view and in its parent's (the child's fill), and where
// it was nothing is left.
TEST_F(FrDrawTest, ModelsTakenBackAfterAMoveDrawWhereTheFrameIs) {
    FrameId back   = Background(1);
    FrameId parent = Panel(back, 100, 200, 200, 100);
    FrameId child  = Panel(parent, 10, 10, 50, 30, [](FrameId f, const FrameMsgContentRebuild& m) {
        if (m.layers & 0x8)
            FrameContentAddFill(f, 1, 0, m.content, 3, nullptr);
        if (m.layers & 0x10)
            FrameContentAddFill(f, 1, 0, {0, 0, 10, 10}, 4, nullptr);
    });
    The().noFill.insert(child);
    struct Probe {
        uint32_t x, y, rgb;
    };
    auto expect = [&](std::initializer_list<Probe> probes, const char* when) {
        std::vector<uint32_t> f = rig->Frame();
        ASSERT_FALSE(f.empty());
        for (const Probe& p : probes)
            EXPECT_TRUE(PixelNear(Rgb(rig->At(f, p.x, p.y)), p.rgb, 1))
                << when << " at " << p.x << "," << p.y << std::hex << ": " << Rgb(rig->At(f, p.x, p.y));
    };
    expect({{250, 280, 0}, {150, 235, 0xFFFFFF}, {115, 215, 0x808080}}, "before");
    FrameMoveTo(parent, {400, 300});
    FrameContentClear(parent);
    FrameContentClear(child);
    expect({{250, 280, 0x202020}, {150, 235, 0x202020}, {550, 380, 0}, {450, 335, 0xFFFFFF}, {415, 315, 0x808080}},
           "moved and rebuilt");
    // Moved again without a rebuild, then only the child's own layers rebuilt.
    FrameMoveTo(parent, {600, 100});
    rig->Frame();
    FrameContentClearLayers(child, 0x10);
    expect({{550, 380, 0x202020}, {750, 180, 0}, {650, 135, 0xFFFFFF}, {615, 115, 0x808080}}, "moved again");
}
