// One-shot timers of an event context, on the context's own clock.
#pragma once
#include <cstddef>

#include "Base/Rtl/PriQ.h"
#include "Engine/Event/Evt.h"

struct EvtTimer {
    EvtHandlerProc handler;
    uint32_t       key;
    uint32_t       armed;  // context time when added
    TPriQLink      link;   // priority: due = armed + delay
};

struct EvtTimerHeap : TPriQ<EvtTimer> {
    EvtTimerHeap() : TPriQ<EvtTimer>(offsetof(EvtTimer, link)) {}
};

// Whole milliseconds of a delay in seconds: truncated toward zero, with
// negative, NaN and huge delays clamped first (a float-to-integer conversion
// of those is undefined).
uint32_t EvtTimerDelayMs(float seconds);

void EvtTimerHeapAdd(EvtTimerHeap* heap, uint32_t now, float seconds, EvtHandlerProc handler, uint32_t key);
void EvtTimerHeapCancel(EvtTimerHeap* heap, EvtHandlerProc handler, uint32_t key);
// Fires every timer due at time, each to its own handler as EVENT_TIMER.
// Handlers may add and cancel timers meanwhile.
void EvtTimerHeapRun(EvtTimerHeap* heap, uint32_t time);
void EvtTimerHeapDestroy(EvtTimerHeap* heap);  // frees every timer uncalled
