// Non-blocking IPv4 TCP sockets whose connects, receives and sends complete
// asynchronously. What a call cannot finish at once is finished on one epoll
// thread; every request is reported exactly once through the socket's done
// procedure: by the call itself, by the epoll thread, or by LxSocketClose.
// Addresses and ports are in network byte order.
#pragma once
#include <cstdint>

struct LxSocket;

// (the socket's context, the request, bytes moved, OsError code or 0). A
// receive reports 0 bytes when the peer closed or on an error; a send reports
// its bytes once every one was taken; a connect reports the bytes of its first
// data once they were all taken.
using LxSocketDoneProc = void (*)(void* context, void* request, uint32_t bytes, uint32_t error);

// Null with *error on failure. Buffer sizes of 0 keep the system's.
LxSocket* LxSocketCreate(LxSocketDoneProc done, void* context, uint32_t sendBufferSize,
                         uint32_t recvBufferSize, uint32_t* error);
// Binds to a local address and port (0: any); an OsError code.
uint32_t  LxSocketBind(LxSocket* sock, uint32_t address, uint16_t port);
void      LxSocketConnect(LxSocket* sock, uint32_t address, uint16_t port, const void* data,
                          uint32_t bytes, void* request);
// With atOnce given, a receive that finishes at once is not reported: it
// returns true with *atOnce bytes (0 when the peer closed or on an error).
bool      LxSocketRecv(LxSocket* sock, void* buffer, uint32_t bytes, void* request,
                       uint32_t* atOnce = nullptr);
// The data must stay valid until the request is reported.
void      LxSocketSend(LxSocket* sock, const void* data, uint32_t bytes, void* request);
// While driven, the sockets' own thread stops waiting on their readiness and
// the workers of a completion queue do it through LxSocketPoll.
void      LxSocketSetDriven(bool driven);
constexpr uint32_t LX_SOCKET_POLL_INFINITE = 0xFFFFFFFF;
// Waits up to timeoutMs for readiness and handles it on this thread (the
// done procedures run here); false at once when another thread waits already.
bool      LxSocketPoll(uint32_t timeoutMs);
// Ends a wait in LxSocketPoll early.
void      LxSocketInterruptPoll();
// Bytes already taken from the kernel that the next receives hand out at once.
uint32_t  LxSocketStaged(LxSocket* sock);
// One non-blocking send on the calling thread: *sent bytes were taken;
// OS_ERROR_WSAEWOULDBLOCK when none could be.
uint32_t  LxSocketSendNow(LxSocket* sock, const void* data, uint32_t bytes, uint32_t* sent);
uint32_t  LxSocketSetNoDelay(LxSocket* sock, bool noDelay);
uint32_t  LxSocketSetBuffers(LxSocket* sock, uint32_t sendBufferSize, uint32_t recvBufferSize);
// Abortive close (linger on, 0 seconds): the peer sees a reset. Requests still
// pending are reported with OS_ERROR_OPERATION_ABORTED. The socket must not be
// used afterwards; its memory goes once the epoll thread can no longer see it.
void      LxSocketClose(LxSocket* sock);

// Listening: the socket is not watched by the epoll thread.
LxSocket* LxSocketListen(uint32_t address, uint16_t port, uint32_t backlog,
                         uint32_t sendBufferSize, uint32_t recvBufferSize, uint16_t* boundPort,
                         uint32_t* error);
// A pending connection as a new socket reporting to done, or null when none waits.
LxSocket* LxSocketAccept(LxSocket* listener, LxSocketDoneProc done, void* context,
                         uint32_t* peerAddress, uint16_t* peerPort);
// Waits up to timeoutMs until a listener has a connection waiting; readable[i]
// tells which. False when none has.
bool      LxSocketWaitAcceptable(LxSocket* const listeners[], uint32_t count, uint32_t timeoutMs,
                                 bool readable[]);
