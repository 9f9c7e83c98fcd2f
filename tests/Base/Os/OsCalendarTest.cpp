/*
 * Checks conversions between packed dates, file times, calendar fields and local time, then
 * time-format flags, counter units and GUIDs. File times count 100 ns units from 1601, and
 * expected values are mostly built from Unix seconds with FromUnix. Text puts all fields in one
 * string, so a single comparison shows which of them differ. The tests that change TZ or LC_ALL
 * put the old value back, because the environment is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

#include "Base/Os/OsCalendar.h"

namespace {

// 1601-01-01 to 1970-01-01 in 100 ns units.
constexpr uint64_t kUnixEpoch = 116444736000000000ull;

// The sum is signed until the end, so times before 1970 work: -11644473600 seconds gives 0, the
// start of 1601.
uint64_t FromUnix(int64_t seconds) { return uint64_t(seconds * 10000000 + int64_t(kUnixEpoch)); }

std::string Text(const TimeDesc& d) {
    char s[64];
    std::snprintf(s, sizeof(s), "%04d-%02d-%02d w%d %02d:%02d:%02d", d.year, d.month, d.day, d.weekday, d.hour,
                  d.minute, d.second);
    return s;
}

}  // namespace

TEST(OsCalendar, PackedDates) {
    // The high 16 bits are minutes and the low 16 are days after 1900-01-01. Minutes may pass a
    // day's end: day 1 with 1440 minutes is 3 January. Day 36524 is 100 years of 365 days plus 24
    // leap days, which gives 2000-01-01.
    struct Row {
        uint32_t packed;
        const char* expect;
    } rows[] = {
        {0, "1900-01-01 w1 00:00:00"},
        {(1440u << 16) | 1, "1900-01-03 w3 00:00:00"},
        {(61u << 16) | 36524, "2000-01-01 w6 01:01:00"},
        {0xFFFFFFFF, "2079-07-21 w5 12:15:00"},  // minute 65535 runs 45 days past day 65535
    };
    for (const Row& row : rows) {
        TimeDesc d;
        TimeToDesc(TimePackedToFileTime(row.packed), &d);
        EXPECT_EQ(Text(d), row.expect) << row.packed;
    }
    EXPECT_EQ(TimePackedToFileTime(0), TIME_FILETIME_1900);
}

// Against the C library's own UTC conversion over a spread of times,
// 1601 to 2400, including times before 1970.
TEST(OsCalendar, UtcFieldsMatchTheCLibrary) {
    // A fixed seed with xorshift steps gives the same times on each run, so a failure can be
    // repeated.
    uint64_t seed = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        // The remainder spans about 800 years in seconds, and the subtraction moves its start from
        // 1970 back to 1601.
        int64_t seconds = int64_t(seed % 25246080000ull) - 11644473600ll;
        time_t t = time_t(seconds);
        struct tm tm;
        ASSERT_TRUE(gmtime_r(&t, &tm));
        TimeDesc d;
        // Adds 0.1234567 s. The way back from the fields must then give the whole second.
        TimeToDesc(FromUnix(seconds) + 1234567, &d);  // the sub-second part is dropped
        // The C library counts years from 1900 and months from 0, while TimeDesc holds the full
        // year and months from 1.
        ASSERT_EQ(d.year, tm.tm_year + 1900) << seconds;
        ASSERT_EQ(d.month, tm.tm_mon + 1) << seconds;
        ASSERT_EQ(d.day, tm.tm_mday) << seconds;
        ASSERT_EQ(d.weekday, tm.tm_wday) << seconds;
        ASSERT_EQ(d.hour, tm.tm_hour) << seconds;
        ASSERT_EQ(d.minute, tm.tm_min) << seconds;
        ASSERT_EQ(d.second, tm.tm_sec) << seconds;
        ASSERT_EQ(TimeDescToFileTime(d), FromUnix(seconds)) << seconds;
    }
}

TEST(OsCalendar, InvalidFieldsGiveZero) {
    // The weekday is given as 0 although this day was a Thursday: the conversion back does not
    // check it.
    const TimeDesc valid{2024, 2, 29, 0, 23, 59, 59};
    EXPECT_EQ(TimeDescToFileTime(valid), FromUnix(1709251199));
    // Each row is wrong in one respect, so a zero can be traced to that one check.
    struct Row {
        const char* what;
        TimeDesc desc;
    } rows[] = {
        {"29 February of a common year", {2023, 2, 29, 0, 0, 0, 0}},
        {"31 April", {2024, 4, 31, 0, 0, 0, 0}},
        {"month 0", {2024, 0, 1, 0, 0, 0, 0}},
        {"month 13", {2024, 13, 1, 0, 0, 0, 0}},
        {"day 0", {2024, 1, 0, 0, 0, 0, 0}},
        {"hour 24", {2024, 1, 1, 0, 24, 0, 0}},
        {"minute 60", {2024, 1, 1, 0, 0, 60, 0}},
        {"second -1", {2024, 1, 1, 0, 0, 0, -1}},
        {"before 1601", {1600, 12, 31, 0, 0, 0, 0}},
        {"1900 is not a leap year", {1900, 2, 29, 0, 0, 0, 0}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TimeDescToFileTime(row.desc), 0u) << row.what;
    const TimeDesc first{1601, 1, 1, 6, 0, 0, 0};
    EXPECT_EQ(TimeDescToFileTime(first), 0u);  // the file-time origin itself reads as "no time"
    // 2000 divides by 400 and so has a 29 February, unlike 1900 in the rows above.
    const TimeDesc leap2000{2000, 2, 29, 0, 12, 0, 0};
    EXPECT_EQ(TimeDescToFileTime(leap2000), FromUnix(951825600));
}

TEST(OsCalendar, LocalTimeFollowsTheZone) {
    const char* old = getenv("TZ");
    std::string saved = old ? old : "";
    // The rule is spelled out in the value, so no zone file is needed: five hours behind UTC, four
    // from the second Sunday in March to the first in November. Thus 09:46:40 in July becomes
    // 05:46:40, and 22:13:20 in November becomes 17:13:20.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    TimeDesc d;
    TimeToLocalDesc(FromUnix(1720000000), &d);  // 2024-07-03 09:46:40 UTC, summer time
    EXPECT_EQ(Text(d), "2024-07-03 w3 05:46:40");
    TimeToLocalDesc(FromUnix(1700000000), &d);  // 2023-11-14 22:13:20 UTC
    EXPECT_EQ(Text(d), "2023-11-14 w2 17:13:20");
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // Makes the C library read the restored TZ, so the test's zone does not linger in later tests.
    tzset();
}

TEST(OsCalendar, TimeFormatFlags) {
    // In these rows an H in the hour adds 1, a tt adds 2 and an hour of two letters adds 4. So
    // "hh:mm tt" gives 6, and the mixed "hH" counts as a two-letter 24-hour form, 5.
    struct Row {
        const char16_t* format;
        uint32_t flags;
    } rows[] = {
        {u"HH:mm:ss", 5}, {u"H:mm:ss", 1}, {u"h:mm:ss tt", 2}, {u"hh:mm tt", 6},
        {u"hH:mm", 5}, {u"h.mm", 0}, {u"tt hh:mm", 6},
    };
    for (const Row& row : rows)
        EXPECT_EQ(OsTimeFormatFlagsOf(row.format), row.flags);
    // The C locale's "%H:%M:%S" reads as HH:mm:ss.
    const char* old = getenv("LC_ALL");
    std::string saved = old ? old : "";
    // LC_ALL outranks the other locale variables, so the result does not depend on the machine's
    // settings.
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(OsGetTimeFormatFlags(), 5u);
    if (old)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST(OsCalendar, CounterConversions) {
    uint64_t a = OsCounterGet();
    uint64_t b = OsCounterGet();
    EXPECT_GE(b, a);
    uint64_t ticksPerSecond = 0;
    // Finds the tick rate by trying powers of ten until one lasts a second. A rate that is not a
    // power of ten would stop at a larger value and fail the next check.
    for (uint64_t t = 1; !ticksPerSecond; t *= 10)
        if (OsCounterToMs(t) >= 1000)
            ticksPerSecond = t;
    EXPECT_EQ(OsCounterToUs(ticksPerSecond), 1000000u);
    // A counter that has run for a year still converts without overflow.
    const uint64_t aYear = ticksPerSecond * 86400 * 365;
    // At a billion ticks a second, a year is about 3.2e16 ticks. Multiplying that by 1000000
    // before dividing would not fit in 64 bits.
    EXPECT_EQ(OsCounterToUs(aYear), 86400ull * 365 * 1000000);
    EXPECT_EQ(OsCounterToMs(aYear), 86400ull * 365 * 1000);
}

TEST(OsCalendar, GuidsAreRandomVersion4) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        uint8_t g[16];
        ASSERT_EQ(OsGuidCreate(g), 1u);
        // The version sits in the top half of byte 7 because the GUID's third field is stored low
        // byte first. The top two bits of byte 8 hold the variant, binary 10.
        EXPECT_EQ(g[7] >> 4, 4);
        EXPECT_EQ(g[8] >> 6, 2);
        // The length is given because the bytes may include zeros, which would otherwise cut the
        // string short and make different GUIDs look equal.
        seen.insert(std::string(reinterpret_cast<char*>(g), 16));
    }
    EXPECT_EQ(seen.size(), 1000u);
}
