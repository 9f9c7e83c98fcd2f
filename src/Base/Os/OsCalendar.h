// Calendar conversions between file times (100 ns units since 1601-01-01 UTC)
// and calendar fields, the user's time-format preferences, the performance
// counter, and GUID creation.
#pragma once
#include <cstdint>

struct TimeDesc {
    int32_t year;
    int32_t month;    // 1-12
    int32_t day;      // 1-31
    int32_t weekday;  // 0 = Sunday
    int32_t hour;
    int32_t minute;
    int32_t second;
};
static_assert(sizeof(TimeDesc) == 28);

// 1900-01-01 00:00 UTC as a file time.
constexpr uint64_t TIME_FILETIME_1900 = 94354848000000000ull;

// Low 16 bits: days since 1900-01-01; high 16 bits: minutes since midnight.
uint64_t TimePackedToFileTime(uint32_t packed);

void TimeToDesc(uint64_t fileTime, TimeDesc* desc);       // UTC
void TimeToLocalDesc(uint64_t fileTime, TimeDesc* desc);  // the user's time zone
// 0 when the fields do not form a valid time (the weekday is ignored).
uint64_t TimeDescToFileTime(const TimeDesc& desc);

constexpr uint32_t OS_TIME_FORMAT_24H     = 1;  // 'H'
constexpr uint32_t OS_TIME_FORMAT_AMPM    = 2;  // 't'
constexpr uint32_t OS_TIME_FORMAT_2DIGITS = 4;  // "hh" (any case)

uint32_t OsGetTimeFormatFlags();
// The flags of a time format written with the pictures H, h, m, s and t
// ("HH:mm:ss", "h:mm:ss tt").
uint32_t OsTimeFormatFlagsOf(const char16_t format[]);

uint64_t OsCounterGet();
uint64_t OsCounterToMs(uint64_t ticks);
uint64_t OsCounterToUs(uint64_t ticks);

// 1 with a new random GUID in the 16 bytes; 0 with them zeroed.
uint32_t OsGuidCreate(uint8_t guid[16]);
// Bytes from the system's unpredictable source; false when it gives none.
bool     OsRandomFill(uint8_t dest[], uint32_t bytes);
