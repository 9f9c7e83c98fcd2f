// The resolution of the system's timers, which the program raises while it runs.
#pragma once
#include <cstdint>

struct OsTimerCaps {
    uint32_t periodMin;  // ms
    uint32_t periodMax;  // ms
};

bool OsTimerGetCaps(OsTimerCaps* caps);
// True when timers run at least at this period from now on.
bool OsTimerBeginPeriod(uint32_t periodMs);
void OsTimerEndPeriod(uint32_t periodMs);
