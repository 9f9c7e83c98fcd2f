// Facts about the machine and small process services of the crash reporter.
// Everything here is safe to call from a signal handler: no heap, no locks.
#pragma once
#include <cstddef>
#include <cstdint>

// Caches what cannot be read safely in a signal handler (the executable's path,
// the time zone). Called at load.
void LxMachineInit();

// The host name; false when it is unavailable.
bool LxHostName(char out[], size_t capacity);
// The host's IPv4 addresses (loopback interfaces left out unless they are all
// there is), dotted and separated by single spaces; cut to capacity.
void LxIpv4Addresses(char out[], size_t capacity);

// The local wall clock now (the calendar's LxLocalTime is not signal-safe).
struct LxClockTime {
    int year, month, day, hour, minute, second;
};
void LxLocalTimeGet(LxClockTime* time);

// The executable's full path (UTF-8).
const char* LxExePath();

// Creates the folder and every missing parent; true when it exists afterwards.
bool LxFolderCreate(const char path[]);
// Appends bytes to the file, creating it when missing; false when it cannot be written.
bool LxFileAppend(const char path[], const void* data, size_t bytes);
void LxStderrWrite(const char text[], size_t bytes);

// Memory straight from the system, read-write; null on failure.
void* LxPagesAlloc(size_t bytes);
void  LxPagesFree(void* pages, size_t bytes);

// Ends the process at once: no exit handlers, no static destructors.
[[noreturn]] void LxProcessExit(int code);
// Waits forever (a second thread that fails while the first reports).
[[noreturn]] void LxThreadPark();
