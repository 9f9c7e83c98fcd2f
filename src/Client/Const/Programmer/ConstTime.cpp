// Time texts. Numbers that need leading zeros travel as literal parameters;
// the rest as numbers, which the language files group and inflect.
#include "Client/Const/Programmer/ConstTime.h"

#include <cstdio>
#include <iterator>

#include "Base/Os/OsCalendar.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Time.h"
#include "Client/Const/ConstTypes.h"
#include "Engine/Text/Text.h"

namespace {
// Row 0 serves the long date, row 1 callers that pass a flag. Months count from 1, so column 0
// only fills the place.
constexpr uint32_t s_monthStr[2][13] = {
    {CONST_TEXT_NONE, 1606, 1607, 1608, 1609, 1610, 1611, 1612, 1613, 1614, 1615, 1616, 1617},
    {CONST_TEXT_NONE, 1618, 1619, 1620, 1621, 1622, 1623, 1624, 1625, 1626, 1627, 1628, 1629},
};
// Indexed by the weekday of TimeDesc, from 0.
constexpr uint32_t s_dayStr[]   = {1592, 1593, 1594, 1595, 1596, 1597, 1598};
// Indexed by time unit, in the order given at ConstElapsedDesc.
constexpr uint32_t s_unitStrs[] = {1636, 1637, 1638, 1639, 1640, 1641, 1642};

constexpr uint32_t TEXT_DATE_LONG     = 1631;
constexpr uint32_t TEXT_DATE_SHORT    = 1630;
constexpr uint32_t TEXT_DATE_OTHER    = 61774;
constexpr uint32_t TEXT_CLOCK_AMPM    = 1634;
constexpr uint32_t TEXT_CLOCK         = 100275;
constexpr uint32_t TEXT_AM            = 1632;
constexpr uint32_t TEXT_PM            = 1633;
constexpr uint32_t TEXT_DURATION      = 31895;
constexpr uint32_t TEXT_DURATION_MINS = 31896;
constexpr uint32_t TEXT_HOURS_MINUTES = 59835;
constexpr uint32_t TEXT_ELAPSED       = 1635;

// Returned by value, so the caller owns the characters while it encodes them. Twelve places hold
// the ten digits of the largest uint32_t and the end mark.
struct Digits {
    char16_t text[12];
};

Digits Format(const char* format, uint32_t value) {
    char   narrow[12];
    // Zeroed first, because the loop below stops before copying the end mark.
    Digits d{};
    std::snprintf(narrow, sizeof(narrow), format, value);
    for (uint32_t i = 0; narrow[i]; ++i)
        d.text[i] = char16_t(narrow[i]);
    return d;
}

// Month 0 asserts rather than returning the empty column. set must be 0 or 1, and is not checked
// here.
uint32_t MonthText(uint32_t month, uint32_t set) {
    ASSERT(month);
    ASSERTMSG(month < std::size(s_monthStr[0]), "month < arrsize(s_monthStr)");
    return s_monthStr[set][month];
}

uint32_t DayText(uint32_t dayOfWeek) {
    ASSERTMSG(dayOfWeek < std::size(s_dayStr), "dayOfWeek < arrsize(s_dayStr)");
    return s_dayStr[dayOfWeek];
}
}  // namespace

const char16_t* ConstTimeFormatDateLong(uint64_t fileTime) {
    TimeDesc desc;
    TimeToLocalDesc(fileTime, &desc);
    // Both names are built before the text that holds them: each encoding
    // takes a buffer of its own until the next recycle.
    const char16_t* day   = TextEncodeString(DayText(uint32_t(desc.weekday)));
    const char16_t* month = TextEncodeString(MonthText(uint32_t(desc.month), 0));
    // Each value follows the number of its parameter, and the final 0 ends the list.
    return TextEncodeStringParams(TEXT_DATE_LONG, 10u, day, 2u, uint32_t(desc.day), 12u, month, 4u,
                                  uint32_t(desc.year), 0u);
}

// The flag only chooses the text; both texts get day, month and year under the same parameter
// numbers.
const char16_t* ConstTimeFormatDate(uint64_t fileTime, uint32_t flag) {
    TimeDesc desc;
    TimeToLocalDesc(fileTime, &desc);
    return TextEncodeStringParams(flag ? TEXT_DATE_SHORT : TEXT_DATE_OTHER, 2u, uint32_t(desc.day), 3u,
                                  uint32_t(desc.month), 4u, uint32_t(desc.year), 0u);
}

