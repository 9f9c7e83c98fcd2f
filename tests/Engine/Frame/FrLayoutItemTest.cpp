// Layout items placing and measuring children. No font is registered, so the
// gap of one line of style 0 is the built-in font's 14 units (one pixel is
// one unit on a 1920 x 1080 screen).
#include <gtest/gtest.h>

#include <map>

#include "FrameRig.h"

using namespace frame_rig;

namespace {

constexpr float kGap = 14;

struct Child {
    FrameSize measure{0, 0};
    FrameSize lastAvail{0, 0};
    int       measured = 0;
};
std::map<FrameId, Child> g_children;

int32_t ChildProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        Child& c    = g_children[hdr->frameId];
        auto*  m    = reinterpret_cast<FrameMsgMeasure*>(w);
        c.lastAvail = {m->availWidth, m->availHeight};
        ++c.measured;
        *m->result = c.measure;
        return 1;
    }
    return FrameDefProc(hdr, w, l);
}

class FrLayoutItemTest : public FrameTest {
protected:
    void SetUp() override {
        FrameSystemResetMetrics();
        FrameSetScreenSize(1920, 1080, 1.0f);
        FrameFontReset();
        FrameTest::SetUp();
        g_children.clear();
        FrameLayoutPass();
    }
    void TearDown() override {
        FrameTest::TearDown();
        g_children.clear();
        FrameFontReset();
        FrameSystemResetMetrics();
    }
    FrameId Parent(float w, float h) {
        FrameId p = Make(A);
        FrameSetRect(p, {100, 100}, {w, h});
        FrameLayoutPass();
        return p;
    }
    FrameId Kid(FrameId parent, uint32_t code, FrameSize size, uint32_t style = 0) {
        FrameId id = FrameCreate(parent, style, code, ChildProc, 0, nullptr);
        g_children[id].measure = size;
        return id;
    }
    // {x, y, w, h} in the parent's content, y up.
    static FrameRect At(FrameId child) {
        FrameRect o = FrameGetOuterRect(child);
        FrameRect p = FrameGetContentRect(FrameGetParent(child));
        return {o.left - p.left, o.bottom - p.bottom, o.right - o.left, o.top - o.bottom};
    }
};

#define EXPECT_AT(id, x, y, w, h)              \
    do {                                       \
        FrameRect r_ = At(id);                 \
        EXPECT_FLOAT_EQ(r_.left, (x));         \
        EXPECT_FLOAT_EQ(r_.bottom, (y));       \
        EXPECT_FLOAT_EQ(r_.right, (w));        \
        EXPECT_FLOAT_EQ(r_.top, (h));          \
    } while (0)

TEST_F(FrLayoutItemTest, ContentItemAndSiblingWithGap) {
    FrameId p = Parent(300, 20);
    FrameId a = Kid(p, 1, {16, 16});
    FrameAddLayoutItem(p, 1, FRAME_ITEM_RIGHT, FRAME_ITEM_PREVIOUS);
    FrameLayoutPass();
    // The first item is a content item: right, vertically centred.
    EXPECT_AT(a, 284, 2, 16, 16);
    EXPECT_EQ(FrameTestStyles(a, FRAME_STYLE_PARENT_QUEUE | FRAME_STYLE_PARENT_UPDATE),
              FRAME_STYLE_PARENT_QUEUE | FRAME_STYLE_PARENT_UPDATE);

    FrameId q = Parent(300, 20);
    FrameId l = Kid(q, 1, {16, 16});
    FrameId r = Kid(q, 2, {30, 10});
    FrameAddLayoutItem(q, 1, FRAME_ITEM_LEFT, FRAME_ITEM_PREVIOUS);
    FrameAddLayoutItem(q, 2, FRAME_ITEM_RIGHT_OF | FRAME_ITEM_GAP, FRAME_ITEM_PREVIOUS);
    FrameLayoutPass();
    EXPECT_AT(l, 0, 2, 16, 16);
    // Available width W - sibling right - gap; centred in the sibling's row.
    EXPECT_AT(r, 16 + kGap, 5, 30, 10);
    EXPECT_FLOAT_EQ(g_children[r].lastAvail.width, 300 - 16 - kGap);
}

