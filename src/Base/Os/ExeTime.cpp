#include "Base/Os/ExeTime.h"

#include <atomic>

#include "Base/Os/Linux/LxClock.h"
#include "Base/Os/Linux/LxTime.h"

// The clock starts within about 65 seconds of a signed or an unsigned wrap, so
// code that compares times without a signed difference fails early. Always odd,
// so 0 means "not yet computed".
static std::atomic<uint32_t> s_offset{0};

uint32_t ExeTimeCalcOffset(uint32_t t) {
    uint32_t h = ~(t << 24);
    uint32_t base = ((h & 0xFFFF0000u) | (t & 0xFFFFu)) | 0x7FFF0000u;
    return (base - t) | 1u;
}

static uint32_t Offset() {
    uint32_t offset = s_offset.load(std::memory_order_relaxed);
    if (!offset) {
        // The first thread to get here fixes it for everyone.
        uint32_t fresh = ExeTimeCalcOffset(LxTimeGetTickCount());
        if (s_offset.compare_exchange_strong(offset, fresh, std::memory_order_relaxed))
            offset = fresh;
    }
    return offset;
}

[[maybe_unused]] static const uint32_t s_offsetAtLoad = Offset();

uint32_t ExeTimeGetMs() {
    return LxTimeGetTickCount() + Offset();
}

uint64_t ExeTimeMonotonicUs() {
    return LxPerfCounter() / 1000u;
}

uint64_t TimeGetSystemFileTime() {
    return LxTimeGetFileTime();
}

void ExeHiResClockInit(ExeHiResClock* clock) {
    clock->frequency = LxPerfFrequency();
    clock->baseCounter = LxPerfCounter();
    clock->baseTime = clock->lastTime = ExeTimeGetMs();
}

uint32_t ExeHiResClockGetMs(ExeHiResClock* clock) {
    uint64_t counter = LxPerfCounter();
    return ExeHiResClockStep(clock, counter, ExeTimeGetMs());
}

uint32_t ExeHiResClockStep(ExeHiResClock* clock, uint64_t counter, uint32_t now) {
    uint32_t elapsed = uint32_t((counter - clock->baseCounter) * 1000u / clock->frequency);
    uint32_t since = now - clock->baseTime;
    if (elapsed - since <= 100u || since - elapsed <= 100u) {
        uint32_t result = clock->baseTime + elapsed;
        clock->lastTime = result;
        if (elapsed > 1000u && since > 1000u) {
            clock->baseCounter += clock->frequency;
            clock->baseTime += 1000u;
        }
        return result;
    }
    // Drifted apart (the thread slept, or the clock jumped): follow the
    // millisecond clock, but never run backwards.
    uint32_t result = (clock->lastTime - now < 0x7FFFFFFFu) ? clock->lastTime : now;
    clock->baseCounter = counter;
    clock->baseTime = clock->lastTime = result;
    return result;
}
