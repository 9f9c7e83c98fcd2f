// The scroll bar's geometry (read back from the fills it asks for), its
// notifications for presses, held buttons, drags, keys, make-visible and
// smooth scrolling, and its asserts. What the parent hears is compared as
// "code:notification[:value]" rows.
#include <algorithm>
#include <map>

#include "CtlNotifyLog.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameMouseRig.h"

using namespace frame_rig;

namespace {

using ScrRows = std::vector<std::string>;

// The fills the bar asks for, by kind: {lo, hi} along the axis.
std::map<uint32_t, std::pair<float, float>> g_scrFills;
bool                                        g_scrHorizontal = false;
int32_t ScrFillHookProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_ADD_FILL) {
        const auto& f         = *reinterpret_cast<const FrameMsgAddFill*>(w);
        g_scrFills[f.kind]    = g_scrHorizontal ? std::pair{f.rect.left, f.rect.right}
                                                : std::pair{f.rect.bottom, f.rect.top};
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

class CtlScrollTest : public FrameMouseTest {
protected:
    void SetUp() override {
        FrameMouseTest::SetUp();
        ctl_log::Take();
        g_scrFills.clear();
        m_parent = FrameCreate(0, 0, 100, ctl_log::ParentProc, 0, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1920, 1080});
        FrameSetMouseFlags(m_parent, 0, ~0u);
    }
    // Bar code 1 at (100, 100): a vertical one 16 x len, a horizontal one len x 16.
    FrameId Bar(uint32_t style, float len, int32_t min, int32_t max, int32_t page, int32_t pos) {
        FrameId b = FrameCreate(m_parent, style, 1, CtlScrollProc, 0, nullptr);
        const bool h = style & CTL_SCROLL_STYLE_HORIZONTAL;
        FrameSubclass(b, ScrFillHookProc, 0);
        FrameSetRect(b, {100, 100}, h ? FrameSize{len, 16} : FrameSize{16, len});
        CtlScrollSetRange(b, min, max);
        CtlScrollSetPageSize(b, page);
        FrameSendMsg93(b, pos);
        FrameLayoutPass();
        return b;
    }
    static std::pair<float, float> Thumb(FrameId b, float len) {
        g_scrFills.clear();
        g_scrHorizontal = FrameTestStyles(b, CTL_SCROLL_STYLE_HORIZONTAL);
        const FrameSize s = g_scrHorizontal ? FrameSize{len, 16} : FrameSize{16, len};
        FrameMsgContentRebuild m{0x30, s.width, s.height, {0, 0, s.width, s.height}, {0, 0, s.width, s.height}, 0, 0};
        FrameMsgSend(FrameLookup(b), FRAME_MSG_CONTENT_REBUILD, reinterpret_cast<uintptr_t>(&m), 0);
        return g_scrFills.count(4) ? g_scrFills[4] : std::pair{-1.0f, -1.0f};
    }
    static void Timer(FrameId b) {
        FrameMsgTimer t{0, 0.1f};
        FrameMsgSend(FrameLookup(b), FRAME_MSG_TIMER, reinterpret_cast<uintptr_t>(&t), 0);
    }
    FrameId m_parent = 0;
};

TEST_F(CtlScrollTest, TheThumbTakesItsShareOfTheTrack) {
    // 16-unit arrows at both ends: a 132-unit bar has a 100-unit track [16, 116].
    struct Row {
        uint32_t style;
        float    len;
        int32_t  min, max, page, pos;
        float    lo, hi;
    } rows[] = {
        {0, 132, 0, 9, 10, 3, 16, 116},                // the page shows everything
        {0, 132, 0, 9, 50, 0, 16, 116},
        {0, 132, 0, 99, 1, 0, 84, 116},                // 1 unit raised to 32, at the top
        {0, 72, 0, 99, 1, 0, 36, 56},                  // half of a 40-unit track
        {0, 132, 0, 9, 5, 5, 16, 66},                  // the last position at the bottom
        {0, 132, 0, 9, 5, 2, 46, 96},
        {CTL_SCROLL_STYLE_REVERSED, 132, 0, 9, 5, 0, 16, 66},  // position 0 at the forward end
        {CTL_SCROLL_STYLE_REVERSED, 132, 0, 9, 5, 5, 66, 116},
        {CTL_SCROLL_STYLE_HORIZONTAL, 132, 0, 9, 5, 5, 66, 116},
        {CTL_SCROLL_STYLE_HORIZONTAL, 132, 0, 9, 5, 0, 16, 66},
        {CTL_SCROLL_STYLE_HORIZONTAL | CTL_SCROLL_STYLE_REVERSED, 132, 0, 9, 5, 0, 66, 116},
        {0, 132, 10, 19, 5, 15, 16, 66},               // a range that does not start at 0
        // Four billion positions: the count and the products need 64 bits.
        {0, 132, -2000000000, 2000000000, 1000, 1999999001, 16, 48},
        {0, 132, -2000000000, 2000000000, 1000, -2000000000, 84, 116},
    };
    for (const Row& r : rows) {
        FrameId b = Bar(r.style, r.len, r.min, r.max, r.page, r.pos);
        const auto [lo, hi] = Thumb(b, r.len);
        EXPECT_NEAR(lo, r.lo, 0.01f) << r.style << " " << r.max << " " << r.page << " " << r.pos;
        EXPECT_NEAR(hi, r.hi, 0.01f) << r.style << " " << r.max << " " << r.page << " " << r.pos;
        FrameDestroy(b);
    }
}

