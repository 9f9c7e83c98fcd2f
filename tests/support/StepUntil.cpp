/*
 * Alternates the caller's step with a short sleep until its condition holds or the real-time bound
 * runs out. The first time the bound is passed it is stretched by the measured slowdown; the
 * second time the wait ends.
 */
#include "support/StepUntil.h"

#include <cstdint>
#include <cstdio>

#include "Base/Os/Linux/LxTime.h"
#include "support/MachineSlowdown.h"

::testing::AssertionResult StepUntil(const std::function<void()>& step, const std::function<bool()>& done,
                                     const std::string& what, double seconds) {
    const double start = KvNowMs();
    double       bound = seconds * 1000, slowdown = 0;
    uint64_t     steps = 0;
    while (!done()) {
        if (KvNowMs() - start > bound) {
            if (slowdown)
                break;
            // Measured once, and only when the quiet machine's bound ran out.
            slowdown = KvMachineSlowdown();
            // The start stays the same: 30 s with a slowdown of 2.5 goes from 30000 to 75000 ms in
            // total.
            bound *= slowdown;
            continue;
        }
        step();
        ++steps;
        // The threads the test waits for may share its core.
        LxTimeSleep(1);
    }
    // Asked once more, since the work may have come after the loop's last check.
    if (done())
        return ::testing::AssertionSuccess();
    char took[160];
    std::snprintf(took, sizeof(took), " after %.1f s and %llu steps (the bound %.1f s times the machine's slowdown %.2f)",
                  (KvNowMs() - start) / 1000, static_cast<unsigned long long>(steps), seconds, slowdown);
    return ::testing::AssertionFailure() << "gave up waiting for " << what << took;
}
