#include <gtest/gtest.h>

#include <atomic>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Linux/LxTime.h"
#include "support/TimersDue.h"
#include "support/WaitUntil.h"

namespace {

struct Probe {
    std::atomic<uint32_t> calls{0};
    std::atomic<uint32_t> lastCallMs{0};
    std::atomic<uint32_t> next{EXE_TIMER_UNARMED};
    std::atomic<uint32_t> lastReturned{0};
};

uint32_t Record(void* param) {
    auto* p = static_cast<Probe*>(param);
    p->lastCallMs = ExeTimeGetMs();
    uint32_t next = p->next.load();
    p->calls.fetch_add(1);
    // Stored after the count, so a reader that sees it also sees its call.
    p->lastReturned = next;
    return next;
}

TEST(ExeTimer, RunsAtOnceRearmsAndStaysUnarmed) {
    Probe p;
    p.next = 0;  // run again at once
    ExeTimerProc* timer;
    ExeTimerCreate(&timer, Record, 0, &p, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return p.calls.load() >= 5; }));
    p.next = EXE_TIMER_UNARMED;
    // Wait for the call that returned "unarmed", not for a quiet spell: a loaded
    // machine can starve the timer thread for longer than any spell.
    ASSERT_TRUE(WaitUntil([&] { return p.lastReturned.load() == EXE_TIMER_UNARMED; }));
    uint32_t settled = p.calls.load();
    EXPECT_TRUE(WaitForTimersDueWithin(10));
    EXPECT_EQ(p.calls.load(), settled);  // unarmed until set again
    ExeTimerSet(timer, 0, false);
    ASSERT_TRUE(WaitUntil([&] { return p.calls.load() == settled + 1; }));
    ExeTimerDelete(timer, true);
}

TEST(ExeTimer, SetMovesOrKeepsTheDueTime) {
    struct Case {
        uint32_t armedDelay, setDelay;
        bool     onlyEarlier;
        bool     firesSoon;  // within about 1 s
    };
    const Case cases[] = {
        {1000, 5000, true, true},                 // only earlier: stays at 1000
        {1000, 5000, false, false},               // moved to 5000
        {5000, 20, true, true},                   // earlier: moved
        {20, EXE_TIMER_UNARMED, true, true},      // disarm ignored with onlyEarlier
        {20, EXE_TIMER_UNARMED, false, false},    // disarmed
        {EXE_TIMER_UNARMED, 20, true, true},      // an unarmed timer is armed
    };
    for (const Case& c : cases) {
        Probe p;
        ExeTimerProc* timer;
        ExeTimerCreate(&timer, Record, c.armedDelay, &p, nullptr);
        uint32_t start = ExeTimeGetMs();
        ExeTimerSet(timer, c.setDelay, c.onlyEarlier);
        if (c.firesSoon) {
            EXPECT_TRUE(WaitUntil([&] { return p.calls.load() == 1; }))
                << c.armedDelay << " " << c.setDelay << " " << c.onlyEarlier;
            EXPECT_LT(p.lastCallMs.load() - start, 2500u);
        } else {
            EXPECT_TRUE(WaitForTimersDueWithin(c.armedDelay + 300));
            EXPECT_EQ(p.calls.load(), 0u)
                << c.armedDelay << " " << c.setDelay << " " << c.onlyEarlier;
        }
        ExeTimerDelete(timer, true);
    }
}

std::atomic<int> s_inside{0};
std::atomic<int> s_finished{0};

uint32_t SlowCallback(void*) {
    s_inside = 1;
    LxTimeSleep(200);
    s_finished = 1;
    s_inside = 0;
    return 0;
}

TEST(ExeTimer, DeleteWithWaitReturnsOnlyAfterTheRunningCallback) {
    ExeTimerProc* timer;
    ExeTimerCreate(&timer, SlowCallback, 0, nullptr, nullptr);
    ASSERT_TRUE(WaitUntil([] { return s_inside.load() == 1; }));
    ExeTimerDelete(timer, true);
    EXPECT_EQ(s_finished.load(), 1);
    EXPECT_EQ(s_inside.load(), 0);
}

struct SelfDelete {
    ExeTimerProc*         timer = nullptr;
    std::atomic<uint32_t> calls{0};
};

uint32_t DeleteMyself(void* param) {
    auto* s = static_cast<SelfDelete*>(param);
    // Waiting for its own callback would never end.
    ExeTimerDelete(s->timer, true);
    s->calls.fetch_add(1);  // last: the test's frame may end after it
    return 0;
}

TEST(ExeTimer, DeleteFromInsideItsOwnCallback) {
    SelfDelete s;
    ExeTimerCreate(&s.timer, DeleteMyself, EXE_TIMER_UNARMED, &s, nullptr);
    ExeTimerSet(s.timer, 0, false);
    ASSERT_TRUE(WaitUntil([&] { return s.calls.load() == 1; }));
    EXPECT_TRUE(WaitForTimersDueWithin(10));
    // It asked to run again at once, but the deletion was honoured first.
    EXPECT_EQ(s.calls.load(), 1u);
}

uint32_t Negative(void* param) {
    static_cast<Probe*>(param)->calls.fetch_add(1);
    return uint32_t(-5);
}

TEST(ExeTimer, NegativeDelayBecomesTwoMinutes) {
    Probe p;
    ExeTimerProc* timer;
    ExeTimerCreate(&timer, Negative, 0, &p, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return p.calls.load() == 1; }));
    EXPECT_TRUE(WaitForTimersDueWithin(10));
    EXPECT_EQ(p.calls.load(), 1u);
    ExeTimerDelete(timer, true);
}

}  // namespace
