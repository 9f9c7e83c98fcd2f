// Content models, image lists, content layers and the render cache, read
// from what they build: the models' vertices, the rebuild messages, the
// draw list and the command list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "Engine/Gr/GrModel.h"
#include "FrameDraw.h"
#include "support/FrameRig.h"
#include "support/LogCapture.h"

using namespace frame_draw;

namespace {

struct V {
    float x, y, u, v;
};

// The vertices of a frame model's one submodel.
std::vector<V> Vertices(HGrModel model) {
    const CIGrGeosetData* d = IGrModelFromHandle(model)->m_submodel[0].geoset->m_data;
    std::vector<V>        out;
    for (uint32_t i = 0; i < d->m_vertexCount; ++i) {
        const float* f = reinterpret_cast<const float*>(d->m_vertices + size_t(i) * d->m_vertexSize);
        out.push_back({f[0], f[1], f[3], f[4]});
    }
    return out;
}

class FrContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The rig's device runs threads: a death test starts the test afresh.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        Reset();
        rig = std::make_unique<FrameRig>();
        if (!rig->Ready())
            GTEST_SKIP() << "no GL ES device";
        art = rig->Art("Art.dds", 64, 32, [](uint32_t, uint32_t) { return 0xFF00FF00; });
    }
    void TearDown() override {
        for (HGrModel m : kept)
            HandleClose(HandleRecOf(m));
        kept.clear();
        rig.reset();
        Reset();
    }
    // A model built by `add` inside a panel's rebuild, with a handle of the test's own.
    HGrModel Built(const std::function<void(FrameId, HGrModel*)>& add) {
        HGrModel out = nullptr;
        Panel(0, 0, 0, 200, 100, [&](FrameId f, const FrameMsgContentRebuild&) { add(f, &out); });
        rig->Step();
        if (out)
            kept.push_back(out);
        return out;
    }
    std::vector<uint32_t> Masks(FrameId f) { return The().rebuilt[f]; }

    std::unique_ptr<FrameRig> rig;
    std::u16string            art;
    std::vector<HGrModel>     kept;
};

void ExpectVertex(const V& got, const V& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-4) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4) << what;
    EXPECT_NEAR(got.u, want.u, 1e-6) << what;
    EXPECT_NEAR(got.v, want.v, 1e-6) << what;
}

}  // namespace

// ---- Models ------------------------------------------------------------------------------------

// Lower-left, lower-right, upper-left, upper-right; the texture's top row at
// the top edge, half a texel inside every side.
TEST_F(FrContentTest, ArtQuadTexCoords) {
    struct Case {
        Coord2u pos, size;
        float   u0, v0, u1, v1;  // v0 at the top
    };
    const Case cases[] = {
        {{0, 0}, {16, 16}, 0.0078125f, 0.015625f, 0.2421875f, 0.484375f},
        {{16, 16}, {16, 16}, 0.2578125f, 0.515625f, 0.4921875f, 0.984375f},
        {{0, 0}, {64, 32}, 0.0078125f, 0.015625f, 0.9921875f, 0.984375f},
    };
    for (const Case& c : cases) {
        HGrModel m = Built([&](FrameId f, HGrModel* out) {
            FrameContentAddArt(f, {10, 20, 50, 60}, art.c_str(), {64, 32}, c.pos, c.size, 0, 0, 2, out);
        });
        ASSERT_NE(m, nullptr);
        std::vector<V> v = Vertices(m);
        ASSERT_EQ(v.size(), 4u);
        ExpectVertex(v[0], {10, 20, c.u0, c.v1}, "lower left");
        ExpectVertex(v[1], {50, 20, c.u1, c.v1}, "lower right");
        ExpectVertex(v[2], {10, 60, c.u0, c.v0}, "upper left");
        ExpectVertex(v[3], {50, 60, c.u1, c.v0}, "upper right");
        EXPECT_EQ(IGrModelGetTag(IGrModelFromHandle(m)), HandleKey("frme"));
        EXPECT_EQ(IGrModelFromHandle(m)->m_renderGroup, 6u);
    }
    // An empty rect adds nothing; two quads of one file (in any case) share its texture.
    EXPECT_EQ(Built([&](FrameId f, HGrModel* out) {
                  FrameContentAddArt(f, {10, 20, 10, 60}, art.c_str(), {64, 32}, {0, 0}, {16, 16}, 0, 0, 2, out);
              }),
              nullptr);
    std::u16string upper = art;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char16_t c) {
        return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
    });
    Built([&](FrameId f, HGrModel* out) {
        FrameContentAddArt(f, {10, 20, 50, 60}, upper.c_str(), {64, 32}, {0, 0}, {16, 16}, 0, 0, 2, out);
    });
    EXPECT_EQ(FrameArtCacheCount(), 1u);
}

