// The slider, the progress bar and the page control on llvmpipe: the slider's
// stepping by a held click (timed by the rig's ticks), drags that notify only
// on value changes, its asserts, the press on a wide upright slider's drawn
// thumb (mended: taken as a track click) and the range of one value (mended: no
// division by zero); the progress bar's automatic captions (64-bit products,
// a max of 0 mended to 0 %), its animation and its upward fill read back as
// pixels; the page control's first page, single-tab hiding, the tab width cap
// and disabled tabs.
#include <algorithm>

#include <gtest/gtest.h>

#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"
#include "support/CtlRig.h"

namespace {

using RngRows = std::vector<std::string>;

std::vector<std::string> g_rngNotes;
uint32_t                 g_rngLayoutNotes = 0;  // layout notifications of child 6
int32_t RngParentProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = FrameBaseProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(w);
        if (n.notifyId == FRAME_NOTIFY_LAYOUT && n.childCode == 6)
            ++g_rngLayoutNotes;
        if (n.notifyId >= FRAME_NOTIFY_EX)
            g_rngNotes.push_back(std::to_string(n.childCode) + ":" + std::to_string(n.notifyId) + ":" +
                                 std::to_string(int32_t(n.wparam)));
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}
RngRows RngTake() {
    RngRows out;
    out.swap(g_rngNotes);
    return out;
}

void RngMouse(FrameId f, uint32_t msg, float x, float y, uint32_t held = 1) {
    FrameMouseMsg m{0, 0, x, y, 1, held, 0};
    FrameMsgSend(FrameLookup(f), msg, reinterpret_cast<uintptr_t>(&m), 0);
}

// The progress bar's captions as drawn (message 92) and its bar drawings (93).
std::vector<std::u16string> g_rngCaptions;
uint32_t                    g_rngBarDraws = 0;
int32_t RngCaptionProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == 92)
        g_rngCaptions.push_back(reinterpret_cast<const FrameTextMsgRecord*>(w)->text);
    if (hdr->msgId == 93)
        ++g_rngBarDraws;
    return FrameDefProc(hdr, w, l);
}

class CtlRangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(m_rig->Ready());
        RngTake();
        g_rngCaptions.clear();
        g_rngBarDraws = 0;
        g_rngLayoutNotes = 0;
        m_parent      = FrameCreate(0, 0, 100, RngParentProc, 0, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1280, 720});
        FrameSetMouseFlags(m_parent, 0, ~0u);
    }
    void TearDown() override {
        m_rig.reset();
        RngTake();
        g_rngCaptions.clear();
    }
    FrameId Slider(uint32_t style, CtlSliderRange range, FrameSize size) {
        FrameId s = FrameCreate(m_parent, style, 3, CtlSliderProc, uintptr_t(&range), nullptr);
        FrameSetRect(s, {100, 100}, size);
        m_rig->Step();
        return s;
    }
    FrameId Bar(uint32_t style, FrameSize size, uint32_t code = 4) {
        FrameId b = FrameCreate(m_parent, style, code, CtlProgressProc, 0, nullptr);
        FrameSubclass(b, RngCaptionProc, 0);
        FrameSetRect(b, {100, 300}, size);
        return b;
    }
    static void Tick(FrameId f, float seconds) {
        const float t[2] = {seconds, seconds};
        FrameMsgSend(FrameLookup(f), FRAME_MSG_UPDATE, reinterpret_cast<uintptr_t>(t), 0);
    }

    std::unique_ptr<CtlRig> m_rig;
    FrameId                 m_parent = 0;
};

// ---- Slider ----------------------------------------------------------------------------

TEST_F(CtlRangeTest, AHeldClickOnTheTrackStepsAtOnceAfterAQuarterSecondAndThenEveryStep) {
    // 108 wide: a travel of 100 for the 8-wide thumb, 10 units a value.
    FrameId s = Slider(0, {0, 10}, {108, 16});
    RngMouse(s, FRAME_MSG_MOUSE_DOWN, 64, 8);  // value 6 under the pointer
    EXPECT_EQ(CtlSliderGetValue(s), 1);
    EXPECT_EQ(RngTake(), (RngRows{"3:7:0", "3:8:1"}));
    struct Step {
        uint32_t ms;
        int32_t  value;
    } steps[] = {{200, 1}, {60, 2}, {80, 2}, {30, 3}, {100, 4}, {100, 5}, {100, 6}, {100, 6}, {300, 6}};
    uint32_t elapsed = 0;
    for (const Step& st : steps) {
        m_rig->Step(st.ms);
        elapsed += st.ms;
        EXPECT_EQ(CtlSliderGetValue(s), st.value) << "after " << elapsed << " ms";
    }
    RngMouse(s, FRAME_MSG_MOUSE_UP, 64, 8, 0);
    EXPECT_EQ(RngTake(), (RngRows{"3:8:2", "3:8:3", "3:8:4", "3:8:5", "3:8:6", "3:9:6"}));
    // The arrow keys move one value.
    const uint32_t left[3] = {29, 0, 0};
    FrameMsgSend(FrameLookup(s), FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(left), 0);
    EXPECT_EQ(CtlSliderGetValue(s), 5);
}

