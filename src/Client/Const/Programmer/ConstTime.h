// Dates, clock times, durations and elapsed times as coded texts (valid until
// the text module recycles its buffers).
#pragma once
#include <cstdint>

// Bits that can be combined, except that 24H with AMPM asserts. With neither, the clock runs to 12
// without naming the half of the day.
constexpr uint32_t CONST_CLOCK_24H     = 1;
constexpr uint32_t CONST_CLOCK_AMPM    = 2;
constexpr uint32_t CONST_CLOCK_2DIGITS = 4;
// Without this bit the time is converted to local time.
constexpr uint32_t CONST_CLOCK_UTC     = 8;

struct ConstElapsedDesc {
    uint32_t timeUnit;  // 0 seconds .. 6 years
    uint32_t count;
};

const char16_t*  ConstTimeFormatDateLong(uint64_t fileTime);
const char16_t*  ConstTimeFormatDate(uint64_t fileTime, uint32_t flag);
const char16_t*  ConstTimeFormatClock(uint64_t fileTime, uint32_t flags);
// Leaves the hours out when there are none.
const char16_t*  ConstTimeFormatDuration(uint32_t seconds);
const char16_t*  ConstTimeFormatHoursMinutes(uint32_t seconds);
const char16_t*  ConstTimeFormatElapsed(uint32_t seconds);
const char16_t*  ConstTimeFormatElapsedDesc(const ConstElapsedDesc& simpleElapsedDesc);
ConstElapsedDesc ConstTimeGetElapsedDesc(uint32_t seconds);
// Month counts from 1. Like the two below, it returns a text id, not a coded text.
uint32_t         ConstTimeGetMonthName(uint32_t month, uint32_t flag);
uint32_t         ConstTimeGetDayName(uint32_t dayOfWeek);
uint32_t         ConstTimeGetUnitName(uint32_t timeUnit);
