// Polls a condition that other threads make true.
#pragma once
#include <chrono>

#include "Base/Os/Linux/LxTime.h"
#include "support/MachineSlowdown.h"

// True once done() holds; false when it still does not after timeoutMs of
// wall time (a done() that does work, such as drawing a frame, counts too).
// The bound is a quiet machine's: once it runs out, the machine's slowdown
// is measured (KvMachineSlowdown) and the wait goes on to that many times
// the bound, as StepUntil's does; a loaded machine held the set's download
// past a fixed 30 s. Success returns as soon as done() holds. A done() that
// costs (a screenshot, a folder scan, a child's exit) is asked every pollMs.
template <typename Done>
bool WaitUntil(Done done, uint32_t timeoutMs = 30000, uint32_t pollMs = 1) {
    using Clock      = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto       bound = std::chrono::duration<double, std::milli>(timeoutMs);
    bool       scaled = false;
    while (!done()) {
        if (Clock::now() - start > bound) {
            if (scaled)
                return done();
            scaled = true;
            bound *= KvMachineSlowdown();
            continue;
        }
        LxTimeSleep(pollMs);
    }
    return true;
}
