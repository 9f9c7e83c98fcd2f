#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <list>
#include <map>
#include <random>
#include <vector>

#include "FrameRig.h"
#include "support/FrameAnchorRef.h"

using namespace frame_rig;

namespace {

// What a frame's 'S' class answers: its measure, its insets, and the counts
// of the layout messages it got.
struct Sized {
    FrameSize measure{0, 0};
    FrameRect insets{0, 0, 0, 0};
    FrameSize lastAvail{0, 0};
    int       placed = 0, applied = 0;
    std::function<void()> onPlaced;  // run as message 52 comes
};
std::map<FrameId, Sized> g_sized;
// Every layout message the 'S' frames get, in order, while a test keeps it.
std::vector<std::pair<FrameId, uint32_t>>* g_layoutLog;

int32_t SizedProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    Sized& s = g_sized[hdr->frameId];
    if (g_layoutLog &&
        (hdr->msgId == FRAME_MSG_MEASURE || hdr->msgId == FRAME_MSG_GET_INSETS ||
         hdr->msgId == FRAME_MSG_RECT_APPLY || hdr->msgId == FRAME_MSG_RECT_CHANGED))
        g_layoutLog->push_back({hdr->frameId, hdr->msgId});
    switch (hdr->msgId) {
        case FRAME_MSG_MEASURE: {
            auto* m     = reinterpret_cast<FrameMsgMeasure*>(w);
            s.lastAvail = {m->availWidth, m->availHeight};
            *m->result  = s.measure;
            return 1;
        }
        case FRAME_MSG_GET_INSETS:
            *reinterpret_cast<FrameRect*>(l) = s.insets;
            return 1;
        case FRAME_MSG_RECT_CHANGED:
            ++s.placed;
            if (s.onPlaced)
                s.onPlaced();
            break;
        case FRAME_MSG_RECT_APPLY: ++s.applied; break;
    }
    return FrameDefProc(hdr, w, l);
}

class FrRectTest : public FrameTest {
protected:
    void SetUp() override {
        FrameSystemResetMetrics();
        FrameSetScreenSize(1920, 1080, 1.0f);
        FrameTest::SetUp();
        g_sized.clear();
        Pass();
    }
    void TearDown() override {
        FrameTest::TearDown();
        g_sized.clear();
        FrameSystemResetMetrics();
    }
    static void Pass() { FrameLayoutPass(); }
    FrameId Sz(FrameId parent = 0, uint32_t style = 0) { return FrameCreate(parent, style, 0, SizedProc, 0, nullptr); }
    // The outer rect relative to the parent's content origin.
    static FrameRect Local(FrameId id) {
        FrameRect o = FrameGetOuterRect(id);
        FrameRect p = FrameGetContentRect(FrameGetParent(id));
        return {o.left - p.left, o.bottom - p.bottom, o.right - p.left, o.top - p.bottom};
    }
};

#define EXPECT_RECT(r, l, b, rr, t)            \
    do {                                       \
        FrameRect r_ = (r);                    \
        EXPECT_NEAR(r_.left, (l), 1e-3f);      \
        EXPECT_NEAR(r_.bottom, (b), 1e-3f);    \
        EXPECT_NEAR(r_.right, (rr), 1e-3f);    \
        EXPECT_NEAR(r_.top, (t), 1e-3f);       \
    } while (0)

}  // namespace

TEST_F(FrRectTest, RootTakesTheScreen) {
    EXPECT_RECT(FrameGetOuterRect(0), 0, 0, 1920, 1080);
    EXPECT_RECT(FrameGetClipRect(0), 0, 0, 1920, 1080);
    EXPECT_EQ(FrameGetRootSize().width, 1920.0f);
}

// A frame with no position and no form sizes to its content, at the parent
// content's lower left.
TEST_F(FrRectTest, MeasuredFrameSitsAtTheLowerLeft) {
    FrameId parent = Sz();
    FrameSetRect(parent, {100, 200}, {800, 600});
    FrameId child = Sz(parent);
    g_sized[child].measure = {120, 40};
    Pass();
    EXPECT_RECT(Local(child), 0, 0, 120, 40);
    EXPECT_RECT(FrameGetOuterRect(child), 100, 200, 220, 240);
    // Measuring offered the screen.
    EXPECT_EQ(g_sized[child].lastAvail.width, 1920.0f);
}

// All sixteen anchor words: the rect is where it was set, and after the
// parent grows the anchored edges keep their distances (a free axis keeps
// its offset from the centre).
TEST_F(FrRectTest, AnchoredRectsKeepTheirEdgesWhenTheParentResizes) {
    FrameId parent = Sz();
    FrameSetRect(parent, {0, 0}, {400, 300});
    for (uint32_t bits = 0; bits < 16; ++bits) {
        uint32_t flags = bits << 1;
        SCOPED_TRACE(flags);
        FrameSetSize(parent, {400, 300});
        Pass();
        FrameId child = Sz(parent);
        FrameSetAnchoredRect(child, {30, 40}, {100, 50}, flags);
        Pass();
        EXPECT_RECT(Local(child), 30, 40, 130, 90);
        FramePosition pos;
        FrameGetPosition(child, &pos);
        EXPECT_EQ(pos.anchorFlags, flags);

        FrameSetSize(parent, {600, 500});
        Pass();
        bool  l = flags & FRAME_ANCHOR_LEFT, r = flags & FRAME_ANCHOR_RIGHT;
        bool  b = flags & FRAME_ANCHOR_BOTTOM, t = flags & FRAME_ANCHOR_TOP;
        // Distances before: left 30, right 400 - 130 = 270, centre offset
        // 80 - 200 = -120; bottom 40, top 300 - 90 = 210, centre 65 - 150 = -85.
        float x0 = l && r ? 30 : l ? 30 : r ? 600 - 270 - 100 : 300 - 120 - 50;
        float x1 = l && r ? 600 - 270 : x0 + 100;
        float y0 = b && t ? 40 : b ? 40 : t ? 500 - 210 - 50 : 250 - 85 - 25;
        float y1 = b && t ? 500 - 210 : y0 + 50;
        EXPECT_RECT(Local(child), x0, y0, x1, y1);
        FrameDestroy(child);
    }
}

