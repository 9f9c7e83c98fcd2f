// The system's clocks as the program reads them.
#pragma once
#include <cstdint>

// Milliseconds of the monotonic clock, wrapping at 2^32 (never jumps with the wall clock).
uint32_t LxTimeGetTickCount();

// Current UTC time in 100 ns units since 1601-01-01.
uint64_t LxTimeGetFileTime();

// Sleeps for at least the given milliseconds.
void LxTimeSleep(uint32_t ms);
