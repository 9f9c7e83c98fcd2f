// UTF-16 wrappers of the file-system calls that the path module does not
// already cover. Failures set the thread's last error (OsError.h).
#pragma once
#include <cstdint>

constexpr uint32_t OS_FILE_ATTRIBUTE_READONLY      = 0x01;
constexpr uint32_t OS_FILE_ATTRIBUTE_HIDDEN        = 0x02;
constexpr uint32_t OS_FILE_ATTRIBUTE_DIRECTORY     = 0x10;
constexpr uint32_t OS_FILE_ATTRIBUTE_NORMAL        = 0x80;
constexpr uint32_t OS_FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
constexpr uint32_t OS_INVALID_FILE_ATTRIBUTES      = 0xFFFFFFFF;

bool     OsCreateDirectory(const char16_t path[]);
bool     OsRemoveDirectory(const char16_t path[]);
bool     OsDeleteFile(const char16_t path[]);
// Replaces an existing file at the destination, as a rename does here.
bool     OsMoveFile(const char16_t from[], const char16_t to[]);
uint32_t OsGetFileAttributes(const char16_t path[]);
// Free bytes of the volume holding the path for this user; 0 when unknown.
uint64_t OsGetDiskFree(const char16_t path[]);