// An axis squeezed to nothing takes the measure, or the def size of a frame
// without classes (which the pass places by its lean step): up from its
// edge, or down from it when the top edge is anchored. All sixteen anchor
// words: only the top flag makes a frame hang.
TEST_F(FrRectTest, AnAxisSqueezedToNothingGrowsUpOrHangsFromAnAnchoredTop) {
    FrameId parent = Sz();
    FrameSetRect(parent, {0, 0}, {400, 300});
    Pass();
    for (bool classes : {true, false}) {
        for (uint32_t bits = 0; bits < 16; ++bits) {
            const uint32_t flags = bits << 1;
            SCOPED_TRACE(testing::Message() << (classes ? "measured, flags " : "def size, flags ") << flags);
            FrameId child = classes ? Sz(parent) : FrameCreate(parent, 0, 0, nullptr, 0, nullptr);
            if (classes)
                g_sized[child].measure = {17, 13};
            else
                FrameSetDefSize(child, {0, 13});
            FrameSetAnchoredRect(child, {30, 40}, {100, 0}, flags);
            Pass();
            if (flags & FRAME_ANCHOR_TOP)
                EXPECT_RECT(Local(child), 30, 27, 130, 40);
            else
                EXPECT_RECT(Local(child), 30, 40, 130, 53);
            FrameDestroy(child);
        }
    }
}

TEST_F(FrRectTest, PositionSetters) {
    FrameId parent = Sz();
    FrameSetRect(parent, {0, 0}, {800, 600});
    Pass();
    FrameId child = Sz(parent);
    FrameSetRect(child, {10, 20}, {100, 50});
    FrameSetWidth(child, -5);
    Pass();
    EXPECT_RECT(Local(child), 10, 20, 11, 70);
    FrameSetSize(child, {70, 30});
    FrameMoveTo(child, {5, 6});
    Pass();
    EXPECT_RECT(Local(child), 5, 6, 75, 36);
    // Top-left: 100 down from the parent's top.
    FramePosition pos;
    FrameGetPosition(child, &pos);
    pos.anchorFlags |= FRAME_ANCHOR_KEEP;
    FrameSetPosition(child, &pos);
    FrameMoveTopLeft(child, {50, 100});
    Pass();
    EXPECT_RECT(Local(child), 50, 600 - 100 - 30, 120, 500);
    FrameGetPosition(child, &pos);
    EXPECT_EQ(pos.anchorFlags, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP | FRAME_ANCHOR_KEEP);
    EXPECT_EQ(FrameGetTopLeftOffset(child).y, 100.0f);
    // A centred frame keeps its centre when its width changes.
    FrameSetAnchoredRect(child, {300, 100}, {200, 100}, 0);
    FrameSetWidth(child, 100);
    Pass();
    EXPECT_RECT(Local(child), 350, 100, 450, 200);
    // Left and right both anchored: the width follows the parent.
    FrameSetAnchoredRect(child, {10, 0}, {100, 10}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM);
    FrameSetWidth(child, 5);
    Pass();
    EXPECT_RECT(Local(child), 10, 0, 110, 10);
}

TEST_F(FrRectTest, LeftAndRightOverflowGivesAZeroWidthAtTheLeftWord) {
    FrameId parent = Sz();
    FrameSetRect(parent, {0, 0}, {300, 100});
    Pass();
    FrameId       child = Sz(parent);
    FramePosition pos{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM, 200, 0, 200, 10};
    FrameSetPosition(child, &pos);
    FrameRect a = FrameAnchoredRect(FrameLookup(child));
    EXPECT_RECT(a, 200, 0, 200, 10);
    // The pass measures the zero width.
    g_sized[child].measure = {25, 5};
    Pass();
    EXPECT_RECT(Local(child), 200, 0, 225, 10);
}

TEST_F(FrRectTest, PopupsArePushedOntoTheScreen) {
    FrameId popup = Sz(0, FRAME_STYLE_POPUP);
    FrameSetRect(popup, {-50, 100}, {200, 100});
    Pass();
    EXPECT_RECT(FrameGetOuterRect(popup), 0, 100, 200, 200);
    FrameSetRect(popup, {1900, 1000}, {200, 100});
    Pass();
    EXPECT_RECT(FrameGetOuterRect(popup), 1720, 980, 1920, 1080);
    // Larger than the screen: moved, then cut.
    FrameSetRect(popup, {-10, -10}, {3000, 100});
    Pass();
    EXPECT_RECT(FrameGetOuterRect(popup), 0, 0, 1920, 100);
    EXPECT_RECT(FrameGetClipRect(popup), 0, 0, 1920, 1080);
}

TEST_F(FrRectTest, ScrollOffsetRoundsClipsAndMovesTheChildren) {
    FrameId view = Sz();
    FrameSetRect(view, {100, 100}, {400, 300});
    FrameId item = Sz(view);
    FrameSetRect(item, {0, 0}, {50, 50});
    Pass();
    EXPECT_RECT(FrameGetClipRect(view), 0, 0, 1920, 1080);
    FrameSetScrollOffset(view, {10.4f, -3.6f});
    EXPECT_EQ(FrameGetScrollOffset(view).x, 10.0f);
    EXPECT_EQ(FrameGetScrollOffset(view).y, -4.0f);
    Pass();
    EXPECT_RECT(FrameGetOuterRect(item), 110, 96, 160, 146);
    EXPECT_RECT(FrameGetClipRect(view), 100, 100, 500, 400);
    // A page taller than 32,767 units: the offset does not wrap.
    FrameSetScrollOffset(view, {0, -40000});
    Pass();
    EXPECT_EQ(FrameGetOuterRect(item).bottom, 100.0f - 40000.0f);
    FrameSetScrollOffset(view, {0, 40000});
    Pass();
    EXPECT_EQ(FrameGetOuterRect(item).bottom, 100.0f + 40000.0f);
    EXPECT_TRUE(FrameLookup(item)->state & FRAME_STATE_CLIPPED_OUT);
}

