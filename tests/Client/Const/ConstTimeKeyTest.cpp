// Time and key texts decoded from the content set's English string files:
// dates and clock times against glibc's own calendar in four time zones
// across a daylight-saving change, durations and elapsed units at their
// boundaries, and the name of every key and action.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <string>

#include "Client/Const/Programmer/ConstKey.h"
#include "Client/Const/Programmer/ConstTime.h"
#include "Engine/Text/TextFixture.h"

namespace {

// Seconds from the FILETIME epoch (1601-01-01 UTC) to the Unix epoch. A FILETIME counts 100 ns
// steps, so this is added to the Unix seconds before the sum is multiplied by 10000000.
constexpr uint64_t UNIX_TO_FILETIME = 11644473600ull;

// Indexed by tm_wday, where 0 is Sunday.
const char* const kDays[7]    = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Indexed by tm_mon, where 0 is January; ConstTimeGetMonthName counts from 1, so its test looks up
// m - 1.
const char* const kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};

// Widens byte by byte, which is right for ASCII only; a UTF-8 sequence would come out as several
// wrong characters.
std::u16string U16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// Puts a comma before a digit whenever a multiple of three digits is left: for 2000 at i = 1,
// three are left, giving "2,000".
std::string Grouped(uint32_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // Testing i first keeps a comma off the front: "100" has three digits left at i = 0.
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// The tests change TZ for the whole process, so the fixture notes its value before each test and
// puts it back afterwards.
class ConstTextTest : public TextTest {
protected:
    void SetUp() override {
        TextTest::SetUp();
        RegisterWriterFiles();
        TextSetStringInfo(TEXT_STRING_COUNT, nullptr);
        TextSetLanguage(0);
        const char* tz = std::getenv("TZ");
        // Kept apart from the value because an unset TZ (the system's zone) and an empty one are
        // different settings for glibc.
        m_hadTz = tz != nullptr;
        // Copied, since a later setenv may invalidate the pointer getenv returned.
        if (tz)
            m_tz = tz;
    }
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_tz.c_str(), 1);
        else
            unsetenv("TZ");
        // Makes the C library read the restored TZ; localtime_r need not do so by itself.
        tzset();
        TextTest::TearDown();
    }

    // Decodes a coded text and expects the decoder to report it finished. EXPECT rather than
    // ASSERT, because ASSERT can't be used in a function that returns a value.
    std::u16string Text(const char16_t* coded) {
        bool           done = false;
        std::u16string text = Decode(coded, &done);
        EXPECT_TRUE(done);
        return text;
    }

    bool        m_hadTz = false;
    std::string m_tz;
};

