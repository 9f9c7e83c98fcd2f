// Wait objects: events (manual or automatic reset) and counting semaphores.
// A time-out of LX_INFINITE waits for ever.
#pragma once
#include <cstdint>

constexpr uint32_t LX_INFINITE = 0xFFFFFFFF;

struct LxEvent;
LxEvent* LxEventCreate(bool manualReset, bool signalled);
void     LxEventDestroy(LxEvent* event);
void     LxEventSet(LxEvent* event);
void     LxEventReset(LxEvent* event);
// True when the event was signalled within the time-out; an automatic-reset
// event is reset by the wait that takes it.
bool     LxEventWait(LxEvent* event, uint32_t timeoutMs);

struct LxSemaphore;
LxSemaphore* LxSemaphoreCreate(uint32_t initial, uint32_t maximum);
void         LxSemaphoreDestroy(LxSemaphore* sem);
// Adds count; false (and nothing added) when that would pass the maximum.
bool         LxSemaphoreRelease(LxSemaphore* sem, uint32_t count);
bool         LxSemaphoreWait(LxSemaphore* sem, uint32_t timeoutMs);