TEST_F(FrRectTest, MeasureWithoutLimitOffersAHundredThousandLessTheInsets) {
    FrameId f        = Sz();
    g_sized[f].insets = {1, 2, 3, 4};
    g_sized[f].measure = {10, 20};
    FrameSize s = FrameGetPreferredSize(f);
    EXPECT_EQ(g_sized[f].lastAvail.width, 100000.0f - 4);
    EXPECT_EQ(g_sized[f].lastAvail.height, 100000.0f - 6);
    EXPECT_EQ(s.width, 14.0f);
    EXPECT_EQ(s.height, 26.0f);
    // DefSize raises a smaller available size.
    FrameSetDefSize(f, {50, 60});
    FrameMeasure(f, {30, 30});
    EXPECT_EQ(g_sized[f].lastAvail.width, 46.0f);
    EXPECT_EQ(g_sized[f].lastAvail.height, 54.0f);
}

TEST_F(FrRectTest, InsetsMakeTheContentRectAndMappingUsesIt) {
    FrameId a       = Sz();
    g_sized[a].insets = {5, 6, 7, 8};
    FrameSetRect(a, {100, 100}, {200, 100});
    FrameId b = Sz();
    FrameSetRect(b, {400, 300}, {10, 10});
    // Insets wider and taller than the frame: the content rect shrinks to
    // nothing at the inset right and top edges.
    FrameId c         = Sz();
    g_sized[c].insets = {8, 8, 8, 8};
    FrameSetRect(c, {400, 100}, {10, 10});
    Pass();
    EXPECT_RECT(FrameGetContentRect(a), 105, 106, 293, 192);
    EXPECT_RECT(FrameGetContentRect(c), 402, 102, 402, 102);
    FramePoint p = FrameMapPoint(a, {1, 2}, b);
    EXPECT_EQ(p.x, 1 + 105 - 400.0f);
    EXPECT_EQ(p.y, 2 + 106 - 300.0f);
    p = FrameMapPoint(a, {0, 0}, 0);
    EXPECT_EQ(p.x, 105.0f);
    FramePoint n = FrameMapToNormalized(a, FrameMapFromNormalized(a, {0.5f, -0.25f}));
    EXPECT_NEAR(n.x, 0.5f, 1e-6f);
    EXPECT_NEAR(n.y, -0.25f, 1e-6f);
    FramePoint offset;
    FrameSize  size, parentSize;
    uint32_t   flags;
    FrameGetMetrics(a, &offset, &size, &parentSize, &flags);
    EXPECT_EQ(offset.x, 100.0f);
    EXPECT_EQ(size.width, 200.0f);
    EXPECT_EQ(parentSize.width, 1920.0f);
    EXPECT_EQ(flags, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

TEST_F(FrRectTest, HitTestIsHalfOpenAndAsksTheFrame) {
    FrameId a = Sz();
    FrameSetRect(a, {100, 100}, {50, 50});
    Pass();
    Frame* f = FrameLookup(a);
    EXPECT_EQ(FrameHitTestPoint(f, {100, 100}), 1u);
    EXPECT_EQ(FrameHitTestPoint(f, {150, 120}), 0u);
    EXPECT_EQ(FrameHitTestPoint(f, {149.9f, 149.9f}), 1u);
    float d2 = -1;
    EXPECT_EQ(FrameHitTestRadius(f, {153, 154}, 25, &d2), 1u);
    EXPECT_EQ(d2, 25.0f);
    EXPECT_EQ(FrameHitTestRadius(f, {153, 154}, 24, &d2), 0u);
}

TEST_F(FrRectTest, SnappingOutwardWithATolerance) {
    FrameSetScreenSize(800, 600, 1.0f);  // a pixel is 1/0.9 units
    float     p = FrameGetPixelSize();
    FrameRect r = FrameSnapRectOut({1.5f * p, 2.005f * p, 3.2f * p, 4.005f * p});
    EXPECT_NEAR(r.left, 1 * p, 1e-4f);
    EXPECT_NEAR(r.bottom, 2 * p, 1e-4f);
    EXPECT_NEAR(r.right, 4 * p, 1e-4f);
    EXPECT_NEAR(r.top, 4 * p, 1e-4f);
}

TEST_F(FrRectTest, ThreeChangesLayOutOnceAndTwoPassesSendEachMessageOnce) {
    FrameId f = Sz();
    Pass();
    g_sized[f] = Sized{};
    FrameSetRect(f, {1, 1}, {10, 10});
    FrameSetRect(f, {2, 2}, {10, 10});
    FrameSetRect(f, {3, 3}, {20, 20});
    EXPECT_EQ(FrameLayoutQueueCount(), 1u);
    Pass();
    EXPECT_EQ(g_sized[f].placed, 1);
    EXPECT_EQ(g_sized[f].applied, 1);
    FrameInvalidateLayout(f);
    Pass();
    EXPECT_EQ(g_sized[f].placed, 1);
    EXPECT_EQ(g_sized[f].applied, 2);  // the dirty bit owes one
    FrameSetRect(f, {3, 3}, {20, 20});
    Pass();
    EXPECT_EQ(g_sized[f].placed, 1);
    EXPECT_EQ(g_sized[f].applied, 2);
}

// Edges and sizes within 0.1 of the laid-out ones count as unchanged: no
// message, and the kept rect is the old one, so small steps cannot creep past
// the rule unseen.
TEST_F(FrRectTest, ChangesWithinATenthAreNoChange) {
    FrameId f = Sz();
    FrameSetRect(f, {3, 3}, {20, 20});
    Pass();
    g_sized[f] = Sized{};
    struct Step {
        FramePoint at;
        FrameSize  size;
        float      left, width;  // the outer rect kept after the pass
        int        placed, applied;
    };
    const Step steps[] = {
        {{3.05f, 3.05f}, {20, 20}, 3, 20, 0, 0},           // moved a twentieth: kept
        {{3.0f, 3.09f}, {20.09f, 20}, 3, 20, 0, 0},        // every edge just inside
        {{3.15f, 3.0f}, {20, 20}, 3.15f, 20, 1, 0},        // moved past the tenth, size the same
        {{3.15f, 3.0f}, {20.05f, 20}, 3.15f, 20, 1, 0},    // grown a twentieth: kept
        {{3.15f, 3.0f}, {20.2f, 20}, 3.15f, 20.2f, 2, 1},  // grown past it: applied again
        {{3.24f, 3.0f}, {20.11f, 20}, 3.15f, 20.2f, 2, 1}, // each edge within a tenth of the kept rect
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "at " << step.at.x << ", size " << step.size.width);
        FrameSetRect(f, step.at, step.size);
        Pass();
        const FrameRect o = FrameGetOuterRect(f);
        EXPECT_NEAR(o.left, step.left, 1e-4f);
        EXPECT_NEAR(o.right - o.left, step.width, 1e-4f);
        EXPECT_EQ(g_sized[f].placed, step.placed);
        EXPECT_EQ(g_sized[f].applied, step.applied);
    }
}

TEST_F(FrRectTest, ChildQueuedBeforeItsParentIsLaidOutInTheSamePass) {
    FrameId parent = Sz();
    FrameId child  = Sz(parent);
    FrameSetRect(child, {5, 5}, {10, 10});
    FrameSetRect(parent, {100, 100}, {50, 50});  // now behind the child
    Pass();
    EXPECT_EQ(FrameLayoutQueueCount(), 0u);
    EXPECT_RECT(FrameGetOuterRect(child), 105, 105, 115, 115);
    EXPECT_TRUE(FrameLookup(child)->state & FRAME_STATE_LAID_OUT);
}

// An invalidated tree is laid out again whole, even below a frame whose rects
// come out as the cleared ones: a clipping frame of no size at the screen's
// corner (its children are clipped out, but still placed and told).
TEST_F(FrRectTest, AnInvalidatedTreeIsLaidOutAgainBelowAnEmptyClipAtTheCorner) {
    FrameId holder = Sz();
    FrameSetRect(holder, {0, 0}, {50, 50});
    FrameId empty = Sz(holder, FRAME_STYLE_CLIP);
    FrameSetRect(empty, {0, 0}, {0, 0});
    FrameId child = Sz(empty);
    FrameSetRect(child, {5, 5}, {10, 10});
    FrameId grandchild = Sz(child);
    FrameSetRect(grandchild, {1, 1}, {2, 2});
    Pass();
    EXPECT_RECT(FrameGetClipRect(empty), 0, 0, 0, 0);
    struct Row {
        const char* what;
        FrameId     invalidated;
    };
    const Row rows[] = {{"the root's tree", 0}, {"the holder's", holder}, {"the empty frame's", empty}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        g_sized[child] = g_sized[grandchild] = Sized{};
        FrameInvalidateTree(row.invalidated ? FrameLookup(row.invalidated) : FrameGetRoot());
        Pass();
        EXPECT_RECT(FrameGetOuterRect(child), 5, 5, 15, 15);
        EXPECT_RECT(FrameGetOuterRect(grandchild), 6, 6, 8, 8);
        for (FrameId id : {child, grandchild}) {
            EXPECT_TRUE(FrameLookup(id)->state & FRAME_STATE_LAID_OUT) << id;
            EXPECT_EQ(g_sized[id].placed, 1) << id;
        }
    }
}

// A frame that ends itself as it is measured is left there; the pass goes on
// with the frames after it.
TEST_F(FrRectTest, AFrameDestroyedAsItIsMeasuredIsLeft) {
    const FrameProc endsItself = [](const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) -> int32_t {
        if (hdr->msgId == FRAME_MSG_MEASURE) {
            FrameDestroy(hdr->frameId);
            return 0;
        }
        return FrameDefProc(hdr, w, l);
    };
    FrameId gone = FrameCreate(0, 0, 0, endsItself, 0, nullptr);
    FrameSetRect(gone, {10, 10}, {0, 20});  // no width: measured
    FrameId after = Sz();
    FrameSetRect(after, {50, 50}, {10, 10});
    Pass();
    EXPECT_EQ(FrameFind(gone), nullptr);
    EXPECT_RECT(FrameGetOuterRect(after), 50, 50, 60, 60);
    EXPECT_EQ(FrameLayoutQueueCount(), 0u);
}

TEST_F(FrRectTest, ParentQueueAndUpdateStyles) {
    FrameId parent = Sz();
    FrameSetRect(parent, {0, 0}, {50, 50});
    Pass();
    g_sized[parent] = Sized{};
    FrameId child  = Sz(parent, FRAME_STYLE_PARENT_QUEUE);
    FrameSetRect(child, {0, 0}, {5, 5});
    Pass();
    EXPECT_EQ(g_sized[parent].applied, 1);  // queued dirty at creation
    FrameDestroy(child);
    EXPECT_TRUE(FrameLayoutIsQueued(FrameLookup(parent)));
    Pass();
    EXPECT_EQ(g_sized[parent].applied, 2);
    // A fixed-size frame is not queued again by FrameUpdateLayout; one that
    // measures its height is.
    FrameUpdateLayout(parent);
    EXPECT_FALSE(FrameLayoutIsQueued(FrameLookup(parent)));
    FrameSetHeight(parent, 0);
    Pass();
    FrameUpdateLayout(parent);
    EXPECT_TRUE(FrameLayoutIsQueued(FrameLookup(parent)));
}

// A random tree of 2,000 frames laid out by the pass, against the same rects
// computed by walking the tree from the root. Every third frame has no
// classes: nothing measures it, so an axis squeezed to nothing stays so.
TEST_F(FrRectTest, RandomTreeMatchesARecursiveLayout) {
    struct Node {
        FrameId       id;
        int           parent;  // index, -1 for the root
        FramePosition pos;
        bool          plain;
    };
    std::mt19937 rng(2000);
    std::uniform_real_distribution<float> word(1, 200);
    std::vector<Node> nodes;
    for (int i = 0; i < 2000; ++i) {
        int           parent = i == 0 ? -1 : int(rng() % i);
        FramePosition pos{(uint32_t(rng() % 16)) << 1, word(rng), word(rng), word(rng), word(rng)};
        // Distinct words on one-edge axes, so that no axis comes out empty.
        if (pos.anchorFlags & (FRAME_ANCHOR_LEFT) && !(pos.anchorFlags & FRAME_ANCHOR_RIGHT))
            pos.x1 = pos.x0 + word(rng);
        if (pos.anchorFlags & FRAME_ANCHOR_RIGHT && !(pos.anchorFlags & FRAME_ANCHOR_LEFT))
            pos.x0 = pos.x1 + word(rng);
        if (pos.anchorFlags & (FRAME_ANCHOR_BOTTOM) && !(pos.anchorFlags & FRAME_ANCHOR_TOP))
            pos.y1 = pos.y0 + word(rng);
        if (pos.anchorFlags & FRAME_ANCHOR_TOP && !(pos.anchorFlags & FRAME_ANCHOR_BOTTOM))
            pos.y0 = pos.y1 + word(rng);
        const bool plain = i % 3 == 2;
        FrameId    id = FrameCreate(parent < 0 ? 0 : nodes[size_t(parent)].id, 0, 0, plain ? nullptr : SizedProc, 0,
                                    nullptr);
        if (!plain)
            g_sized[id].measure = {17, 13};  // for an axis squeezed to nothing
        FrameSetPosition(id, &pos);
        nodes.push_back({id, parent, pos, plain});
    }
    Pass();
    std::vector<FrameRect> expect(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        const FramePosition& p  = nodes[i].pos;
        FrameRect            pr = nodes[i].parent < 0 ? FrameRect{0, 0, 1920, 1080} : expect[size_t(nodes[i].parent)];
        FrameRect            a  = FrameAnchorRef(p, pr);
        // An axis squeezed to nothing takes the measure; a top-anchored one
        // hangs down from its edge.
        if (a.right == a.left && !nodes[i].plain)
            a.right = a.left + 17;
        if (a.top == a.bottom && !nodes[i].plain) {
            if (p.anchorFlags & FRAME_ANCHOR_TOP)
                a.bottom -= 13;
            else
                a.top += 13;
        }
        expect[i] = a;
        FrameRect got = FrameGetOuterRect(nodes[i].id);
        ASSERT_NEAR(got.left, expect[i].left, 1e-2f) << i;
        ASSERT_NEAR(got.bottom, expect[i].bottom, 1e-2f) << i;
        ASSERT_NEAR(got.right, expect[i].right, 1e-2f) << i;
        ASSERT_NEAR(got.top, expect[i].top, 1e-2f) << i;
    }
    // Invalidating the root lays the whole tree out again, to the same rects.
    FrameInvalidateTree(FrameGetRoot());
    EXPECT_EQ(FrameGetOuterRect(nodes[5].id).right, 0.0f);
    Pass();
    for (size_t i = 0; i < nodes.size(); i += 97)
        EXPECT_NEAR(FrameGetOuterRect(nodes[i].id).right, expect[i].right, 1e-2f);
}

// The order in which the pass lays frames out and sends them their messages,
// against a plain queue written again here: a frame appended while queued
// moves to the tail, a frame whose parent is not laid out yet is dropped (its
// parent queues it again when it applies its rects), a laid-out frame queues
// its children in child order. Three passes over one random tree: after
// creation, after the root's tree was invalidated, and after a subtree's.
TEST_F(FrRectTest, PassFollowsAPlainQueueOverARandomTree) {
    for (uint32_t seed : {3u, 80u, 2026u}) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> word(1, 200), inset(0, 0.4f);
        const int n = 600;
        // Index n stands for the root, whose messages go to R, not logged.
        std::vector<FrameId> ids;
        std::vector<int>     parent;
        std::vector<std::vector<int>> children(n + 1);
        std::map<FrameId, int> index;
        // Every fourth frame has no classes: it hears nothing, but queues its
        // children as any frame does.
        std::vector<char> plain;
        // One edge at most on each axis, so that no axis comes out empty and
        // nothing is measured.
        const uint32_t horizontal[] = {0, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_RIGHT};
        const uint32_t vertical[]   = {0, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_TOP};
        for (int i = 0; i < n; ++i) {
            int p = i < 4 ? n : int(rng() % uint32_t(i));
            float x0 = word(rng), y0 = word(rng);
            uint32_t h = horizontal[rng() % 3], v = vertical[rng() % 3];
            FramePosition pos{h | v, x0, y0, x0 + word(rng), y0 + word(rng)};
            if (h == FRAME_ANCHOR_RIGHT)
                std::swap(pos.x0, pos.x1);
            if (v == FRAME_ANCHOR_TOP)
                std::swap(pos.y0, pos.y1);
            plain.push_back(i % 4 == 3);
            const FrameId under = p == n ? 0 : ids[size_t(p)];
            FrameId       id    = plain.back() ? FrameCreate(under, 0, 0, nullptr, 0, nullptr) : Sz(under);
            const FrameRect insets{inset(rng), inset(rng), inset(rng), inset(rng)};
            if (!plain.back())
                g_sized[id].insets = insets;
            FrameSetPosition(id, &pos);
            ids.push_back(id);
            parent.push_back(p);
            index[id] = i;
            children[size_t(p)].push_back(i);
        }
        parent.push_back(-1);

        std::list<int>    queue;
        std::vector<char> laid(n + 1, 0);
        laid[size_t(n)] = 1;
        auto append = [&](int i) {
            queue.remove(i);
            queue.push_back(i);
        };
        auto model = [&] {
            std::vector<std::pair<int, uint32_t>> out;
            while (!queue.empty()) {
                int i = queue.front();
                queue.pop_front();
                if (parent[size_t(i)] >= 0 && !laid[size_t(parent[size_t(i)])])
                    continue;
                if (i != n && !plain[size_t(i)]) {
                    out.push_back({i, FRAME_MSG_GET_INSETS});
                    out.push_back({i, FRAME_MSG_RECT_APPLY});
                    out.push_back({i, FRAME_MSG_RECT_CHANGED});
                }
                for (int c : children[size_t(i)])
                    append(c);
                laid[size_t(i)] = 1;
            }
            return out;
        };
        std::vector<std::pair<FrameId, uint32_t>> log;
        auto passLog = [&] {
            log.clear();
            g_layoutLog = &log;
            Pass();
            g_layoutLog = nullptr;
            std::vector<std::pair<int, uint32_t>> out;
            for (auto [id, msg] : log)
                out.push_back({index.at(id), msg});
            return out;
        };
        std::function<void(int)> invalidate = [&](int i) {
            laid[size_t(i)] = 0;
            append(i);
            for (int c : children[size_t(i)])
                invalidate(c);
        };

        for (int i = 0; i < n; ++i)
            append(i);
        auto expect = model();
        ASSERT_EQ(passLog(), expect) << "after creation, seed " << seed;
        ASSERT_EQ(expect.size(), size_t(3 * (n - n / 4)));

        FrameInvalidateTree(FrameGetRoot());
        invalidate(n);
        expect = model();
        ASSERT_EQ(passLog(), expect) << "the root's tree, seed " << seed;

        int sub = 4 + int(rng() % uint32_t(n / 8));
        FrameInvalidateTree(FrameLookup(ids[size_t(sub)]));
        invalidate(sub);
        expect = model();
        ASSERT_EQ(passLog(), expect) << "frame " << sub << "'s tree, seed " << seed;

        // A frame with children invalidated, then its first child asked to be
        // laid out and the frame again behind it: the child is dropped, and
        // comes back behind its parent.
        while (children[size_t(sub)].empty())
            ++sub;
        FrameInvalidateTree(FrameLookup(ids[size_t(sub)]));
        invalidate(sub);
        for (int i : {children[size_t(sub)].front(), sub}) {
            FramePosition same;
            FrameGetPosition(ids[size_t(i)], &same);
            FrameSetPosition(ids[size_t(i)], &same);
            append(i);
        }
        expect = model();
        ASSERT_EQ(passLog(), expect) << "frame " << sub << "'s tree behind its child, seed " << seed;
        for (int i = 0; i < 4; ++i)
            FrameDestroy(ids[size_t(i)]);
        g_sized.clear();
    }
}

