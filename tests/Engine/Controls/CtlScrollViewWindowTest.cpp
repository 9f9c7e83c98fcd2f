// A scroll view around a frame list of 512 selectable lines in a real window
// on a private X server: xdotool turns the wheel, drags the thumb, holds the
// forward arrow and clicks lines through XTEST, and fingers swipe through
// SDL's own queue; SDL reports it, the event system and the frame system
// route it. The rig's ticks are 16 ms of the
// controls' time each, so the timed steps are counted in ticks, whatever the
// machine's load.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>

#include "CtlListLog.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlWindowFixture.h"

namespace {

constexpr uint32_t kSvwLines = 512, kSvwCode = 9, kSvwBar = 3;
constexpr float    kSvwLeft = 100, kSvwBottom = 100, kSvwWidth = 400, kSvwHeight = 320;

// The vertical bar's notifications to the view, as "notify:value", with the
// tick each came on.
struct SvwBarNote {
    uint32_t notifyId;
    int32_t  value;
    uint32_t tick;
};
std::vector<SvwBarNote> g_svwBarNotes;
uint32_t                g_svwTick = 0;

int32_t SvwViewSpyProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(w);
        if (n.childCode == kSvwBar && n.notifyId >= FRAME_NOTIFY_EX)
            g_svwBarNotes.push_back({n.notifyId, int32_t(uint32_t(n.wparam)), g_svwTick});
    }
    return FrameDefProc(hdr, w, l);
}

// Mouse presses and releases a spied line gets, in order, with the release's
// value (1: released over it); the test marks its own steps in between.
std::vector<std::string> g_svwMouse;

int32_t SvwLineSpyProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_MOUSE_DOWN)
        g_svwMouse.push_back("down");
    else if (hdr->msgId == FRAME_MSG_MOUSE_UP)
        g_svwMouse.push_back("up v" + std::to_string(reinterpret_cast<const FrameMouseMsg*>(w)->value));
    return FrameDefProc(hdr, w, l);
}

class CtlScrollViewWindowTest : public CtlWindowFixture {
protected:
    CtlScrollViewWindowTest() : CtlWindowFixture(u"KvScrollView", ctl_list_log::HostProc) {}
    void SetUp() override {
        ctl_list_log::Take();
        g_svwBarNotes.clear();
        g_svwTick = 0;
        CtlWindowFixture::SetUp();
        if (HasFatalFailure())
            return;

        // Lines from the set's strings, each with its number in a column;
        // added through the view, which hands list messages to its page.
        const CtlViewPageParams page{0, CtlFrameListSelectProc, 0};
        m_view = FrameCreate(m_host, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, kSvwCode, CtlViewProc, uintptr_t(&page), nullptr);
        FrameSetRect(m_view, {kSvwLeft, kSvwBottom}, {kSvwWidth, kSvwHeight});
        FrameSubclass(m_view, SvwViewSpyProc, 0);
        for (uint32_t i = 0; i < kSvwLines; ++i) {
            const FrameId line = CtlFrameListAddItem(m_view, 0, i + 1, CtlTextSelectableProc, 0);
            ASSERT_NE(line, 0u);
            CtlTextSelectableSetText(line, TextEncodeString(100323 + i % 5));
            CtlTextSelectableSetNumber(line, int32_t(i), 48);
        }
        m_list = CtlViewGetPageFrame(m_view);
        Step();
        Step();
        // Every line is one font line high, the page their sum.
        FrameRect first{}, last{};
        CtlFrameListGetItemRect(m_list, 1, &first);
        CtlFrameListGetItemRect(m_list, kSvwLines, &last);
        m_lineHeight = first.top - first.bottom;
        ASSERT_GT(m_lineHeight, 8);
        ASSERT_FLOAT_EQ(first.top - last.bottom, m_lineHeight * kSvwLines);
    }
    void TearDown() override {
        CtlWindowFixture::TearDown();
        ctl_list_log::Take();
        g_svwBarNotes.clear();
    }
    void Step() override {
        ++g_svwTick;
        m_rig->Step();
    }
    int32_t Position() const {
        CtlViewScrollData d{};
        CtlViewGetVerticalScrollData(m_view, &d);
        return d.position;
    }
    FrameRect Bar() const { return FrameGetContentRect(FrameGetChild(m_view, kSvwBar)); }
    // A finger at (x, y) in the window's units, y up, read in the next step.
    void Finger(uint32_t type, float x, float y) {
        const FrameSize root = FrameGetRootSize();
        SDL_Event       e{};
        e.type             = type;
        e.tfinger.touchId  = 1;
        e.tfinger.fingerId = 1;
        e.tfinger.x        = x / root.width;
        e.tfinger.y        = 1 - y / root.height;
        SDL_PushEvent(&e);
        Step();
    }
    // Selections the view passed on ("9:9:code"); the rest dropped.
    static std::vector<std::string> Selections() {
        std::vector<std::string> out;
        for (const std::string& n : ctl_list_log::Take())
            if (n.rfind("9:9:", 0) == 0)
                out.push_back(n);
        return out;
    }

