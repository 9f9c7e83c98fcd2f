// The machine's clocks: a millisecond counter that wraps, a high-resolution
// counter, and the calendar time as a file time.
#pragma once
#include <cstdint>

// Milliseconds of the monotonic clock, truncated to 32 bits (wraps every 49.7 days).
uint32_t LxTimeGetMs();

// The high-resolution counter and its ticks per second.
uint64_t LxPerfCounter();
uint64_t LxPerfFrequency();

// The current UTC time in 100 ns units since 1601-01-01.
uint64_t LxFileTimeNow();

// Sleeps the calling thread; 0 gives up the rest of its time slice.
void LxSleepMs(uint32_t ms);