// After children are reordered, moved to other parents, destroyed and made,
// and classes given to frames made without any, the pass over the root's
// invalidated tree lays every frame out breadth first in child order (a
// frame dropped while its parent waits comes back behind its parent). The
// child lists are kept here in plain vectors, by the same operations, and
// checked against the tree's own walk.
TEST_F(FrRectTest, PassFollowsTheChildOrderAfterReordersAndMoves) {
    for (uint32_t seed : {5u, 75u, 1999u}) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> word(5, 200);
        std::map<FrameId, std::vector<FrameId>> children;  // 0 is the root
        std::map<FrameId, FrameId>              parentOf;
        std::vector<FrameId>                    frames;
        auto place = [&](FrameId id) {
            FramePosition pos{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, word(rng), word(rng), 0, 0};
            pos.x1 = pos.x0 + word(rng);
            pos.y1 = pos.y0 + word(rng);
            FrameSetPosition(id, &pos);
        };
        auto make = [&](FrameId parent) {
            // Every third frame is made with no class and given one after.
            const bool later = rng() % 3 == 0;
            FrameId    id    = FrameCreate(parent, 0, 0, later ? nullptr : SizedProc, 0, nullptr);
            if (later)
                FrameSubclass(id, SizedProc, 0);
            place(id);
            children[parent].push_back(id);
            parentOf[id] = parent;
            frames.push_back(id);
        };
        auto isUnder = [&](FrameId id, FrameId ancestor) {
            for (FrameId p = id; p; p = parentOf[p])
                if (p == ancestor)
                    return true;
            return false;
        };
        auto erase = [](std::vector<FrameId>& v, FrameId id) { v.erase(std::find(v.begin(), v.end(), id)); };
        for (int i = 0; i < 150; ++i)
            make(i < 3 ? 0 : frames[rng() % frames.size()]);
        for (int step = 0; step < 300; ++step) {
            FrameId f = frames[rng() % frames.size()];
            switch (rng() % 4) {
                case 0: {  // before or after a sibling, or to an end
                    std::vector<FrameId>& sib  = children[parentOf[f]];
                    FrameId               ref  = rng() % 4 ? sib[rng() % sib.size()] : 0;
                    const bool            after = rng() % 2;
                    if (ref == f)
                        break;
                    FrameSetChildOrder(f, after ? FRAME_ORDER_AFTER : FRAME_ORDER_BEFORE, ref);
                    erase(sib, f);
                    auto at = ref ? std::find(sib.begin(), sib.end(), ref) + (after ? 1 : 0)
                                  : (after ? sib.begin() : sib.end());
                    sib.insert(at, f);
                    break;
                }
                case 1: {  // under another frame that is not its own
                    FrameId to = rng() % 5 ? frames[rng() % frames.size()] : 0;
                    if (to && isUnder(to, f))
                        break;
                    ASSERT_TRUE(FrameSetParent(f, to, 0));
                    erase(children[parentOf[f]], f);
                    children[to].push_back(f);
                    parentOf[f] = to;
                    break;
                }
                case 2:  // a leaf goes
                    if (!children[f].empty() || frames.size() < 20)
                        break;
                    FrameDestroy(f);
                    erase(children[parentOf[f]], f);
                    erase(frames, f);
                    parentOf.erase(f);
                    break;
                default:
                    make(f);
            }
        }
        // The tree's own child order is the kept one.
        for (const auto& [parent, kids] : children) {
            if (parent && !parentOf.count(parent))
                continue;  // destroyed
            std::vector<FrameId> walked;
            FrameId              p = parent ? parent : FrameGetRoot()->msg.frameId;
            for (FrameId c = FrameGetRelative(p, FRAME_REL_FIRST_CHILD, 0); c;
                 c = FrameGetRelative(p, FRAME_REL_NEXT_CHILD, c))
                walked.push_back(c);
            ASSERT_EQ(walked, kids) << "children of " << parent << ", seed " << seed;
        }
        Pass();

        std::vector<FrameId> expect, level = children[0];
        while (!level.empty()) {
            std::vector<FrameId> next;
            for (FrameId id : level) {
                expect.push_back(id);
                next.insert(next.end(), children[id].begin(), children[id].end());
            }
            level = next;
        }
        std::vector<std::pair<FrameId, uint32_t>> log;
        FrameInvalidateTree(FrameGetRoot());
        // Every frame of the tree as it now stands was cleared.
        for (FrameId id : frames) {
            ASSERT_FALSE(FrameLookup(id)->state & FRAME_STATE_LAID_OUT) << id << ", seed " << seed;
            ASSERT_EQ(FrameLookup(id)->rect.outer.right, 0.0f) << id << ", seed " << seed;
        }
        g_layoutLog = &log;
        Pass();
        g_layoutLog = nullptr;
        std::vector<FrameId> order;
        for (auto [id, msg] : log)
            if (msg == FRAME_MSG_GET_INSETS)
                order.push_back(id);
        ASSERT_EQ(order, expect) << "seed " << seed;
        for (FrameId id : children[0])
            FrameDestroy(id);
        g_sized.clear();
    }
}

