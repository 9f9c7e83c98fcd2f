// Small process services: the x87 precision, the crash folder, the
// application name and the computer and user names.
#pragma once
#include <cstdint>

// The x87 precision-control bits (0x000 single, 0x200 double, 0x300 extended).
uint32_t OsFpuGetPrecision();
// Sets them and returns the previous bits; the control word is left alone when
// it already has them.
uint32_t OsFpuSetPrecision(uint32_t bits);

constexpr uint32_t OS_CRASH_FOLDER_CHARS = 260;
// Sets the crash folder once (later calls change nothing) and creates it.
void OsCrashFolderSet(const char16_t path[]);
// The crash folder; the executable's folder (created) when none was set.
void OsCrashFolderGet(char16_t out[], uint32_t capacity);

constexpr uint32_t OS_APP_NAME_BYTES = 256;
void        OsSetAppName(const char name[]);
const char* OsGetAppName();

// Empty on failure.
void OsGetComputerName(char16_t out[], uint32_t capacity);
void OsGetUserName(char16_t out[], uint32_t capacity);

// A setting from the environment in UTF-16; false (and empty) when it is
// unset, empty or does not fit capacity characters.
bool OsGetEnv(const char name[], char16_t out[], uint32_t capacity);
// The same in 8-bit text.
bool OsGetEnvA(const char name[], char out[], uint32_t capacity);

// Would give every user full access to the file. Not done here: it would let
// any local user replace what another user runs.
void OsFileAllowEveryone(const char16_t path[]);

// One line on the error stream (a newline is added), for what a person or a
// service manager running the program must read even when there is no log.
void OsStderrLine(const char text[]);

// Zeroes byte by byte; never left out by the compiler.
void OsMemZero(void* bytes, uint32_t count);