// Art materials sort with order 12 from texture operation 13 up; below it
// the material's own order stands.
TEST_F(FrContentTest, ArtMaterialSortOrder) {
    struct Case {
        uint32_t texOp, flags;
        bool     twelve;
    };
    const Case cases[] = {{0, 0, false}, {13, 0, true}, {13, 0x100000, true}};
    for (const Case& c : cases) {
        HGrModel m = Built([&](FrameId f, HGrModel* out) {
            FrameContentAddArt(f, {0, 0, 16, 16}, art.c_str(), {64, 32}, {0, 0}, {16, 16}, c.texOp, c.flags, 2, out);
        });
        EXPECT_EQ(IGrModelFromHandle(m)->m_submodel[0].sortOrder == 12, c.twelve) << c.texOp;
    }
}

// The rows and columns of a sliced border, and corners that meet where the
// rect is narrower than the two corners.
TEST_F(FrContentTest, SlicedBorderRowsAndColumns) {
    HGrModel m = Built([&](FrameId f, HGrModel* out) {
        FrameContentAddArtSliced(f, {10, 20, 110, 70}, {4, 5, 6, 7}, art.c_str(), {64, 32}, 0, 0, 2, out);
    });
    std::vector<V> v = Vertices(m);
    ASSERT_EQ(v.size(), 16u);
    EXPECT_EQ(IGrModelFromHandle(m)->m_submodel[0].geoset->m_data->m_indexCount, 54u);
    const float xs[4] = {10, 14, 104, 110}, us[4] = {0.0078125f, 0.069336f, 0.899902f, 0.9921875f};
    const float ys[4] = {20, 25, 63, 70}, vs[4] = {0.984375f, 0.833008f, 0.227539f, 0.015625f};
    // The grid index of each vertex, in the order the border lists them.
    const int grid[16][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {2, 0}, {3, 0}, {3, 1}, {2, 1},
                             {2, 2}, {3, 2}, {3, 3}, {2, 3}, {0, 2}, {1, 2}, {1, 3}, {0, 3}};
    for (int i = 0; i < 16; ++i) {
        const int c = grid[i][0], r = grid[i][1];
        EXPECT_FLOAT_EQ(v[i].x, xs[c]) << i;
        EXPECT_FLOAT_EQ(v[i].y, ys[r]) << i;
        EXPECT_NEAR(v[i].u, us[c], 1e-6) << i;
        EXPECT_NEAR(v[i].v, vs[r], 1e-6) << i;
    }

    // 10 units wide with corners of 8 and 12: they meet 4 units in, each
    // showing its own side of the art.
    m = Built([&](FrameId f, HGrModel* out) {
        FrameContentAddArtSliced(f, {0, 0, 10, 32}, {8, 2, 12, 2}, art.c_str(), {64, 32}, 0, 0, 2, out);
    });
    v = Vertices(m);
    EXPECT_FLOAT_EQ(v[1].x, 4);           // the bottom-left cell's right side
    EXPECT_FLOAT_EQ(v[4].x, 4);           // the bottom-right cell's left side
    EXPECT_NEAR(v[1].u, 4.0f / 64, 1e-6);
    EXPECT_NEAR(v[4].u, 1 - 6.0f / 64, 1e-6);
    EXPECT_NEAR(v[0].u, 0.5f / 64, 1e-6);
    EXPECT_NEAR(v[5].u, 1 - 0.5f / 64, 1e-6);
}

// ---- Image lists ------------------------------------------------------------------------------

TEST_F(FrContentTest, ImageListPlacement) {
    FramePoint size, pos;
    // 24 x 24 images: pages of 32 x 32 holding one image each.
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB_8888, 0, 0, {24, 24});
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(FrameImageListAllocIndex(list), uint32_t(i));
    HGrMaterial m5 = FrameImageListGetImage(list, 5, &size, &pos);
    HGrMaterial m4 = FrameImageListGetImage(list, 4, &size, &pos);
    EXPECT_NE(IGrMaterialFromHandle(m5), IGrMaterialFromHandle(m4));  // pages of their own
    EXPECT_FLOAT_EQ(size.x, 0.71875f);
    EXPECT_FLOAT_EQ(size.y, 0.71875f);
    EXPECT_FLOAT_EQ(pos.x, 0.015625f);
    EXPECT_FLOAT_EQ(pos.y, 0.015625f);
    HandleClose(HandleRecOf(m5));
    HandleClose(HandleRecOf(m4));
    FrameImageListDestroy(list);

    // 16 x 16 images in 64 x 32 art: image 5 at texel (16, 16) of the one page.
    list = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {16, 16}, {64, 32}, art.c_str(), 8);
    HGrMaterial a5 = FrameImageListGetImage(list, 5, &size, &pos);
    HGrMaterial a0 = FrameImageListGetImage(list, 0, &size, &pos);
    EXPECT_EQ(IGrMaterialFromHandle(a5), IGrMaterialFromHandle(a0));
    FrameImageListGetImage(list, 5, &size, &pos);
    HandleClose(HandleRecOf(a5));
    a5 = FrameImageListGetImage(list, 5, &size, &pos);
    EXPECT_FLOAT_EQ(pos.x, 16.5f / 64);
    EXPECT_FLOAT_EQ(pos.y, 16.5f / 32);
    EXPECT_FLOAT_EQ(size.x, 15.0f / 64);
    EXPECT_FLOAT_EQ(size.y, 15.0f / 32);
    EXPECT_EQ(FrameImageListAllocIndex(list), 8u);
    HandleClose(HandleRecOf(a5));
    HandleClose(HandleRecOf(a0));
    FrameImageListDestroy(list);
}

