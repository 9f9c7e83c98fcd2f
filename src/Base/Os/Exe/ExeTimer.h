// Timers of the executive's timer thread. A callback returns its next delay in
// ms: EXE_TIMER_UNARMED leaves the timer unarmed, other negative values (as
// signed) are taken as 120000 with one log line per timer.
#pragma once
#include <cstdint>

struct PropContext;
struct ExeTimerProc;

using ExeTimerCallback = uint32_t (*)(void* param);

constexpr uint32_t EXE_TIMER_UNARMED = 0xFFFFFFFF;
// The delay that replaces a negative one.
constexpr uint32_t EXE_TIMER_NEGATIVE_DELAY = 120000;

// Creates a timer due after delay ms (EXE_TIMER_UNARMED: created unarmed);
// its callback runs on the timer thread with context current.
void ExeTimerCreate(ExeTimerProc** timer, ExeTimerCallback callback, uint32_t delay,
                    void* param, PropContext* context);
// Re-arms after delay ms; with onlyEarlier an armed timer only moves earlier.
// EXE_TIMER_UNARMED disarms (not with onlyEarlier).
void ExeTimerSet(ExeTimerProc* timer, uint32_t delay, bool onlyEarlier);
// The timer thread frees it; with wait, returns only once its callback is not
// running (at once when called from that callback).
void ExeTimerDelete(ExeTimerProc* timer, bool wait);
// Timers created and not yet freed (tests).
uint32_t ExeTimerCount();
