// Waits on the executive's timer thread rather than on the clock. One thread
// runs the timers in due order, so once a witness timer due delayMs from now
// has run, every timer due before it has run too: a check that something did
// not happen waits on this, not on a spell that a loaded machine may outlast.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#include "Base/Os/Exe/ExeTimer.h"
#include "support/WaitUntil.h"

inline uint32_t TimersDueWitness(void* param) {
    static_cast<std::atomic<uint32_t>*>(param)->fetch_add(1);
    return EXE_TIMER_UNARMED;
}

inline ::testing::AssertionResult WaitForTimersDueWithin(uint32_t delayMs) {
    std::atomic<uint32_t> calls{0};
    ExeTimerProc*         timer;
    ExeTimerCreate(&timer, TimersDueWitness, delayMs, &calls, nullptr);
    const bool ran = WaitUntil([&] { return calls.load() == 1; });
    ExeTimerDelete(timer, true);
    if (ran)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the timer due in " << delayMs << " ms never ran";
}

// A timer that re-arms itself every periodMs has run once wholly after the
// call: the run under way (if any) ends before a witness due now, and the
// next it armed is due before a witness a period and a millisecond later.
inline ::testing::AssertionResult WaitForTimerPeriod(uint32_t periodMs) {
    ::testing::AssertionResult now = WaitForTimersDueWithin(0);
    return now ? WaitForTimersDueWithin(periodMs + 1) : now;
}
