// Self-update of the executable. The old program writes the new image beside
// itself with the extension ".tmp" and starts it; that copy replaces the real
// executable and starts it; the real executable removes what is left. A lock
// file ("VX-Mutex-OsPatch") keeps the three processes in step.
//
// Here the real executable has no extension (the ".exe" of the old program),
// and a replaced file is written aside and renamed over, so a running file is
// never in the way.
#pragma once
#include <cstdint>

constexpr unsigned OS_PATCH_PATH_CHARS = 1024;

// Writes the image (when bytes > 0) beside target (an existing file, else the
// running executable) and starts it; with bytes 0 starts target itself.
// Returns the launch result; the caller then ends. A file that cannot be
// written or started is fatal; a lock that cannot be had answers 0 (said on
// the error stream, with a failing exit code).
uint32_t OsPatchApply(const void* image, uint32_t bytes, const char16_t target[], uint32_t imageFlag);

// Run at start-up. 0: this process was the patch image, has put itself in
// place and started it, and must end at once, or the update lock cannot be
// had (said, with a failing exit code). 1: continue.
uint32_t OsPatchFinish();

// Starts the running executable again with the same arguments; 1 on success.
uint32_t OsPatchRelaunch();

// Starts path with the arguments of this process after the program name, and
// "-image" after them when imageFlag is set. Non-zero on success.
uint32_t OsPatchLaunch(const char16_t path[], uint32_t imageFlag);

// Replaces path with the bytes, executable by everyone and writable only by
// its owner; 1 on success.
uint32_t OsPatchWriteFile(const char16_t path[], const void* bytes, uint32_t count);

// The arguments OsPatchLaunch passes: path, current[1..], then "-image" with
// imageFlag; null-terminated in out. Returns their count, 0 when out is too small.
unsigned OsPatchBuildArgs(const char path[], const char* const current[], unsigned currentCount,
                          uint32_t imageFlag, const char* out[], unsigned outCapacity);