TEST_F(CtlRangeTest, ADragNotifiesOnlyWhenTheValueChangesAndSnapsOnRelease) {
    FrameId s = Slider(0, {0, 10}, {108, 16});
    CtlSliderSetValue(s, 2);  // the thumb over [20, 28)
    EXPECT_EQ(RngTake(), RngRows{});
    RngMouse(s, FRAME_MSG_MOUSE_DOWN, 25, 8);  // grabbed 1 right of its centre
    for (float x : {27.0f, 28.0f, 29.0f, 33.0f, 36.0f, 41.0f})
        RngMouse(s, FRAME_MSG_MOUSE_MOVE, x, 8);
    // Values 2.2, 2.3, 2.4, 2.8, 3.1, 3.6: changes at 2.8 (3) and 3.6 (4).
    EXPECT_EQ(RngTake(), (RngRows{"3:7:0", "3:8:3", "3:8:4"}));
    RngMouse(s, FRAME_MSG_MOUSE_UP, 43, 8, 0);  // 3.7 snaps to 4 without another 8
    EXPECT_EQ(RngTake(), RngRows{"3:9:4"});
    EXPECT_EQ(CtlSliderGetValue(s), 4);
    // A changed range keeps the thumb's fraction.
    CtlSliderSetRange(s, 0, 20);
    EXPECT_EQ(CtlSliderGetValue(s), 8);
    EXPECT_DEATH(CtlSliderSetValue(s, 21), "value <= m_range.max");
    EXPECT_DEATH(CtlSliderSetValue(s, -1), "value >= m_range.min");
}

TEST_F(CtlRangeTest, TheSliderMeasuresHalfItsThicknessPerValue) {
    struct Case {
        uint32_t       style;
        CtlSliderRange range;
        FrameSize      size;
    } cases[] = {
        {0, {0, 10}, {80, 16}},
        {CTL_SLIDER_STYLE_VERTICAL, {0, 10}, {8, 40}},
        {0, {5, 5}, {0, 16}},  // one value: nothing along the axis
        {CTL_SLIDER_STYLE_VERTICAL, {-3, -3}, {8, 0}},
    };
    for (const Case& c : cases) {
        FrameId         s = Slider(c.style, c.range, {100, 100});
        const FrameSize m = FrameMeasure(s, {1000, 1000});
        EXPECT_FLOAT_EQ(m.width, c.size.width) << c.range.max;
        EXPECT_FLOAT_EQ(m.height, c.size.height) << c.range.max;
        FrameDestroy(s);
    }
}

// Counts the thumb's fills (kind 2): a value change moves the drawn thumb.
uint32_t g_rngThumbFills = 0;
int32_t RngThumbCountProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_ADD_FILL && reinterpret_cast<const FrameMsgAddFill*>(w)->kind == 2)
        ++g_rngThumbFills;
    return FrameDefProc(hdr, w, l);
}