TEST_F(CtlScrollTest, SettersClampAndNeverNotify) {
    FrameId b = Bar(0, 132, 0, 9, 10, 0);
    FrameSendMsg93(b, 7);
    EXPECT_EQ(CtlBtnIsPushed(b), 0);  // everything fits: every position is min
    CtlScrollSetPageSize(b, 0);
    EXPECT_EQ(CtlBtnIsChecked(b), 1);
    FrameSendMsg93(b, 12);
    EXPECT_EQ(CtlBtnIsPushed(b), 9);
    CtlScrollSetPageSize(b, 4);
    EXPECT_EQ(CtlBtnIsPushed(b), 6);
    EXPECT_TRUE(CtlScrollIsNeeded(b));
    CtlScrollSetRange(b, 0, 3);
    EXPECT_EQ(CtlBtnIsPushed(b), 0);
    EXPECT_FALSE(CtlScrollIsNeeded(b));
    CtlScrollRange r{};
    CtlScrollGetRange(&r, b);
    EXPECT_EQ(r.max, 3);
    EXPECT_EQ(ctl_log::Take(), ScrRows{});
}

TEST_F(CtlScrollTest, MakeVisibleMovesTheWindowOnlyWhenNeeded) {
    // Window [20, 30) of 0..99.
    struct Row {
        int32_t     first, term;
        const char* note;
    } rows[] = {
        {25, 28, nullptr},   {20, 30, nullptr}, {10, 50, nullptr},  // inside, or around the window
        {15, 18, "1:11:15"}, {0, 25, "1:11:15"},                   // before: fits, too tall
        {28, 35, "1:11:25"}, {28, 50, "1:11:28"},                  // after: fits, too tall
        {95, 100, "1:11:90"}, {98, 120, "1:11:90"},                // clamped
    };
    FrameId b = Bar(0, 132, 0, 99, 10, 20);
    for (const Row& r : rows) {
        CtlScrollMakeVisible(b, r.first, r.term);
        EXPECT_EQ(ctl_log::Take(), r.note ? ScrRows{r.note} : ScrRows{}) << r.first << " " << r.term;
        EXPECT_EQ(CtlBtnIsPushed(b), 20);
    }
}

TEST_F(CtlScrollTest, KeysNotifyAndTheReversedStyleSwapsThem) {
    const uint32_t keys[] = {26, 27, 28, 30, 29, 31};
    for (uint32_t style : {0u, uint32_t(CTL_SCROLL_STYLE_REVERSED)}) {
        FrameId b = Bar(style, 132, 0, 99, 10, 20);
        for (uint32_t k : keys) {
            uint32_t key[2] = {k, 0};
            FrameMsgSend(FrameLookup(b), FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(key), 0);
        }
        const ScrRows want = style ? ScrRows{"1:10", "1:9", "1:8", "1:8", "1:7", "1:7"}
                                   : ScrRows{"1:9", "1:10", "1:7", "1:7", "1:8", "1:8"};
        EXPECT_EQ(ctl_log::Take(), want);
        FrameDestroy(b);
    }
}