TEST_F(FrContentTest, ImageListIndexReuseAndChecks) {
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB_8888, 0, 0, {16, 16});
    for (int i = 0; i < 3; ++i)
        FrameImageListAllocIndex(list);
    FrameImageListFreeIndex(list, 1);
    FrameImageListFreeIndex(list, 0);
    EXPECT_EQ(FrameImageListAllocIndex(list), 0u);
    EXPECT_EQ(FrameImageListAllocIndex(list), 1u);
    EXPECT_EQ(FrameImageListAllocIndex(list), 3u);
    FrameImageListFreeIndex(list, 2);
    FramePoint size, pos;
    EXPECT_DEATH(FrameImageListGetImage(list, 2, &size, &pos), "index != \\*ptr");
    EXPECT_DEATH(FrameImageListGetImage(list, 4, &size, &pos), "index < m_nextIndex");
    EXPECT_DEATH(FrameImageListGetImage(list, 0, nullptr, &pos), "imgDims");
    FrameImageListAddLayer(list, GR_FORMAT_ARGB_8888, 0, 0);
    EXPECT_DEATH(FrameImageListAddLayer(list, GR_FORMAT_ARGB_8888, 0, 0), "layer < LAYERS");
    FrameImageListDestroy(list);
    // A page must hold an image: dims past 512 are refused where they enter.
    EXPECT_DEATH(FrameImageListCreate(GR_FORMAT_ARGB_8888, 0, 0, {600, 16}), "imgDims <= 512");
    EXPECT_DEATH(FrameImageListCreate(GR_FORMAT_ARGB_8888, 0, 0, {16, 0}), "imgDims");
}

// ---- Content layers -----------------------------------------------------------------------------

TEST_F(FrContentTest, OnlyTheInvalidatedLayerIsRebuilt) {
    // Each rebuild of layer 6 a narrower quad: a model of its own.
    FrameId f = Panel(0, 10, 10, 100, 50, [width = 100.0f](FrameId id, const FrameMsgContentRebuild& m) mutable {
        if (m.layers & 0x40)
            FrameContentAddFill(id, 1, 0, {0, 0, width--, m.content.top}, 6, nullptr);
    });
    rig->Step();
    EXPECT_EQ(Masks(f), std::vector<uint32_t>{0x3FF});
    const ::Frame* frame = FrameLookup(f);
    HGrModel       fill  = (*FrameContentLayer(frame, 0))[0];
    HGrModel       text  = (*FrameContentLayer(frame, 6))[0];
    FrameContentClearLayers(f, 0x40);
    rig->Step();
    EXPECT_EQ(Masks(f), (std::vector<uint32_t>{0x3FF, 0x40}));
    EXPECT_EQ((*FrameContentLayer(frame, 0))[0], fill);
    EXPECT_NE((*FrameContentLayer(frame, 6))[0], text);
    rig->Step();
    EXPECT_EQ(Masks(f).size(), 2u);  // nothing more without a change
    // Adding to a layer that is not being rebuilt.
    The().build[f] = [](FrameId id, const FrameMsgContentRebuild& m) {
        FrameContentAddFill(id, 1, 0, m.content, 2, nullptr);
    };
    FrameContentClearLayers(f, 0x1);
    EXPECT_DEATH(rig->Step(), "s_layerInvalid & 1 << layer");
}

// Insets of a frame that keeps its place and size: its content rect shrinks,
// and every layer is built again.
TEST_F(FrContentTest, NewInsetsRebuildEveryLayer) {
    static FrameRect insets;
    insets                     = {};
    const FrameProc insetsProc = [](const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) -> int32_t {
        if (hdr->msgId != FRAME_MSG_GET_INSETS)
            return FrameDefProc(hdr, w, l);
        *reinterpret_cast<FrameRect*>(l) = insets;
        return 0;
    };
    FrameId f = Panel(0, 10, 10, 100, 50);
    FrameSubclass(f, insetsProc, 0);
    rig->Step();
    ASSERT_EQ(Masks(f), std::vector<uint32_t>{0x3FF});
    insets = {2, 3, 4, 5};
    FrameInvalidateLayout(f);
    rig->Step();
    EXPECT_EQ(Masks(f), (std::vector<uint32_t>{0x3FF, 0x3FF}));
    const FrameRect c = FrameGetContentRect(f);
    EXPECT_EQ(c.left, 12.0f);
    EXPECT_EQ(c.bottom, 13.0f);
    EXPECT_EQ(c.right, 106.0f);
    EXPECT_EQ(c.top, 55.0f);
    rig->Step();
    EXPECT_EQ(Masks(f).size(), 2u);  // nothing more without a change
}

