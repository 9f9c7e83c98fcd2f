#include "Base/Os/Linux/LxClock.h"

#include <sched.h>
#include <time.h>

#include <cerrno>

namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr uint64_t FILETIME_UNIX_EPOCH_SECONDS = 11644473600ull;

uint64_t ReadNs(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

}  // namespace

uint32_t LxTimeGetMs() {
    return uint32_t(ReadNs(CLOCK_MONOTONIC) / 1000000ull);
}

uint64_t LxPerfCounter() {
    return ReadNs(CLOCK_MONOTONIC);
}

uint64_t LxPerfFrequency() {
    return 1000000000ull;
}

uint64_t LxFileTimeNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (uint64_t(ts.tv_sec) + FILETIME_UNIX_EPOCH_SECONDS) * 10000000ull +
           uint64_t(ts.tv_nsec) / 100u;
}

void LxSleepMs(uint32_t ms) {
    if (!ms) {
        sched_yield();
        return;
    }
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