TEST_F(FrLayoutItemTest, HiddenChildTakesRoomUnlessTold) {
    for (bool none : {false, true}) {
        SCOPED_TRACE(none);
        FrameId p = Parent(300, 20);
        FrameId a = Kid(p, 1, {16, 16});
        FrameId b = Kid(p, 2, {20, 16}, FRAME_STYLE_CREATE_HIDDEN);
        FrameId c = Kid(p, 3, {16, 16});
        FrameAddLayoutItem(p, 1, FRAME_ITEM_LEFT, FRAME_ITEM_PREVIOUS);
        FrameAddLayoutItem(p, 2, FRAME_ITEM_RIGHT_OF | (none ? uint32_t(FRAME_ITEM_HIDDEN_NONE) : 0u), FRAME_ITEM_PREVIOUS);
        FrameAddLayoutItem(p, 3, FRAME_ITEM_RIGHT_OF, FRAME_ITEM_PREVIOUS);
        FrameLayoutPass();
        EXPECT_AT(a, 0, 2, 16, 16);
        if (none) {
            // Recorded with size 0 at its place: the next one starts there.
            EXPECT_FLOAT_EQ(At(b).left, 16);
            EXPECT_AT(c, 16, 2, 16, 16);
        } else {
            EXPECT_AT(b, 16, 2, 20, 16);
            EXPECT_AT(c, 36, 2, 16, 16);
        }
    }
}

TEST_F(FrLayoutItemTest, PopupChildIsLeftOutOfTheMeasure) {
    FrameId p     = Parent(300, 40);
    FrameId a     = Kid(p, 1, {16, 16});
    FrameId popup = Kid(p, 2, {400, 400}, FRAME_STYLE_POPUP);
    FrameAddLayoutItem(p, 1, FRAME_ITEM_LEFT, FRAME_ITEM_PREVIOUS);
    FrameAddLayoutItem(p, 2, FRAME_ITEM_RIGHT_OF, FRAME_ITEM_PREVIOUS);
    g_children[popup].measured = 0;
    FrameSize m = FrameMeasure(p, {1000, 1000});
    EXPECT_EQ(g_children[popup].measured, 0);
    EXPECT_FLOAT_EQ(m.width, 16);
    EXPECT_FLOAT_EQ(m.height, 16);
    FrameLayoutPass();
    FrameUpdateLayout(p);
    FrameLayoutPass();
    // In the layout it is measured with 1 x 1 and keeps its size past the content.
    EXPECT_GT(g_children[popup].measured, 0);
    EXPECT_FLOAT_EQ(g_children[popup].lastAvail.width, 1);
    EXPECT_FLOAT_EQ(g_children[popup].lastAvail.height, 1);
    EXPECT_FLOAT_EQ(At(a).right, 16);
}

TEST_F(FrLayoutItemTest, MeasuredContentOfTwoRows) {
    struct Item {
        FrameSize size;
        uint32_t  flags;
    };
    struct Case {
        const char*       what;
        std::vector<Item> items;
        FrameSize         expected;
    } cases[] = {
        // Top row: left 16 and right 20 with one gap; bottom row: a centred
        // 40 wide. Columns: left 16 high, centre 12, right 10.
        {"corners and a centre",
         {{{16, 16}, FRAME_ITEM_TOP | FRAME_ITEM_LEFT},
          {{20, 10}, FRAME_ITEM_CONTENT | FRAME_ITEM_TOP | FRAME_ITEM_RIGHT},
          {{40, 12}, FRAME_ITEM_CONTENT | FRAME_ITEM_BOTTOM}},
         {16 + 20 + kGap, 16}},
        // Bottom row: centre 40 between a left 10 and nothing on the right:
        // 40 + 2 x 10 + one gap. The centre column: bottom 12 and top 8 with a gap.
        {"centre flanked",
         {{{40, 12}, FRAME_ITEM_BOTTOM},
          {{10, 6}, FRAME_ITEM_CONTENT | FRAME_ITEM_BOTTOM | FRAME_ITEM_LEFT},
          {{30, 8}, FRAME_ITEM_CONTENT | FRAME_ITEM_TOP}},
         {40 + 2 * 10 + kGap, 12 + 8 + kGap}},
        // A child below a top one, in the sibling's region: the top region
        // grows to both, 16 + 0 + 12 high.
        {"stacked in one region",
         {{{16, 16}, FRAME_ITEM_TOP | FRAME_ITEM_LEFT}, {{24, 12}, FRAME_ITEM_BELOW | FRAME_ITEM_LEFT}},
         {24, 28}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameId  p    = Parent(600, 400);
        uint32_t code = 1;
        for (const Item& item : c.items) {
            Kid(p, code, item.size);
            FrameAddLayoutItem(p, code, item.flags, FRAME_ITEM_PREVIOUS);
            ++code;
        }
        FrameSize m = FrameMeasure(p, {1000, 500});
        EXPECT_FLOAT_EQ(m.width, c.expected.width);
        EXPECT_FLOAT_EQ(m.height, c.expected.height);
    }
}

}  // namespace
