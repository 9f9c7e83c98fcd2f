/*
 * Gathers host facts and offers thin wrappers over system calls for files, pages and process end.
 * LxMachineInit has to run first: it fills s_exePath and s_utcOffset, which LxExePath and
 * LxLocalTimeGet merely read. Until then the path is empty and the clock shows UTC. Text results
 * go into the caller's buffer through Append, which cuts them to fit.
 */
#include "Base/Os/Linux/LxMachine.h"
#include "Base/Os/Linux/LxFile.h"

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

char s_exePath[4096];
long s_utcOffset;  // seconds east of UTC at load

// Keeps *used below capacity, so the terminator has a place: capacity 4 and "abcde" give "abc".
// Capacity must be at least 1; the callers check that.
void Append(char out[], size_t capacity, size_t* used, const char text[]) {
    for (; *text && *used + 1 < capacity; ++text)
        out[(*used)++] = *text;
    out[*used] = 0;
}

// Dotted form of an address in network byte order.
void FormatIpv4(uint32_t networkOrder, char out[16]) {
    const auto* b = reinterpret_cast<const uint8_t*>(&networkOrder);
    char* p = out;
    for (int i = 0; i < 4; ++i) {
        unsigned v = b[i];
        if (v >= 100)
            *p++ = char('0' + v / 100);
        // Tests v, not the digit, so that 105 keeps its middle zero.
        if (v >= 10)
            *p++ = char('0' + v / 10 % 10);
        *p++ = char('0' + v % 10);
        if (i < 3)
            *p++ = '.';
    }
    *p = 0;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long days, int* year, int* month, int* day) {
    // Counts from 0000-03-01 instead, which puts the leap day at the end of the year. Day 0
    // becomes 719468: era 4, day 135080 of the era, year 369 of it, day 306 of that year, so
    // 1970-01-01.
    days += 719468;
    // Rounds down for negative days too: -1 gives era -1, where plain division would give 0.
    long era = (days >= 0 ? days : days - 146096) / 146097;
    long doe = days - era * 146097;
    long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0; five of them in a row from there span 153 days.
    long mp  = (5 * doy + 2) / 153;
    *day     = int(doy - (153 * mp + 2) / 5 + 1);
    *month   = int(mp < 10 ? mp + 3 : mp - 9);
    *year    = int(yoe + era * 400 + (*month <= 2));
}

}  // namespace

void LxMachineInit() {
    ssize_t n = readlink("/proc/self/exe", s_exePath, sizeof(s_exePath) - 1);
    // readlink adds no terminator; a failure leaves the path empty.
    s_exePath[n > 0 ? n : 0] = 0;
    time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local))
        s_utcOffset = local.tm_gmtoff;
}

bool LxHostName(char out[], size_t capacity) {
    utsname names{};
    if (capacity == 0 || uname(&names) != 0 || !names.nodename[0])
        return false;
    size_t used = 0;
    Append(out, capacity, &used, names.nodename);
    return true;
}

void LxIpv4Addresses(char out[], size_t capacity) {
    if (capacity == 0)
        return;
    out[0] = 0;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    ifreq  requests[64];
    ifconf conf{};
    conf.ifc_len = sizeof(requests);
    conf.ifc_req = requests;
    if (ioctl(fd, SIOCGIFCONF, &conf) == 0) {
        size_t count = size_t(conf.ifc_len) / sizeof(ifreq);
        // The first pass must finish before any address is written, since loopback ones are
        // dropped only if some other interface exists.
        bool   loopback[64] = {};
        size_t others = 0;
        for (size_t i = 0; i < count; ++i) {
            // A copy, because the ioctl writes the flags over the union that also holds the
            // address.
            ifreq flags = requests[i];
            loopback[i] = ioctl(fd, SIOCGIFFLAGS, &flags) == 0 && (flags.ifr_flags & IFF_LOOPBACK);
            others += !loopback[i];
        }
        size_t used = 0;
        for (size_t i = 0; i < count; ++i) {
            if (requests[i].ifr_addr.sa_family != AF_INET || (others && loopback[i]))
                continue;
            sockaddr_in address;
            std::memcpy(&address, &requests[i].ifr_addr, sizeof(address));
            char dotted[16];
            FormatIpv4(address.sin_addr.s_addr, dotted);
            if (used)
                Append(out, capacity, &used, " ");
            Append(out, capacity, &used, dotted);
        }
    }
    close(fd);
}

void LxLocalTimeGet(LxClockTime* t) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    long seconds = long(now.tv_sec) + s_utcOffset;
    long days    = seconds / 86400;
    long rest    = seconds % 86400;
    // Division truncates towards zero, so times before 1970 need a correction: -1 second becomes
    // day -1 with 86399 left, 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    CivilFromDays(days, &t->year, &t->month, &t->day);
    t->hour   = int(rest / 3600);
    t->minute = int(rest / 60 % 60);
    t->second = int(rest % 60);
}

const char* LxExePath() {
    return s_exePath;
}

bool LxFolderCreate(const char path[]) {
    char   partial[4096];
    size_t length = strnlen(path, sizeof(partial));
    if (length == 0 || length == sizeof(partial))
        return false;
    // Starts at 1 to pass over a leading slash and includes the terminator, which ends the last
    // part: "/a/b" makes "/a", then "/a/b".
    for (size_t i = 1; i <= length; ++i) {
        if (path[i] != '/' && path[i] != 0)
            continue;
        std::memcpy(partial, path, i);
        partial[i] = 0;
        if (mkdir(partial, 0755) != 0 && errno != EEXIST)
            return false;
    }
    struct stat info {};
    // EEXIST is also what a plain file of that name gives, so the result is checked here.
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool LxFileAppend(const char path[], const void* data, size_t bytes) {
    int fd = LxOpenRegular(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const auto* p = static_cast<const char*>(data);
    bool ok = true;
    while (bytes) {
        ssize_t n = write(fd, p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure; retrying it could loop forever.
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        bytes -= size_t(n);
    }
    // close may report a delayed write error, so its result counts. It stands first so that the
    // descriptor is closed even after a failed write.
    return close(fd) == 0 && ok;
}

void LxStderrWrite(const char text[], size_t bytes) {
    while (bytes) {
        ssize_t n = write(STDERR_FILENO, text, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        bytes -= size_t(n);
    }
}

void* LxPagesAlloc(size_t bytes) {
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap signals failure with MAP_FAILED, which is not null.
    return pages == MAP_FAILED ? nullptr : pages;
}

// Takes the same byte count that was given to LxPagesAlloc.
void LxPagesFree(void* pages, size_t bytes) {
    if (pages)
        munmap(pages, bytes);
}

void LxProcessExit(int code) {
    _exit(code);
}

void LxThreadPark() {
    // pause returns after each handled signal, hence the loop.
    for (;;)
        pause();
}
