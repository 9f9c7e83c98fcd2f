/*
 * Converts between file times and calendar fields, and wraps the performance counter and the
 * random source. UTC conversions go through a day count from 1970-01-01: DaysFromCivil builds it
 * from a date, CivilFromDays takes it apart. File times are cut to whole seconds on the way to
 * fields, so a round trip loses the fraction. The time-format flags come from translating the
 * locale's strftime pattern into picture letters and scanning those.
 */
#include "Base/Os/OsCalendar.h"

#include "Base/Os/Linux/LxCalendar.h"
#include "Base/Os/Linux/LxClock.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint64_t TICKS_PER_SECOND = 10000000;
constexpr int64_t  SECONDS_1601_TO_1970 = 11644473600;
// The range of calendar times the program reads and writes (years 1601-30827).
constexpr int32_t  YEAR_FIRST = 1601;
constexpr int32_t  YEAR_LAST = 30827;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before. 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306 and doe 135080, and 4
    // * 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, TimeDesc* desc) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    // Takes the leap days out of doe before dividing by 365. Day 0 gives doe 135080, yoe (135080 -
    // 92 + 3 - 0) / 365 = 369, doy 306 and mp 10, which is January of 369 + 1600 + 1 = 1970.
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    desc->year = int32_t(yoe + era * 400 + (m <= 2));
    desc->month = int32_t(m);
    desc->day = int32_t(doy - (153 * mp + 2) / 5 + 1);
}

bool IsLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12; TimeDescToFileTime tests the month before it calls this.
int32_t DaysInMonth(int32_t y, int32_t m) {
    static const int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

uint64_t MulDiv(uint64_t value, uint64_t mul, uint64_t div) {
    // 128 bits: ticks x 1000000 overflows 64 bits after a few days of uptime
    // on a nanosecond counter.
    return uint64_t((unsigned __int128)value * mul / div);
}

}  // namespace

uint64_t TimePackedToFileTime(uint32_t packed) {
    // 0x00010002 is day 2, minute 1: 1900-01-03 00:01. Minutes aren't limited to 1439; larger
    // values run on into the following days.
    uint64_t days = packed & 0xFFFF, minutes = packed >> 16;
    return days * 864000000000ull + minutes * 600000000ull + TIME_FILETIME_1900;
}