// Which frames the pass hands to the content step: a new outer or content
// size invalidates every layer (the frame is queued for a rebuild), a move
// of the same size only sets the layers' transforms. Frames with and without
// classes, moved, resized, and following their parent's move and resize.
TEST_F(FrRectTest, ANewSizeRebuildsTheLayersAndAMoveOnlyPlacesThem) {
    const FrameId parent = FrameCreate(0, 0, 0, nullptr, 0, nullptr);
    FrameSetRect(parent, {100, 100}, {400, 300});
    const FrameId plain = FrameCreate(parent, 0, 0, nullptr, 0, nullptr);
    FrameSetRect(plain, {10, 10}, {50, 40});
    const FrameId sized = Sz(parent);
    FrameSetRect(sized, {70, 10}, {50, 40});
    // Both horizontal edges anchored: its width follows the parent's.
    const FrameId       wide = FrameCreate(parent, 0, 0, nullptr, 0, nullptr);
    const FramePosition across{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_BOTTOM, 5, 60, 5, 80};
    FrameSetPosition(wide, &across);
    auto queued = [](FrameId id) { return FrameLookup(id)->rect.refreshLink.queued; };
    struct Step {
        const char*          what;
        std::function<void()> change;
        bool                 parentQueued, plainQueued, sizedQueued, wideQueued;
    };
    const Step steps[] = {
        {"made", [] {}, true, true, true, true},
        {"moved",
         [&] {
             FrameMoveTo(plain, {20, 20});
             FrameMoveTo(sized, {80, 20});
         },
         false, false, false, false},
        {"resized",
         [&] {
             FrameSetSize(plain, {60, 40});
             FrameSetSize(sized, {60, 41});
         },
         false, true, true, false},
        {"the parent moved", [&] { FrameMoveTo(parent, {150, 100}); }, false, false, false, false},
        {"the parent resized", [&] { FrameSetSize(parent, {500, 300}); }, true, false, false, true},
    };
    for (const Step& s : steps) {
        s.change();
        Pass();
        EXPECT_EQ(queued(parent), s.parentQueued) << s.what;
        EXPECT_EQ(queued(plain), s.plainQueued) << s.what;
        EXPECT_EQ(queued(sized), s.sizedQueued) << s.what;
        EXPECT_EQ(queued(wide), s.wideQueued) << s.what;
        FrameContentAdvance(0);
    }
    EXPECT_RECT(FrameGetOuterRect(wide), 155, 160, 645, 180);
    FrameDestroy(parent);
}