    FrameId m_view = 0, m_list = 0;
    float   m_lineHeight = 0;
};

TEST_F(CtlScrollViewWindowTest, WheelNotchesScrollAStepEachAndAClickSelectsTheLineShown) {
    CtlViewScrollData d{};
    CtlViewGetVerticalScrollData(m_view, &d);
    EXPECT_EQ(d.pageSize, int32_t(kSvwHeight));
    EXPECT_EQ(d.rangeMax, int32_t(std::lround(m_lineHeight * kSvwLines)));
    const FrameRect bar = Bar();
    ASSERT_GT(bar.right, bar.left);
    const float viewTop = kSvwBottom + kSvwHeight;
    MoveTo(kSvwLeft + 150, kSvwBottom + 160);

    // Down three notches, then up one: each glides over several ticks to the
    // next multiple of the step and stays there.
    int32_t notches = 0;
    for (const char* button : {"5", "5", "5", "4"}) {
        const int32_t from = Position();
        notches += button[0] == '5' ? 1 : -1;
        const int32_t     want = 32 * notches;
        std::vector<int32_t> seen;
        X({"click", button});
        ASSERT_TRUE(Pump([&] {
            if (seen.empty() || seen.back() != Position())
                seen.push_back(Position());
            return Position() == want;
        })) << "notch to " << want << ", at " << Position();
        for (int i = 0; i < 10; ++i)
            Step();
        EXPECT_EQ(Position(), want);
        EXPECT_GE(seen.size(), 3u) << "a jump, not a glide, from " << from;
        for (size_t i = 1; i < seen.size(); ++i)
            EXPECT_EQ(seen[i] > seen[i - 1], want > from) << i;
        // The page follows the bar.
        EXPECT_FLOAT_EQ(FrameGetScrollOffset(FrameGetParent(m_list)).y, float(want));
        // The first line shown is the one the offset reaches into.
        const uint32_t top = uint32_t(std::floor(float(want) / m_lineHeight)) + 1;
        FrameRect      r{};
        CtlFrameListGetItemRect(m_list, top, &r);
        EXPECT_GT(r.top, viewTop - 0.01f) << top;
        EXPECT_LT(r.bottom, viewTop) << top;
    }
    for (const SvwBarNote& n : g_svwBarNotes)
        EXPECT_EQ(n.notifyId, 11u);

    // A click just inside the view's top edge selects the line there, read
    // back from what the window shows at that point.
    const uint32_t top = uint32_t(std::floor((64.0f + 2) / m_lineHeight)) + 1;
    MoveTo(kSvwLeft + 150, viewTop - 2);
    X({"click", "1"});
    ASSERT_TRUE(Pump([&] { return !ctl_list_log::Notes().empty() && ctl_list_log::Notes().back().rfind("9:7:", 0) == 0; }));
    EXPECT_EQ(Selections(), std::vector<std::string>{"9:9:" + std::to_string(top)});
    uint32_t selected = 0;
    ASSERT_TRUE(CtlFrameListGetSelection(m_view, &selected));
    EXPECT_EQ(selected, top);
    EXPECT_TRUE(CtlTextSelectableIsSelected(CtlFrameListGetItemFrameId(m_list, top)));
    // A line lower down takes the selection over.
    MoveTo(kSvwLeft + 150, viewTop - 2 - 5 * m_lineHeight);
    X({"click", "1"});
    ASSERT_TRUE(Pump([&] { return !ctl_list_log::Notes().empty() && ctl_list_log::Notes().back().rfind("9:7:", 0) == 0; }));
    EXPECT_EQ(Selections(), std::vector<std::string>{"9:9:" + std::to_string(top + 5)});
    EXPECT_FALSE(CtlTextSelectableIsSelected(CtlFrameListGetItemFrameId(m_list, top)));
}

