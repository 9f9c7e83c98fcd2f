// The high-resolution counter (the millisecond clock and file time are in LxTime).
#pragma once
#include <cstdint>

uint64_t LxPerfCounter();
uint64_t LxPerfFrequency();