TEST_F(ConstTextTest, DatesAndClocksAgreeWithGlibcInFourTimeZones) {
    // Each zone's instants straddle a daylight-saving change of 2026 (Tokyo has none).
    struct Zone {
        const char* name;
        // Unix seconds of the clock change. UTC has none either, so it and Tokyo just reuse
        // Berlin's instant, 2026-03-29 01:00 UTC.
        int64_t     change;
    } zones[] = {{"UTC", 1774746000}, {"Europe/Berlin", 1774746000}, {"America/New_York", 1772953200},
                 {"Asia/Tokyo", 1774746000}};
    for (const Zone& z : zones) {
        setenv("TZ", z.name, 1);
        tzset();
        // Seconds from the change: two hours and one second before it, the instant itself, the
        // last second of the hour and of the day after it, then about 463 days earlier and over 12
        // years later, for other years and dates.
        for (int64_t offset : {-7200ll, -1ll, 0ll, 3599ll, 43200ll, 86399ll, -40000000ll, 400000000ll}) {
            int64_t  unix     = z.change + offset;
            // The cast to unsigned holds because even the earliest instant, 40000000 s before New
            // York's change, is well after 1970.
            uint64_t fileTime = (uint64_t(unix) + UNIX_TO_FILETIME) * 10000000ull;
            time_t   t        = time_t(unix);
            tm       local, utc;
            ASSERT_TRUE(localtime_r(&t, &local));
            ASSERT_TRUE(gmtime_r(&t, &utc));
            SCOPED_TRACE(std::string(z.name) + " " + std::to_string(unix));
            std::string day = std::to_string(local.tm_mday), month = std::to_string(local.tm_mon + 1),
                        year = std::to_string(local.tm_year + 1900);
            EXPECT_EQ(Text(ConstTimeFormatDateLong(fileTime)),
                      U16(std::string(kDays[local.tm_wday]) + ", " + kMonths[local.tm_mon] + " " + day + ", " + year));
            // A second argument of 1 puts the month first, 0 the day: 3/29/2026 against 29/3/2026.
            // Neither is padded with zeros.
            EXPECT_EQ(Text(ConstTimeFormatDate(fileTime, 1)), U16(month + "/" + day + "/" + year));
            EXPECT_EQ(Text(ConstTimeFormatDate(fileTime, 0)), U16(day + "/" + month + "/" + year));
            // Twelve bytes hold any 32-bit int with its sign and terminator, so snprintf can't cut
            // the text.
            char mm[12];
            snprintf(mm, sizeof(mm), "%02d", local.tm_min);
            // Hours 0 and 12 both show as 12, and 13 shows as 1.
            int h12 = local.tm_hour % 12 ? local.tm_hour % 12 : 12;
            const char* half = local.tm_hour < 12 ? " AM" : " PM";
            char        padded[12];
            snprintf(padded, sizeof(padded), "%02d", h12);
            // Without flags the clock has twelve hours and no AM or PM.
            EXPECT_EQ(Text(ConstTimeFormatClock(fileTime, 0)), U16(std::to_string(h12) + ":" + mm));
            EXPECT_EQ(Text(ConstTimeFormatClock(fileTime, CONST_CLOCK_AMPM)),
                      U16(std::to_string(h12) + ":" + mm + half));
            EXPECT_EQ(Text(ConstTimeFormatClock(fileTime, CONST_CLOCK_AMPM | CONST_CLOCK_2DIGITS)),
                      U16(std::string(padded) + ":" + mm + half));
            EXPECT_EQ(Text(ConstTimeFormatClock(fileTime, CONST_CLOCK_24H)),
                      U16(std::to_string(local.tm_hour) + ":" + mm));
            char utc24[24];
            snprintf(utc24, sizeof(utc24), "%02d:%02d", utc.tm_hour, utc.tm_min);
            // With the UTC flag the zone set above must have no effect, so the expected text comes
            // from gmtime_r.
            EXPECT_EQ(Text(ConstTimeFormatClock(fileTime, CONST_CLOCK_24H | CONST_CLOCK_2DIGITS | CONST_CLOCK_UTC)),
                      U16(utc24));
            // Text has copied each result into a string of its own by now, so no coded pointer
            // from this instant is still needed.
            TextRecycleBuffers();
        }
    }
}