void TimeToDesc(uint64_t fileTime, TimeDesc* desc) {
    ASSERT(desc);
    int64_t seconds = int64_t(fileTime / TICKS_PER_SECOND) - SECONDS_1601_TO_1970;
    // Rounds down before 1970, so rest stays within 0 to 86399: second -1 is day -1 with rest
    // 86399, 23:59:59.
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t rest = seconds - days * 86400;
    CivilFromDays(days, desc);
    desc->weekday = int32_t(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
    desc->hour = int32_t(rest / 3600);
    desc->minute = int32_t(rest / 60 % 60);
    desc->second = int32_t(rest % 60);
}

void TimeToLocalDesc(uint64_t fileTime, TimeDesc* desc) {
    ASSERT(desc);
    LxLocalTime local;
    if (!LxLocalTimeOf(int64_t(fileTime / TICKS_PER_SECOND) - SECONDS_1601_TO_1970, &local)) {
        // Without a local conversion the caller still gets a full set of fields, in UTC.
        TimeToDesc(fileTime, desc);
        return;
    }
    *desc = {local.year, local.month, local.day, local.weekday, local.hour, local.minute, local.second};
}

uint64_t TimeDescToFileTime(const TimeDesc& desc) {
    // Fields are checked, not normalised: 31 February is no time at all.
    if (desc.year < YEAR_FIRST || desc.year > YEAR_LAST || desc.month < 1 || desc.month > 12 || desc.day < 1 ||
        desc.day > DaysInMonth(desc.year, desc.month) || desc.hour < 0 || desc.hour > 23 || desc.minute < 0 ||
        desc.minute > 59 || desc.second < 0 || desc.second > 59)
        return 0;
    int64_t seconds = DaysFromCivil(desc.year, desc.month, desc.day) * 86400 + desc.hour * 3600 +
                      desc.minute * 60 + desc.second;
    return uint64_t(seconds + SECONDS_1601_TO_1970) * TICKS_PER_SECOND;
}

uint32_t OsTimeFormatFlagsOf(const char16_t format[]) {
    bool twoDigits = StrStrI(format, u"hh") != nullptr;
    // A capital H settles it: AM/PM is not reported even if a t follows. "HH:mm:ss" gives 24H with
    // 2DIGITS, "h:mm:ss tt" just AMPM.
    if (StrChr(format, u'H'))
        return twoDigits ? OS_TIME_FORMAT_24H | OS_TIME_FORMAT_2DIGITS : OS_TIME_FORMAT_24H;
    uint32_t flags = twoDigits ? OS_TIME_FORMAT_2DIGITS : 0;
    if (StrChr(format, u't'))
        flags |= OS_TIME_FORMAT_AMPM;
    return flags;
}

uint32_t OsGetTimeFormatFlags() {
    // The locale writes its format for strftime; its conversions become the
    // pictures of the program's own notation, other letters are dropped.
    char posix[128];
    LxLocaleTimeFormat(posix, sizeof(posix));
    char16_t format[81] = {};
    unsigned n = 0;
    auto put = [&](const char16_t* text) {
        for (; *text && n < 80; ++text)
            format[n++] = *text;
    };
    for (const char* p = posix; *p; ++p) {
        if (*p != '%') {
            char16_t literal[2] = {char16_t(uint8_t(*p)), 0};
            bool letter = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z');
            // A literal letter, such as the second h in "%Hh%M", would be taken for a picture by
            // OsTimeFormatFlagsOf.
            if (!letter)
                put(literal);
            continue;
        }
        ++p;
        while (*p == '-' || *p == '_' || *p == '0' || *p == 'E' || *p == 'O')
            ++p;
        switch (*p) {
            case 'H': put(u"HH"); break;
            case 'k': put(u"H"); break;
            case 'I': put(u"hh"); break;
            case 'l': put(u"h"); break;
            case 'M': put(u"mm"); break;
            case 'S': put(u"ss"); break;
            case 'p':
            case 'P': put(u"tt"); break;
            case 'r': put(u"hh:mm:ss tt"); break;
            case 'R': put(u"HH:mm"); break;
            case 'T':
            case 'X': put(u"HH:mm:ss"); break;
            // The pattern ended after a '%': stepping back lets the loop's ++p land on the
            // terminator instead of passing it.
            case 0: --p; break;
            default: break;
        }
    }
    return OsTimeFormatFlagsOf(format);
}

uint64_t OsCounterGet() {
    uint64_t result = LxPerfCounter();
    ASSERT(result);
    return result;
}

uint64_t OsCounterToMs(uint64_t ticks) {
    uint64_t result = LxPerfFrequency();
    // Here result holds ticks per second and becomes the divisor, so it can't be 0. Fractions are
    // dropped: 2500000 ticks at 1000000000 a second are 2 ms.
    ASSERT(result);
    return MulDiv(ticks, 1000, result);
}

uint64_t OsCounterToUs(uint64_t ticks) {
    uint64_t result = LxPerfFrequency();
    ASSERT(result);
    return MulDiv(ticks, 1000000, result);
}

uint32_t OsGuidCreate(uint8_t guid[16]) {
    if (!LxRandomFill(guid, 16)) {
        // Leaves no partly filled GUID behind.
        MemZero(guid, 16);
        return 0;
    }
    // A random GUID: version 4 in the top of the third field (byte 7, little-endian)
    // and the variant bits 10 at the top of byte 8.
    guid[7] = uint8_t((guid[7] & 0x0F) | 0x40);
    guid[8] = uint8_t((guid[8] & 0x3F) | 0x80);
    return 1;
}

bool OsRandomFill(uint8_t dest[], uint32_t bytes) {
    return LxRandomFill(dest, bytes);
}