// A rebuild that makes a shape its frame had (same vertices, indices and
// material) takes that model back as if new: shown unless it goes to the
// hidden caret layer, at the frame's opacity. Models a caller holds too, and
// other shapes, are made anew.
TEST_F(FrContentTest, RebuildTakesBackTheSameShapes) {
    auto enable = [](HGrModel m) { return IGrModelFromHandle(m)->m_submodel[0].enable; };
    auto alpha  = [](HGrModel m) { return IGrModelFromHandle(m)->m_submodel[0].color >> 24; };
    auto object = [](HGrModel m) { return static_cast<const void*>(IGrModelFromHandle(m)); };
    uint32_t artLayer = 7;  // the caret layer, hidden without the focus
    float    width    = 40;
    HGrModel held     = nullptr;
    FrameId  f = Panel(0, 10, 10, 100, 50, [&](FrameId id, const FrameMsgContentRebuild& m) {
        if (m.layers & (1u << artLayer))
            FrameContentAddArt(id, {0, 0, 16, 16}, art.c_str(), {64, 32}, {0, 0}, {16, 16}, 0, 0, artLayer,
                               nullptr);
        if (m.layers & 0x4)
            FrameContentAddFill(id, 1, 0, {0, 0, width, 10}, 2, nullptr);
        if ((m.layers & 0x8) && !held)
            FrameContentAddFill(id, 1, 0, {0, 0, 20, 20}, 3, &held);
    });
    rig->Step();
    const ::Frame* frame  = FrameLookup(f);
    auto           layer  = [frame](uint32_t l) { return (*FrameContentLayer(frame, l))[0]; };
    HGrModel       fill   = layer(0);
    HGrModel       caret  = layer(7);
    HGrModel       narrow = layer(2);
    EXPECT_EQ(enable(caret), 0u);
    kept.push_back(held);

    FrameSetOpacity(f, 0.5f);
    artLayer = 6;
    width    = 30;
    held     = nullptr;
    FrameContentClear(f);
    rig->Step();
    EXPECT_EQ(layer(0), fill);  // the same quad and material
    EXPECT_EQ(layer(6), caret);  // the same art quad, now in a shown layer
    EXPECT_EQ(enable(layer(6)), 1u);
    EXPECT_EQ(alpha(layer(6)), 128u);  // the frame's opacity set again
    EXPECT_EQ(FrameContentLayer(frame, 7)->size(), 0u);
    EXPECT_NE(layer(2), narrow);  // another width
    EXPECT_EQ(Vertices(layer(2))[1].x, 30.0f);
    EXPECT_NE(object(layer(3)), object(kept.back()));  // the caller's model stays the caller's
    EXPECT_EQ(alpha(layer(3)), 128u);
    kept.push_back(held);
}

// A class that invalidates its own layers in every rebuild is rebuilt once a
// render tick, and the tick returns.
TEST_F(FrContentTest, SelfInvalidatingFrameIsRebuiltOncePerTick) {
    LogCapture log;
    FrameId    other = Panel(0, 200, 10, 50, 50);
    FrameId    f     = Panel(0, 10, 10, 100, 50, [other](FrameId id, const FrameMsgContentRebuild&) {
        FrameContentClearLayers(id, 0x4);
        // Frames it queues are still rebuilt in the same step.
        FrameContentClearLayers(other, 0x8);
    });
    rig->Step();
    rig->Step();
    rig->Step();
    EXPECT_EQ(Masks(f), (std::vector<uint32_t>{0x3FF, 0x4, 0x4}));
    EXPECT_EQ(Masks(other), (std::vector<uint32_t>{0x3FF, 0x8, 0x8}));
    EXPECT_EQ(log.Count(u"Frame: Cyclical model invalidation detected (layers:4)"), 3u);
}

TEST_F(FrContentTest, FadeInterruptedBySetOpacityEndsOnTime) {
    FrameId f = Panel(0, 10, 10, 100, 50);
    rig->Step();
    FrameFadeOpacity(f, 0, 1, 2, FRAME_FADE_FROM_SOURCE);
    EXPECT_EQ(FrameGetOpacity(f), 0.0f);
    FrameContentAdvance(0.3f);
    EXPECT_NEAR(FrameGetOpacity(f), 0.15f, 1e-6);
    FrameSetOpacity(f, 0.5f);  // the fade goes on from 0.5, 1 s left
    FrameContentAdvance(0.5f);
    EXPECT_NEAR(FrameGetOpacity(f), 0.75f, 1e-6);
    HGrModel fill = (*FrameContentLayer(FrameLookup(f), 0))[0];
    EXPECT_EQ(IGrModelFromHandle(fill)->m_submodel[0].color >> 24, 191u);  // 0.75 x 255 rounded
    FrameContentAdvance(0.49f);
    EXPECT_LT(FrameGetOpacity(f), 1.0f);
    FrameContentAdvance(0.01f);
    EXPECT_EQ(FrameGetOpacity(f), 1.0f);
    // Ended: a further step leaves it.
    FrameSetOpacity(f, 0.25f);
    FrameContentAdvance(0.5f);
    EXPECT_EQ(FrameGetOpacity(f), 0.25f);
}

