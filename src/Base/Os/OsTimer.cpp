#include "Base/Os/OsTimer.h"

#include "Base/Os/Linux/LxCalendar.h"

namespace {

constexpr uint32_t PERIOD_MAX_MS = 1000000;

}  // namespace

bool OsTimerGetCaps(OsTimerCaps* caps) {
    uint64_t ns = LxTimerResolutionNs();
    if (!ns)
        return false;
    caps->periodMin = uint32_t(ns / 1000000);
    caps->periodMax = PERIOD_MAX_MS;
    return true;
}

bool OsTimerBeginPeriod(uint32_t periodMs) {
    // The kernel's timers are already this fine for every process; there is
    // nothing to switch, only the request to check.
    uint64_t ns = LxTimerResolutionNs();
    return ns && ns <= uint64_t(periodMs) * 1000000;
}

void OsTimerEndPeriod(uint32_t) {}
