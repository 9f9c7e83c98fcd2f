/*
 * Thin wrappers that answer questions about local time, the time format, random bytes and timer
 * resolution from the C library and kernel, independent of one another.
 */
#include "Base/Os/Linux/LxCalendar.h"

#include <langinfo.h>
#include <locale.h>
#include <sys/random.h>
#include <time.h>

#include <cerrno>
#include <cstring>

bool LxLocalTimeOf(int64_t unixSeconds, LxLocalTime* out) {
    time_t t = time_t(unixSeconds);
    struct tm tm;
    // localtime_r need not read the time zone setting itself, so it is loaded first.
    tzset();
    if (!localtime_r(&t, &tm))
        return false;
    *out = {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    return true;
}

void LxLocaleTimeFormat(char dest[], unsigned destBytes) {
    if (!destBytes)
        return;
    // The user's own LC_TIME, whatever the process locale is.
    locale_t user = newlocale(LC_TIME_MASK, "", locale_t(0));
    const char* format = user ? nl_langinfo_l(T_FMT, user) : "%H:%M:%S";
    // Copied before freelocale, since the string belongs to the locale. strncpy writes no
    // terminator when the format fills the space.
    std::strncpy(dest, format ? format : "", destBytes - 1);
    dest[destBytes - 1] = 0;
    if (user)
        freelocale(user);
}

bool LxRandomFill(uint8_t dest[], unsigned bytes) {
    unsigned done = 0;
    while (done < bytes) {
        ssize_t n = getrandom(dest + done, bytes - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // getrandom may deliver less than asked: after 256 of 300 bytes the next round requests
        // 44.
        done += unsigned(n);
    }
    return true;
}

uint64_t LxTimerResolutionNs() {
    struct timespec res;
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0)
        return 0;
    return uint64_t(res.tv_sec) * 1000000000ull + uint64_t(res.tv_nsec);
}