TEST_F(FrContentTest, FadesAndOpacityDownTheTree) {
    FrameId parent = Panel(0, 10, 10, 300, 300);
    FrameId child  = Panel(parent, 10, 10, 50, 50);
    FrameId popup  = Panel(parent, 100, 10, 50, 50, nullptr, FRAME_STYLE_POPUP);
    FrameId byMsg  = Panel(parent, 200, 10, 50, 50);
    FrameSetOpacityByMsg(byMsg, 1);
    rig->Step();
    auto alpha = [](FrameId id) {
        return IGrModelFromHandle((*FrameContentLayer(FrameLookup(id), 0))[0])->m_submodel[0].color >> 24;
    };
    FrameSetOpacity(parent, 0.5f);
    EXPECT_EQ(alpha(parent), 128u);
    EXPECT_EQ(alpha(child), 128u);
    EXPECT_EQ(alpha(popup), 255u);  // popups start their own opacity
    EXPECT_EQ(alpha(byMsg), 255u);
    EXPECT_EQ(The().opacityMsgs[byMsg], std::vector<float>{0.5f});

    // A zero-second fade reaches its target in the next step; flag 0x1
    // destroys the frame one step after the fade ended.
    FrameFadeOpacity(child, 1, 0, 0, FRAME_FADE_DESTROY);
    FrameContentAdvance(0.016f);
    EXPECT_EQ(FrameGetOpacity(child), 0.0f);
    EXPECT_FALSE(FrameIsVisible(child));  // transparent
    EXPECT_TRUE(FrameIsValid(child));
    FrameContentAdvance(0.016f);
    EXPECT_FALSE(FrameIsValid(child));

    EXPECT_DEATH(FrameFadeOpacity(parent, 0, 1.5f, 1, 0), "targetOpacity <= 1.0f");
    EXPECT_DEATH(FrameSetOpacity(parent, -0.1f), "opacity >= 0.0f");
}

TEST_F(FrContentTest, ModalDimmingRisesToAlpha51) {
    FrameId modal = Panel(0, 100, 100, 200, 100, nullptr, FRAME_STYLE_MODAL);
    rig->Step();
    HGrModel dim = FrameContentDimmingModel(FrameLookup(modal));
    ASSERT_NE(dim, nullptr);
    auto alpha = [dim] { return IGrModelFromHandle(dim)->m_submodel[0].color >> 24; };
    FrameContentAdvance(0.125f);
    EXPECT_LT(alpha(), 51u);
    EXPECT_GT(alpha(), 0u);
    FrameContentAdvance(0.2f);
    EXPECT_EQ(alpha(), 51u);
}

// ---- Render cache ---------------------------------------------------------------------------------

TEST_F(FrContentTest, SortOrderAmongEqualKeys) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {{"A", "A"}, {"AB", "BA"}, {"ABC", "BAC"}, {"ABCD", "CBAD"}};
    for (const Case& c : cases) {
        std::vector<::Frame*>  items;
        std::vector<uint32_t>  keys(c.in.size(), 7);
        for (char ch : c.in)
            items.push_back(reinterpret_cast<::Frame*>(uintptr_t(ch)));
        FrameCacheSort(items.data(), keys.data(), uint32_t(items.size()));
        std::string got;
        for (::Frame* p : items)
            got += char(reinterpret_cast<uintptr_t>(p));
        EXPECT_EQ(got, c.out);
    }
    // Distinct keys come out ascending, equal ones in the sort's own order.
    std::vector<uint32_t> keys = {5, 3, 9, 1, 3, 7, 0, 9, 2};
    std::vector<::Frame*> items;
    for (uint32_t i = 0; i < keys.size(); ++i)
        items.push_back(reinterpret_cast<::Frame*>(uintptr_t(i + 1)));
    FrameCacheSort(items.data(), keys.data(), uint32_t(keys.size()));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST_F(FrContentTest, DrawListOrderAndHiddenSubtrees) {
    FrameId a      = Panel(0, 0, 0, 100, 100);
    FrameId child  = Panel(a, 10, 10, 20, 20);
    FrameId top    = Panel(0, 0, 0, 100, 100);
    FrameSetLayer(top, 1);
    FrameId popup2 = Panel(0, 0, 0, 10, 10, nullptr, FRAME_STYLE_POPUP);
    FrameSetLayer(popup2, 2);
    FrameId popup1 = Panel(0, 0, 0, 10, 10, nullptr, FRAME_STYLE_POPUP);
    FrameSetLayer(popup1, 1);
    FrameId overlay = Panel(0, 0, 0, 10, 10, nullptr, FRAME_STYLE_OVERLAY);
    rig->Step();
    auto order = [] {
        uint32_t             count = 0;
        ::Frame* const*      list  = FrameGetDrawList(&count);
        std::vector<FrameId> ids;
        for (uint32_t i = 0; i < count; ++i)
            ids.push_back(list[i]->msg.frameId);
        return ids;
    };
    std::vector<FrameId> ids = order();
    auto                 at  = [&](FrameId id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
    EXPECT_LT(at(a), at(child));
    EXPECT_LT(at(child), at(top));  // a later layer starts past the deepest so far
    EXPECT_LT(at(top), at(overlay));
    EXPECT_LT(at(overlay), at(popup1));
    EXPECT_LT(at(popup1), at(popup2));
    EXPECT_GT(FrameGetDrawOrder(child), FrameGetDrawOrder(a));

    // Hidden: the subtree leaves the draw list; shown: rebuilt.
    size_t before = Masks(child).size();
    FrameShow(a, 0);
    rig->Step();
    ids = order();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), a), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), child), 0);
    FrameShow(a, 1);
    rig->Step();
    ids = order();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), child), 1);
    ASSERT_GT(Masks(child).size(), before);
    EXPECT_EQ(Masks(child).back(), 0x3FFu);
}

