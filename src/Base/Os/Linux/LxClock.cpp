/*
 * Reads the monotonic clock in nanoseconds, so the frequency is a constant 10^9.
 */
#include "Base/Os/Linux/LxClock.h"

#include <time.h>

uint64_t LxPerfCounter() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

uint64_t LxPerfFrequency() {
    return 1000000000ull;
}
