/*
 * Reads the monotonic and real-time clocks, converts them to the units callers expect, and sleeps
 * without being cut short by signals.
 */
#include "Base/Os/Linux/LxTime.h"

#include <cerrno>
#include <ctime>

// Seconds from 1601-01-01 to the Unix epoch 1970-01-01.
constexpr uint64_t UNIX_EPOCH_SECONDS_1601 = 11644473600ull;

uint32_t LxTimeGetTickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

uint64_t LxTimeGetFileTime() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return (uint64_t(ts.tv_sec) + UNIX_EPOCH_SECONDS_1601) * 10000000u + uint64_t(ts.tv_nsec) / 100u;
}

void LxTimeSleep(uint32_t ms) {
    timespec ts = {time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // nanosleep writes the remaining time back into ts, so a retry sleeps only the rest.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}
