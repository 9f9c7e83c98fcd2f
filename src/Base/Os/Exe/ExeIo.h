// The executive's I/O interface: one table of operations through which every
// module reaches files, sockets, the worker pool and waits; the public
// functions check their arguments and call the table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Base/Os/Exe/ExeAddr.h"

constexpr uint32_t EXE_INFINITE = 0xFFFFFFFF;

// Errors of the open operations.
enum IoError : uint32_t {
    IO_ERROR_NONE      = 0,
    IO_ERROR_NOT_FOUND = 2,
    IO_ERROR_PATH      = 3,
    IO_ERROR_ACCESS    = 4,
    IO_ERROR_SHARING   = 5,
};

// Maps a system error (OsError numbering) to an I/O error; an unexpected one is
// logged and reported as IO_ERROR_PATH.
uint32_t IoErrorFromOsError(uint32_t osError);

enum IoPerfCounter : uint32_t {
    IOPERF_THREADS_RUNNING       = 1,
    IOPERF_THREADS_STARTED       = 2,
    IOPERF_CONNECTS_PENDING      = 3,
    IOPERF_CONNECTS_STARTED      = 4,
    IOPERF_ACCEPTED              = 5,
    IOPERF_BACKLOG_DROPS         = 6,
    IOPERF_UNIDENTIFIED_CLOSED   = 7,
    IOPERF_SOCKET_SENDING_BYTES  = 8,
    IOPERF_SOCKET_QUEUED_BYTES   = 9,
    IOPERF_SOCKETS_OPEN          = 10,
    IOPERF_FILE_READING_BYTES    = 11,
    IOPERF_FILE_WRITING_BYTES    = 12,
    IOPERF_FILES_OPEN            = 13,
    IOPERF_LOOKUPS_PENDING       = 14,
    IOPERF_LOOKUPS_STARTED       = 15,
    IOPERF_PROTOCOL_NOT_FOUND    = 16,
    NUM_IOPERF_COUNTERS          = 17,
};

int32_t IoGetPerfCounter(uint32_t id);
void    IoPerfAdd(uint32_t id, int32_t delta);

struct NtFile;
struct NtSocket;
struct NtListenPort;

using IoProc = void (*)(void* param);
// (object, notification code, record, the owner's value, which the procedure may replace).
using IoFileNotifyProc   = void (*)(NtFile* file, uint32_t code, void* data, uintptr_t* param);
using IoSocketNotifyProc = uint32_t (*)(NtSocket* sock, uint32_t code, void* data, uintptr_t* param);

struct ExeIoApi {
    void (*stop)();
    void (*run)();
    void (*initialize)();
    void (*destroy)(uint32_t timeoutMs);
    void (*sleep)(uint32_t ms);
    void (*post)(IoProc proc, void* param);
    void* (*pageAlloc)(size_t bytes);
    void (*pageFree)(void* address);

    NtFile* (*fileOpen)(const char16_t fullPath[], IoFileNotifyProc notifyProc, uint32_t* error,
                        uint32_t flags, uintptr_t param, uint64_t* size, uint64_t* lastWrite);
    NtFile* (*fileCreate)(const char16_t fullPath[], IoFileNotifyProc notifyProc, uint32_t* error,
                          uint32_t access, uint32_t disposition, uint32_t shareMode,
                          uint32_t osFlags, uintptr_t param, uint64_t* size, uint64_t* lastWrite);
    void (*fileClose)(NtFile* file, uint64_t truncateSize);
    uint32_t (*fileRead)(NtFile* file, uint64_t offset, void* buffer, uint32_t bytes,
                         uint32_t flags, void* userData);
    uint32_t (*fileWrite)(NtFile* file, uint64_t offset, const void* buffer, uint32_t bytes,
                          uint32_t flags, void* userData);
    uint32_t (*fileFlush)(NtFile* file, uint64_t truncateSize, uint32_t notify, void* userData);
    uint32_t (*fileGetSectorSize)(NtFile* file);
    uint32_t (*fileWait)(NtFile* file, uint32_t ioId, uint32_t timeoutMs);
    uint32_t (*fileMarker)(NtFile* file, uint32_t notify, void* userData);
    void (*fileSetTime)(NtFile* file, uint64_t lastWrite);

    void (*socketConnect)(uint32_t* cancelId, const NetAddress* addr, IoSocketNotifyProc notifyProc,
                          uintptr_t param, const void* data, uint32_t bytes, uint32_t timeoutMs,
                          uint32_t localAddr, uint32_t localPort, uint32_t sendBufferSize,
                          uint32_t recvBufferSize);
    void (*socketCancelConnect)(IoSocketNotifyProc notifyProc, uint32_t cancelId);
    uint32_t (*socketSend)(NtSocket* sock, const void* data, uint32_t bytes);
    uint32_t (*socketSendNotify)(NtSocket* sock, void* buffer, uint32_t bytes, void* userData);
    void (*socketDisconnect)(NtSocket* sock);
    void (*socketDelete)(NtSocket* sock);
    void (*socketSetNotifyProc)(NtSocket* sock, IoSocketNotifyProc notifyProc);
    void (*socketSetSendChunkSize)(NtSocket* sock, uint32_t bytes);
    void (*socketSetNoDelay)(NtSocket* sock, uint32_t delay);
    NtListenPort* (*listenCreate)(uint32_t localPort, IoSocketNotifyProc notifyProc,
                                  uint32_t sendBufferSize, uint32_t recvBufferSize,
                                  uint32_t localAddr);
    void (*listenClose)(NtListenPort* port);
    void (*listenSetBufferSizes)(NtListenPort* port, uint32_t sendBufferSize,
                                 uint32_t recvBufferSize);
};
static_assert(sizeof(ExeIoApi) == 30 * sizeof(void*), "the interface has 30 operations");

// The table; filled at load, never changed afterwards.
const ExeIoApi& ExeIoGetApi();

// Starts the executive on first use (every entry that can be the first use calls it).
void ExeIoInitialize();

// Stop is sticky: a run after it returns at once.
void  IoStop();
void  IoRun();
void  IoDestroy(uint32_t timeoutMs);
void  IoSleep(uint32_t ms);
// Runs proc(param) once on a worker.
void  IoPost(IoProc proc, void* param);
void* IoPageAlloc(size_t bytes);
void  IoPageFree(void* address);

// The thread-local may-not-wait flag: set on workers outside their idle procedures.
void ExeSetFailWaitCall(bool fail);
bool ExeGetFailWaitCall();
// Fails "AssertCanWait" on a thread that must not block.
void AssertCanWait();

// Formats at most 255 characters and ends the program through ErrAssert.
[[noreturn]] void ExeFatal(const char format[], ...) __attribute__((format(printf, 1, 2)));
