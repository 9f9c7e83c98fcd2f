// The local time zone, the locale's time format, random GUIDs and the
// resolution of the system's timers.
#pragma once
#include <cstdint>

// Local calendar fields of a time in seconds since 1970 (UTC); false when the
// time cannot be represented.
struct LxLocalTime {
    int32_t year, month, day, weekday, hour, minute, second;
};
bool LxLocalTimeOf(int64_t unixSeconds, LxLocalTime* out);

// The user's locale time format in strftime notation ("%H:%M:%S"), cut to
// the capacity.
void LxLocaleTimeFormat(char dest[], unsigned destBytes);

// Random bytes from the kernel; false when none could be had.
bool LxRandomFill(uint8_t dest[], unsigned bytes);

// Resolution of the monotonic clock's timers in nanoseconds; 0 when unknown.
uint64_t LxTimerResolutionNs();
