// The layout builder: the placement argument table, the documented cases,
// the assertions, and random nested rows and columns checked against their
// own measure (every child inside the measured rectangle, consuming siblings
// apart).
#include <functional>
#include <map>
#include <random>

#include "Engine/Controls/CtlLayout.h"
#include "Engine/Frame/FrameMouseRig.h"

using namespace frame_rig;
using Ui::CLayout;

namespace {

// The natural size of each test child by its code, read by LayoutChildProc whenever a child is
// measured.
std::map<uint32_t, FrameSize> g_layoutSizes;

int32_t LayoutChildProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(w);
        // Answers the natural size cut to the room offered on each axis separately: 80 by 30
        // offered 50 by 100 gives 50 by 30.
        const FrameSize s = g_layoutSizes[FrameGetCode(hdr->frameId)];
        *m.result = {std::min(s.width, m.availWidth), std::min(s.height, m.availHeight)};
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = FrameBaseProc;
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

// The layout works on one 1000 by 1000 window, whose children are found by code. A test creates
// children with Child, describes them through m_layout, arranges, then reads the result with
// Placed.
class CtlLayoutTest : public FrameMouseTest {
protected:
    void SetUp() override {
        FrameMouseTest::SetUp();
        g_layoutSizes.clear();
        m_window = FrameCreate(0, 0, 100, LayoutChildProc, 0, nullptr);
        FrameSetRect(m_window, {0, 0}, {1000, 1000});
        // From here on, the codes given to AddFrame mean children of this window.
        m_layout.SetFrame(m_window);
    }
    // The layout is emptied while the window still exists, before the base class tears down.
    void TearDown() override {
        m_layout.Clear();
        FrameMouseTest::TearDown();
    }
    // The size is stored before the frame is created, so it is there whenever the frame is first
    // measured.
    FrameId Child(uint32_t code, FrameSize size) {
        g_layoutSizes[code] = size;
        return FrameCreate(m_window, 0, code, LayoutChildProc, 0, nullptr);
    }
    // The child's rectangle in the window's content coordinates.
    FrameRect Placed(uint32_t code) {
        // y grows upwards: y0 becomes the bottom and y1 the top, which is why tops are the larger
        // numbers in the tests.
        FramePosition p{};
        FrameGetPosition(FrameGetChild(m_window, code), &p);
        return {p.x0, p.y0, p.x1, p.y1};
    }
    FrameId m_window = 0;
    CLayout m_layout;
};

TEST(CtlLayoutFlagsDeathTest, EachPlacementPairHasItsFlags) {
    // Rows are the horizontal place, columns the vertical one, and each cell joins one bit from
    // either axis. Horizontal 0 to 3 give 0x04, 0x02, 0x08 and 0x20; vertical 0 to 3 give 0x10,
    // 0x02, 0x01 and 0x40. So places 2 and 3 make 0x08 | 0x40 = 0x48.
    const uint32_t want[4][4] = {
        {0x14, 0x06, 0x05, 0x44}, {0x12, 0x02, 0x03, 0x42}, {0x18, 0x0A, 0x09, 0x48}, {0x30, 0x22, 0x21, 0x60}};
    for (uint32_t h = 0; h < 4; ++h)
        for (uint32_t v = 0; v < 4; ++v) {
            EXPECT_EQ(CLayout::PlaceFlags(h, v, false), want[h][v]) << h << v;
            // Consuming adds a bit per axis, except where the place is 1. Places 0 and 0 become
            // 0x14 | 0x180 = 0x194, while 1 and 1 stay 0x02.
            const uint32_t consume = (h != 1 ? 0x80u : 0u) | (v != 1 ? 0x100u : 0u);
            EXPECT_EQ(CLayout::PlaceFlags(h, v, true), want[h][v] | consume) << h << v;
        }
    EXPECT_DEATH(CLayout::PlaceFlags(4, 0, false), "hPlace");
}

TEST_F(CtlLayoutTest, AColumnOfThreeMeasuresItsWidestAndItsSum) {
    Child(1, {50, 20});
    Child(2, {80, 30});
    Child(3, {60, 10});
    m_layout.BeginColumn(0, 0, true);
    for (uint32_t c : {1u, 2u, 3u})
        m_layout.AddFrame(c, 0, 0, true)->SetMargins(2, 1, 3, 4);
    m_layout.End();
    // The width is the widest child with its side margins, 2 + 80 + 3 = 85. The height is 20 + 30
    // + 10 plus 5 of margin for each child, 75 in all.
    EXPECT_EQ(m_layout.Measure(nullptr, {0, 0}).width, 85);  // no limit
    EXPECT_EQ(m_layout.Measure(nullptr, {0, 0}).height, 75);
    m_layout.Arrange({0, 0, 500, 500});
    EXPECT_EQ(Placed(1).left, 2);
    // The top margin of 4 comes off 500. The first child then ends at 476, and its bottom margin
    // of 1 and the next top margin of 4 put the second at 471.
    EXPECT_EQ(Placed(1).top, 496);
    EXPECT_EQ(Placed(2).top, 471);  // below the first and its margins
    EXPECT_EQ(Placed(3).top, 436);
}

TEST_F(CtlLayoutTest, LeftAndRightInARowAndHiddenFrames) {
    Child(1, {50, 20});
    Child(2, {80, 30});
    Child(3, {40, 30});
    // The row fills the whole width, so the child placed right can reach 500 instead of ending
    // next to the others.
    m_layout.BeginRow(3, 0, true);
    m_layout.AddFrame(1, 0, 0, true);
    m_layout.AddFrame(3, 0, 0, true);
    m_layout.AddFrame(2, 2, 0, true);
    m_layout.End();
    m_layout.Arrange({0, 0, 500, 500});
    EXPECT_EQ(Placed(1).left, 0);
    EXPECT_EQ(Placed(3).left, 50);
    EXPECT_EQ(Placed(2).right, 500);
    // Only the children count, 50 + 40 + 80, although the arranged row spans 500. With the first
    // hidden, 120 remain.
    EXPECT_EQ(m_layout.Measure(nullptr, {500, 500}).width, 170);
    FrameShow(FrameGetChild(m_window, 1), 0);
    m_layout.Arrange({0, 0, 500, 500});
    EXPECT_EQ(Placed(3).left, 0);  // the hidden one's room is gone
    EXPECT_EQ(m_layout.Measure(nullptr, {500, 500}).width, 120);
    // Clears only the description. Child 1 is still hidden, which the next layout depends on to
    // show that its 50 units stay reserved.
    m_layout.Clear();
    m_layout.BeginRow(3, 0, true);
    m_layout.AddFrame(1, 0, 0, true)->SetKeepSpaceWhenHidden(true);
    m_layout.AddFrame(3, 0, 0, true);
    m_layout.End();
    m_layout.Arrange({0, 0, 500, 500});
    EXPECT_EQ(Placed(3).left, 50);
}

TEST_F(CtlLayoutTest, AFractionTakesItsShareOfTheAvailableSize) {
    Child(1, {50, 20});
    m_layout.BeginColumn(3, 0, true);
    // Half of the 400 available gives a width of 200. The 0 leaves the height at the child's own
    // 20.
    m_layout.AddFrame(1, 0, 0, true)->SetDims({0.5f, 0}, CLayout::DIMS_FRACTION);
    m_layout.End();
    m_layout.Arrange({0, 0, 400, 300});
    EXPECT_EQ(Placed(1).right - Placed(1).left, 200);
    EXPECT_EQ(Placed(1).top - Placed(1).bottom, 20);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using CtlLayoutDeathTest = CtlLayoutTest;

TEST_F(CtlLayoutDeathTest, BrokenDescriptionsAssert) {
    EXPECT_DEATH(m_layout.End(), "m_nodes.Count");
    // A space may not use the fill place 3; its size is the one given.
    EXPECT_DEATH(m_layout.AddSpace(10, 3, 0), "FILL_H");
    m_layout.BeginRow(0, 0, true);
    m_layout.AddFrame(1, 0, 0, true);
    // The row has not been ended yet, and arranging needs a closed description.
    EXPECT_DEATH(m_layout.Arrange({0, 0, 10, 10}), "m_nodes.Top");
    EXPECT_DEATH(m_layout.AddFrame(1, 0, 0, true)->SetDims({1, 1}, 7), "dimsType");
    // The frame added in the death statement above exists only in the child process, so this
    // closes a row with one frame.
    m_layout.End();
    EXPECT_DEATH(m_layout.Arrange({10, 0, 0, 10}), "MathRectIsValid");
    // Without a frame, arranging is an error but measuring still answers 0.
    CLayout none;
    EXPECT_DEATH(none.Arrange({0, 0, 10, 10}), "m_frameId");
    EXPECT_EQ(none.Measure(nullptr, {10, 10}).width, 0);
}

// Laid out in the rectangle their measure asks for, the frames' margin boxes
// reach its four edges and no further: the extent of the arrangement is
// the measure.
TEST_F(CtlLayoutTest, TheArrangedExtentIsTheMeasure) {
    struct Case {
        const char*           name;
        // Kept as a function because each case must be built only after the loop has cleared the
        // layout and the children of the case before.
        std::function<void()> build;
    };
    struct Margins {
        float left, bottom, right, top;
    };
    std::map<uint32_t, Margins> margins;
    // Creates the child, remembers its margins for the extent below and adds its node. It returns
    // the node so that a case can go on to set sizes.
    auto frame = [&](uint32_t code, FrameSize size, uint32_t h, uint32_t v, Margins m) {
        Child(code, size);
        margins[code] = m;
        CLayout::SizeNode* n = m_layout.AddFrame(code, h, v, true);
        n->SetMargins(m.left, m.bottom, m.right, m.top);
        return n;
    };
    const Case cases[] = {
        {"column of three with margins",
         [&] {
             // Measures 80 by 79: the second child is the widest, since the others need 55 and 72
             // with margins, and the heights are 25, 30 and 24.
             m_layout.BeginColumn(0, 0, true);
             frame(1, {50, 20}, 0, 0, {2, 1, 3, 4});
             frame(2, {80, 30}, 0, 0, {0, 0, 0, 0});
             frame(3, {60, 10}, 0, 0, {5, 6, 7, 8});
             m_layout.End();
         }},
        {"row with a space between",
         [&] {
             m_layout.BeginRow(0, 0, true);
             frame(1, {50, 20}, 0, 0, {1, 2, 3, 4});
             m_layout.AddSpace(12, 1, 0);
             frame(2, {30, 45}, 0, 0, {0, 0, 0, 0});
             m_layout.End();
         }},
        {"left and right in a row",
         [&] {
             m_layout.BeginRow(3, 0, true);
             frame(1, {50, 20}, 0, 0, {0, 0, 0, 0});
             frame(2, {40, 30}, 2, 0, {4, 0, 4, 0});
             m_layout.End();
         }},
        {"row inside a column",
         [&] {
             m_layout.BeginColumn(0, 0, true);
             frame(1, {120, 15}, 0, 0, {0, 0, 0, 3});
             m_layout.BeginRow(0, 0, true);
             // The inner row needs 44 + 70 = 114 by 37, so the first frame's 120 sets the column's
             // width and the heights add up to 18 + 37 + 10 = 65.
             frame(2, {40, 25}, 0, 0, {2, 2, 2, 2});
             frame(3, {70, 35}, 0, 0, {0, 1, 0, 1});
             m_layout.End();
             frame(4, {30, 10}, 0, 0, {0, 0, 0, 0});
             m_layout.End();
         }},
        {"fixed, minimum and maximum sizes",
         [&] {
             m_layout.BeginColumn(0, 0, true);
             // Fixed replaces both sides, the minimum raises 30 to 90 and the maximum cuts 200 to
             // 60. A 0 in the last two leaves that axis alone. The column comes to 90 by 57.
             frame(1, {50, 20}, 0, 0, {1, 1, 1, 1})->SetDims({25, 35}, CLayout::DIMS_FIXED);
             frame(2, {30, 10}, 0, 0, {0, 0, 0, 0})->SetDims({90, 0}, CLayout::DIMS_MIN);
             frame(3, {200, 10}, 0, 0, {0, 0, 2, 0})->SetDims({60, 0}, CLayout::DIMS_MAX);
             m_layout.End();
         }},
        {"a hidden frame takes no room, one that keeps its space does",
         [&] {
             m_layout.BeginRow(0, 0, true);
             frame(1, {50, 20}, 0, 0, {0, 0, 0, 0});
             // So large that any room wrongly given to it would show at once. The right answer is
             // 50 + 20 + 10 = 80 wide, where the 20 belongs to the hidden frame that keeps its
             // space.
             frame(2, {500, 500}, 0, 0, {0, 0, 0, 0});
             frame(3, {20, 20}, 0, 0, {0, 0, 0, 0})->SetKeepSpaceWhenHidden(true);
             frame(4, {10, 30}, 0, 0, {0, 0, 0, 0});
             m_layout.End();
             FrameShow(FrameGetChild(m_window, 2), 0);
             FrameShow(FrameGetChild(m_window, 3), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_layout.Clear();
        // The cases use the same codes again, so the previous children have to go before the next
        // are created.
        FrameDestroyChildren(m_window);
        g_layoutSizes.clear();
        margins.clear();
        c.build();
        const FrameSize measured = m_layout.Measure(nullptr, {0, 0});
        // Starts at 100 rather than 0, so that a placement which ignores the rectangle's origin
        // fails.
        const FrameRect area{100, 100, 100 + measured.width, 100 + measured.height};
        m_layout.Arrange(area);
        // Starts inside out, so the first box replaces all four values.
        FrameRect extent{1e9f, 1e9f, -1e9f, -1e9f};
        for (const auto& [code, m] : margins) {
            if (!FrameIsShown(FrameGetChild(m_window, code)))
                continue;
            // Grows the extent by the child's margin box, not the bare frame, because the measure
            // includes margins. The whole numbers used are exact in float, so the edges can be
            // compared for equality.
            const FrameRect r = Placed(code);
            extent = {std::min(extent.left, r.left - m.left), std::min(extent.bottom, r.bottom - m.bottom),
                      std::max(extent.right, r.right + m.right), std::max(extent.top, r.top + m.top)};
        }
        EXPECT_EQ(extent.left, area.left);
        EXPECT_EQ(extent.bottom, area.bottom);
        EXPECT_EQ(extent.right, area.right);
        EXPECT_EQ(extent.top, area.top);
    }
}

TEST_F(CtlLayoutTest, RandomNestingsStayInsideApartAndAsMeasured) {
    std::mt19937 rng(107);
    uint32_t     nextCode = 1;
    struct Placed {
        uint32_t code;
        int      parent;  // container index of the parent (-1 the root)
        bool     consumes;
    };
    for (int round = 0; round < 40; ++round) {
        m_layout.Clear();
        FrameDestroyChildren(m_window);
        g_layoutSizes.clear();
        std::vector<Placed> placed;
        int                 containers = 0;
        // Rows and columns hold frames and spaces placed at their start
        // edge and consuming, so that nothing overlaps by design.
        std::function<void(int, bool, int)> fill = [&](int depth, bool row, int self) {
            const int n = 1 + int(rng() % 4);
            for (int k = 0; k < n; ++k) {
                const uint32_t h = row ? 0 : uint32_t(rng() % 2 ? 0 : 3);
                const uint32_t v = row ? uint32_t(rng() % 2 ? 0 : 3) : 0;
                // Of six kinds, 0 opens a container, 1 adds a space and the other four add a
                // frame. At depth 3 a 0 also ends up as a frame, which bounds the nesting.
                const int      kind = int(rng() % 6);
                if (kind == 0 && depth < 3) {
                    const int id = ++containers;
                    CLayout::SizeNode* c = row ? m_layout.BeginColumn(h, v, true) : m_layout.BeginRow(h, v, true);
                    c->SetMargins(float(rng() % 5), float(rng() % 5), float(rng() % 5), float(rng() % 5));
                    fill(depth + 1, !row, id);
                    m_layout.End();
                } else if (kind == 1) {
                    // The space lies along the container's direction, left in a row and top in a
                    // column. The other axis gets 1, which consumes nothing there.
                    m_layout.AddSpace(float(1 + rng() % 10), row ? 0 : 1, row ? 1 : 0);
                } else {
                    // Codes run on through all rounds and are never used twice, so a failure
                    // message names one frame only.
                    const uint32_t code = nextCode++;
                    Child(code, {float(5 + rng() % 60), float(5 + rng() % 40)});
                    CLayout::SizeNode* f = m_layout.AddFrame(code, h, v, true);
                    f->SetMargins(float(rng() % 4), float(rng() % 4), float(rng() % 4), float(rng() % 4));
                    // One frame in four on average keeps its natural size; the others get a
                    // minimum, fixed or maximum size, so the measure has to agree with the
                    // arrangement under each rule.
                    switch (rng() % 4) {
                        case 0: f->SetDims({float(10 + rng() % 30), 0}, CLayout::DIMS_MIN); break;
                        case 1: f->SetDims({float(10 + rng() % 30), float(10 + rng() % 30)}, CLayout::DIMS_FIXED); break;
                        case 2: f->SetDims({float(20 + rng() % 30), 0}, CLayout::DIMS_MAX); break;
                        default: break;
                    }
                    placed.push_back({code, self, true});
                }
            }
        };
        m_layout.BeginColumn(0, 0, true);
        // The outermost column is container 0; nested ones are numbered from 1.
        fill(0, false, 0);
        m_layout.End();
        const FrameSize measured = m_layout.Measure(nullptr, {0, 0});
        const FrameRect area{100, 100, 100 + measured.width, 100 + measured.height};
        m_layout.Arrange(area);
        for (const Placed& p : placed) {
            // Needs this-> because the local struct has the same name as the fixture's method.
            const FrameRect r = this->Placed(p.code);
            EXPECT_GE(r.left, area.left - 0.01f) << round;
            EXPECT_GE(r.bottom, area.bottom - 0.01f) << round;
            EXPECT_LE(r.right, area.right + 0.01f) << round;
            EXPECT_LE(r.top, area.top + 0.01f) << round;
            for (const Placed& q : placed) {
                // Only frames in the same container are compared. Frames in different containers
                // are checked against the outer area alone.
                if (q.code == p.code || q.parent != p.parent)
                    continue;
                const FrameRect o = this->Placed(q.code);
                // Two boxes are apart if one lies wholly beside, above or below the other on at
                // least one axis. Touching edges count as apart, with 0.01 allowed for rounding.
                const bool apart = r.right <= o.left + 0.01f || o.right <= r.left + 0.01f ||
                                   r.top <= o.bottom + 0.01f || o.top <= r.bottom + 0.01f;
                EXPECT_TRUE(apart) << round << " " << p.code << " " << q.code;
            }
        }
    }
}

}  // namespace