// A handler of the frame being laid out appends the next queued frame again:
// it moves to the queue's tail, and the frame behind it is laid out first.
TEST_F(FrRectTest, AFrameAppendedAgainFromAHandlerMovesBehindTheOthers) {
    const FrameId parent = Sz();
    FrameSetRect(parent, {0, 0}, {300, 300});
    const FrameId a = Sz(parent), b = Sz(parent), c = Sz(parent);
    FrameSetRect(a, {0, 0}, {10, 10});
    FrameSetRect(b, {20, 0}, {10, 10});
    FrameSetRect(c, {40, 0}, {10, 10});
    g_sized[a].onPlaced = [b] {
        FramePosition same;
        FrameGetPosition(b, &same);
        FrameSetPosition(b, &same);
    };
    std::vector<std::pair<FrameId, uint32_t>> log;
    g_layoutLog = &log;
    Pass();
    g_layoutLog = nullptr;
    std::vector<FrameId> placed;
    for (auto [id, msg] : log)
        if (msg == FRAME_MSG_RECT_CHANGED)
            placed.push_back(id);
    EXPECT_EQ(placed, (std::vector<FrameId>{parent, a, c, b}));
    EXPECT_RECT(FrameGetOuterRect(b), 20, 0, 30, 10);
    EXPECT_RECT(FrameGetOuterRect(c), 40, 0, 50, 10);
    FrameDestroy(parent);
}

