// The common head of the executive's files and sockets, and of one operation
// on them, shared by the completion-queue executive and its file and socket
// modules.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Base/Os/Lock.h"
#include "Base/Rtl/List.h"

enum NtIoType : uint32_t {
    NT_FILE    = 0,
    NT_SOCKET  = 1,
    NT_DELETED = 2,
};

enum NtOpType : uint32_t {
    OP_SOCKET_CONNECT      = 0,
    OP_SOCKET_WRITE        = 1,
    OP_SOCKET_READ         = 2,
    OP_FILE_READ           = 3,
    OP_FILE_WRITE          = 4,
    OP_USER_CALLBACK       = 5,
    OP_FILE_MARKER         = 6,
    OP_FILE_FLUSH          = 7,
    OP_QUEUED_SOCKET_WRITE = 8,
    OP_QUEUED_FILE_WRITE   = 9,
    OP_QUEUED_FILE_READ    = 10,
    NUM_OP_TYPES           = 11,
};

struct NtCountedEvent;

// Where an operation runs: its file offset (the system's request carries no
// more than that here).
struct NtOverlapped {
    uint64_t offset;
    void*    event;
};

struct NtOp {
    NtOverlapped    overlapped;
    uint32_t        opType;
    uint32_t        ioId;
    uint32_t        notify;
    int32_t         inProgress;
    NtCountedEvent* signalComplete;
    TLink           link;  // in the owner's opList
};

// The common head of a file and a socket; the key of each of their completions.
struct NtConn {
    Lock                 lock;  // guards opList, handle and the io ids
    uint32_t             ioType;
    intptr_t             handle;  // the platform object, NT_INVALID_HANDLE once closed
    uintptr_t            userParam;
    TList<NtOp>          opList{offsetof(NtOp, link)};  // not yet delivered, in issue order
    uint32_t             completedIoId;
    uint32_t             nextIoId;
    // 1 for the owner's handle plus 1 for every operation in flight.
    std::atomic<int32_t> refCount;
};
constexpr intptr_t NT_INVALID_HANDLE = -1;

void NtConnInit(NtConn* conn, uint32_t ioType, intptr_t handle, uintptr_t userParam);
void NtConnDestroy(NtConn* conn);
// The next io id (under the lock); 0 never names an operation.
uint32_t NtConnNextIoId(NtConn* conn);
// In-order delivery of op, which has just completed: it and every completed
// operation behind it leave opList in issue order (and are freed), waiters are
// woken, and a deferred operation that reaches the head is started.
void NtConnCompleteOp(NtConn* conn, NtOp* op);
// Drops one reference; the last one hands the object to its close path.
void NtConnRelease(NtConn* conn);

// A waiter's event on one operation, shared by every waiter and the deliverer.
struct NtCountedEvent;
NtCountedEvent* NtCountedEventAddRef(NtCountedEvent** slot);
bool            NtCountedEventWait(NtCountedEvent* event, uint32_t timeoutMs);
void            NtCountedEventRelease(NtCountedEvent* event);

// The file and socket modules: their slots of the interface, their start with
// the executive, their step of its shutdown, and their objects' close paths.
struct ExeIoApi;
void NtFileFillApi(ExeIoApi* api);
void NtFileInitialize();
void NtFileShutdown(uint32_t timeoutMs);
void NtFileOnLastRelease(NtConn* conn);
// IoFileReadSync's body: the bytes that came from the start of the range.
struct NtFile;
uint32_t NtFileReadSync(NtFile* file, uint64_t offset, void* buffer, uint32_t bytes);
void NtSocketFillApi(ExeIoApi* api);
void NtSocketInitialize();
void NtSocketShutdown(uint32_t timeoutMs);
void NtSocketOnLastRelease(NtConn* conn);

// What a worker does with a completion packet of one operation type.
using NtOpHandler = void (*)(NtConn* conn, NtOp* op, uint32_t bytes);
void NtRegisterOpHandler(uint32_t opType, NtOpHandler handler);

// Posts a completion packet for op of conn.
void NtPostCompletion(NtConn* conn, NtOp* op, uint32_t bytes);
