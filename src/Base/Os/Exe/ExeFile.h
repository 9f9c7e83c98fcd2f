// The executive's disk files: opened for overlapped I/O, read and written at
// explicit offsets, flushed and truncated in order with the writes. Every
// request gets an io id; ids complete in issue order.
#pragma once
#include <cstdint>

#include "Base/Os/Exe/ExeIo.h"

// Open flags.
constexpr uint32_t IO_FILE_OPEN_WRITE      = 1;  // read-write required; created when missing
constexpr uint32_t IO_FILE_OPEN_UNBUFFERED = 2;  // no page cache; requests sector aligned
constexpr uint32_t IO_FILE_OPEN_EXISTING   = 4;  // with IO_FILE_OPEN_WRITE: never create
constexpr uint32_t IO_FILE_OPEN_READ_ONLY  = 8;

// Request flags; not both.
constexpr uint32_t IO_FILE_RW_NOTIFY = 1;  // call the notify procedure on completion
constexpr uint32_t IO_FILE_RW_SYNC   = 2;  // return only once the transfer is done
// With IO_FILE_RW_NOTIFY: a read the page cache holds may be notified on the
// issuing thread, before IoFileRead returns (for owners whose notify procedure
// may run there, as one that takes a recursive lock the issuer holds).
constexpr uint32_t IO_FILE_RW_INLINE = 4;

constexpr uint64_t IO_FILE_DONT_TRUNCATE = ~uint64_t(0);

// Access, disposition, share and OS flags of IoFileCreate, in the system's own numbering.
constexpr uint32_t IO_FILE_ACCESS_READ   = 0x80000000;
constexpr uint32_t IO_FILE_ACCESS_WRITE  = 0x40000000;
constexpr uint32_t IO_FILE_CREATE_NEW    = 1;
constexpr uint32_t IO_FILE_CREATE_ALWAYS = 2;
constexpr uint32_t IO_FILE_OPEN_EXISTING_DISPOSITION = 3;
constexpr uint32_t IO_FILE_OPEN_ALWAYS   = 4;
constexpr uint32_t IO_FILE_TRUNCATE_EXISTING = 5;
constexpr uint32_t IO_FILE_SHARE_READ    = 1;
constexpr uint32_t IO_FILE_SHARE_WRITE   = 2;
constexpr uint32_t IO_FILE_FLAG_NO_BUFFERING = 0x20000000;

enum IoFileNotifyCode : uint32_t {
    NOTIFY_FILE_FLUSH  = 0,
    NOTIFY_FILE_READ   = 1,
    NOTIFY_FILE_MARKER = 2,
    NOTIFY_FILE_WRITE  = 3,
};

// What NOTIFY_FILE_READ and NOTIFY_FILE_WRITE get. A read of a buffered file
// that met the end of the file reports the bytes it read, fewer than asked.
struct IoFileRwNotify {
    void*    userData;
    uint32_t ioId;
    uint64_t offset;
    void*    buffer;
    uint32_t bytes;
};

struct IoFileFlushNotify {
    void*    userData;
    uint32_t ioId;
    uint32_t error;  // an IoError, 0 when the flush succeeded
    uint64_t truncateSize;
};

struct IoFileMarkerNotify {
    void*    userData;
    uint32_t ioId;
};

// fullPath must be absolute and normal (no "." or ".." parts, no doubled or
// trailing '/'). On a read-only result *error tells why write access was not had.
NtFile* IoFileOpen(const char16_t fullPath[], IoFileNotifyProc notifyProc, uint32_t* error,
                   uint32_t flags, uintptr_t param, uint64_t* size, uint64_t* lastWrite);
NtFile* IoFileCreate(const char16_t fullPath[], IoFileNotifyProc notifyProc, uint32_t* error,
                     uint32_t access, uint32_t disposition, uint32_t shareMode, uint32_t osFlags,
                     uintptr_t param, uint64_t* size, uint64_t* lastWrite);
void     IoFileClose(NtFile* file, uint64_t truncateSize);
uint32_t IoFileRead(NtFile* file, uint64_t offset, void* buffer, uint32_t bytes, uint32_t flags,
                    void* userData);
// A read that returns once done: the bytes that came from the start of the
// range, fewer than asked when the file ends early (the rest reads as zeros).
uint32_t IoFileReadSync(NtFile* file, uint64_t offset, void* buffer, uint32_t bytes);
uint32_t IoFileWrite(NtFile* file, uint64_t offset, const void* buffer, uint32_t bytes,
                     uint32_t flags, void* userData);
// Runs once every earlier request is delivered; writes issued meanwhile wait for it.
uint32_t IoFileFlush(NtFile* file, uint64_t truncateSize, uint32_t notify, void* userData);
// A notification delivered after every earlier request of the file.
uint32_t IoFileMarker(NtFile* file, uint32_t notify, void* userData);
// 1 once the request is delivered; 0 when the time-out passed first.
uint32_t IoFileWait(NtFile* file, uint32_t ioId, uint32_t timeoutMs);
uint32_t IoFileGetSectorSize(NtFile* file);
// Deletes a file by path (not an open one's requests: they keep the file until closed).
bool     IoFileDelete(const char16_t path[]);
void     IoFileSetTime(NtFile* file, uint64_t lastWrite);