TEST_F(CtlScrollViewWindowTest, ADraggedThumbMovesThePageOnEveryRoundedChange) {
    const FrameRect bar = Bar();
    const float     x   = (bar.left + bar.right) / 2;
    // At position 0 the 32-unit thumb sits at the track's top, under the back arrow.
    const float grabY = bar.top - 12 - 16;
    MoveTo(x, grabY);
    X({"mousedown", "1"});
    ASSERT_TRUE(Pump([&] { return FrameIsMouseButtonDown(0); }));
    Step();
    EXPECT_TRUE(g_svwBarNotes.empty());
    int32_t last = 0;
    for (float down : {1.0f, 2.0f, 3.0f, 10.0f, 40.0f, 120.0f}) {
        MoveTo(x, grabY - down);
        ASSERT_TRUE(Pump([&] { return Position() > last; })) << down;
        Step();
        last = Position();
        // The page is where the bar is, on every move.
        EXPECT_FLOAT_EQ(FrameGetScrollOffset(FrameGetParent(m_list)).y, float(last));
    }
    X({"mouseup", "1"});
    ASSERT_TRUE(Pump([&] { return !FrameIsMouseButtonDown(0); }));
    for (int i = 0; i < 5; ++i)
        Step();
    // 11 only when the rounded position changed, each value new, rising, and
    // the last the position the bar holds.
    ASSERT_GE(g_svwBarNotes.size(), 6u);
    for (size_t i = 0; i < g_svwBarNotes.size(); ++i) {
        EXPECT_EQ(g_svwBarNotes[i].notifyId, 11u);
        if (i) {
            EXPECT_GT(g_svwBarNotes[i].value, g_svwBarNotes[i - 1].value) << i;
        }
    }
    EXPECT_EQ(g_svwBarNotes.back().value, Position());
    // The thumb's travel maps the track onto the range: 120 units down the
    // (320 - 2 * 12 - 32)-unit travel of the track.
    CtlViewScrollData d{};
    CtlViewGetVerticalScrollData(m_view, &d);
    const double perUnit = double(d.rangeMax + 1 - d.pageSize) / (kSvwHeight - 24 - 32);
    EXPECT_NEAR(Position(), 120 * perUnit, perUnit);
    std::printf("drag: %zu notifications, position %d after 120 units\n", g_svwBarNotes.size(), Position());
}