TEST_F(CtlRangeTest, ANewValueMovesTheThumbWithoutDrawingItAgain) {
    g_rngThumbFills = 0;
    FrameId h = Slider(0, {0, 10}, {108, 16});  // 10 units a value
    FrameId v = Slider(CTL_SLIDER_STYLE_VERTICAL, {0, 10}, {16, 116});
    FrameSetRect(v, {300, 100}, {16, 116});
    FrameSubclass(h, RngThumbCountProc, 0);
    FrameSubclass(v, RngThumbCountProc, 0);
    FrameContentClear(h);
    FrameContentClear(v);
    m_rig->SettledFrame();
    ASSERT_EQ(g_rngThumbFills, 2u);
    CtlSliderSetValue(h, 7);
    CtlSliderSetValue(v, 7);
    const std::vector<uint32_t> f = m_rig->SettledFrame();
    EXPECT_EQ(g_rngThumbFills, 2u);
    auto px = [&](uint32_t x, uint32_t yUp) { return f[size_t(719 - yUp) * 1280 + x] & 0xFFFFFF; };
    // The 8 x 16 thumb of the wide one over x [170, 178); of the tall one over y [70, 86).
    EXPECT_EQ(px(100 + 74, 100 + 13), 0x808080u);
    EXPECT_NE(px(100 + 4, 100 + 13), 0x808080u);
    EXPECT_NE(px(100 + 66, 100 + 13), 0x808080u);
    EXPECT_EQ(px(300 + 5, 100 + 78), 0x808080u);
    EXPECT_NE(px(300 + 5, 100 + 8), 0x808080u);
    EXPECT_NE(px(300 + 5, 100 + 66), 0x808080u);
    // A new size draws it again, where the value puts it.
    FrameSetRect(h, {100, 100}, {208, 16});
    const std::vector<uint32_t> g = m_rig->SettledFrame();
    EXPECT_EQ(g_rngThumbFills, 3u);
    EXPECT_EQ(g[size_t(719 - 113) * 1280 + 100 + 144] & 0xFFFFFF, 0x808080u);
}

// The pointer as the window layer hands it on, in pixels of the rig's screen (y up).
void RngRouted(EvtId id, uint32_t button, float x, float y) {
    EvtOsMouseData d{button, 0, x / 1280, y / 720, 0, 0};
    uint32_t       consumed = 0;
    EvtMsg         msg{0, id, sizeof(d), &consumed, nullptr};
    FrameRouteInput(msg, &d);
}

// Mended: an upright slider wider than its thumb drew the thumb centred but
// took a press on it as on the track unless it fell in the left thumb's
// width, so a drag of the drawn thumb stepped on the timer instead of
// following the pointer. The thumb is found in the picture and pressed there.
TEST_F(CtlRangeTest, AnUprightSliderWiderThanItsThumbIsDraggedWhereTheThumbIsDrawn) {
    FrameId s = Slider(CTL_SLIDER_STYLE_VERTICAL, {0, 10}, {64, 116});  // 10 units a value
    CtlSliderSetValue(s, 2);
    const std::vector<uint32_t> f = m_rig->SettledFrame();
    int32_t left = 1280, right = -1, low = 720, high = -1;
    for (int32_t y = 100; y < 216; ++y)
        for (int32_t x = 100; x < 164; ++x)
            if ((f[size_t(719 - y) * 1280 + size_t(x)] & 0xFFFFFF) == 0x808080u) {
                left = std::min(left, x), right = std::max(right, x + 1);
                low = std::min(low, y), high = std::max(high, y + 1);
            }
    ASSERT_EQ(right - left, 8);
    ASSERT_EQ(high - low, 16);
    const float cx = float(left + right) / 2, cy = float(low + high) / 2;
    RngTake();
    RngRouted(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, cx, cy);
    RngRouted(EVENT_MOUSE_DOWN, 0, cx, cy);
    RngRouted(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, cx, cy + 30);  // three values up
    EXPECT_EQ(RngTake(), (RngRows{"3:7:0", "3:8:5"}));
    RngRouted(EVENT_MOUSE_UP, 0, cx, cy + 30);
    m_rig->Step(300);
    EXPECT_EQ(RngTake(), RngRows{"3:9:5"});
    // A press on the track steps toward the pressed height: up near the top,
    // down near the bottom.
    for (const auto& [y, value] : {std::pair{210.0f, 6}, std::pair{102.0f, 5}}) {
        RngRouted(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, cx, y);
        RngRouted(EVENT_MOUSE_DOWN, 0, cx, y);
        RngRouted(EVENT_MOUSE_UP, 0, cx, y);
        EXPECT_EQ(RngTake(), (RngRows{"3:7:0", "3:8:" + std::to_string(value), "3:9:" + std::to_string(value)}))
            << y;
    }
}

