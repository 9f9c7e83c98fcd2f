// The program's clocks: a millisecond counter, calendar time as a 64-bit file
// time, and seconds and minutes since 2001-01-01 00:00 UTC. While the context
// clock is selected, code running in a context reads that context's own
// real-time record, so a replayed context sees the times it was recorded with.
#pragma once
#include <cstdint>

// 2001-01-01 00:00 UTC as a file time (100 ns units since 1601-01-01).
constexpr uint64_t TIME_EPOCH_2001 = 126227808000000000ull;

enum TimeUnit : uint32_t {
    TIME_UNIT_SECONDS = 0,
    TIME_UNIT_MINUTES = 1,
    TIME_UNIT_HOURS   = 2,
    TIME_UNIT_DAYS    = 3,
    TIME_UNIT_WEEKS   = 4,
    TIME_UNIT_MONTHS  = 5,
    TIME_UNIT_YEARS   = 6,
};

struct TimeDuration {
    uint32_t unit;
    uint32_t count;
};

// The context's record in module slot 1; realTime 0 means not started.
struct TimeContextRecord {
    uint64_t realTime;
    uint32_t ms;
};

uint32_t TimeGetMs();
uint32_t TimeGetExeMs();
uint64_t TimeGetFileTime();
uint32_t TimeGetSeconds();
uint32_t TimeGetMinutes();

uint64_t TimeToFileTime(uint32_t seconds);
uint32_t TimeFileTimeToSeconds(uint64_t fileTime);
uint32_t TimeFileTimeToMinutes(uint64_t fileTime);
void     TimeSplitDuration(uint32_t seconds, TimeDuration* out);

void     TimeContextStart(uint64_t fileTime, uint32_t ms);
uint32_t TimeContextAdvance(uint32_t ms);

void TimeUseContextClock();
void TimeUseSystemClock();
