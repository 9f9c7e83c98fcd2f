// The control base: Tab and Shift+Tab inside dialogs, focus on click, dialogs
// passing enabling on; and the gesture trackers with and without the swipe
// unit configuration, both mends among them. Keys and the mouse are handed to
// the frame system's input handler as the event system delivers them.
#include <cmath>
#include <limits>

#include "Base/Rtl/Prop.h"
#include "CtlNotifyLog.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameMouseRig.h"
#include "support/TempFolder.h"

using namespace frame_rig;

namespace {

// Sends a whole key press, down then up, through the frame system's input router, so the focus has
// settled when the caller checks it. The event data and the consumed counter are locals that the
// message only points to, so they last for the one call. In mods, 4 is Shift, while 1 and 2 are
// the Ctrl and Alt bits.
void BaseKey(uint32_t key, uint32_t mods) {
    for (EvtId id : {EVENT_KEY_DOWN, EVENT_KEY_UP}) {
        EvtOsKeyData d{key, 0, mods};
        uint32_t     consumed = 0;
        EvtMsg       msg{0, id, sizeof(d), &consumed, nullptr};
        FrameRouteInput(msg, &d);
    }
}
constexpr uint32_t kBaseTab = 22;

class CtlBaseTest : public FrameMouseTest {
protected:
    // The dialog fills 800 x 600 from the origin. The layout pass runs at once so that the
    // rectangle is in force before a test aims the mouse or moves the focus.
    FrameId Dialog(FrameId parent = 0, uint32_t style = 0) {
        FrameId d = FrameCreate(parent, style, 100, ctl_log::DialogProc, 0, nullptr);
        FrameSetRect(d, {0, 0}, {800, 600});
        FrameLayoutPass();
        return d;
    }
    // The code doubles as the position: code 1 covers x 100 to 180 and code 2 covers 200 to 280,
    // both at y 10 to 40. Siblings therefore never overlap, and a press at (110, 20) is meant for
    // code 1. Passing style 0 makes a button that is no tab stop.
    FrameId Btn(FrameId parent, uint32_t code, uint32_t style = CTL_STYLE_TAB_STOP) {
        FrameId b = FrameCreate(parent, style, code, CtlBtnProc, 0, nullptr);
        FrameSetRect(b, {float(code) * 100, 10}, {80, 30});
        FrameLayoutPass();
        return b;
    }
};

// A dialog of four tab stops (the second disabled, the third hidden), a
// label that is no tab stop between them, and the walk from each start.
TEST_F(CtlBaseTest, TabAndShiftTabWalkTheDialogsTabStopsAndWrap) {
    FrameId dlg = Dialog();
    FrameId a   = Btn(dlg, 1);
    FrameId b   = Btn(dlg, 2);
    FrameCreate(dlg, 0, 9, CtlTextProc, 0, nullptr);
    FrameId c = Btn(dlg, 3);
    FrameId d = Btn(dlg, 4);
    FrameEnable(b, 0);
    FrameShow(c, 0);
    struct Row {
        FrameId  start;
        uint32_t mods;
        FrameId  expected;
    } rows[] = {
        {a, 0, d},  // over the disabled and the hidden one
        {d, 0, a},  // wraps to the first
        {a, 4, d},  // Shift+Tab wraps to the last
        {d, 4, a},
        {a, 2, a},  // Ctrl+Tab and Alt+Tab do nothing here
        {a, 1, a},
        {a, 6, a},
    };
    // Each row sets its own starting focus, so no row depends on where the one before it ended.
    for (const Row& r : rows) {
        FrameSetKeyFocus(r.start);
        BaseKey(kBaseTab, r.mods);
        EXPECT_EQ(FrameGetKeyFocus(), r.expected) << "from " << FrameGetCode(r.start) << " mods " << r.mods;
    }
    // Re-enabled and shown, both are stops again.
    FrameEnable(b, 1);
    FrameShow(c, 1);
    FrameSetKeyFocus(a);
    BaseKey(kBaseTab, 0);
    EXPECT_EQ(FrameGetKeyFocus(), b);
    BaseKey(kBaseTab, 0);
    EXPECT_EQ(FrameGetKeyFocus(), c);
}

// Filled by BaseRecordVisit in visiting order; it outlives a walk, so it is cleared before each
// one.
std::vector<FrameId> g_baseVisited;
// Returning 0 declines the frame, so the walk goes on through every candidate and ends back at its
// start.
int32_t BaseRecordVisit(FrameId frameId, void*) {
    g_baseVisited.push_back(frameId);
    return 0;
}

// The box lies between two buttons and holds one of its own. In both directions the inner button
// is offered before the box, so going backward reverses the siblings but not child and parent.
// With no taker, the walk returns the frame it started from.
TEST_F(CtlBaseTest, AWalkOffersChildrenBeforeParentsAndSkipsADisabledContainer) {
    FrameId dlg  = Dialog();
    FrameId a    = Btn(dlg, 1);
    FrameId box  = Btn(dlg, 2);
    FrameId in   = Btn(box, 3);
    FrameId last = Btn(dlg, 4);
    g_baseVisited.clear();
    EXPECT_EQ(CtlFocusWalk(a, CTL_FOCUS_SKIP_SELF, BaseRecordVisit, nullptr), int32_t(a));
    EXPECT_EQ(g_baseVisited, (std::vector<FrameId>{in, box, last}));
    g_baseVisited.clear();
    EXPECT_EQ(CtlFocusWalk(last, CTL_FOCUS_SKIP_SELF | CTL_FOCUS_BACKWARD, BaseRecordVisit, nullptr), int32_t(last));
    EXPECT_EQ(g_baseVisited, (std::vector<FrameId>{in, box, a}));
    FrameSetKeyFocus(a);
    BaseKey(kBaseTab, 0);
    // The box is a tab stop too, but its child is offered first and takes the focus.
    EXPECT_EQ(FrameGetKeyFocus(), in);
    // Disabling the box takes the button inside it out of the walk as well, so Tab goes straight
    // to the last one.
    FrameEnable(box, 0);
    FrameSetKeyFocus(a);
    BaseKey(kBaseTab, 0);
    EXPECT_EQ(FrameGetKeyFocus(), last);
}

TEST_F(CtlBaseTest, ALoneTabStopKeepsTheFocusAndTabOutsideDialogsDoesNothing) {
    FrameId dlg = Dialog();
    FrameId a   = Btn(dlg, 1);
    Btn(dlg, 2, 0);
    FrameSetKeyFocus(a);
    BaseKey(kBaseTab, 0);
    EXPECT_EQ(FrameGetKeyFocus(), a);
    BaseKey(kBaseTab, 4);
    EXPECT_EQ(FrameGetKeyFocus(), a);
    EXPECT_EQ(CtlFocusWalk(a, CTL_FOCUS_SKIP_SELF, CtlFocusTakeIfTabStop, nullptr), int32_t(a));

    // Both buttons are tab stops but have no dialog above them, so Tab has nothing to walk and the
    // focus stays.
    FrameId x = Btn(0, 5);
    Btn(0, 6);
    FrameSetKeyFocus(x);
    BaseKey(kBaseTab, 0);
    EXPECT_EQ(FrameGetKeyFocus(), x);
}

// Focus given to a dialog passes to its first tab stop, here the second button because the first
// lacks the style. A dialog without any tab stop leaves the focus at 0 instead of holding it.
TEST_F(CtlBaseTest, ADialogHandsItsFocusOnAndNeverKeepsIt) {
    FrameId dlg = Dialog();
    Btn(dlg, 1, 0);
    FrameId b = Btn(dlg, 2);
    FrameSetKeyFocus(dlg);
    EXPECT_EQ(FrameGetKeyFocus(), b);
    FrameId empty = Dialog();
    FrameSetKeyFocus(empty);
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
    // Both dialogs cover the same rectangle, so the empty one has to go before the press below can
    // be aimed at the first.
    FrameDestroy(empty);
    // A press on the dialog itself brings the focus back into it.
    Press(0, 700, 500);
    Release(0, 700, 500);
    EXPECT_EQ(FrameGetKeyFocus(), b);
}

// The cases that must not focus come first, while the focus is still 0; a wrongly taken focus
// would show at once. Button 2 is tried over a tab stop and button 0 over a plain control, so each
// condition is tested alone.
TEST_F(CtlBaseTest, AClickFocusesOnlyATabStopAndOnlyWithTheFirstButton) {
    FrameId stop  = Btn(0, 1);
    FrameId plain = Btn(0, 2, 0);
    Press(2, 110, 20);
    Release(2, 110, 20);
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
    Press(0, 210, 20);
    Release(0, 210, 20);
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
    Press(0, 110, 20);
    Release(0, 110, 20);
    EXPECT_EQ(FrameGetKeyFocus(), stop);
    (void)plain;
}

// The change runs down through nested children but stops at a popup, which also shields the button
// under it.
TEST_F(CtlBaseTest, DisablingADialogDisablesItsDescendantsButNotAPopupChild) {
    FrameId dlg   = Dialog();
    FrameId box   = Btn(dlg, 1);
    FrameId inner = Btn(box, 2);
    FrameId popup = Btn(dlg, 3, CTL_STYLE_TAB_STOP | FRAME_STYLE_POPUP);
    FrameId under = Btn(popup, 4);
    FrameEnable(dlg, 0);
    EXPECT_FALSE(FrameIsEnabled(box));
    EXPECT_FALSE(FrameIsEnabled(inner));
    EXPECT_TRUE(FrameIsEnabled(popup));
    EXPECT_TRUE(FrameIsEnabled(under));
    FrameEnable(dlg, 1);
    EXPECT_TRUE(FrameIsEnabled(box));
    EXPECT_TRUE(FrameIsEnabled(inner));
}

// ---- Gestures -----------------------------------------------------------------------

TEST(CtlStepAccum, StepsComeWholeAndAReversalDropsTheRemainder) {
    // With a step of 120, whole multiples are returned and the rest is kept: 250 gives 240 and
    // leaves 10, then -490 makes -480 and leaves 0. Flag 1 drops the rest when the sign turns, so
    // 60 then -30 leaves -30 rather than 30. A delta of 0 is no reversal: the 10 left from 130
    // survives it.
    struct Row {
        int32_t            flags;
        std::vector<float> deltas, results;
        float              left;
    } rows[] = {
        {0, {60, 60, 60}, {0, 120, 0}, 60},
        {1, {60, -30}, {0, 0}, -30},
        {0, {60, -30}, {0, 0}, 30},
        {0, {250, -490}, {240, -480}, 0},
        {0, {-130}, {-120}, -10},
        {1, {0, 130, 0}, {0, 120, 0}, 10},
    };
    for (const Row& r : rows) {
        CtlStepAccum acc;
        CtlStepAccumInit(&acc, 120, r.flags);
        for (size_t i = 0; i < r.deltas.size(); ++i)
            EXPECT_EQ(CtlStepAccumAdd(&acc, r.deltas[i]), r.results[i]) << "row with " << r.deltas.size() << " at " << i;
        EXPECT_EQ(acc.accum, r.left);
    }
}

TEST(CtlStepAccumDeathTest, AStepOfZeroIsAnErrorNotAnEndlessLoop) {
    // A death test runs its statement in a child process, so the failed init changes nothing here
    // and the add below still sees a step of 0.
    CtlStepAccum acc{};
    EXPECT_DEATH(CtlStepAccumInit(&acc, 0, 0), "step > 0");
    EXPECT_DEATH(CtlStepAccumAdd(&acc, 10), "step > 0");
}

TEST(CtlTap, MovesAndHoldsDecideOnce) {
    // The drag distance is compared squared: a move of (2, 2) gives 8, short of 3 * 3 = 9. Once a
    // move or a hold has decided, later calls return false, though the elapsed time still counts
    // up.
    CtlTapTracker t;
    CtlTapBegin(&t, 7, {10, 10});
    EXPECT_FALSE(CtlTapMove(&t, {12, 12}));  // 8 < 9
    EXPECT_TRUE(CtlTapMove(&t, {13, 10}));   // 9 reaches the drag distance
    EXPECT_EQ(t.state, 2u);
    EXPECT_FALSE(CtlTapAdvance(&t, 1.0f));  // decided already
    EXPECT_EQ(t.elapsed, 1.0f);
    CtlTapBegin(&t, 8, {0, 0});
    EXPECT_FALSE(CtlTapAdvance(&t, 0.1f));
    // The two advances add up to the hold time of 0.2, and reaching it is enough.
    EXPECT_TRUE(CtlTapAdvance(&t, 0.1f));
    EXPECT_FALSE(CtlTapMove(&t, {50, 50}));
    CtlTapReset(&t);
    EXPECT_EQ(t.state, 0u);
    // Other thresholds, and back to the defaults.
    CtlSetTapThresholds(1.0f, 1.0f);
    CtlTapBegin(&t, 9, {0, 0});
    EXPECT_TRUE(CtlTapMove(&t, {1, 0}));
    // The thresholds are shared by all trackers, so they must be put back for the tests that
    // follow.
    CtlSetTapThresholds(0.2f, 3.0f);
}

// Swipes on a 1920 x 1080 UI over a window of 960 x 540 pixels at a DPI
// that the event system reports.
class CtlSwipeTest : public FrameMouseTest {
protected:
    void Window(int32_t w, int32_t h, int32_t dpi) {
        EvtOsPair size{w, h}, d{dpi, dpi};
        EvtOsNote(EVENT_RESIZED, &size, sizeof(size));
        EvtOsNote(EVENT_DPI_CHANGED, &d, sizeof(d));
    }
    // The event system keeps the reported size and DPI beyond the test, so they are zeroed before
    // the base class tears down.
    void TearDown() override {
        Window(0, 0, 0);
        FrameMouseTest::TearDown();
    }
};

TEST_F(CtlSwipeTest, SwipeUnitsFollowTheScreenSizeInInches) {
    // The shorter side, 5.625 inches, picks the unit: u is 0.453125 inch. Moving 96 UI units is
    // 0.5 inch or about 1.10 units, which reaches the threshold of 1; 80 gives about 0.92 and does
    // not.
    Window(960, 540, 96);  // 10 x 5.625 inches; a UI unit is 1/192 inch
    // 5.625 inches between 4 and 8: u = 0.25 + 0.5 * 1.625 / 4 inches.
    const float u = 0.25f + 0.5f * 1.625f / 4;
    struct Row {
        // In order: threshold, screenMin, unitMin, screenMax, unitMax, configured. Screen sizes
        // and units are in inches.
        CtlSwipeUnitConfig config;
        float              dx;  // UI units moved
        bool               decides;
        float              lastUnits;
    } rows[] = {
        {{30, 0, 0, 0, 0, 0}, 29, false, 29},  // unconfigured: UI units
        {{30, 0, 0, 0, 0, 0}, 30, true, 30},
        {{1, 4, 0.25f, 8, 0.75f, 1}, 96, true, 96.0f / 192 / u},
        {{1, 4, 0.25f, 8, 0.75f, 1}, 80, false, 80.0f / 192 / u},
        {{1, 6, 0.5f, 6, 2.0f, 1}, 96, true, 1},               // equal screen sizes: unitMin
        {{1, 2, 0.5f, 4, 2.0f, 1}, 383, false, 383.0f / 384},  // above screenMax: unitMax
    };
    for (const Row& r : rows) {
        CtlSwipeTracker t;
        CtlSwipeBegin(&t, {100, 100});
        EXPECT_EQ(CtlSwipeMove(&t, &r.config, {100 + r.dx, 100}), r.decides) << r.dx;
        EXPECT_NEAR(t.lastDeltaUnits.x, r.lastUnits, 1e-5f) << r.dx;
        EXPECT_EQ(t.lastDelta.x, r.dx);
    }
}

TEST_F(CtlSwipeTest, ADpiOfZeroCountsAsNinetySixAndADecidedSwipeKeepsItsUnits) {
    Window(960, 540, 0);
    const CtlSwipeUnitConfig config{1, 4, 0.25f, 8, 0.75f, 1};
    CtlSwipeTracker          t;
    CtlSwipeBegin(&t, {0, 0});
    EXPECT_FALSE(CtlSwipeMove(&t, &config, {10, 0}));
    EXPECT_TRUE(std::isfinite(t.lastDeltaUnits.x));
    EXPECT_NEAR(t.lastDeltaUnits.x, 10.0f / 192 / (0.25f + 0.5f * 1.625f / 4), 1e-5f);
    EXPECT_TRUE(CtlSwipeMove(&t, &config, {200, 0}));
    const CtlPoint kept = t.lastDeltaUnits;
    // After the decision at 200 the tracker ignores further moves, so both the raw and the
    // converted distance stay as they were.
    EXPECT_FALSE(CtlSwipeMove(&t, &config, {400, 0}));
    EXPECT_EQ(t.lastDeltaUnits.x, kept.x);
    EXPECT_EQ(t.lastDelta.x, 200);
    CtlSwipeReset(&t);
    EXPECT_EQ(t.state, 0u);
}

// Equal screen sizes are accepted, while a reversed range, a unit of 0, a NaN or missing keys are
// refused.
TEST(CtlSwipeConfig, TheTuningProfileGivesTheUnitsAndBadValuesLeaveThemOff) {
    TempFolder dir;
    struct Row {
        const char* text;
        bool        ok;
    } rows[] = {
        {"[Swipe]\nThreshold=1\nScreenMin=4\nUnitMin=0.25\nScreenMax=8\nUnitMax=0.75\n", true},
        {"[Swipe]\nThreshold=1\nScreenMin=6\nUnitMin=0.5\nScreenMax=6\nUnitMax=2\n", true},
        {"[Swipe]\nThreshold=1\nScreenMin=8\nUnitMin=0.25\nScreenMax=4\nUnitMax=0.75\n", false},
        {"[Swipe]\nThreshold=1\nScreenMin=4\nUnitMin=0\nScreenMax=8\nUnitMax=0.75\n", false},
        {"[Swipe]\nThreshold=1\nScreenMin=4\nUnitMin=nan\nScreenMax=8\nUnitMax=0.75\n", false},
        {"[Swipe]\nThreshold=1\n", false},
    };
    int n = 0;
    for (const Row& r : rows) {
        const std::string name = "tuning" + std::to_string(n++) + ".ini";
        WriteFileText(dir / name, r.text);
        // Starting from 9 shows that the reader sets configured itself, to 1 on success and to 0
        // on refusal.
        CtlSwipeUnitConfig c{9, 9, 9, 9, 9, 9};
        EXPECT_EQ(CtlSwipeUnitConfigRead(dir.PathW(name).c_str(), &c), r.ok) << r.text;
        EXPECT_EQ(c.configured, r.ok ? 1 : 0) << r.text;
    }
    CtlSwipeUnitConfig c{};
    EXPECT_FALSE(CtlSwipeUnitConfigRead(dir.PathW("missing.ini").c_str(), &c));
    EXPECT_EQ(c.configured, 0);
}

}  // namespace