// Mended: a range of one value divided by zero; such a slider stays at min,
// takes no steps and never notifies a change.
TEST_F(CtlRangeTest, ASliderOfOneValueStaysAtItsValue) {
    FrameId s = Slider(0, {5, 5}, {108, 16});
    EXPECT_EQ(CtlSliderGetValue(s), 5);
    CtlSliderSetValue(s, 5);
    RngMouse(s, FRAME_MSG_MOUSE_DOWN, 90, 8);
    m_rig->Step(300);
    RngMouse(s, FRAME_MSG_MOUSE_MOVE, 50, 8);
    RngMouse(s, FRAME_MSG_MOUSE_UP, 50, 8, 0);
    RngMouse(s, FRAME_MSG_MOUSE_DOWN, 2, 8);
    RngMouse(s, FRAME_MSG_MOUSE_MOVE, 90, 8);
    RngMouse(s, FRAME_MSG_MOUSE_UP, 90, 8, 0);
    const uint32_t right[3] = {30, 0, 0};
    FrameMsgSend(FrameLookup(s), FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(right), 0);
    m_rig->Step();
    EXPECT_EQ(CtlSliderGetValue(s), 5);
    EXPECT_EQ(RngTake(), (RngRows{"3:7:0", "3:9:5", "3:7:0", "3:9:5"}));
}

// ---- Progress bar ------------------------------------------------------------------------

TEST_F(CtlRangeTest, AutomaticCaptions) {
    struct Case {
        uint32_t       style;
        uint32_t       curr, max;
        std::u16string caption;
    } cases[] = {
        {CTL_PROGRESS_STYLE_PERCENT_TEXT, 50, 200, u"25%"},
        {CTL_PROGRESS_STYLE_COUNT_TEXT, 50, 200, u"50 / 200"},
        {CTL_PROGRESS_AUTO_TEXT_STYLE_MASK, 50, 200, u"25%"},
        // 64-bit products: 50,000,000 x 100 does not wrap.
        {CTL_PROGRESS_STYLE_PERCENT_TEXT, 50000000, 100000000, u"50%"},
        // Mended: a max of 0 divided by zero.
        {CTL_PROGRESS_STYLE_PERCENT_TEXT, 7, 0, u"0%"},
        {CTL_PROGRESS_STYLE_COUNT_TEXT, 7, 0, u"7 / 0"},
    };
    for (const Case& c : cases) {
        FrameId b = Bar(c.style, {300, 30});
        CtlProgressSetMax(b, c.max);
        CtlProgressSetCurr(b, c.curr);
        g_rngCaptions.clear();
        m_rig->Step();
        ASSERT_EQ(g_rngCaptions.size(), 1u) << c.curr;
        EXPECT_EQ(g_rngCaptions[0], c.caption) << c.curr;
        FrameDestroy(b);
    }
    FrameId b = Bar(CTL_PROGRESS_STYLE_PERCENT_TEXT, {300, 30});
    EXPECT_DEATH(CtlProgressSetCaption(b, TextEncodeString(100327)), "CTL_PROGRESS_AUTO_TEXT_STYLE_MASK");
    // Message 90 sets a percentage of max.
    CtlProgressSetMax(b, 400);
    CtlProgressSetPercent(b, 30);
    EXPECT_EQ(CtlProgressGetCurr(b), 120u);
    // The same value again draws nothing.
    m_rig->Step();
    g_rngBarDraws = 0;
    CtlProgressSetCurr(b, 120);
    m_rig->Step();
    EXPECT_EQ(g_rngBarDraws, 0u);
    CtlProgressSetCurr(b, 121);
    m_rig->Step();
    EXPECT_EQ(g_rngBarDraws, 1u);
}

TEST_F(CtlRangeTest, AnAnimationRunsAtItsRateAndEndsWithSeven) {
    FrameId b = Bar(0, {300, 30});
    CtlProgressSetIncrementsPerSecond(b, 10);
    for (int i = 0; i < 99; ++i)
        Tick(b, 0.1f);
    EXPECT_EQ(CtlProgressGetCurr(b), 99u);
    EXPECT_EQ(RngTake(), RngRows{});
    Tick(b, 0.1f);
    EXPECT_EQ(CtlProgressGetCurr(b), 100u);
    EXPECT_EQ(RngTake(), RngRows{"4:7:0"});
    Tick(b, 1.0f);  // stopped
    EXPECT_EQ(RngTake(), RngRows{});
    // Counting down, in uneven ticks.
    CtlProgressSetCurr(b, 30);
    CtlProgressSetIncrementsPerSecond(b, -10);
    Tick(b, 0.25f);
    EXPECT_EQ(CtlProgressGetCurr(b), 28u);
    Tick(b, 0.8f);
    EXPECT_EQ(CtlProgressGetCurr(b), 20u);
    Tick(b, 5.0f);
    EXPECT_EQ(CtlProgressGetCurr(b), 0u);
    EXPECT_EQ(RngTake(), RngRows{"4:7:0"});
}