// Showing a hidden frame rebuilds its whole tree in the next step: the frame
// first, then its children's trees from the last child.
TEST_F(FrContentTest, ShowingAFrameRebuildsItsTreeParentFirstFromTheLastChild) {
    std::vector<FrameId> order;
    auto    log = [&order](FrameId f, const FrameMsgContentRebuild&) { order.push_back(f); };
    FrameId a   = Panel(0, 0, 0, 100, 100, log);
    FrameId c1  = Panel(a, 0, 0, 40, 40, log);
    FrameId g   = Panel(c1, 0, 0, 10, 10, log);
    FrameId c2  = Panel(a, 50, 50, 40, 40, log);
    rig->Step();
    FrameShow(a, 0);
    rig->Step();
    order.clear();
    FrameShow(a, 1);
    rig->Step();
    EXPECT_EQ(order, (std::vector<FrameId>{a, c2, c1, g}));
}

// Siblings of one depth sharing a viewport: both layer 0 sets in one draw,
// then both layer 4 sets, while they are apart, only touch, or overlap with
// models of one state. Overlapping sets of other states (two arts) are a draw
// each in draw-list order: the device orders one draw's models by state, and
// so by texture ids.
TEST_F(FrContentTest, SiblingsOfEqualDepthBatchByLayer) {
    const std::u16string art[2] = {rig->Art("One.dds", 16, 16, [](uint32_t, uint32_t) { return 0xFF8040C0u; }),
                                   rig->Art("Two.dds", 16, 16, [](uint32_t, uint32_t) { return 0xFF40C080u; })};
    // Layer 4: a fill, or art i.
    auto build = [&art](int i) {
        return [&art, i](FrameId id, const FrameMsgContentRebuild& m) {
            if (i < 0)
                FrameContentAddFill(id, 1, 0, m.content, 4, nullptr);
            else
                FrameContentAddArt(id, m.content, art[i].c_str(), {16, 16}, {0, 0}, {16, 16}, 0, 0, 4, nullptr);
        };
    };
    struct Row {
        const char*           name;
        float                 x;      // b's left; a spans 10 to 110
        int                   artA, artB;
        std::vector<uint32_t> draws;  // the models of each draw after the viewport
    };
    const Row rows[] = {
        {"apart", 200, 0, 1, {2, 2}},
        {"edge to edge", 110, 0, 1, {2, 2}},
        {"overlapping fills", 60, -1, -1, {2, 2}},
        {"overlapping, one art", 60, 0, 0, {2, 2}},
        {"overlapping, two arts", 60, 0, 1, {2, 1, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FrameId a = Panel(0, 10, 10, 100, 50, build(row.artA));
        FrameId b = Panel(0, row.x, 10, 100, 50, build(row.artB));
        rig->Step();
        uint32_t                 count = 0;
        const FrameCacheCommand* cmds  = FrameCacheCommands(&count);
        ASSERT_EQ(count, 1 + row.draws.size());
        EXPECT_EQ(cmds[0].type, 3u);
        uint32_t at = 0;
        for (uint32_t i = 0; i < row.draws.size(); ++i) {
            EXPECT_EQ(cmds[1 + i].type, 0u) << i;
            EXPECT_EQ(cmds[1 + i].a, at) << i;
            EXPECT_EQ(cmds[1 + i].b, row.draws[i]) << i;
            at += row.draws[i];
        }
        uint32_t        poolCount = 0;
        const HGrModel* pool      = FrameCacheModelPool(&poolCount);
        ASSERT_EQ(poolCount, 4u);
        const ::Frame* fa = FrameLookup(a);
        const ::Frame* fb = FrameLookup(b);
        EXPECT_EQ(pool[0], (*FrameContentLayer(fa, 0))[0]);
        EXPECT_EQ(pool[1], (*FrameContentLayer(fb, 0))[0]);
        EXPECT_EQ(pool[2], (*FrameContentLayer(fa, 4))[0]);
        EXPECT_EQ(pool[3], (*FrameContentLayer(fb, 4))[0]);
        FrameDestroy(a);
        FrameDestroy(b);
        rig->Step();
    }
}

// A layer rebuilt with as many models as before keeps the commands, which
// then draw exactly what commands made afresh would draw; other changes, and
// models a caller holds too, make them again.
TEST_F(FrContentTest, RebuiltLayerKeepsTheCommandsInPlace) {
    struct Row {
        const char*        name;
        std::vector<float> widths, next;  // the quads of b's layer 4, before and after
        bool               hold;          // the test holds b's first quad
        bool               kept;
    };
    const Row rows[] = {
        {"same quad", {50}, {50}, false, true},
        {"another width", {50}, {60}, false, true},
        {"places changed", {50, 20}, {20, 50}, false, true},
        {"one more", {50}, {50, 20}, false, false},
        {"one fewer", {50, 20}, {50}, false, false},
        {"held by the caller", {50}, {50}, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<float> widths = row.widths;
        HGrModel           held   = nullptr;
        auto fills = [](FrameId id, const FrameMsgContentRebuild&) {
            FrameContentAddFill(id, 1, 0, {0, 0, 40, 40}, 4, nullptr);
        };
        FrameId a = Panel(0, 10, 10, 100, 50, fills);
        FrameId b = Panel(0, 200, 10, 100, 50, [&](FrameId id, const FrameMsgContentRebuild&) {
            for (size_t i = 0; i < widths.size(); ++i)
                FrameContentAddFill(id, 1, 0, {0, 0, widths[i], 40}, 4, i == 0 && row.hold ? &held : nullptr);
        });
        FrameId c = Panel(0, 400, 10, 100, 50, fills);
        auto step = [&] {
            rig->Step();
            if (held)
                kept.push_back(std::exchange(held, nullptr));
        };
        step();
        const uint32_t generation = FrameCacheGeneration();
        widths                    = row.next;
        FrameContentClearLayers(b, 0x10);
        step();
        EXPECT_EQ(FrameCacheGeneration() == generation, row.kept);
        uint32_t                       count = 0, poolCount = 0;
        const FrameCacheCommand*       cmds  = FrameCacheCommands(&count);
        std::vector<FrameCacheCommand> patched(cmds, cmds + count);
        const HGrModel*                pool  = FrameCacheModelPool(&poolCount);
        std::vector<HGrModel>          patchedPool(pool, pool + poolCount);
        for (HGrModel m : patchedPool)
            EXPECT_EQ(IGrModelFromHandle(m)->m_cachedCount, 1u);
        FrameCacheInvalidateCommands();
        FrameCacheRebuild();
        cmds = FrameCacheCommands(&count);
        ASSERT_EQ(count, patched.size());
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_EQ(cmds[i].type, patched[i].type) << i;
            EXPECT_EQ(cmds[i].a, patched[i].a) << i;
            EXPECT_EQ(cmds[i].b, patched[i].b) << i;
        }
        pool = FrameCacheModelPool(&poolCount);
        EXPECT_EQ(std::vector<HGrModel>(pool, pool + poolCount), patchedPool);
        const ::Frame* fb = FrameLookup(b);
        ASSERT_EQ(FrameContentLayer(fb, 4)->size(), row.next.size());
        for (size_t i = 0; i < row.next.size(); ++i)
            EXPECT_EQ(Vertices((*FrameContentLayer(fb, 4))[i])[1].x, row.next[i]);
        for (FrameId f : {a, b, c})
            FrameDestroy(f);
        rig->Step();
    }
}

// A clipping frame gets message 53 with its client viewport as fractions of
// the screen; one whose clip rect lies off screen gets nothing for pass 2.
TEST_F(FrContentTest, ClipFramesRenderTheir3dView) {
    FrameId view = Panel(0, 320, 180, 640, 360, nullptr, FRAME_STYLE_CLIP);
    FrameId off  = Panel(0, 2000, 10, 100, 100, nullptr, FRAME_STYLE_CLIP);
    rig->Step();
    ASSERT_EQ(The().render3d[view].size(), 1u);
    const FrameMsgRender3d& m = The().render3d[view][0];
    EXPECT_FLOAT_EQ(m.viewport.x0, 0.25f);
    EXPECT_FLOAT_EQ(m.viewport.y0, 0.25f);
    EXPECT_FLOAT_EQ(m.viewport.x1, 0.75f);
    EXPECT_FLOAT_EQ(m.viewport.y1, 0.75f);
    EXPECT_GT(m.elapsed, 0.0f);
    EXPECT_TRUE(The().render3d[off].empty());
    FrameSetRender3d(view, 0);
    rig->Step();
    EXPECT_EQ(The().render3d[view].size(), 1u);
}

// ---- Rows clipped out by a view --------------------------------------------------------------

namespace {

// A view of 30 rows, each with a cell holding a bar: the rows a scroll
// leaves clipped out have their cells laid out only once they can be seen.
struct ViewRows {
    FrameId              view = 0;
    std::vector<FrameId> frames;  // rows, cells and bars, in making order
};

// Turned, row i holds the cell and bar that row 29 - i holds otherwise.
ViewRows MakeViewRows(float scroll, bool turned = false) {
    ViewRows t;
    t.view = Panel(0, 100, 100, 300, 200, nullptr, FRAME_STYLE_CLIP);
    FrameSetScrollOffset(t.view, {0, scroll});
    for (int i = 0; i < 30; ++i) {
        const float width = float(20 + 7 * (turned ? 29 - i : i));  // each row's bar its own length
        const FrameId row  = Panel(t.view, 0, 160 - 40 * float(i), 280, 40);
        const FrameId cell = Panel(row, 10, 5, 200, 30, [](FrameId f, const FrameMsgContentRebuild& m) {
            if (m.layers & 0x4)
                FrameContentAddFill(f, 1, 0, {0, 0, 200, 30}, 2, nullptr);
        });
        const FrameId bar = Panel(cell, 5, 5, width, 20, [width](FrameId f, const FrameMsgContentRebuild& m) {
            if (m.layers & 0x8)
                FrameContentAddFill(f, 1, 0, {0, 0, width, 20}, 3, nullptr);
        });
        t.frames.insert(t.frames.end(), {row, cell, bar});
    }
    return t;
}

// Each row's cell moved to row 29 - row (the cells of the rows in view go
// out of it, those below it, never laid out, come in); the frames listed
// again row by row.
void TurnCells(ViewRows& t) {
    std::vector<FrameId> rows, cells;
    for (size_t i = 0; i < t.frames.size(); i += 3) {
        rows.push_back(t.frames[i]);
        cells.push_back(t.frames[i + 1]);
    }
    for (size_t i = 0; i < cells.size(); ++i)
        ASSERT_TRUE(FrameSetParent(cells[i], rows[rows.size() - 1 - i], 0));
    t.frames.clear();
    for (FrameId row : rows) {
        const FrameId cell = FrameGetRelative(row, FRAME_REL_FIRST_CHILD, 0);
        t.frames.insert(t.frames.end(), {row, cell, FrameGetRelative(cell, FRAME_REL_FIRST_CHILD, 0)});
    }
}

// What a layout and a rebuild leave: every frame's rects as the queries give
// them; the rects, state and models of the frames that show, as the pass
// left them; and the picture.
struct ViewSeen {
    std::vector<FrameRect> asked, laid;
    std::vector<uint32_t>  states;
    std::vector<size_t>    models;
    std::vector<uint32_t>  pixels;
};

ViewSeen SeeViewRows(FrameRig& rig, const ViewRows& t) {
    ViewSeen s;
    s.pixels = rig.Frame();
    for (FrameId id : t.frames) {
        const ::Frame* f = FrameLookup(id);
        if (FrameIsVisible(id)) {
            s.laid.insert(s.laid.end(), {f->rect.outer, f->rect.content, f->rect.clip});
            s.states.push_back(f->state & (FRAME_STATE_LAID_OUT | FRAME_STATE_CLIPPED_OUT));
            for (uint32_t l = 0; l < FrameContentLayerCount(f); ++l)
                s.models.push_back(FrameContentLayer(f, l)->size());
        } else {
            s.states.push_back(~0u);
        }
    }
    for (FrameId id : t.frames)
        s.asked.insert(s.asked.end(), {FrameGetOuterRect(id), FrameGetContentRect(id), FrameGetClipRect(id)});
    return s;
}

bool SameRects(const std::vector<FrameRect>& a, const std::vector<FrameRect>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), FrameRectEqual);
}

}  // namespace