TEST_F(ConstTextTest, ClockHoursAroundNoonAndMidnight) {
    setenv("TZ", "UTC", 1);
    tzset();
    const uint64_t midnight = (1774742400ull + UNIX_TO_FILETIME) * 10000000ull;  // 2026-03-29 00:00 UTC
    // One minute in 100 ns steps. The 64-bit type matters: 785 minutes times this is far beyond 32
    // bits.
    const uint64_t minute   = 600000000ull;
    struct Case {
        uint32_t       minutes, flags;
        std::u16string text;
    } cases[] = {
        {5, CONST_CLOCK_AMPM, u"12:05 AM"},       {13 * 60 + 5, CONST_CLOCK_AMPM, u"1:05 PM"},
        {13 * 60 + 5, CONST_CLOCK_24H, u"13:05"}, {12 * 60, CONST_CLOCK_AMPM, u"12:00 PM"},
        {5, CONST_CLOCK_24H, u"0:05"},            {5, CONST_CLOCK_24H | CONST_CLOCK_2DIGITS, u"00:05"},
        {11 * 60 + 59, 0, u"11:59"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(ConstTimeFormatClock(midnight + c.minutes * minute, c.flags)), c.text) << c.minutes;
}

TEST_F(ConstTextTest, DurationsAndElapsedUnits) {
    // The hours appear only when there are any, while minutes and seconds keep two digits: 245 s
    // is "04:05".
    EXPECT_EQ(Text(ConstTimeFormatDuration(3 * 3600 + 4 * 60 + 5)), u"03:04:05");
    EXPECT_EQ(Text(ConstTimeFormatDuration(4 * 60 + 5)), u"04:05");
    EXPECT_EQ(Text(ConstTimeFormatDuration(0)), u"00:00");
    EXPECT_EQ(Text(ConstTimeFormatDuration(999 * 3600 + 59 * 60 + 59)), u"999:59:59");
    EXPECT_EQ(Text(ConstTimeFormatDuration(1000 * 3600)), u"1000:00:00");  // not cut to "000"
    // The 5 seconds left over are dropped, not rounded, and a count of one takes the singular.
    EXPECT_EQ(Text(ConstTimeFormatHoursMinutes(3 * 3600 + 4 * 60 + 5)), u"3 hours 4 minutes");
    EXPECT_EQ(Text(ConstTimeFormatHoursMinutes(3600 + 60)), u"1 hour 1 minute");
    // Units run from 0 (seconds) to 6 (years), and count is the whole units, rounded down. The
    // rows sit on both sides of each boundary: 2629743 s is still 4 weeks, one more makes a month.
    // 4000000000 would turn negative in a signed 32-bit value.
    struct Case {
        uint32_t    seconds, unit, count;
        std::string text;
    } cases[] = {
        {0, 0, 0, "0 seconds"},        {1, 0, 1, "1 second"},          {59, 0, 59, "59 seconds"},
        {60, 1, 1, "1 minute"},        {3599, 1, 59, "59 minutes"},    {3600, 2, 1, "1 hour"},
        {86399, 2, 23, "23 hours"},    {86400, 3, 1, "1 day"},         {604799, 3, 6, "6 days"},
        {604800, 4, 1, "1 week"},      {2629743, 4, 4, "4 weeks"},     {2629744, 5, 1, "1 month"},
        {31556925, 5, 11, "11 months"}, {31556926, 6, 1, "1 year"},    {4000000000u, 6, 126, "126 years"},
    };
    for (const Case& c : cases) {
        ConstElapsedDesc d = ConstTimeGetElapsedDesc(c.seconds);
        EXPECT_EQ(d.timeUnit, c.unit) << c.seconds;
        EXPECT_EQ(d.count, c.count) << c.seconds;
        EXPECT_EQ(Text(ConstTimeFormatElapsed(c.seconds)), U16(c.text)) << c.seconds;
    }
    // Built by hand, since elapsed seconds turn into years long before 2000 months; it shows that
    // large counts are grouped, as "2,000 months".
    EXPECT_EQ(Text(ConstTimeFormatElapsedDesc({5, 2000})), U16(Grouped(2000) + " months"));
    for (uint32_t m = 1; m <= 12; ++m)
        EXPECT_EQ(Text(TextEncodeString(ConstTimeGetMonthName(m, 0))), U16(kMonths[m - 1]));
    // A second argument of 1 asks for the short name.
    EXPECT_EQ(Text(TextEncodeString(ConstTimeGetMonthName(9, 1))), u"Sep");
}

// The patterns are regular expressions, so a dot stands for any one character, such as a
// parenthesis or an operator sign in the assertion's text. Month 13 and unit 7 are each the first
// value past the end.
TEST(ConstTimeDeathTest, BadArgumentsAreFatal) {
    EXPECT_DEATH(ConstTimeFormatClock(0, CONST_CLOCK_24H | CONST_CLOCK_AMPM), "!showAmPm .. !use24");
    EXPECT_DEATH(ConstTimeGetMonthName(0, 0), "month");
    EXPECT_DEATH(ConstTimeGetMonthName(13, 1), "month < arrsize.s_monthStr.");
    EXPECT_DEATH(ConstTimeFormatElapsedDesc({7, 1}), "simpleElapsedDesc.timeUnit < arrsize.s_unitStrs.");
}

// The US layout's characters of the printable keys (letters as on the keycaps).
std::u16string Printable(uint32_t key) {
    // Letter and digit key codes equal their ASCII values; punctuation codes don't and need the
    // table below.
    if (key >= 65 && key <= 90)
        return std::u16string(1, char16_t(u'A' + key - 65));
    if (key >= 48 && key <= 57)
        return std::u16string(1, char16_t(u'0' + key - 48));
    const struct {
        uint32_t key;
        char16_t ch;
    } punctuation[] = {{3, u'\''}, {4, u'\\'}, {6, u','},  {7, u'-'},  {8, u'='}, {10, u'['},
                       {12, u'.'}, {13, u']'}, {14, u';'}, {15, u'/'}, {17, u'`'}};
    for (auto p : punctuation) {
        if (p.key == key)
            return std::u16string(1, p.ch);
    }
    // An empty result means the key prints nothing this test knows of, and the caller then only
    // requires some name.
    return u"";
}

TEST_F(ConstTextTest, EveryKeyAndActionHasAName) {
    std::u16string names[CONST_KEY_TERM];
    for (uint32_t key = 0; key < CONST_KEY_TERM; ++key) {
        // Codes in this gap have no name, and asking for one is fatal, as the death test below
        // shows.
        if (key >= CONST_KEYBOARD_KEYS && key < CONST_KEY_FIRST)
            continue;
        names[key] = Text(ConstKeyGetName(key));
        EXPECT_FALSE(names[key].empty()) << key;
        if (std::u16string ch = Printable(key); !ch.empty()) {
            EXPECT_EQ(names[key], ch) << key;
        }
        // Only actions have a range name and a description; a plain key's code would be fatal
        // here.
        if (key >= CONST_KEY_FIRST) {
            EXPECT_EQ(Text(ConstKeyGetRangeName(key)), names[key]);
            EXPECT_FALSE(Text(ConstKeyGetDescription(key)).empty()) << key;
        }
        TextRecycleBuffers();
    }
    EXPECT_EQ(names[21], u"Space");    // prints nothing: named instead
    EXPECT_EQ(names[92], u"Num .");    // the numeric pad keeps its names
    EXPECT_EQ(names[116], u"Unknown Key");
    // Numbered ranges carry their numbers.
    for (uint32_t k = 32; k <= 43; ++k)
        EXPECT_EQ(names[k], U16("F" + std::to_string(k - 31)));
    // The pad's digits count from 0, so code 95 is "Num 0"; the other ranges here start at 1.
    for (uint32_t k = 95; k <= 104; ++k)
        EXPECT_EQ(names[k], U16("Num " + std::to_string(k - 95)));
    for (uint32_t k = 107; k <= 111; ++k)
        EXPECT_EQ(names[k], U16("Mouse Button " + std::to_string(k - 106)));
    for (uint32_t k = 164; k <= 171; ++k) {
        EXPECT_EQ(names[k], U16("Use Skill " + std::to_string(k - 163)));
        EXPECT_EQ(Text(ConstKeyGetDescription(k)), U16("Press to use skill " + std::to_string(k - 163) + "."));
    }
    // base is one less than first, so that skills count from 1: code 262 less 261 is hero 4's
    // skill 1. Each hero has eight codes in a row, but the heroes' blocks aren't all adjacent.
    struct Range {
        uint32_t first, base, hero;
    } heroes[] = {{229, 228, 1}, {237, 236, 2}, {245, 244, 3}, {262, 261, 4},
                  {270, 269, 5}, {278, 277, 6}, {286, 285, 7}};
    for (const Range& r : heroes) {
        for (uint32_t k = r.first; k < r.first + 8; ++k)
            EXPECT_EQ(names[k], U16("Hero " + std::to_string(r.hero) + " Use Skill " + std::to_string(k - r.base)));
    }
    for (uint32_t k = 129; k <= 132; ++k)
        EXPECT_EQ(names[k], U16("Select Party Member " + std::to_string(k - 128)));
    for (uint32_t k = 198; k <= 201; ++k)
        EXPECT_EQ(names[k], U16("Hero " + std::to_string(k - 189) + " Command"));
}

TEST(ConstKey, TheDefaultMapIsTheGivenOne) {
    // The index is the key pressed and the value what it is bound to: entry 49, the digit 1, holds
    // 164, "Use Skill 1", while entry 48 holds itself. A row left out would still compile, with
    // zeros at the end.
    const uint32_t expected[CONST_KEY_MAP_SIZE] = {
        137, 148, 208, 160, 147, 5,   6,   7,   8,   175, 158, 11,  12,  149, 195, 192, 174, 161, 190, 19,
        136, 128, 149, 23,  24,  25,  26,  27,  172, 162, 163, 173, 129, 130, 131, 132, 178, 179, 180, 181,
        184, 228, 141, 135, 116, 116, 116, 116, 48,  164, 165, 166, 167, 168, 169, 170, 171, 57,  116, 116,
        116, 116, 116, 116, 116, 162, 194, 147, 163, 146, 160, 186, 138, 139, 218, 143, 142, 140, 185, 189,
        191, 145, 183, 172, 159, 182, 188, 173, 177, 253, 144, 91,  92,  93,  94,  95,  96,  97,  98,  99,
        100, 101, 102, 103, 104, 136, 106, 116, 116, 116, 110, 111, 116, 187, 116, 187, 116,
    };
    const uint32_t* map = ConstKeyGetDefaultMap();
    for (uint32_t key = 0; key < CONST_KEY_MAP_SIZE; ++key) {
        EXPECT_EQ(map[key], expected[key]) << key;
        // Unbound (116), the key itself, or an action.
        EXPECT_TRUE(map[key] == 116 || map[key] == key || (map[key] >= CONST_KEY_FIRST && map[key] < CONST_KEY_TERM))
            << key;
    }
}

TEST(ConstKeyDeathTest, CodesWithoutANameAreFatal) {
    // Codes below the first action fail the same check as those past the last, because the
    // unsigned subtraction wraps round to a huge index.
    EXPECT_DEATH(ConstKeyGetName(117), "key - CONST_KEY_FIRST < arrsize.s_keyInfo.");
    EXPECT_DEATH(ConstKeyGetName(127), "key - CONST_KEY_FIRST < arrsize.s_keyInfo.");
    EXPECT_DEATH(ConstKeyGetName(298), "key - CONST_KEY_FIRST < arrsize.s_keyInfo.");
    // 116 does have a name, "Unknown Key", but it is no action.
    EXPECT_DEATH(ConstKeyGetRangeName(116), "key >= CONST_KEY_FIRST");
    EXPECT_DEATH(ConstKeyGetDescription(298), "key < CONST_KEY_TERM");
}

}  // namespace
