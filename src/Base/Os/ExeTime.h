// The executive's clocks: the process-wide millisecond clock that engine times
// are compared with, and the current file time.
#pragma once
#include <cstdint>

// Wraps; compare times only by signed difference.
uint32_t ExeTimeGetMs();

// Current UTC time as a file time (100 ns units since 1601-01-01).
uint64_t TimeGetSystemFileTime();

// The offset that places the first reading t of the raw clock near a wrap point.
uint32_t ExeTimeCalcOffset(uint32_t t);