const char16_t* ConstTimeFormatClock(uint64_t fileTime, uint32_t flags) {
    bool use24    = flags & CONST_CLOCK_24H;
    bool showAmPm = flags & CONST_CLOCK_AMPM;
    ASSERT(!showAmPm || !use24);
    TimeDesc desc;
    if (flags & CONST_CLOCK_UTC)
        TimeToDesc(fileTime, &desc);
    else
        TimeToLocalDesc(fileTime, &desc);
    uint32_t hour = uint32_t(desc.hour);
    // Folds to a 12-hour clock, on which 0 and 12 both show as 12, and 13 shows as 1.
    if (!use24) {
        hour %= 12;
        if (!hour)
            hour = 12;
    }
    // Only the hour's leading zero is optional; the minutes keep theirs, so five past nine is 9
    // and 05, or 09 and 05.
    Digits shown   = Format(flags & CONST_CLOCK_2DIGITS ? "%02u" : "%u", hour);
    Digits minutes = Format("%02u", uint32_t(desc.minute));
    // Tests desc.hour, since hour may already be folded and would no longer tell morning from
    // afternoon. The half is passed to both texts.
    const char16_t* half = TextEncodeString(desc.hour < 12 ? TEXT_AM : TEXT_PM);
    return TextEncodeStringParams(showAmPm ? TEXT_CLOCK_AMPM : TEXT_CLOCK, 7u, shown.text, 8u, minutes.text, 12u,
                                  half, 0u);
}

// 125 seconds give 02 and 05 in the text without hours; 3725 give 01, 02 and 05.
const char16_t* ConstTimeFormatDuration(uint32_t seconds) {
    uint32_t hours = seconds / 3600;
    Digits   m     = Format("%02u", seconds % 3600 / 60);
    Digits   s     = Format("%02u", seconds % 60);
    if (!hours)
        return TextEncodeStringParams(TEXT_DURATION_MINS, 8u, m.text, 9u, s.text, 0u);
    // Every digit of the hours, however many: a long duration is never cut.
    Digits h = Format("%02u", hours);
    return TextEncodeStringParams(TEXT_DURATION, 7u, h.text, 8u, m.text, 9u, s.text, 0u);
}

// Seconds left over are dropped: 3725 gives 1 hour and 2 minutes, and 59 gives 0 and 0. The counts
// go as numbers, without leading zeros.
const char16_t* ConstTimeFormatHoursMinutes(uint32_t seconds) {
    // The unit names are encoded first because the outer text takes them as parameters, 10 beside
    // the hours in 1 and 11 beside the minutes in 2.
    const char16_t* hoursUnit   = TextEncodeString(s_unitStrs[TIME_UNIT_HOURS]);
    const char16_t* minutesUnit = TextEncodeString(s_unitStrs[TIME_UNIT_MINUTES]);
    return TextEncodeStringParams(TEXT_HOURS_MINUTES, 1u, seconds / 3600, 10u, hoursUnit, 2u, seconds % 3600 / 60,
                                  11u, minutesUnit, 0u);
}

// TimeSplitDuration chooses the unit; the result can be kept and turned into text later by
// ConstTimeFormatElapsedDesc.
ConstElapsedDesc ConstTimeGetElapsedDesc(uint32_t seconds) {
    TimeDuration d;
    TimeSplitDuration(seconds, &d);
    return {d.unit, d.count};
}

const char16_t* ConstTimeFormatElapsed(uint32_t seconds) {
    return ConstTimeFormatElapsedDesc(ConstTimeGetElapsedDesc(seconds));
}

const char16_t* ConstTimeFormatElapsedDesc(const ConstElapsedDesc& simpleElapsedDesc) {
    // The caller may have filled in the description itself, so its unit is checked before it
    // indexes the names.
    ASSERTMSG(simpleElapsedDesc.timeUnit < std::size(s_unitStrs), "simpleElapsedDesc.timeUnit < arrsize(s_unitStrs)");
    const char16_t* unit = TextEncodeString(s_unitStrs[simpleElapsedDesc.timeUnit]);
    return TextEncodeStringParams(TEXT_ELAPSED, 1u, simpleElapsedDesc.count, 10u, unit, 0u);
}

uint32_t ConstTimeGetMonthName(uint32_t month, uint32_t flag) {
    // Reduces the flag to 0 or 1, as the table has only two rows.
    return MonthText(month, flag ? 1 : 0);
}

uint32_t ConstTimeGetDayName(uint32_t dayOfWeek) {
    return DayText(dayOfWeek);
}

uint32_t ConstTimeGetUnitName(uint32_t timeUnit) {
    ASSERT(timeUnit < std::size(s_unitStrs));
    return s_unitStrs[timeUnit];
}
