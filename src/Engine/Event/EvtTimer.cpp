#include "Engine/Event/EvtTimer.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

#include <new>

namespace {

// One message for every timer: source 0, no consumed word, no extra.
const EvtMsg s_timerMsg{0, EVENT_TIMER, sizeof(EvtTimerData), nullptr, nullptr};

// Delays beyond about 24 days would wrap the signed comparison of due times.
constexpr float MAX_DELAY_SECONDS = 0x7FFFFFFF / 1000.0f;

// Leaving the heap is the link's own business when it is destroyed.
void FreeTimer(EvtTimer* timer) {
    timer->~EvtTimer();
    MemFree(timer);
}

}  // namespace

uint32_t EvtTimerDelayMs(float seconds) {
    if (!(seconds > 0.0f))  // negative and NaN
        return 0;
    if (seconds >= MAX_DELAY_SECONDS)
        return 0x7FFFFFFF / 1000 * 1000;
    // In double, as the float's exact value: 0.01f lies just below 0.01 and gives 9.
    return uint32_t(double(seconds) * 1000.0);
}

void EvtTimerHeapAdd(EvtTimerHeap* heap, uint32_t now, float seconds, EvtHandlerProc handler, uint32_t key) {
    ASSERT(handler);
    auto* timer = new (MEMALLOC(sizeof(EvtTimer), 0)) EvtTimer{handler, key, now, {}};
    timer->link.m_priority = now + EvtTimerDelayMs(seconds);
    heap->PriQAdd(timer);
}

void EvtTimerHeapCancel(EvtTimerHeap* heap, EvtHandlerProc handler, uint32_t key) {
    for (uint32_t i = 0; i < heap->Count(); ++i) {
        EvtTimer* timer = (*heap)[i];
        if (timer->handler == handler && timer->key == key) {
            FreeTimer(timer);
            return;
        }
    }
}

void EvtTimerHeapRun(EvtTimerHeap* heap, uint32_t time) {
    while (EvtTimer* top = heap->PriQTop()) {
        if (int32_t(top->link.m_priority - time) > 0)
            break;
        EvtTimerData payload{top->key, float(time - top->armed) / 1000.0f};
        EvtHandlerProc handler = top->handler;
        FreeTimer(top);
        ASSERT(handler);
        handler(s_timerMsg, &payload);
    }
}

void EvtTimerHeapDestroy(EvtTimerHeap* heap) {
    while (EvtTimer* timer = heap->PriQTop())
        FreeTimer(timer);
}
