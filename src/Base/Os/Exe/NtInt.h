// The common head of the executive's files and sockets, and of one operation
// on them, shared by the completion-queue executive and its file and socket
// modules.
#pragma once
#include <atomic>
#include <cstdint>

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
};

struct NtConn;

// What a worker does with a completion packet of one operation type.
using NtOpHandler = void (*)(NtConn* conn, NtOp* op, uint32_t bytes);
void NtRegisterOpHandler(uint32_t opType, NtOpHandler handler);

// Posts a completion packet for op of conn.
void NtPostCompletion(NtConn* conn, NtOp* op, uint32_t bytes);
