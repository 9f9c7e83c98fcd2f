// The executive's clocks: the process-wide millisecond clock that engine times
// are compared with, and the current file time.
#pragma once
#include <cstdint>

// Wraps; compare times only by signed difference.
uint32_t ExeTimeGetMs();

// The system's monotonic clock in microseconds, without the offset above, so
// that another process on the machine reads the same scale.
uint64_t ExeTimeMonotonicUs();

// Current UTC time as a file time (100 ns units since 1601-01-01).
uint64_t TimeGetSystemFileTime();

// The offset that places the first reading t of the raw clock near a wrap point.
uint32_t ExeTimeCalcOffset(uint32_t t);

// A high-resolution millisecond clock on the ExeTimeGetMs scale; belongs to one
// thread. It follows the performance counter while the two clocks agree within
// 100 ms and resynchronises (never running backwards) when they drift apart.
struct ExeHiResClock {
    uint64_t frequency;
    uint64_t baseCounter;
    uint32_t baseTime;
    uint32_t lastTime;
};

void     ExeHiResClockInit(ExeHiResClock* clock);
uint32_t ExeHiResClockGetMs(ExeHiResClock* clock);
// One reading from a counter value and the millisecond clock's value now.
uint32_t ExeHiResClockStep(ExeHiResClock* clock, uint64_t counter, uint32_t now);