TEST_F(CtlScrollTest, PressesNotifyByElementAndHeldOnesRepeatWhileUnderThePointer) {
    FrameId b = Bar(0, 132, 0, 9, 5, 2);  // thumb [46, 96]
    struct Row {
        float       y;
        const char* note;
    } rows[] = {{105, "1:7"}, {225, "1:8"}, {120, "1:9"}, {210, "1:10"}, {170, nullptr}};
    for (const Row& r : rows) {
        Press(0, 108, r.y);
        Release(0, 108, r.y);
        EXPECT_EQ(ctl_log::Take(), r.note ? ScrRows{r.note} : ScrRows{}) << r.y;
    }
    // The forward arrow held: at once, then on each repeat, none once the pointer left it.
    Press(0, 108, 105);
    int32_t element = 0;
    FrameSendMsg(b, 86, 0, reinterpret_cast<uintptr_t>(&element));
    EXPECT_EQ(element, 1);
    Timer(b);
    Timer(b);
    MoveTo(108, 170);
    Timer(b);
    MoveTo(108, 106);
    Timer(b);
    Release(0, 108, 106);
    Timer(b);  // a late timer after the release
    EXPECT_EQ(ctl_log::Take(), (ScrRows{"1:7", "1:7", "1:7", "1:7"}));
    // A reversed bar's forward arrow goes back.
    FrameSetRect(b, {300, 100}, {16, 132});  // out of the way of the new one
    Bar(CTL_SCROLL_STYLE_REVERSED, 132, 0, 9, 5, 2);
    FrameLayoutPass();
    Press(0, 108, 105);
    Release(0, 108, 105);
    EXPECT_EQ(ctl_log::Take(), ScrRows{"1:8"});
}

TEST_F(CtlScrollTest, DraggingTheThumbNotifiesOnlyWhenTheRoundedPositionChanges) {
    FrameId b = Bar(0, 132, 0, 9, 5, 0);  // thumb [66, 116], 10 units a position
    Press(0, 108, 210);                   // 6 below the thumb's top
    for (float y : {208.f, 204.f, 203.f, 160.f, 100.f, 50.f})
        MoveTo(108, y);
    EXPECT_EQ(CtlBtnIsPushed(b), 0);  // the owner moves it, not the bar
    FrameSendMsg93(b, 1);
    MoveTo(108, 200);
    Release(0, 108, 200);
    EXPECT_EQ(ctl_log::Take(), (ScrRows{"1:11:1", "1:11:5", "1:11:1"}));
    // Reversed: dragging down goes back towards 0.
    FrameDestroy(b);
    b = Bar(CTL_SCROLL_STYLE_REVERSED, 132, 0, 9, 5, 5);  // thumb at the top
    Press(0, 108, 210);
    MoveTo(108, 180);
    Release(0, 108, 180);
    EXPECT_EQ(ctl_log::Take(), (ScrRows{"1:11:2"}));
}

TEST_F(CtlScrollTest, SmoothScrollingSettlesOnTheTargetAndUnsubscribes) {
    FrameId b = Bar(0, 132, 0, 99, 10, 0);
    CtlScrollSmoothBy(b, 3);
    std::vector<int32_t> seen;
    for (int i = 0; i < 100; ++i) {
        float t[2] = {0.016f, 0.016f};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, reinterpret_cast<uintptr_t>(t), 0);
        for (const std::string& n : ctl_log::Take())
            seen.push_back(n == "1:11" ? 0 : std::stoi(n.substr(5)));
        if (!seen.empty())
            FrameSendMsg93(b, seen.back());
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 3);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Settled within about a quarter second of 16 ms ticks.
    EXPECT_LT(seen.size(), 20u);
    // A second request from where it stands; a target beyond the end is clamped.
    CtlScrollSmoothBy(b, 200);
    for (int i = 0; i < 100; ++i) {
        float t[2] = {0.016f, 0.016f};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, reinterpret_cast<uintptr_t>(t), 0);
        const ScrRows n = ctl_log::Take();
        if (!n.empty())
            FrameSendMsg93(b, std::stoi(n.back().substr(5)));
    }
    EXPECT_EQ(CtlBtnIsPushed(b), 90);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using CtlScrollDeathTest = CtlScrollTest;

TEST_F(CtlScrollDeathTest, BadArgumentsAssert) {
    FrameId b = Bar(0, 132, 0, 9, 5, 0);
    EXPECT_DEATH(CtlScrollSetRange(b, 5, 4), "range.max >= range.min");
    EXPECT_DEATH(FrameSendMsg(b, 88, 0, 0), "pos");
    EXPECT_DEATH(FrameSendMsg(b, 89, 0, 0), "range");
    EXPECT_DEATH(CtlScrollMakeVisible(b, 5, 5), "range.max >= range.min");
}

}  // namespace
