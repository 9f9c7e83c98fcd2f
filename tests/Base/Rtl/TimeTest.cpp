#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "Base/Os/ExeTime.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "support/Shell.h"

// Runs a Python snippet and returns its standard output.
static std::string Python(const std::string& code) { return ShellOutput("python3 -c '" + code + "'"); }

TEST(Time, CalendarConstantsAgainstPython) {
    // For each date: file time, seconds since 2001, minutes since 2001.
    const std::string out = Python(
        "import datetime as d\n"
        "u = d.timezone.utc\n"
        "b = d.datetime(1601, 1, 1, tzinfo=u)\n"
        "e = d.datetime(2001, 1, 1, tzinfo=u)\n"
        "for t in [e, d.datetime(2001, 1, 1, 0, 0, 59, 999999, tzinfo=u),\n"
        "          d.datetime(2006, 4, 28, 13, 7, 31, 123400, tzinfo=u),\n"
        "          d.datetime(2026, 12, 12, 23, 59, 59, tzinfo=u),\n"
        "          d.datetime(2137, 2, 7, 6, 28, 15, tzinfo=u)]:\n"
        "    ft = (t - b) // d.timedelta(microseconds=1) * 10\n"
        "    print(ft, (t - e) // d.timedelta(seconds=1), (t - e) // d.timedelta(minutes=1))\n"
        "print(round(365.2422 * 86400 / 12), round(365.2422 * 86400))\n");
    const char* p = out.c_str();
    int rows = 0;
    unsigned long long ft;
    unsigned seconds, minutes;
    int used;
    while (sscanf(p, "%llu %u %u%n", &ft, &seconds, &minutes, &used) == 3) {
        p += used;
        EXPECT_EQ(TimeFileTimeToSeconds(ft), seconds) << ft;
        EXPECT_EQ(TimeFileTimeToMinutes(ft), minutes) << ft;
        EXPECT_EQ(TimeToFileTime(seconds), ft - ft % 10000000) << ft;
        if (rows++ == 0) {
            EXPECT_EQ(ft, TIME_EPOCH_2001);
        }
    }
    EXPECT_EQ(rows, 5);
    unsigned month, year;
    ASSERT_EQ(sscanf(p, "%u %u", &month, &year), 2);
    TimeDuration d;
    TimeSplitDuration(month, &d);
    EXPECT_EQ(d.unit, TIME_UNIT_MONTHS);
    EXPECT_EQ(d.count, 1u);
    TimeSplitDuration(year, &d);
    EXPECT_EQ(d.unit, TIME_UNIT_YEARS);
    EXPECT_EQ(d.count, 1u);
}

TEST(Time, SplitDuration) {
    const struct {
        uint32_t seconds, unit, count;
    } rows[] = {
        {0, 0, 0},        {59, 0, 59},       {60, 1, 1},        {3599, 1, 59},
        {3600, 2, 1},     {86399, 2, 23},    {86400, 3, 1},     {604799, 3, 6},
        {604800, 4, 1},   {2629743, 4, 4},   {2629744, 5, 1},   {31556925, 5, 11},
        {31556926, 6, 1}, {0xFFFFFFFF, 6, 136},
    };
    for (const auto& r : rows) {
        TimeDuration d;
        TimeSplitDuration(r.seconds, &d);
        EXPECT_EQ(d.unit, r.unit) << r.seconds;
        EXPECT_EQ(d.count, r.count) << r.seconds;
    }
}

TEST(Time, SystemClocks) {
    using namespace std::chrono;
    // File time against the C++ library's clock, 100 ns units since 1601.
    int64_t unix100ns = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    int64_t ours = static_cast<int64_t>(TimeGetSystemFileTime()) - 116444736000000000LL;
    EXPECT_LT(std::abs(ours - unix100ns), 20000000);  // 2 s
    EXPECT_EQ(TimeGetFileTime() / 10000000, TimeGetSystemFileTime() / 10000000);

    uint32_t a = TimeGetMs();
    // Slept for its time: the time passing is what the clock is checked on.
    std::this_thread::sleep_for(milliseconds(30));
    int32_t elapsed = static_cast<int32_t>(ExeTimeGetMs() - a);
    EXPECT_GE(elapsed, 29);
    EXPECT_LT(elapsed, 5000);
}

TEST(Time, ClockStartsNearAWrap) {
    // The first value t + offset: 0x7FFF in the high half (bit 31 set when bit 7
    // of t is clear), t's low half kept give or take the odd offset's one.
    for (uint32_t t : {0u, 1u, 0x80u, 0x7Fu, 0x12345678u, 0xFFFFFFFFu, 0xDEADBEEFu}) {
        uint32_t offset = ExeTimeCalcOffset(t);
        uint32_t first = t + offset;
        EXPECT_EQ(offset & 1, 1u) << t;
        uint32_t base = first - (t & 0xFFFF);
        EXPECT_LE((base & 0x7FFFFFFFu) - 0x7FFF0000u, 1u) << t;
        EXPECT_EQ(base >> 31, (t & 0x80) ? 0u : 1u) << t;
        // Within its first 65.5 seconds the clock crosses a wrap point, signed or unsigned.
        uint32_t before = first - 1, later = first + 65536 + 1;
        EXPECT_TRUE(later < before || int32_t(later) < int32_t(before)) << t;
        EXPECT_GT(int32_t(later - before), 0);
    }
}

class TimeContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
    }
    void TearDown() override {
        TimeUseSystemClock();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    PropContext* m_context = nullptr;
};

TEST_F(TimeContextTest, AdvanceMovesBothClocks) {
    const uint64_t start = TimeToFileTime(700000000) + 1234567;
    const uint32_t ms = 0xFFFFFF00u;  // the counter wraps while advancing
    TimeContextStart(start, ms);
    EXPECT_EQ(TimeGetMs(), ms);
    EXPECT_EQ(TimeContextAdvance(1500), ms + 1500);
    EXPECT_EQ(TimeGetMs(), ms + 1500);
    EXPECT_EQ(TimeGetFileTime(), start + 15000000);
    EXPECT_EQ(TimeGetSeconds(), 700000001u);
    EXPECT_EQ(TimeGetMinutes(), 700000001u / 60);

    // The system clock mode ignores the record; so does a thread outside contexts.
    TimeUseSystemClock();
    EXPECT_NE(TimeGetFileTime(), start + 15000000);
    TimeUseContextClock();
    std::thread([] { EXPECT_GT(TimeGetSeconds(), 788000000u); }).join();
}

// Named for death tests: GoogleTest runs them first, their children forked.
using TimeContextDeathTest = TimeContextTest;

TEST_F(TimeContextDeathTest, ReadingBeforeStartIsAnAssertion) {
    EXPECT_DEATH(TimeGetMs(), "context->realTime");
    EXPECT_DEATH(TimeContextAdvance(1), "context->realTime");
    TimeContextStart(TIME_EPOCH_2001, 0);
    EXPECT_DEATH(TimeContextStart(TIME_EPOCH_2001, 0), "!context->realTime");
}
