// Wait objects for threads that are not the executive's workers, and plain sleeps.
#pragma once
#include <cstdint>

constexpr uint32_t OS_INFINITE = 0xFFFFFFFF;

struct OsEvent;

OsEvent* OsEventCreate(bool manualReset, bool signalled);
void     OsEventDestroy(OsEvent* event);
void     OsEventSet(OsEvent* event);
void     OsEventReset(OsEvent* event);
// True when the event was signalled within the time-out (OS_INFINITE waits for
// ever); an automatic-reset event is reset by the wait that takes it.
bool     OsEventWait(OsEvent* event, uint32_t timeoutMs);

void     OsSleep(uint32_t ms);