// ---- Margins -------------------------------------------------------------------------

TEST_F(FrRectTest, PlaceInMarginsCases) {
    FrameId f        = Sz();
    g_sized[f].measure = {80, 20};
    FrameRect m{0, 0, 300, 100};
    FrameMarginsParams params{};
    FramePlaceInMargins(f, FRAME_MARGIN_LEFT | FRAME_MARGIN_CONSUME_H | FRAME_MARGIN_BOTTOM, &m, &params);
    EXPECT_RECT(m, 80, 0, 300, 100);
    EXPECT_EQ(params.resultX, 0.0f);
    EXPECT_EQ(params.resultWidth, 80.0f);
    EXPECT_EQ(params.resultHeight, 20.0f);
    Pass();
    EXPECT_RECT(FrameGetOuterRect(f), 0, 0, 80, 20);

    m = {0, 0, 300, 100};
    FramePlaceInMargins(f, FRAME_MARGIN_FILL_H | FRAME_MARGIN_CONSUME_H | FRAME_MARGIN_TOP, &m, nullptr);
    EXPECT_RECT(m, 150, 0, 150, 100);

    m = {0, 0, 10, 60};
    FrameShrinkMargins(50, FRAME_MARGIN_TOP | FRAME_MARGIN_BOTTOM, &m);
    EXPECT_RECT(m, 0, 50, 10, 50);

    m = {0, 0, 10, 60};
    FrameSize occupied{1, 2};
    FrameShrinkMarginsMeasure(4, FRAME_MARGIN_LEFT | FRAME_MARGIN_TOP, &m, &occupied);
    EXPECT_EQ(occupied.width, 5.0f);
    EXPECT_EQ(occupied.height, 6.0f);
}