TEST_F(CtlScrollViewWindowTest, AHeldForwardArrowRepeatsAfterHalfASecondThenEachTenth) {
    const FrameRect bar = Bar();
    MoveTo((bar.left + bar.right) / 2, bar.bottom + 6);
    X({"mousedown", "1"});
    ASSERT_TRUE(Pump([&] { return !g_svwBarNotes.empty() && g_svwBarNotes.front().notifyId == 7; }));
    const uint32_t pressTick = g_svwBarNotes.front().tick;
    while (g_svwTick < pressTick + 60)
        Step();
    X({"mouseup", "1"});
    ASSERT_TRUE(Pump([&] { return !FrameIsMouseButtonDown(0); }));
    std::vector<uint32_t> lines;
    for (const SvwBarNote& n : g_svwBarNotes)
        if (n.notifyId == 7)
            lines.push_back(n.tick - pressTick);
    // About 16 ms a tick: 0.5 s is some 31 ticks, 0.1 s some 6; 60 ticks hold
    // the press, the first repeat and four or five more.
    std::string ticks;
    for (uint32_t t : lines)
        ticks += " " + std::to_string(t);
    std::printf("line notifications on ticks%s after the press\n", ticks.c_str());
    ASSERT_GE(lines.size(), 5u);
    ASSERT_LE(lines.size(), 7u);
    EXPECT_EQ(lines[0], 0u);
    EXPECT_GE(lines[1], 30u);
    EXPECT_LE(lines[1], 33u);
    for (size_t i = 2; i < lines.size(); ++i) {
        EXPECT_GE(lines[i] - lines[i - 1], 5u) << i;
        EXPECT_LE(lines[i] - lines[i - 1], 8u) << i;
    }
    // Each repeat is one step of the view, glided to.
    ASSERT_TRUE(Pump([&] { return Position() == 32 * int32_t(lines.size()); })) << Position();
}

// A finger pressed on a line works it as the mouse. Once it swipes upward
// past the swipe threshold it stops being the mouse (the line's press ends
// at once, not released over it) and the page follows it; a sideways swipe,
// along an axis this view does not scroll, is left to the mouse, which
// releases the line when the finger lifts, and moves nothing.
TEST_F(CtlScrollViewWindowTest, AnUpwardSwipeDragsThePageASidewaysOneStaysTheMouse) {
    const float x = kSvwLeft + 150, y = kSvwBottom + 100, step = 10;
    auto        spyLineAt = [&](float yUp) {
        for (uint32_t c = 1; c <= kSvwLines; ++c) {
            const FrameRect shown = FrameGetContentRect(CtlFrameListGetItemFrameId(m_list, c));
            if (shown.bottom <= yUp && shown.top > yUp) {
                FrameSubclass(CtlFrameListGetItemFrameId(m_list, c), SvwLineSpyProc, 0);
                return;
            }
        }
        FAIL() << "no line at " << yUp;
    };
    g_svwMouse.clear();
    spyLineAt(y);
    Finger(SDL_FINGERDOWN, x, y);
    for (int i = 1; i <= 10; ++i)
        Finger(SDL_FINGERMOTION, x + step * i, y);
    g_svwMouse.push_back("lift");
    Finger(SDL_FINGERUP, x + step * 10, y);
    EXPECT_EQ(g_svwMouse, (std::vector<std::string>{"down", "lift", "up v1"}));
    for (int i = 0; i < 30; ++i)
        Step();
    EXPECT_EQ(Position(), 0);

    g_svwMouse.clear();
    Finger(SDL_FINGERDOWN, x, y);
    for (int i = 1; i <= 10; ++i)
        Finger(SDL_FINGERMOTION, x, y + step * i);
    g_svwMouse.push_back("lift");
    Finger(SDL_FINGERUP, x, y + step * 10);
    EXPECT_EQ(g_svwMouse, (std::vector<std::string>{"down", "up v0", "lift"}));
    for (int i = 0; i < 30; ++i)
        Step();
    // Every step after the threshold moved the page by its own length; the
    // steps before it did not.
    const int32_t swiped = Position();
    EXPECT_GT(swiped, 0);
    EXPECT_LE(swiped, int32_t(step * 10));
    EXPECT_EQ(swiped % int32_t(step), 0);
    EXPECT_FLOAT_EQ(FrameGetScrollOffset(FrameGetParent(m_list)).y, float(swiped));
}

}  // namespace
