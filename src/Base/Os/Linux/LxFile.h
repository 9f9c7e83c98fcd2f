// Disk files for the executive: one table of file operations, and a small
// pool of threads that runs read, write, flush and truncate requests through it.
//
// The table is the one seam between the program and the file system. Tests
// (and the archive's crash-cut tests) put their own table in front of the real
// one with LxFileSetMethods: it may fail any call with an OsError code, cut a
// transfer short, or drop writes, and pass everything else on to the table it
// replaced. Every function returns an OsError code (0 on success).
#pragma once
#include <cstdint>
#include <cstdio>

// open(2) for the program's own files: it never waits on a named pipe or a
// device, and takes only regular files (else -1: errno ENOENT for a folder
// opened to read, which is no disk file, ENXIO for a pipe or a device); the
// descriptor it returns blocks as usual.
int LxOpenRegular(const char path[], int flags, unsigned mode);

// A stdio stream on a regular file only (see LxOpenRegular), for writing
// (created, emptied) or reading; nullptr with errno set otherwise.
FILE* LxFileOpenStream(const char path[], bool write);

// Access bits of an open.
constexpr uint32_t LX_FILE_READ  = 1;
constexpr uint32_t LX_FILE_WRITE = 2;
// Share bits: what other openers may do while this one is open. Enforced with
// whole-file locks: an opener that lets others read but not write, or that
// writes without letting others write, excludes everyone else; openers that
// share reading take a shared lock.
constexpr uint32_t LX_FILE_SHARE_READ  = 1;
constexpr uint32_t LX_FILE_SHARE_WRITE = 2;

enum LxFileDisposition : uint32_t {
    LX_FILE_CREATE_NEW    = 1,  // fails with OS_ERROR_FILE_EXISTS when present
    LX_FILE_CREATE_ALWAYS = 2,  // truncates
    LX_FILE_OPEN_EXISTING = 3,
    LX_FILE_OPEN_ALWAYS   = 4,
    LX_FILE_TRUNCATE_EXISTING = 5,  // fails when absent, else truncates
};

// Open flags.
constexpr uint32_t LX_FILE_DIRECT = 1;  // bypass the page cache where the file system allows

struct LxFileMethods {
    // *fd gets the descriptor; *sectorSize the transfer alignment of a direct
    // file (0 when the file is buffered, also when the file system refused
    // direct access).
    uint32_t (*open)(const char path[], uint32_t access, uint32_t share, uint32_t disposition,
                     uint32_t flags, int* fd, uint32_t* sectorSize);
    void (*close)(int fd);
    // One transfer; *done may be short (0 at the end of the file for a read).
    uint32_t (*read)(int fd, uint64_t offset, void* buffer, uint32_t bytes, uint32_t* done);
    uint32_t (*write)(int fd, uint64_t offset, const void* buffer, uint32_t bytes, uint32_t* done);
    // Makes every completed write durable.
    uint32_t (*sync)(int fd);
    uint32_t (*truncate)(int fd, uint64_t size);
    // Regular disk files only (OS_ERROR_FILE_NOT_FOUND otherwise); the time is a file time.
    uint32_t (*stat)(int fd, uint64_t* size, uint64_t* lastWrite);
    uint32_t (*setTime)(int fd, uint64_t lastWrite);
};

// The table in use, and the real one.
const LxFileMethods* LxFileGetMethods();
const LxFileMethods* LxFileRealMethods();
// Returns the table it replaces. Only while no request is in flight.
const LxFileMethods* LxFileSetMethods(const LxFileMethods* methods);

// Gives up the share lock of an open descriptor: its owner has closed it, and
// only requests still finishing use it until the descriptor itself is closed.
void LxFileUnshare(int fd);

// Transient refusals for lack of memory that a caller may retry later.
bool LxFileIsResourceError(uint32_t error);

// ---- The request pool ---------------------------------------------------------

enum LxFileRequestKind : uint32_t {
    LX_FILE_REQUEST_READ,
    LX_FILE_REQUEST_WRITE,
};

struct LxFileRequest;
// Called on a pool thread once the request is done: bytes transferred (a read
// stops short only at the end of the file) and the error of the transfer that
// stopped it (0 when none).
using LxFileDoneProc = void (*)(LxFileRequest* request, uint32_t bytes, uint32_t error);

struct LxFileRequest {
    LxFileRequestKind kind;
    int               fd;
    uint64_t          offset;
    void*             buffer;
    uint32_t          bytes;
    LxFileDoneProc    done;
    LxFileRequest*    next;  // the pool's queue
};

// Queues the request; the pool starts on first use.
void LxFileSubmit(LxFileRequest* request);
// Runs the request on the calling thread (for callers that would only wait for it).
void LxFileRun(LxFileRequest* request);
// A read whose bytes the page cache holds runs on the calling thread without
// blocking, and true is returned once its done procedure has run. False, with
// nothing done, when it would have to wait for the disk: submit it then.
bool LxFileRunCached(LxFileRequest* request);
// Ends the pool's threads (requests still queued are run first).
void LxFilePoolStop();
