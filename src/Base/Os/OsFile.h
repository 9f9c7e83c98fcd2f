// UTF-16 wrappers of the file-system calls that the path module does not
// already cover. Failures set the thread's last error (OsError.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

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

// OsCreateFile access bits, share bits and dispositions, with the system's values.
constexpr uint32_t OS_GENERIC_READ       = 0x80000000;
constexpr uint32_t OS_GENERIC_WRITE      = 0x40000000;
constexpr uint32_t OS_FILE_SHARE_READ    = 1;
constexpr uint32_t OS_FILE_SHARE_WRITE   = 2;
constexpr uint32_t OS_CREATE_NEW         = 1;
constexpr uint32_t OS_CREATE_ALWAYS      = 2;
constexpr uint32_t OS_OPEN_EXISTING      = 3;
constexpr uint32_t OS_OPEN_ALWAYS        = 4;
constexpr uint32_t OS_TRUNCATE_EXISTING  = 5;

using OsFileHandle = int32_t;
constexpr OsFileHandle OS_INVALID_HANDLE_VALUE = -1;

// Opens through the file layer's table of operations, so that its faults
// reach these files too. OS_INVALID_HANDLE_VALUE (last error set) on failure.
OsFileHandle OsCreateFile(const char16_t path[], uint32_t access, uint32_t share,
                          uint32_t disposition, uint32_t flags);
void         OsCloseFile(OsFileHandle file);
// Writes all the bytes at the offset; false (last error set) when it cannot.
bool         OsWriteFile(OsFileHandle file, uint64_t offset, const void* data, uint32_t bytes);

// Only the read-only bit can change here; the others are what the file is.
bool OsSetFileAttributes(const char16_t path[], uint32_t attributes);

// One found file or folder. Creation and access times are the write time,
// and the short name is empty: the system keeps neither.
struct OsFindData {
    uint32_t attributes;
    uint64_t creationTime;
    uint64_t accessTime;
    uint64_t writeTime;
    uint64_t size;
    char16_t name[260];
    char16_t shortName[14];
};
struct OsFindHandle;
// A search by a pattern of "*" and "?" in its last part, sorted by name; null
// (last error OS_ERROR_FILE_NOT_FOUND) when nothing matches.
OsFindHandle* OsFindFirstFile(const char16_t pattern[], OsFindData* data);
// False (last error OS_ERROR_NO_MORE_FILES) after the last one.
bool          OsFindNextFile(OsFindHandle* find, OsFindData* data);
void          OsFindClose(OsFindHandle* find);

// A whole disk file, for the few readers that come before the file layer. On
// success *data is a block from MemAlloc of *bytes bytes (the caller frees it).
bool OsFileReadAll(const char16_t path[], uint8_t** data, size_t* bytes);
// fopen of a regular file (UTF-8 path) for writing, created and emptied, or
// for reading; never waits on a named pipe or a device. nullptr otherwise.
std::FILE* OsFileOpenStream(const char path[], bool write);
// Replaces a whole file so that a crash leaves either the old or the new
// contents. False (last error set, nothing left behind) when a step fails.
bool OsFileWriteAll(const char16_t path[], const void* data, size_t bytes);
