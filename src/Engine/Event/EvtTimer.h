// One-shot timers of an event context, on the context's own clock.
#pragma once
#include "Engine/Event/Evt.h"
#include "Engine/Event/EvtHeap.h"

struct EvtTimer {
    EvtHandlerProc handler;
    uint32_t       key;
    uint32_t       armed;  // context time when added
    EvtHeapLink    heapLink;  // due = armed + delay
};

using EvtTimerHeap = EvtHeap<EvtTimer, &EvtTimer::heapLink>;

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