TEST_F(CtlRangeTest, ATallBarFillsFromTheBottomWithoutCaption) {
    FrameId tall = Bar(CTL_PROGRESS_STYLE_PERCENT_TEXT, {20, 100});
    CtlProgressSetCurr(tall, 30);
    FrameId wide = Bar(0, {100, 20}, 5);
    FrameSetRect(wide, {300, 300}, {100, 20});
    CtlProgressSetCurr(wide, 30);
    g_rngCaptions.clear();
    const std::vector<uint32_t> f = m_rig->SettledFrame();
    EXPECT_TRUE(g_rngCaptions.empty());
    auto px = [&](uint32_t x, uint32_t yUp) { return f[size_t(719 - yUp) * 1280 + x] & 0xFFFFFF; };
    // The tall bar at (100, 300): filled up to 30 of its 100, layer 4's grey.
    EXPECT_EQ(px(110, 305), 0x808080u);
    EXPECT_EQ(px(110, 328), 0x808080u);
    EXPECT_NE(px(110, 332), 0x808080u);
    EXPECT_NE(px(110, 390), 0x808080u);
    // The wide one at (300, 300): the left 30 of its 100.
    EXPECT_EQ(px(305, 310), 0x808080u);
    EXPECT_EQ(px(328, 310), 0x808080u);
    EXPECT_NE(px(332, 310), 0x808080u);
    FrameRect r{0, 0, 20, 100};
    CtlProgressRotateRect(&r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.bottom, -20);
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.top, 0);
}

// ---- Page control -------------------------------------------------------------------------

// Tab buttons of the preferred widths by page code, without insets.
float g_pagWidths[4] = {100, 80, 60, 40};
int32_t PagBtnProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        const int32_t code = ~int32_t(FrameGetCode(hdr->frameId));
        *reinterpret_cast<const FrameMsgMeasure*>(w)->result = {g_pagWidths[code], 20};
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_GET_INSETS) {
        *reinterpret_cast<FrameRect*>(l) = {0, 0, 0, 0};
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}
// A page control class whose look names PagBtnProc.
int32_t PagLookProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = CtlPageProc;
        return FrameDefProc(hdr, w, l);
    }
    if (hdr->msgId == 93) {
        *reinterpret_cast<CtlPageLook*>(l) = {nullptr, PagBtnProc, 0, 1.0f, 0, 20.0f, 0};
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}
int32_t PagPageProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = FrameBaseProc;
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

FrameRect PagRect(FrameId f) {
    FramePoint offset;
    FrameSize  size, parent;
    uint32_t   anchors;
    FrameGetMetrics(f, &offset, &size, &parent, &anchors);
    return {offset.x, offset.y, offset.x + size.width, offset.y + size.height};
}

TEST_F(CtlRangeTest, TheTabsNarrowTogetherTheWidestFirst) {
    FrameId pc = FrameCreate(m_parent, 0, 6, PagLookProc, 0, nullptr);
    FrameSetRect(pc, {100, 100}, {200, 120});
    FrameId pages[4];
    for (int32_t c = 0; c < 4; ++c) {
        const CtlPageItem item{uintptr_t(TextEncodeString(100324)), 0, c, PagPageProc, 0};
        pages[c] = CtlPageAddPage(pc, &item);
    }
    m_rig->Step();
    const float widths[4] = {50, 50, 50, 40};
    float       x         = 0;
    for (int32_t c = 0; c < 4; ++c) {
        const FrameRect r = PagRect(FrameGetChild(pc, uint32_t(~c)));
        EXPECT_FLOAT_EQ(r.right - r.left, widths[c]) << c;
        EXPECT_FLOAT_EQ(r.left, x) << c;
        EXPECT_FLOAT_EQ(r.bottom, 100);
        x += widths[c] + 1;
    }
    const FrameRect page = PagRect(pages[0]);
    EXPECT_FLOAT_EQ(page.top, 100);
    EXPECT_FLOAT_EQ(page.right, 200);
    // The first page is current without 7; a tab's click selects its page.
    EXPECT_EQ(CtlPageGetCurrentPage(pc), 0);
    EXPECT_EQ(RngTake(), RngRows{});
    CtlBtnClick(FrameGetChild(pc, uint32_t(~2)));
    EXPECT_EQ(CtlPageGetCurrentPage(pc), 2);
    EXPECT_TRUE(FrameIsShown(pages[2]));
    EXPECT_FALSE(FrameIsShown(pages[0]));
    EXPECT_EQ(RngTake(), RngRows{"6:7:2"});
    EXPECT_EQ(CtlPageGetPageFrame(pc, 3), pages[3]);
    EXPECT_EQ(CtlPageGetPageCode(pc, ~3), 3);
    EXPECT_DEATH(CtlPageGetPageFrame(pc, ~1), "!IsBtnCode\\(pageCode\\)");
    // A disabled tab's page is still selectable by message 92, silently.
    CtlPageEnablePage(pc, 1, false);
    EXPECT_FALSE(CtlPageIsPageEnabled(pc, 1));
    CtlPageSelectPage(pc, 1);
    EXPECT_EQ(CtlPageGetCurrentPage(pc), 1);
    EXPECT_EQ(RngTake(), RngRows{});
}