// Scrolled from the top through the given offsets (the cells first moved
// between rows, when turned), the rows that come into view show what the
// same rows made at the last offset show: rects, state, models and pixels;
// and every frame's rects, asked for, are a fresh layout's, in view or not.
TEST_F(FrContentTest, RowsScrolledIntoViewAreWhatAFreshLayoutGives) {
    const struct {
        const char*        what;
        std::vector<float> scrolls;
        bool               turned;
    } cases[] = {
        {"into rows never laid out", {800}, false},
        {"there and back to the top", {800, 0}, false},
        {"past some rows to others", {800, 400}, false},
        {"a row at a time", {40, 80, 120}, false},
        {"cells moved between rows in and out of view", {0}, true},
        {"cells moved, then scrolled to", {800}, true},
    };
    for (const auto& c : cases) {
        ViewRows moved = MakeViewRows(0);
        rig->Step();
        // The cells of the rows below the view wait for them to be seen.
        EXPECT_TRUE(g_frameLinks[moved.frames[moved.frames.size() - 2]].deferred) << c.what;
        if (c.turned) {
            TurnCells(moved);
            rig->Step();
        }
        for (float s : c.scrolls) {
            FrameSetScrollOffset(moved.view, {0, s});
            rig->Step();
        }
        const ViewSeen got = SeeViewRows(*rig, moved);
        FrameDestroy(moved.view);
        rig->Step();

        ViewRows       fresh = MakeViewRows(c.scrolls.back(), c.turned);
        rig->Step();
        const ViewSeen want = SeeViewRows(*rig, fresh);
        FrameDestroy(fresh.view);
        rig->Step();

        EXPECT_TRUE(SameRects(got.laid, want.laid)) << c.what;
        EXPECT_EQ(got.states, want.states) << c.what;
        EXPECT_EQ(got.models, want.models) << c.what;
        EXPECT_TRUE(SameRects(got.asked, want.asked)) << c.what;
        EXPECT_TRUE(got.pixels == want.pixels) << c.what;
        EXPECT_FALSE(want.pixels.empty()) << c.what;
    }
}