// Every combination of placement flags on both axes, with and without
// consuming, against the margins' arithmetic.
TEST_F(FrRectTest, PlacementFlagTable) {
    FrameId f        = Sz();
    g_sized[f].measure = {40, 10};
    const uint32_t hs[] = {FRAME_MARGIN_LEFT, FRAME_MARGIN_RIGHT, FRAME_MARGIN_CENTER, FRAME_MARGIN_FILL_H};
    const uint32_t vs[] = {FRAME_MARGIN_BOTTOM, FRAME_MARGIN_TOP, FRAME_MARGIN_CENTER, FRAME_MARGIN_FILL_V};
    for (uint32_t h : hs)
        for (uint32_t v : vs)
            for (uint32_t consume = 0; consume < 4; ++consume) {
                uint32_t flags = h | v | (consume & 1 ? uint32_t(FRAME_MARGIN_CONSUME_H) : 0u) |
                                 (consume & 2 ? uint32_t(FRAME_MARGIN_CONSUME_V) : 0u);
                bool centredH = h == FRAME_MARGIN_CENTER, centredV = v == FRAME_MARGIN_CENTER;
                if ((h == FRAME_MARGIN_CENTER && v != FRAME_MARGIN_CENTER) ||
                    (v == FRAME_MARGIN_CENTER && h != FRAME_MARGIN_CENTER))
                    continue;  // CENTER is one bit for both axes
                if ((centredH && (consume & 1)) || (centredV && (consume & 2)))
                    continue;  // consuming a centred frame asserts
                SCOPED_TRACE(flags);
                FrameRect          m{10, 20, 210, 120};
                FrameMarginsParams params{};
                FrameSize          occupied{0, 0};
                FrameMeasureInMargins(f, flags, &m, &occupied, &params);
                float w = h == FRAME_MARGIN_FILL_H ? 200 : 40, hh = v == FRAME_MARGIN_FILL_V ? 100 : 10;
                float x = h == FRAME_MARGIN_RIGHT ? 210 - w : h == FRAME_MARGIN_CENTER ? 10 + (200 - w) / 2 : 10;
                float y = v == FRAME_MARGIN_TOP ? 120 - hh : v == FRAME_MARGIN_CENTER ? 20 + (100 - hh) / 2 : 20;
                EXPECT_EQ(params.resultX, x);
                EXPECT_EQ(params.resultY, y);
                EXPECT_EQ(params.resultWidth, w);
                EXPECT_EQ(params.resultHeight, hh);
                FrameRect e{10, 20, 210, 120};
                if (consume & 1) {
                    if (h == FRAME_MARGIN_FILL_H) e.left = e.right = 110;
                    else if (h == FRAME_MARGIN_LEFT) e.left += w;
                    else e.right -= w;
                }
                if (consume & 2) {
                    if (v == FRAME_MARGIN_FILL_V) e.bottom = e.top = 70;
                    else if (v == FRAME_MARGIN_BOTTOM) e.bottom += hh;
                    else e.top -= hh;
                }
                EXPECT_RECT(m, e.left, e.bottom, e.right, e.top);
                EXPECT_EQ(occupied.width, w);
                EXPECT_EQ(occupied.height, hh);
            }
    // The input mask: fixed, at most, at least.
    FrameMarginsParams params{};
    params.inputMask = FrameMarginsParams::INPUT_WIDTH_MAX | FrameMarginsParams::INPUT_HEIGHT_MIN;
    params.width     = 30;
    params.height    = 15;
    FrameRect          m{0, 0, 100, 100};
    FrameSize          occupied{0, 0};
    FrameMeasureInMargins(f, FRAME_MARGIN_LEFT | FRAME_MARGIN_BOTTOM, &m, &occupied, &params);
    EXPECT_EQ(params.resultWidth, 30.0f);
    EXPECT_EQ(params.resultHeight, 15.0f);
}

using FrRectDeathTest = FrRectTest;

TEST_F(FrRectDeathTest, ContractFailures) {
    FrameId f = Sz();
    EXPECT_DEATH(FrameMapPoint(f, {0, 0}, f), "srcFrameId != dstFrameId");
    FrameRect m{0, 0, 10, 10};
    EXPECT_DEATH(FrameShrinkMargins(1, FRAME_MARGIN_CENTER, &m), "EDGE_FLAGS");
    EXPECT_DEATH(FramePlaceInMargins(f, FRAME_MARGIN_BOTTOM, &m, nullptr), "No horizontal placement");
    FrameMarginsParams params{};
    params.inputMask = 64;
    EXPECT_DEATH(FramePlaceInMargins(f, FRAME_MARGIN_BOTTOM | FRAME_MARGIN_LEFT, &m, &params), "inputMask");
    EXPECT_DEATH(FrameApplyRect(FrameLookup(f), {5, 0, 1, 1}), "MathRectIsValid");
    EXPECT_DEATH(FrameGetPosition(f, nullptr), "position");
}