TEST_F(CtlRangeTest, MultiRowTabsWrapAndTellTheParentAfterEachPage) {
    // The layout notifications one layout pass sends the parent, and the pages.
    auto build = [&](uint32_t style, FrameId pages[4]) {
        FrameId pc = FrameCreate(m_parent, style, 6, PagLookProc, 0, nullptr);
        FrameSetRect(pc, {100, 100}, {200, 120});
        for (int32_t c = 0; c < 4; ++c) {
            const CtlPageItem item{uintptr_t(TextEncodeString(100324)), 0, c, PagPageProc, 0};
            pages[c] = CtlPageAddPage(pc, &item);
        }
        m_rig->Step();
        g_rngLayoutNotes = 0;
        FrameInvalidateLayout(pc);
        m_rig->Step();
        return pc;
    };
    FrameId        pages[4];
    const FrameId  oneRow    = build(0, pages);
    const uint32_t oneRowNotes = g_rngLayoutNotes;
    EXPECT_FLOAT_EQ(PagRect(pages[0]).top, 100);
    FrameDestroy(oneRow);
    m_rig->Step();
    const FrameId multi = build(CTL_PAGE_STYLE_MULTI_ROW, pages);
    EXPECT_EQ(g_rngLayoutNotes, oneRowNotes + 4);  // one per page placed
    // 100 and 80 fit the 200-unit row with their gaps; 60 starts a second row.
    const float rowTop[4]  = {120, 120, 100, 100};
    const float rowLeft[4] = {0, 101, 0, 61};
    for (int32_t c = 0; c < 4; ++c) {
        const FrameRect r = PagRect(FrameGetChild(multi, uint32_t(~c)));
        EXPECT_FLOAT_EQ(r.top, rowTop[c]) << c;
        EXPECT_FLOAT_EQ(r.left, rowLeft[c]) << c;
        EXPECT_FLOAT_EQ(r.right - r.left, g_pagWidths[c]) << c;
    }
    EXPECT_FLOAT_EQ(PagRect(pages[3]).top, 80);
}

TEST_F(CtlRangeTest, ASinglePageHidesItsTabUntilASecondComes) {
    FrameId pc = FrameCreate(m_parent, CTL_PAGE_STYLE_HIDE_SINGLE_TAB, 6, CtlPageProc, 0, nullptr);
    FrameSetRect(pc, {100, 100}, {300, 200});
    const CtlPageItem first{uintptr_t(TextEncodeString(100324)), 0, 0, PagPageProc, 0};
    const FrameId     page0 = CtlPageAddPage(pc, &first);
    m_rig->Step();
    EXPECT_FALSE(FrameIsShown(FrameGetChild(pc, uint32_t(~0))));
    const FrameRect whole = PagRect(page0);
    EXPECT_FLOAT_EQ(whole.top, 200);
    EXPECT_FLOAT_EQ(whole.right, 300);
    const CtlPageItem second{uintptr_t(TextEncodeString(100325)), 0, 1, PagPageProc, 0};
    CtlPageAddPage(pc, &second);
    m_rig->Step();
    EXPECT_TRUE(FrameIsShown(FrameGetChild(pc, uint32_t(~0))));
    EXPECT_TRUE(FrameIsShown(FrameGetChild(pc, uint32_t(~1))));
    EXPECT_FLOAT_EQ(PagRect(page0).top, 180);  // under the default 20-unit tab row
    EXPECT_EQ(CtlPageGetCurrentPage(pc), 0);
}

}  // namespace
