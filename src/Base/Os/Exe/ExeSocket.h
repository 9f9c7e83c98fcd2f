// The executive's TCP sockets. A socket comes from an asynchronous connect
// that carries its first bytes (or from a listen port); it then receives
// continuously into its own 1,460-byte buffer and hands what arrived to the
// owner's notify procedure on a worker; sends go out at once or are queued in
// order. Every close is abortive.
#pragma once
#include <cstdint>

#include "Base/Os/Exe/ExeIo.h"

enum IoSocketNotifyCode : uint32_t {
    NOTIFY_SOCKET_CONNECT_FAILED = 0,  // null socket and user-parameter pointer
    NOTIFY_SOCKET_CONNECTED      = 1,  // non-zero result starts receiving
    NOTIFY_SOCKET_CLOSED         = 2,  // the owner deletes the socket afterwards
    NOTIFY_SOCKET_ACCEPTED       = 3,  // non-zero result starts receiving
    NOTIFY_SOCKET_READ           = 4,  // non-zero result keeps receiving
    NOTIFY_SOCKET_WRITE          = 5,  // zero disconnects
};

constexpr uint32_t SOCKET_BUFFER_BYTES = 1460;

struct IoSocketConnectNotify {
    uintptr_t  param;
    uint32_t   zero;
    NetAddress localAddr;
    NetAddress remoteAddr;
    uint32_t   protocol;
};

struct IoSocketAcceptNotify {
    uintptr_t  zero0;
    uint32_t   zero1;
    NetAddress localAddr;
    NetAddress remoteAddr;
    uint32_t   protocolKey[3];
    uint32_t   listenPort;
    uint8_t*   data;
    uint32_t   bytes;
    uint32_t   consumed;
};

// The owner consumes from the front of buffer and sets consumed; the rest stays.
struct IoSocketReadNotify {
    uintptr_t zero0;
    uint32_t  zero1;
    uint8_t*  buffer;
    uint32_t  bytes;
    uint32_t  consumed;
};

struct IoSocketWriteNotify {
    void*    userData;
    uint32_t ioId;
    void*    buffer;
    uint32_t bytes;
    uint32_t written;  // 0 when the send failed
};

// Queued sends older than this on a socket older than SOCKET_BACKLOG_AGE_MS
// drop the connection.
constexpr uint32_t SOCKET_BACKLOG_WAIT_MS = 120000;
constexpr uint32_t SOCKET_BACKLOG_AGE_MS  = 180000;
constexpr uint32_t SOCKET_CONNECT_TIMEOUT_MS = 10000;
constexpr uint32_t SOCKET_IDENTIFY_MS = 10000;
constexpr uint32_t SOCKET_LISTEN_BACKLOG = 200;

// Returns at once; NOTIFY_SOCKET_CONNECTED or NOTIFY_SOCKET_CONNECT_FAILED
// follows on a worker. *cancelId (odd) names it for IoSocketCancelConnect.
void IoSocketConnect(uint32_t* cancelId, const NetAddress* addr, IoSocketNotifyProc notifyProc,
                     uintptr_t param, const void* data, uint32_t bytes, uint32_t timeoutMs,
                     uint32_t localAddr, uint32_t localPort, uint32_t sendBufferSize,
                     uint32_t recvBufferSize);
// Cancels that procedure's connect with this id, or all of them with id 0.
void IoSocketCancelConnect(IoSocketNotifyProc notifyProc, uint32_t cancelId);
// Copies the data. 0 when the socket is closed, the send failed, or the
// connection was dropped for its backlog.
uint32_t IoSocketSend(NtSocket* sock, const void* data, uint32_t bytes);
// The buffer stays the caller's until NOTIFY_SOCKET_WRITE.
uint32_t IoSocketSendNotify(NtSocket* sock, void* buffer, uint32_t bytes, void* userData);
void IoSocketDisconnect(NtSocket* sock);
// Only once no request holds the socket: after NOTIFY_SOCKET_CLOSED.
void IoSocketDelete(NtSocket* sock);
void IoSocketSetNotifyProc(NtSocket* sock, IoSocketNotifyProc notifyProc);
void IoSocketSetSendChunkSize(NtSocket* sock, uint32_t bytes);
void IoSocketSetNoDelay(NtSocket* sock, uint32_t delay);
// localAddr in network order; port 0 takes one the system chooses (see IoListenGetPort).
NtListenPort* IoListenCreate(uint32_t localPort, IoSocketNotifyProc notifyProc,
                             uint32_t sendBufferSize, uint32_t recvBufferSize, uint32_t localAddr);
void IoListenClose(NtListenPort* port);
void IoListenSetBufferSizes(NtListenPort* port, uint32_t sendBufferSize, uint32_t recvBufferSize);
uint32_t IoListenGetPort(NtListenPort* port);

// The clock of the backlog and identification limits (ExeTimeGetMs when null);
// for tests that move time.
void IoSocketSetClock(uint32_t (*clock)());
// Sends not yet delivered (in flight or queued).
uint32_t IoSocketGetSendCount(NtSocket* sock);
// Runs the identification check now, as its timer would; the next delay.
uint32_t IoSocketIdentifyCheck();
