/*
 * Drives timers and tooltips by direct calls instead of a running loop and a mouse. Timer tests
 * set timers on frames of class 'T', advance time with FrameTimersRun and check what the class
 * handler appended to g_fired, in delivery order. Tooltip tests attach a tip to an owner, make
 * that owner the wanted one with FrameTipActivate, and look at the frame FrameGetTipFrame returns.
 * Rectangles are read only after a FrameLayoutPass, which applies sizes and positions.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "FrameRig.h"

using namespace frame_rig;

namespace {

// One delivered FRAME_MSG_TIMER; elapsed is the time the message reports, not the delay that was
// asked for.
struct Fired {
    FrameId  frame;
    uint32_t code;
    float    elapsed;
};
std::vector<Fired> g_fired;

class FrTimerTest : public FrameTest {
protected:
    void SetUp() override {
        FrameSystemResetMetrics();
        FrameSetScreenSize(1920, 1080, 1.0f);
        FrameTest::SetUp();
        g_fired.clear();
        FrameLayoutPass();
    }
    void TearDown() override {
        FrameTest::TearDown();
        FrameTimerReset();
        FrameSystemResetMetrics();
    }
    // 'T' records its timers and runs the test's extra handler.
    FrameId Timed(std::function<void(FrameId, uint32_t)> then = nullptr) {
        // The handler belongs to the class, not to the frame: a second Timed call replaces it for
        // frames made earlier too, so the last `then` serves them all. `then` is captured by value
        // because the handler runs long after this call has returned.
        Cfg()['T'].on = [then](const FrameMsgHdr* hdr, uintptr_t w, uintptr_t, int32_t*) {
            if (hdr->msgId == FRAME_MSG_TIMER) {
                auto* t = reinterpret_cast<const FrameMsgTimer*>(w);
                // Recorded before `then` runs, so a handler that destroys its own frame still
                // leaves a record.
                g_fired.push_back({hdr->frameId, t->code, t->elapsed});
                if (then)
                    then(hdr->frameId, t->code);
            }
            return false;
        };
        return Make(Proc<'T'>);
    }
};

}  // namespace

TEST_F(FrTimerTest, FireWhenTheirTimeIsReachedNewestFirst) {
    FrameId f = Timed();
    FrameSetTimer(f, 1, 0.05f);
    FrameSetTimer(f, 2, 0.03f);
    FrameSetTimer(f, 3, 0.0f);
    FrameTimersRun(0.02f);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].code, 3u);
    EXPECT_EQ(g_fired[0].elapsed, 0.02f);  // a 0 s timer reports the tick's time
    // The ticks now add up to 0.02 + 0.04 = 0.06 s, past both 0.03 and 0.05, so both remaining
    // timers fire in this one run. The elapsed time is that sum, compared with a tolerance because
    // it is added up in floats.
    FrameTimersRun(0.04f);
    ASSERT_EQ(g_fired.size(), 3u);
    EXPECT_EQ(g_fired[1].code, 2u);  // newest first
    EXPECT_EQ(g_fired[2].code, 1u);
    EXPECT_NEAR(g_fired[2].elapsed, 0.06f, 1e-6f);
}

TEST_F(FrTimerTest, SameCodeTwiceFiresTwiceAndKillRemovesBoth) {
    FrameId f = Timed();
    FrameSetTimer(f, 7, 0.01f);
    FrameSetTimer(f, 7, 0.01f);
    FrameSetTimer(f, 8, 0.01f);
    // A tick exactly as long as the delay is enough to fire.
    FrameTimersRun(0.01f);
    EXPECT_EQ(g_fired.size(), 3u);
    g_fired.clear();
    FrameSetTimer(f, 7, 0.01f);
    FrameSetTimer(f, 7, 0.01f);
    FrameSetTimer(f, 8, 0.01f);
    FrameKillTimer(f, 7);
    // The single record also shows that timers fire once: the code 8 timer from the first half
    // does not come back in this much longer run.
    FrameTimersRun(1);
    ASSERT_EQ(g_fired.size(), 1u);
    EXPECT_EQ(g_fired[0].code, 8u);
}

// A timer set from a timer handler waits for the next run, even at 0 s.
TEST_F(FrTimerTest, TimerSetFromItsHandlerWaitsForTheNextRun) {
    // Both frames share the class; its handler chains codes 1 to 3.
    FrameId other = Timed();
    FrameId f     = Timed([](FrameId id, uint32_t code) {
        if (code < 3)
            FrameSetTimer(id, code + 1, 0);
    });
    FrameSetTimer(f, 1, 0);
    FrameSetTimer(other, 9, 0);
    FrameTimersRun(0.016f);
    ASSERT_EQ(g_fired.size(), 2u);  // f's 1 and other's 9
    // Only f's chained code 2 is pending: 9 is not below 3, so other's timer chained nothing. The
    // third run fires code 3, which ends the chain, and the fourth adds nothing, leaving 4
    // records.
    FrameTimersRun(0.016f);
    ASSERT_EQ(g_fired.size(), 3u);
    EXPECT_EQ(g_fired[2].code, 2u);
    FrameTimersRun(0.016f);
    FrameTimersRun(0.016f);
    EXPECT_EQ(g_fired.size(), 4u);
}

// Destroying the frame from its handler ends its run; other frames' timers
// still run.
TEST_F(FrTimerTest, DestroyInTheHandlerStopsThatFrameOnly) {
    FrameId first = Timed();
    FrameSetTimer(first, 5, 0);
    // Static so that the handler can read the id, which is known only once Timed has returned. The
    // id check is needed because `first` shares the handler and would otherwise destroy itself as
    // well.
    static FrameId s_doomed;
    FrameId doomed = s_doomed = Timed([](FrameId id, uint32_t) {
        if (id == s_doomed)
            FrameDestroy(id);
    });
    FrameSetTimer(doomed, 1, 0);
    FrameSetTimer(doomed, 2, 0);
    FrameSetTimer(doomed, 3, 0);
    // Newest first, doomed's code 3 runs and destroys the frame, which drops its codes 2 and 1;
    // then code 5 of `first` fires, giving two records.
    FrameTimersRun(0.1f);
    ASSERT_EQ(g_fired.size(), 2u);
    EXPECT_EQ(g_fired[0].frame, doomed);
    EXPECT_EQ(g_fired[0].code, 3u);
    EXPECT_EQ(g_fired[1].frame, first);
    EXPECT_FALSE(FrameIsValid(doomed));
    EXPECT_TRUE(FrameIsValid(first));
}

TEST_F(FrTimerTest, TimersOfADestroyedFrameNeverFire) {
    FrameId f = Timed();
    FrameSetTimer(f, 1, 0);
    FrameDestroy(f);
    FrameTimersRun(1);
    EXPECT_TRUE(g_fired.empty());
}

// ---- Tooltips ------------------------------------------------------------------------

namespace {

// Reports a fixed size of 40 x 20, which the placement arithmetic below relies on.
int32_t TipProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *reinterpret_cast<FrameMsgMeasure*>(w)->result = {40, 20};
        return 1;
    }
    return FrameDefProc(hdr, w, l);
}

}  // namespace

// The nine anchor and placement pairs per axis: the owner's point and the
// tooltip's point on it.
TEST_F(FrTimerTest, TooltipPlacement) {
    FrameId owner = Make(A);
    FrameSetRect(owner, {100, 200}, {60, 30});
    FrameLayoutPass();
    FrameSetTip(owner, 0, TipProc, 0, 0);
    struct Axis {
        uint32_t anchor, place;
    };
    // x: anchor 0x2 left, 0x4 right, else middle; place 0x2 left edge, 0x4 right edge, else centre.
    const uint32_t anchorsX[] = {0x2, 0x4, 0}, placesX[] = {0x2, 0x4, 0};
    const uint32_t anchorsY[] = {0x1, 0x8, 0}, placesY[] = {0x1, 0x8, 0};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The indices are crossed: i picks the x anchor and the y placement, j the y anchor
            // and the x placement. Nine rounds thus cover all nine pairs on both axes.
            uint32_t anchor = anchorsX[i] | anchorsY[j], place = placesX[j] | placesY[i];
            SCOPED_TRACE(testing::Message() << anchor << "/" << place);
            FrameSetTipPosition(owner, anchor, place, {1, 2});
            FrameTipActivate(nullptr);
            FrameTipActivate(FrameLookup(owner));
            FrameId tip = FrameGetTipFrame();
            ASSERT_NE(tip, 0u);
            EXPECT_EQ(FrameGetChild(0, FRAME_CODE_TOOLTIP), tip);
            FrameLayoutPass();
            // The owner spans x 100 to 160 and y 200 to 230, with y upwards. For i = 0, j = 1 the
            // anchor is its upper left (100, 230) and the tooltip's lower right goes there: left =
            // 100 - 40 + 1 = 61, bottom = 230 - 0 + 2 = 232.
            float ax = i == 0 ? 100 : i == 1 ? 160 : 130;
            float ay = j == 0 ? 200 : j == 1 ? 230 : 215;
            float px = j == 0 ? 0 : j == 1 ? 40 : 20;
            float py = i == 0 ? 0 : i == 1 ? 20 : 10;
            FrameRect r = FrameGetOuterRect(tip);
            EXPECT_EQ(r.left, ax - px + 1);
            EXPECT_EQ(r.bottom, ay - py + 2);
            EXPECT_EQ(r.right - r.left, 40.0f);
            EXPECT_EQ(r.top - r.bottom, 20.0f);
        }
    // The defaults: lower left on the owner's upper right.
    FrameId other = Make(A);
    FrameSetRect(other, {10, 10}, {20, 20});
    FrameLayoutPass();
    FrameSetTip(other, 0, TipProc, 0, 0);
    FrameTipActivate(FrameLookup(other));
    FrameLayoutPass();
    EXPECT_EQ(FrameGetOuterRect(FrameGetTipFrame()).left, 30.0f);
    EXPECT_EQ(FrameGetOuterRect(FrameGetTipFrame()).bottom, 30.0f);
}

TEST_F(FrTimerTest, TooltipVetoHoverOntoItAndOneAtATime) {
    FrameId a = Make(A), b = Make(B);
    FrameSetTip(a, 0, TipProc, 0, 0);
    FrameSetTip(b, 0, TipProc, 0, 0);
    // A veto through message 84.
    Cfg()['V'].on = [](const FrameMsgHdr* hdr, uintptr_t w, uintptr_t, int32_t*) {
        if (hdr->msgId == FRAME_MSG_TIP_QUERY) {
            auto* q = reinterpret_cast<FrameMsgTipQuery*>(w);
            if (q->owner == FrameId(2))
                *q->veto = 1;
        }
        return false;
    };
    FrameId vetoer = Make(Proc<'V'>);
    FrameRegisterMsg(vetoer, FRAME_MSG_TIP_QUERY);
    // The veto handler compares with the literal id 2, so the test holds only if `a` received that
    // id.
    ASSERT_EQ(a, 2u);
    FrameTipActivate(FrameLookup(a));
    EXPECT_EQ(FrameGetTipFrame(), 0u);
    // The veto has to go before `a` is activated again further down.
    FrameDestroy(vetoer);

    FrameTipActivate(FrameLookup(b));
    FrameId tip = FrameGetTipFrame();
    ASSERT_NE(tip, 0u);
    // Onto the tooltip itself: it stays.
    FrameTipActivate(FrameLookup(tip));
    EXPECT_EQ(FrameGetTipFrame(), tip);
    // Onto another frame with a tooltip: the first goes before the second
    // comes, so code -1 is never taken twice.
    FrameTipActivate(nullptr);
    FrameTipActivate(FrameLookup(a));
    EXPECT_FALSE(FrameIsValid(tip));
    EXPECT_EQ(FrameGetChild(0, FRAME_CODE_TOOLTIP), FrameGetTipFrame());
    // This time straight from one owner to the other, without clearing the wanted frame in
    // between.
    FrameTipActivate(FrameLookup(b));
    EXPECT_EQ(FrameGetChild(0, FRAME_CODE_TOOLTIP), FrameGetTipFrame());
    // Clearing the wanted one's tip destroys the frame; the owner stays wanted.
    FrameClearTip(b);
    EXPECT_EQ(FrameGetTipFrame(), 0u);
    EXPECT_FALSE(FrameHasTip(b));
    // Destroying the owner takes its tooltip with it.
    FrameSetTip(b, 0, TipProc, 0, 0);
    EXPECT_NE(FrameGetTipFrame(), 0u);
    tip = FrameGetTipFrame();
    FrameDestroy(b);
    EXPECT_FALSE(FrameIsValid(tip));
}

TEST_F(FrTimerTest, TipCreateBytesAreCopiedAndThePositionWaitsForTheTip) {
    FrameId f = Make(A);
    FrameSetTipPosition(f, 0x2 | 0x1, 0x2 | 0x1, {0, 0});
    EXPECT_FALSE(FrameHasTip(f));
    uintptr_t seen = 0;
    Cfg()['C'].on  = [&seen](const FrameMsgHdr* hdr, uintptr_t w, uintptr_t, int32_t*) {
        // The create message's first word is the pointer to the create bytes.
        if (hdr->msgId == FRAME_MSG_CREATE)
            seen = *reinterpret_cast<const uintptr_t*>(w);
        return false;
    };
    char bytes[8] = "payload";
    FrameSetTip(f, 0, C, reinterpret_cast<uintptr_t>(bytes), sizeof(bytes));
    // Wiped after FrameSetTip but before the tooltip is created, so "payload" can only come from a
    // copy.
    std::memset(bytes, 0, sizeof(bytes));
    FrameTipActivate(FrameLookup(f));
    ASSERT_NE(seen, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(seen), "payload");
    FrameLayoutPass();
    // Lower left on lower left with no offset, so the left edges coincide.
    EXPECT_EQ(FrameGetOuterRect(FrameGetTipFrame()).left, FrameGetOuterRect(f).left);
}

using FrTimerDeathTest = FrTimerTest;

TEST_F(FrTimerDeathTest, BadDelaysAndTips) {
    FrameId f = Make(A);
    EXPECT_DEATH(FrameSetTimer(f, 1, -1), "seconds >= 0");
    EXPECT_DEATH(FrameSetTimer(f, 1, INFINITY), "seconds <");
    // Comparisons with NaN are false, so the pattern names only the variable and not which bound
    // rejects it.
    EXPECT_DEATH(FrameSetTimer(f, 1, NAN), "seconds");
    EXPECT_DEATH(FrameSetTip(f, 0, nullptr, 0, 0), "frameProc");
    EXPECT_DEATH(FrameSetTip(f, 0, A, 0, 4), "createBytes");
}
