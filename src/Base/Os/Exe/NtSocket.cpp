// The executive's sockets over the completion queue. The platform's sockets
// report each connect, receive and send once; the report becomes a completion
// packet, and workers notify the owner. The "NtListen" thread times out
// connects and accepts on listen ports.
#include <atomic>
#include <vector>
#include <cstring>
#include <new>

#include "Base/Os/Exe/ExeSocket.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/Exe/NtInt.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Linux/LxSocket.h"
#include "Base/Os/Linux/LxSync.h"
#include "Base/Os/OsError.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

namespace {

// Floor for the capacity of a copied send, so that small sends made while the line is busy find
// room in a queued request instead of each allocating their own.
constexpr uint32_t MIN_SEND_CAPACITY = 4096;
// Floor for a nonzero wait returned by IdentifyCheck, which keeps the timer from waking for each
// connection separately when many were accepted close together.
constexpr uint32_t IDENTIFY_MIN_WAIT_MS = 2000;
// Bounds each wait of the listen thread, and so roughly how late a connect deadline or a port
// marked closing is noticed.
constexpr uint32_t LISTEN_WAIT_MS = 250;
constexpr uint32_t MAX_LISTEN_PORTS = 64;

}  // namespace

// One connection, accepted or outgoing. It lives by the reference count in conn: each request
// under way holds a reference, and the release of the last one leads to NtSocketOnLastRelease.
struct NtSocket {
    // Must stay the first member: SocketOf casts an NtConn pointer straight to NtSocket.
    NtConn             conn;
    TLink              pendingLink;  // accepted and not identified
    // Set from the first bytes of a connect's data; stays 0 on accepted sockets.
    uint32_t           protocol;
    // Null means that nobody owns the socket: Deliver then ends receiving, and the last release
    // deletes the socket by itself.
    IoSocketNotifyProc notifyProc;
    // Bytes at the front of buffer that the owner has not consumed yet; the next receive writes
    // right behind them.
    uint32_t           fill;
    // The single receive request, reused for each receive, so no more than one may be under way at
    // a time.
    NtOp               opRead;
    IoSocketReadNotify readRecord;
    uint32_t           sendChunkSize;
    // Time of creation by Now(), the base for both the identification time-out and the backlog's
    // minimum age.
    uint32_t           created;
    // While a receive notification runs with more bytes already staged, sends
    // collect here and go out once, after the last of those deliveries.
    bool                 combining;  // under the lock
    std::vector<uint8_t> combined;
    uint8_t            buffer[SOCKET_BUFFER_BYTES];
};

// A listening port. It is in listenList from creation until the listen thread frees it, and the
// list is guarded by the connect lock.
struct NtListenPort {
    TLink              link;
    LxSocket*          sock;
    uint32_t           localAddr;
    // In host byte order, and taken from the port really bound, so it is also right when the
    // system chose the port.
    uint32_t           localPort;
    IoSocketNotifyProc notifyProc;
    bool               closing;
};

namespace {

// One queued or running send. op must stay first, because the completion handlers cast the NtOp
// pointer back to this type.
struct NtSendOp {
    NtOp                op;
    uint32_t            queuedTime;
    // Bytes available behind the request for copied data; record.bytes says how many are in use.
    uint32_t            capacity;
    IoSocketWriteNotify record;
    // Copied data follows the request in the same allocation.
};

// One connect attempt, from NtSocketConnect until OnConnectDone frees it. op must stay first for
// the casts from NtOp.
struct NtConnectOp {
    NtOp                  op;  // its link is in the connect list
    uint32_t              cancelId;
    NetAddress            remote;
    IoSocketNotifyProc    notifyProc;
    uintptr_t             param;
    // On the ExeTimeGetMs clock, not on the replaceable one that Now() reads.
    uint32_t              deadline;
    uint32_t              bytesSent;
    NtSocket*             sock;
    // Carries success from OnLxDone to OnConnectDone, which ignores the packet's byte count.
    std::atomic<uint32_t> connected;
};

struct SocketState {
    Lock                  connectLock;  // the connect and listen lists; taken before socket locks
    // Sorted by deadline, earliest first, so the listen thread can stop at the first request that
    // has time left.
    TList<NtOp>           connectList{offsetof(NtOp, link)};
    TList<NtListenPort>   listenList{offsetof(NtListenPort, link)};
    // Raised under the connect lock whenever a port is added or marked closing; the listen thread
    // compares it with the value it last saw and rebuilds its arrays on a difference.
    uint32_t              listenChanges = 0;
    LxEvent*              listenEvent = nullptr;
    ExeThreadHandle       listenThread = nullptr;
    std::atomic<uint32_t> listenRunning{0};
    Lock                  pendingLock;
    TList<NtSocket>       pendingList{offsetof(NtSocket, pendingLink)};
    ExeTimerProc*         identifyTimer = nullptr;
    // Starts at 1 and grows by 2, so ids stay odd and never become 0, even after wrapping.
    // NtSocketCancelConnect uses 0 to mean any id.
    std::atomic<uint32_t> nextCancelId{1};
    // Null selects ExeTimeGetMs; IoSocketSetClock replaces it.
    std::atomic<uint32_t (*)()> clock{nullptr};
    SocketState() {
        LockInit(&connectLock);
        LockInit(&pendingLock);
    }
};

SocketState& Sockets() {
    // Allocated once and never freed, so threads still running while the process exits don't meet
    // a destroyed state.
    static SocketState* s_state = new SocketState;
    return *s_state;
}

uint32_t Now() {
    uint32_t (*clock)() = Sockets().clock.load(std::memory_order_acquire);
    return clock ? clock() : ExeTimeGetMs();
}

NtSocket* SocketOf(NtConn* conn) {
    return reinterpret_cast<NtSocket*>(conn);
}

LxSocket* HandleOf(NtSocket* sock) {
    return reinterpret_cast<LxSocket*>(sock->conn.handle);
}

bool HasHandle(NtSocket* sock) {
    return sock->conn.handle != NT_INVALID_HANDLE;
}

void CheckSocket(NtSocket* sock) {
    ASSERTMSG(sock, "sock");
    ASSERTMSG(sock->conn.ioType == NT_SOCKET, "sock->ioType == NT_SOCKET");
}

// Every report of the platform becomes a completion packet of its request.
void OnLxDone(void* context, void* request, uint32_t bytes, uint32_t error) {
    // The connect result must be stored before the packet is posted, since a worker may handle and
    // free the request as soon as it is in the queue. A failed receive or send is reported as 0
    // bytes.
    auto* op = static_cast<NtOp*>(request);
    if (op->opType == OP_SOCKET_CONNECT)
        reinterpret_cast<NtConnectOp*>(op)->connected.store(error ? 0 : 1,
                                                            std::memory_order_release);
    NtPostCompletion(static_cast<NtConn*>(context), op, error ? 0 : bytes);
}

NtSocket* NewSocket(IoSocketNotifyProc notifyProc, uintptr_t param) {
    // The memory comes from MEMALLOC, so the object is built with placement new and must be ended
    // with an explicit destructor call and MemFree, not with delete.
    auto* sock = new (MEMALLOC(sizeof(NtSocket), MEM_FLAG_ZERO)) NtSocket();
    NtConnInit(&sock->conn, NT_SOCKET, NT_INVALID_HANDLE, param);
    sock->notifyProc = notifyProc;
    sock->opRead.opType = OP_SOCKET_READ;
    sock->created = Now();
    IoPerfAdd(IOPERF_SOCKETS_OPEN, 1);
    return sock;
}

// Takes the handle under the lock; closes it (abortive) outside.
void Disconnect(NtSocket* sock) {
    // Swapping the handle for the invalid value under the lock lets exactly one of several
    // concurrent callers close it; the others find nothing to do. The NtSocket itself stays until
    // its references are gone.
    LockEnter(&sock->conn.lock);
    LxSocket* handle = HasHandle(sock) ? HandleOf(sock) : nullptr;
    sock->conn.handle = NT_INVALID_HANDLE;
    LockLeave(&sock->conn.lock);
    if (handle)
        LxSocketClose(handle);
}

// A request may hold the socket only while something else still does: once
// the count has reached 0 the socket is on its way to NOTIFY_SOCKET_CLOSED,
// and the owner may delete it right after.
bool AddRefIfLive(NtSocket* sock) {
    // A plain increment could raise the count from 0 to 1 on a dying socket. The exchange succeeds
    // only if the count is still the positive value just read; on failure refs is reloaded and
    // tested again.
    int32_t refs = sock->conn.refCount.load(std::memory_order_acquire);
    while (refs > 0) {
        if (sock->conn.refCount.compare_exchange_weak(refs, refs + 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

uint32_t Notify(NtSocket* sock, uint32_t code, void* data) {
    // Read once into a local, so the pointer that is tested is also the one called. Without a
    // procedure the result is 0, which callers treat as a refusal to go on.
    IoSocketNotifyProc proc = sock->notifyProc;
    return proc ? proc(sock, code, data, &sock->conn.userParam) : 0;
}

// ---- Receiving ----------------------------------------------------------------------

// With atOnce (on a worker), a receive that finishes at once is handed back
// instead of posted: the worker goes on with it rather than waking another.
bool StartReceive(NtSocket* sock, uint32_t* atOnce = nullptr) {
    // The lock keeps the handle from being taken by Disconnect between the test and the receive.
    LockScope held(&sock->conn.lock);
    // This reference belongs to the receive and is given back by OnRead once that receive has been
    // handled.
    if (!HasHandle(sock) || !AddRefIfLive(sock))
        return false;
    // The free part of the buffer is not empty here, as Deliver ends receiving when the buffer
    // stays full. A true result with atOnce means that no packet will come and the caller must
    // handle the bytes itself.
    return LxSocketRecv(HandleOf(sock), sock->buffer + sock->fill,
                        SOCKET_BUFFER_BYTES - sock->fill, &sock->opRead, atOnce);
}

// Hands what arrived to the owner; true when receiving goes on.
bool Deliver(NtSocket* sock, uint32_t bytes) {
    if (!bytes)
        return false;  // the peer closed, or the receive failed
    // The owner sees the leftover together with the new bytes. With 100 bytes kept and 50
    // arriving, it is offered 150; if it consumes 120, the last 30 move to the front and the next
    // receive writes at offset 30.
    sock->fill += bytes;
    sock->readRecord = IoSocketReadNotify{0, 0, sock->buffer, sock->fill, 0};
    ASSERTMSG(sock->readRecord.bytes, "sock->opRead.read.bytes");
    if (!sock->notifyProc) {
        // No protocol can be identified here: the connection goes.
        IoPerfAdd(IOPERF_PROTOCOL_NOT_FOUND, 1);
        return false;
    }
    // A return of 0 ends receiving, whatever was consumed.
    if (!Notify(sock, NOTIFY_SOCKET_READ, &sock->readRecord))
        return false;
    uint32_t consumed = sock->readRecord.consumed;
    // Unsigned on purpose for the check below: an owner claiming 12 of 10 bytes gives 4294967294,
    // which is larger than the buffer and is caught before memmove can use it.
    uint32_t remaining = sock->fill - consumed;
    if (remaining > SOCKET_BUFFER_BYTES || sock->fill > SOCKET_BUFFER_BYTES) {
        LogMsg(LOG_ERROR, "SocketDispatchRead error for %p: %d %d %d\r\n",
               reinterpret_cast<void*>(sock->notifyProc), int32_t(remaining),
               int32_t(sock->fill), int32_t(consumed));
        return false;
    }
    // The ranges may overlap, so this needs memmove; when nothing was consumed the bytes already
    // lie at the front.
    if (consumed && remaining)
        std::memmove(sock->buffer, sock->buffer + consumed, remaining);
    sock->fill = remaining;
    // A full buffer that the owner took nothing of stops receiving.
    return remaining < SOCKET_BUFFER_BYTES;
}

uint32_t StagedBytes(NtSocket* sock) {
    // Bytes the platform layer has already taken in for this socket but not handed over; 0 once
    // the handle is gone.
    LockScope held(&sock->conn.lock);
    return HasHandle(sock) ? LxSocketStaged(HandleOf(sock)) : 0;
}

void BeginCombining(NtSocket* sock) {
    // From here on NtSocketSend collects into combined, on whichever thread it is called, until
    // FlushCombined clears the flag.
    LockScope held(&sock->conn.lock);
    sock->combining = true;
}

uint32_t SendLocked(NtSocket* sock, const uint8_t* from, uint32_t bytes);

// Sends what was combined, ahead of anything sent after.
void FlushCombined(NtSocket* sock) {
    LockEnter(&sock->conn.lock);
    if (!sock->combining) {
        LockLeave(&sock->conn.lock);
        return;
    }
    // The flag is cleared and the data taken in one hold of the lock, and SendLocked continues
    // under that same hold. No other send can slip in between and overtake the combined bytes.
    sock->combining = false;
    std::vector<uint8_t> data;
    data.swap(sock->combined);
    if (data.empty())
        LockLeave(&sock->conn.lock);
    else
        SendLocked(sock, data.data(), uint32_t(data.size()));
}

// Handles a finished receive and loops while further receives finish at once. For three pieces
// already staged, the replies to the first two deliveries are collected, and after the third, with
// nothing staged any more, all of them leave in one send.
void OnRead(NtConn* conn, NtOp*, uint32_t bytes) {
    NtSocket* sock = SocketOf(conn);
    for (;;) {
        // More bytes wait in the stage: the owner's replies to this piece go
        // out together with those to the next ones.
        if (bytes && StagedBytes(sock))
            BeginCombining(sock);
        uint32_t next = 0;
        bool delivered = Deliver(sock, bytes);
        // Flushes when no further delivery is certain to follow, so that replies are not held back
        // while the peer may be waiting for them.
        if (!delivered || !StagedBytes(sock))
            FlushCombined(sock);
        bool atOnce = delivered && StartReceive(sock, &next);
        // Covers the case where bytes were staged but no receive finished at once, for example
        // because the socket was disconnected meanwhile. Without a flush here the replies would
        // stay in combined.
        if (!atOnce)
            FlushCombined(sock);
        // Released after StartReceive took the reference for the next receive, so the count can't
        // touch 0 between two receives. It is also the last use of the socket when the loop ends,
        // because this release may delete it.
        NtConnRelease(conn);  // the finished receive's reference
        if (!atOnce)
            return;
        bytes = next;
    }
}

// ---- Sending ------------------------------------------------------------------------

uint8_t* SendData(NtSendOp* send) {
    return reinterpret_cast<uint8_t*>(send + 1);
}

// Issues a send that reached the head of opList: 1 when under way.
uint32_t IssueSend(NtSocket* sock, NtSendOp* send) {
    // Moves the bytes from the queued count to the sending count; OnSendDone takes them off the
    // latter.
    IoPerfAdd(IOPERF_SOCKET_QUEUED_BYTES, -int32_t(send->record.bytes));
    IoPerfAdd(IOPERF_SOCKET_SENDING_BYTES, int32_t(send->record.bytes));
    LockEnter(&sock->conn.lock);
    ASSERTMSG(!send->op.overlapped.event, "!op->overlapped.hEvent");
    // Changed under the lock: SendLocked appends only to requests still marked as queued, so from
    // here on the data and size are fixed. It also routes the next packet of this request to
    // OnSendDone.
    send->op.opType = OP_SOCKET_WRITE;
    if (HasHandle(sock)) {
        LxSocketSend(HandleOf(sock), send->record.buffer, send->record.bytes, &send->op);
        LockLeave(&sock->conn.lock);
        return 1;
    }
    LockLeave(&sock->conn.lock);
    // With the handle gone, a packet of 0 bytes is posted, so the request still passes through
    // OnSendDone and is cleaned up in the usual way.
    NtPostCompletion(&sock->conn, &send->op, 0);
    return 0;
}

// Builds a send request; both callers hold the socket's lock. With a null buffer, capacity bytes
// are allocated behind the request and the caller copies into them. Otherwise the owner's buffer
// is used without a copy and must stay valid until the send has completed.
NtSendOp* NewSend(NtSocket* sock, uint32_t capacity, void* buffer, uint32_t bytes,
                  uint32_t notify, void* userData) {
    auto* send = new (MEMALLOC(sizeof(NtSendOp) + (buffer ? 0 : capacity), MEM_FLAG_ZERO))
        NtSendOp();
    send->op.opType = OP_QUEUED_SOCKET_WRITE;
    send->op.notify = notify;
    send->op.inProgress = 1;
    send->op.ioId = NtConnNextIoId(&sock->conn);
    send->queuedTime = Now();
    send->capacity = capacity;
    send->record = IoSocketWriteNotify{userData, send->op.ioId, buffer ? buffer : SendData(send),
                                       bytes, 0};
    IoPerfAdd(IOPERF_SOCKET_QUEUED_BYTES, int32_t(bytes));
    return send;
}

// The wait is the first queued send's: a send already under way says nothing
// of how long the queue behind it has waited.
bool BacklogExceeded(NtSocket* sock) {
    // Called with the socket's lock held, which keeps the list stable during the walk.
    NtOp* op = sock->conn.opList.Head();
    while (op && op->opType != OP_QUEUED_SOCKET_WRITE)
        op = sock->conn.opList.Next(op);
    if (!op)
        return false;
    auto*    first  = reinterpret_cast<NtSendOp*>(op);
    uint32_t now    = Now();
    // The signed difference stays right when the millisecond counter wraps: queued at 0xFFFFFFF5
    // and now at 5 gives 16.
    int32_t  waited = int32_t(now - first->queuedTime);
    int32_t age = int32_t(now - sock->created);
    // Both limits must be reached, so a young connection is not dropped for a slow start even if
    // its queue has waited long enough.
    if (waited < int32_t(SOCKET_BACKLOG_WAIT_MS) || age < int32_t(SOCKET_BACKLOG_AGE_MS))
        return false;
    IoPerfAdd(IOPERF_BACKLOG_DROPS, 1);
    if (sock->protocol)
        LogMsg(LOG_PERF, "Backlog, c:%u q:%u, i:%u", sock->protocol, uint32_t(waited),
               uint32_t(age));
    return true;
}

// Copies the data, so the caller may reuse its buffer on return. A result of 1 means sent, queued
// or combined, not that the peer received it.
uint32_t NtSocketSend(NtSocket* sock, const void* data, uint32_t bytes) {
    ASSERTMSG(sock, "sock");
    ASSERTMSG(data, "data");
    ASSERTMSG(bytes, "bytes");
    CheckSocket(sock);
    auto* from = static_cast<const uint8_t*>(data);
    LockEnter(&sock->conn.lock);
    // Without a handle the call falls through to SendLocked, which reports the failure instead of
    // collecting bytes that could never go out.
    if (sock->combining && HasHandle(sock)) {
        sock->combined.insert(sock->combined.end(), from, from + bytes);
        LockLeave(&sock->conn.lock);
        return 1;
    }
    return SendLocked(sock, from, bytes);
}

// Called with the socket's lock held; leaves it.
uint32_t SendLocked(NtSocket* sock, const uint8_t* from, uint32_t bytes) {
    if (!HasHandle(sock)) {
        LockLeave(&sock->conn.lock);
        return 0;
    }
    // An empty list means nothing is ahead of this data, so it may go out directly. Otherwise it
    // must queue behind the others to keep the byte order.
    bool idle = !sock->conn.opList.Head();
    if (idle) {
        uint32_t sent = 0;
        uint32_t error = LxSocketSendNow(HandleOf(sock), from, bytes, &sent);
        // A would-block error is no failure: what the platform did not take is queued below. If
        // 6000 of 10000 bytes were sent, from moves on by 6000 and the other 4000 become a
        // request.
        if (error && error != OS_ERROR_WSAEWOULDBLOCK) {
            LockLeave(&sock->conn.lock);
            // Disconnect enters the socket's lock itself, so the lock is left first.
            Disconnect(sock);
            return 0;
        }
        from += sent;
        bytes -= sent;
        if (!bytes) {
            LockLeave(&sock->conn.lock);
            return 1;
        }
    } else {
        if (BacklogExceeded(sock)) {
            LockLeave(&sock->conn.lock);
            Disconnect(sock);
            return 0;
        }
        // Append to the last send that has not gone out yet, while it has room.
        NtOp* tail = sock->conn.opList.Tail();
        if (tail && tail->opType == OP_QUEUED_SOCKET_WRITE) {
            auto* last = reinterpret_cast<NtSendOp*>(tail);
            // A request with notify set points at the owner's buffer and has no room of its own
            // behind it.
            if (!last->op.notify) {
                uint32_t room = last->capacity - last->record.bytes;
                // Fills the last request before making another. With a capacity of 4096, 4000
                // bytes in use and 200 to send, 96 are appended here and the other 104 go into a
                // new request.
                uint32_t take = room < bytes ? room : bytes;
                MemCopy(SendData(last) + last->record.bytes, from, take);
                last->record.bytes += take;
                IoPerfAdd(IOPERF_SOCKET_QUEUED_BYTES, int32_t(take));
                from += take;
                bytes -= take;
                if (!bytes) {
                    LockLeave(&sock->conn.lock);
                    return 1;
                }
            }
        }
    }
    // The queued request needs its own reference, so that the socket outlives it.
    if (!AddRefIfLive(sock)) {
        LockLeave(&sock->conn.lock);
        return 0;
    }
    // The larger of the chunk size and the data, but at least the minimum: 104 bytes with no chunk
    // size set get 4096, which leaves 3992 for later sends to append.
    uint32_t capacity = sock->sendChunkSize > bytes ? sock->sendChunkSize : bytes;
    if (capacity < MIN_SEND_CAPACITY)
        capacity = MIN_SEND_CAPACITY;
    NtSendOp* send = NewSend(sock, capacity, nullptr, bytes, 0, nullptr);
    MemCopy(SendData(send), from, bytes);
    sock->conn.opList.InsertTail(&send->op);
    LockLeave(&sock->conn.lock);
    // The list was seen empty and the request inserted under one hold of the lock, so just one
    // thread finds itself responsible for issuing. Requests queued behind others are issued
    // through OnQueuedSend.
    return idle ? IssueSend(sock, send) : 1;
}

// Sends from the owner's own buffer and reports with NOTIFY_SOCKET_WRITE. A result of 0 before the
// request is queued brings no notification.
uint32_t NtSocketSendNotify(NtSocket* sock, void* buffer, uint32_t bytes, void* userData) {
    CheckSocket(sock);
    ASSERTMSG(buffer, "buffer");
    ASSERTMSG(bytes, "bytes");
    // Bytes combined earlier must go first, since this send bypasses the combining.
    FlushCombined(sock);
    LockEnter(&sock->conn.lock);
    if (!HasHandle(sock) || !AddRefIfLive(sock)) {
        LockLeave(&sock->conn.lock);
        return 0;
    }
    NtSendOp* send = NewSend(sock, bytes, buffer, bytes, 1, userData);
    sock->conn.opList.InsertTail(&send->op);
    bool head = sock->conn.opList.Head() == &send->op;
    LockLeave(&sock->conn.lock);
    return head ? IssueSend(sock, send) : 1;
}

// Finishes a send, whether it succeeded or not; written is 0 for a failed one. An owner that
// answers the notification with 0 has the socket disconnected.
void OnSendDone(NtConn* conn, NtOp* op, uint32_t bytes) {
    ASSERTMSG(bytes != 0xFFFFFFFF, "bytes != (dword) -1");
    NtSocket* sock = SocketOf(conn);
    auto* send = reinterpret_cast<NtSendOp*>(op);
    IoPerfAdd(IOPERF_SOCKET_SENDING_BYTES, -int32_t(send->record.bytes));
    send->record.written = bytes;
    if (send->op.notify && !Notify(sock, NOTIFY_SOCKET_WRITE, &send->record))
        Disconnect(sock);
    // Must come last: it completes the request, and neither send nor the socket is touched
    // afterwards.
    NtConnCompleteOp(conn, op);
}

// Runs when a waiting send has its turn. The same request comes back later as OP_SOCKET_WRITE,
// because IssueSend changes its type.
void OnQueuedSend(NtConn* conn, NtOp* op, uint32_t) {
    IssueSend(SocketOf(conn), reinterpret_cast<NtSendOp*>(op));
}

// ---- Connecting ---------------------------------------------------------------------

uint32_t ListenThread(ExeThreadRec*);

// Under the connect lock.
void StartListenThread() {
    SocketState& s = Sockets();
    if (s.listenThread)
        return;
    // Set before the thread exists, as its loop would otherwise end at the first test.
    s.listenRunning.store(1, std::memory_order_release);
    s.listenThread = ThreadCreate(ListenThread, nullptr, u"NtListen");
}

uint32_t ProtocolOf(const void* data, uint32_t bytes) {
    auto* b = static_cast<const uint8_t*>(data);
    if (!data || !bytes)
        return 0;
    // The first byte, or the second one if the first is 0 and there are at least 12 bytes. Data
    // starting 5 gives 5; data starting 0, 7 gives 7 with 12 bytes and 0 with 11.
    return b[0] ? b[0] : (bytes > 11 ? b[1] : 0);
}

// Starts a connect that ends in one notification, NOTIFY_SOCKET_CONNECTED or
// NOTIFY_SOCKET_CONNECT_FAILED. Failures in creating or binding the socket take the same way
// through the completion queue, so the owner is not called from inside this call.
void NtSocketConnect(uint32_t* cancelId, const NetAddress* addr, IoSocketNotifyProc notifyProc,
                     uintptr_t param, const void* data, uint32_t bytes, uint32_t timeoutMs,
                     uint32_t localAddr, uint32_t localPort, uint32_t sendBufferSize,
                     uint32_t recvBufferSize) {
    ASSERT(addr);
    ASSERT(notifyProc);
    SocketState& s = Sockets();
    NtSocket* sock = NewSocket(notifyProc, 0);
    sock->protocol = ProtocolOf(data, bytes);

    uint32_t id = s.nextCancelId.fetch_add(2, std::memory_order_relaxed);
    ASSERTMSG(id & 1, "s_nextConnectCancelId & 1");
    // Written before the connect starts, so the owner knows the id before a notification can
    // arrive.
    if (cancelId)
        *cancelId = id;
    auto* connect = new (MEMALLOC(sizeof(NtConnectOp), MEM_FLAG_ZERO)) NtConnectOp();
    connect->op.opType = OP_SOCKET_CONNECT;
    connect->op.inProgress = 1;
    connect->cancelId = id;
    connect->remote = *addr;
    connect->notifyProc = notifyProc;
    connect->param = param;
    // A time-out of 0 selects the default.
    connect->deadline = ExeTimeGetMs() + (timeoutMs ? timeoutMs : SOCKET_CONNECT_TIMEOUT_MS);
    connect->bytesSent = bytes;
    connect->sock = sock;
    IoPerfAdd(IOPERF_CONNECTS_PENDING, 1);
    IoPerfAdd(IOPERF_CONNECTS_STARTED, 1);

    uint32_t error = 0;
    LxSocket* handle = LxSocketCreate(OnLxDone, &sock->conn, sendBufferSize, recvBufferSize,
                                      &error);
    if (handle && (localAddr || localPort)) {
        // Swaps the two port bytes into network order: 8080 is 0x1F90 and becomes 0x901F.
        error = LxSocketBind(handle, localAddr, uint16_t(((localPort & 0xFF) << 8) |
                                                         ((localPort >> 8) & 0xFF)));
        if (error) {
            LogMsg(LOG_ERROR, "Connect bind(port=%u) failed (err=%u)", localPort, error);
            LxSocketClose(handle);
            handle = nullptr;
        }
    }
    if (!handle) {
        // connected is still 0 from the zeroed allocation, so OnConnectDone reports the failure.
        // The request was never linked into the connect list.
        NtPostCompletion(&sock->conn, &connect->op, 0);
        return;
    }
    LockEnter(&sock->conn.lock);
    // Stored before the request enters the connect list, because AbortConnect cancels by closing
    // this handle.
    sock->conn.handle = reinterpret_cast<intptr_t>(handle);
    LockLeave(&sock->conn.lock);

    LockEnter(&s.connectLock);
    StartListenThread();
    // Searches from the tail, where a request with the usual time-out belongs. With deadlines 100
    // and 300 in the list, 200 passes 300 and is linked after 100; equal deadlines keep their
    // order of arrival.
    NtOp* after = s.connectList.Tail();
    while (after && int32_t(reinterpret_cast<NtConnectOp*>(after)->deadline -
                            connect->deadline) > 0)
        after = s.connectList.Prev(after);
    if (after)
        s.connectList.ListLinkNode(&connect->op, LIST_LINK_AFTER, after);
    else
        s.connectList.InsertHead(&connect->op);
    LockLeave(&s.connectLock);
    // Comes after the linking, since the completion may run on a worker at once, unlink the
    // request and free it. Neither connect nor sock may be used after this call.
    LxSocketConnect(handle, addr->address, addr->port, data, bytes, &connect->op);
}

void OnConnectDone(NtConn* conn, NtOp* op, uint32_t) {
    SocketState& s = Sockets();
    auto* connect = reinterpret_cast<NtConnectOp*>(op);
    NtSocket* sock = SocketOf(conn);
    LockEnter(&s.connectLock);
    // Unlinked under the connect lock before anything is freed, so a time-out or a cancel walking
    // the list can't reach a freed request.
    op->link.Unlink();
    LockLeave(&s.connectLock);

    IoSocketConnectNotify record = {};
    record.param = connect->param;
    record.remoteAddr = connect->remote;
    record.protocol = sock->protocol;
    LockEnter(&sock->conn.lock);
    // The handle is tested too: a connect that succeeded but was cancelled or timed out before
    // this point has lost its handle and is reported as failed.
    bool connected = connect->connected.load(std::memory_order_acquire) && HasHandle(sock);
    LockLeave(&sock->conn.lock);
    if (connected) {
        if (Notify(sock, NOTIFY_SOCKET_CONNECTED, &record))
            StartReceive(sock);
    } else {
        // The owner gets a null socket, as it never owned this one. Clearing notifyProc makes the
        // last release delete the socket without a NOTIFY_SOCKET_CLOSED.
        connect->notifyProc(nullptr, NOTIFY_SOCKET_CONNECT_FAILED, &record, nullptr);
        sock->notifyProc = nullptr;
    }
    ASSERTMSG(!op->link.IsLinked(), "!op->link.IsLinked()");
    ASSERTMSG(!op->signalComplete, "!op->signalComplete");
    connect->~NtConnectOp();
    MemFree(connect);
    // Gives back the reference the socket had since NtSocketConnect. A receive started above holds
    // its own; if the owner refused and nothing else holds the socket, it closes here.
    NtConnRelease(conn);
    IoPerfAdd(IOPERF_CONNECTS_PENDING, -1);
}

// Under the connect lock: the request fails with NOTIFY_SOCKET_CONNECT_FAILED.
void AbortConnect(NtConnectOp* connect) {
    // Unlinking is what moves the loops in ListenThread on to the next head. The request is not
    // freed here: OnConnectDone does that once its completion arrives.
    connect->op.link.Unlink();
    Disconnect(connect->sock);
}

// Cancels the connect with this id, or with id 0 all pending connects of this notify procedure.
// The owner is still told of each through NOTIFY_SOCKET_CONNECT_FAILED.
void NtSocketCancelConnect(IoSocketNotifyProc notifyProc, uint32_t cancelId) {
    SocketState& s = Sockets();
    LockScope held(&s.connectLock);
    NtOp* op = s.connectList.Head();
    while (op) {
        // Read before AbortConnect, which takes op out of the list.
        NtOp* next = s.connectList.Next(op);
        auto* connect = reinterpret_cast<NtConnectOp*>(op);
        if (connect->notifyProc == notifyProc && (!cancelId || connect->cancelId == cancelId))
            AbortConnect(connect);
        op = next;
    }
}

// ---- Listen ports and accepted connections -------------------------------------------

void IdentifyTimerArm() {
    ExeTimerSet(Sockets().identifyTimer, SOCKET_IDENTIFY_MS, true);
}

// Tells the owner of a listen port about a new connection, on the thread that runs posted work.
// IoPost passes a single pointer, so Accept left the peer's address in the socket's buffer and the
// port in userParam.
void AcceptedProc(void* param) {
    auto* sock = static_cast<NtSocket*>(param);
    IoSocketAcceptNotify record = {};
    record.remoteAddr = *reinterpret_cast<NetAddress*>(sock->buffer);
    record.listenPort = uint32_t(sock->conn.userParam);
    // Cleared before the owner gets a pointer to userParam as its own storage.
    sock->conn.userParam = 0;
    // Receiving starts after the address was copied out, as the received bytes overwrite the same
    // buffer.
    if (Notify(sock, NOTIFY_SOCKET_ACCEPTED, &record))
        StartReceive(sock);
    NtConnRelease(&sock->conn);
}

// Accepts until the port has no connection waiting. It runs on the listen thread with the connect
// lock held.
void Accept(NtListenPort* port) {
    SocketState& s = Sockets();
    for (;;) {
        // Made before the accept, which needs &sock->conn as the context of the new handle; the
        // last round of the loop therefore always has a socket to undo.
        NtSocket* sock = NewSocket(port->notifyProc, port->localPort);
        NetAddress peer = {};
        peer.family = NET_ADDRESS_FAMILY_IPV4;
        LxSocket* handle = LxSocketAccept(port->sock, OnLxDone, &sock->conn, &peer.address,
                                          &peer.port);
        if (!handle) {
            IoPerfAdd(IOPERF_SOCKETS_OPEN, -1);
            // Taken apart by hand: an ordinary release would send the owner a NOTIFY_SOCKET_CLOSED
            // for a connection it never saw.
            NtConnDestroy(&sock->conn);
            sock->~NtSocket();
            MemFree(sock);
            return;
        }
        sock->conn.handle = reinterpret_cast<intptr_t>(handle);
        IoPerfAdd(IOPERF_ACCEPTED, 1);
        if (port->notifyProc) {
            // The owner decides about the connection: no identification time-out.
            MemCopy(sock->buffer, &peer, sizeof(peer));
            // Posted rather than called, so the owner's procedure does not run under the connect
            // lock. The socket's first reference goes along and is released by AcceptedProc.
            IoPost(AcceptedProc, sock);
            continue;
        }
        LockEnter(&s.pendingLock);
        // Only the first entry needs to arm the timer; while the list has entries, IdentifyCheck
        // returns the next wait itself.
        bool first = !s.pendingList.Head();
        s.pendingList.InsertTail(sock);
        LockLeave(&s.pendingLock);
        if (first)
            IdentifyTimerArm();
        StartReceive(sock);
        // Drops the creation reference; from now on the running receive keeps the socket alive.
        NtConnRelease(&sock->conn);
    }
}

// Closes pending connections older than SOCKET_IDENTIFY_MS and returns the time until the next
// check, or EXE_TIMER_UNARMED when nobody is left to wait for.
uint32_t IdentifyCheck(void*) {
    SocketState& s = Sockets();
    uint32_t now = Now();
    uint32_t wait = EXE_TIMER_UNARMED;
    NtSocket* expired[64];
    uint32_t count = 0;
    LockEnter(&s.pendingLock);
    for (NtSocket* sock = s.pendingList.Head(); sock; ) {
        NtSocket* next = s.pendingList.Next(sock);
        // Signed, so it goes to 0 or below once the time is up and stays right when the clock
        // wraps.
        int32_t left = int32_t(sock->created + SOCKET_IDENTIFY_MS - now);
        if (left <= 0 && count < 64) {
            s.pendingList.Unlink(sock);
            // Held until closed below: a closing socket may otherwise go at once.
            sock->conn.refCount.fetch_add(1, std::memory_order_relaxed);
            expired[count++] = sock;
        } else if (left > 0 && uint32_t(left) < wait) {
            wait = uint32_t(left);
        }
        sock = next;
    }
    // The array is full and more may have expired, so a wait of 0 asks for another pass at once;
    // the floor below leaves 0 alone.
    if (count == 64)
        wait = 0;
    LockLeave(&s.pendingLock);
    // Done outside the pending lock, because a release can lead to NtSocketDelete, which enters
    // that lock.
    for (uint32_t i = 0; i < count; ++i) {
        IoPerfAdd(IOPERF_UNIDENTIFIED_CLOSED, 1);
        Disconnect(expired[i]);
        NtConnRelease(&expired[i]->conn);
    }
    // With 500 ms left for the nearest connection the result is 2000.
    if (wait != EXE_TIMER_UNARMED && wait && wait < IDENTIFY_MIN_WAIT_MS)
        wait = IDENTIFY_MIN_WAIT_MS;
    return wait;
}

NtListenPort* NtListenCreate(uint32_t localPort, IoSocketNotifyProc notifyProc,
                             uint32_t sendBufferSize, uint32_t recvBufferSize,
                             uint32_t localAddr) {
    uint16_t bound = 0;
    uint32_t error = 0;
    // Network byte order for the platform call; the bound port is swapped back below.
    uint16_t portNet = uint16_t(((localPort & 0xFF) << 8) | ((localPort >> 8) & 0xFF));
    LxSocket* handle = LxSocketListen(localAddr, portNet, SOCKET_LISTEN_BACKLOG, sendBufferSize,
                                      recvBufferSize, &bound, &error);
    if (!handle) {
        LogMsg(LOG_ERROR, "Listen bind(port=%u) failed (err=%u)", localPort, error);
        return nullptr;
    }
    auto* port = new (MEMALLOC(sizeof(NtListenPort), MEM_FLAG_ZERO)) NtListenPort();
    port->sock = handle;
    port->localAddr = localAddr;
    port->localPort = uint32_t(((bound & 0xFF) << 8) | (bound >> 8));
    port->notifyProc = notifyProc;
    SocketState& s = Sockets();
    LockEnter(&s.connectLock);
    StartListenThread();
    s.listenList.InsertTail(port);
    ++s.listenChanges;
    LockLeave(&s.connectLock);
    // Wakes a listen thread that has no ports yet and waits on the event. One already watching
    // ports sees the change after its current wait.
    LxEventSet(s.listenEvent);
    return port;
}

void NtListenClose(NtListenPort* port) {
    SocketState& s = Sockets();
    LockScope held(&s.connectLock);
    // Only marks the port. The listen thread may be waiting on its handle outside the lock, so
    // that thread does the freeing; the caller must not use the port any more.
    port->closing = true;
    ++s.listenChanges;
}

void NtListenSetBufferSizes(NtListenPort* port, uint32_t sendBufferSize,
                            uint32_t recvBufferSize) {
    LxSocketSetBuffers(port->sock, sendBufferSize, recvBufferSize);
}

// The port must already be out of listenList, with the connect lock held.
void FreePort(NtListenPort* port) {
    LxSocketClose(port->sock);
    port->~NtListenPort();
    MemFree(port);
}

// Each round accepts on the ports the last wait found readable, times out connects, then takes in
// changed ports, all under the connect lock, and waits outside it. The arrays stay valid during
// the wait because no other thread frees ports.
uint32_t ListenThread(ExeThreadRec*) {
    SocketState& s = Sockets();
    LxSocket* watched[MAX_LISTEN_PORTS];
    NtListenPort* ports[MAX_LISTEN_PORTS];
    bool readable[MAX_LISTEN_PORTS] = {};
    uint32_t count = 0;
    uint32_t seenChanges = 0;
    while (s.listenRunning.load(std::memory_order_acquire)) {
        LockEnter(&s.connectLock);
        // Must run before the arrays are rebuilt, since readable is indexed by the arrays that
        // were passed to the last wait.
        for (uint32_t i = 0; i < count; ++i)
            if (readable[i] && !ports[i]->closing)
                Accept(ports[i]);
        uint32_t now = ExeTimeGetMs();
        while (NtOp* head = s.connectList.Head()) {
            auto* connect = reinterpret_cast<NtConnectOp*>(head);
            // The list is sorted by deadline, so the first request with time left ends the search.
            if (int32_t(now - connect->deadline) < 0)
                break;
            AbortConnect(connect);
        }
        if (seenChanges != s.listenChanges) {
            seenChanges = s.listenChanges;
            count = 0;
            for (NtListenPort* port = s.listenList.Head(); port; ) {
                // Read before FreePort can release the current entry.
                NtListenPort* next = s.listenList.Next(port);
                if (port->closing) {
                    s.listenList.Unlink(port);
                    FreePort(port);
                } else if (count < MAX_LISTEN_PORTS) {
                    ASSERTMSG(port->sock, "port->sock != INVALID_SOCKET");
                    ports[count] = port;
                    watched[count++] = port->sock;
                }
                port = next;
            }
        }
        LockLeave(&s.connectLock);
        if (count)
            LxSocketWaitAcceptable(watched, count, LISTEN_WAIT_MS, readable);
        else
            LxEventWait(s.listenEvent, LISTEN_WAIT_MS);
    }
    // Stopping: pending connects fail through their normal completion, and ports already marked
    // closing are freed, as no further round will do it.
    LockEnter(&s.connectLock);
    while (NtOp* head = s.connectList.Head())
        AbortConnect(reinterpret_cast<NtConnectOp*>(head));
    for (NtListenPort* port = s.listenList.Head(); port; ) {
        NtListenPort* next = s.listenList.Next(port);
        if (port->closing) {
            s.listenList.Unlink(port);
            FreePort(port);
        }
        port = next;
    }
    LockLeave(&s.connectLock);
    return 0;
}

// ---- The rest of the interface ----------------------------------------------------------

void NtSocketDisconnect(NtSocket* sock) {
    CheckSocket(sock);
    Disconnect(sock);
}

// Frees the socket once no request holds it: from NOTIFY_SOCKET_CLOSED on for an owner, or from
// NtSocketOnLastRelease when there is none.
void NtSocketDelete(NtSocket* sock) {
    ASSERTMSG(sock, "sock");
    if (sock->conn.ioType != NT_SOCKET) {
        LogMsg(LOG_ERROR, "NtSocketDelete %u %p", sock->conn.ioType,
               reinterpret_cast<void*>(sock->notifyProc));
        return;
    }
    // A request still holding the socket would later touch freed memory.
    ASSERTMSG(sock->conn.refCount.load(std::memory_order_acquire) <= 0,
              "IoSocketDelete: socket still held by a request");
    sock->conn.ioType = NT_DELETED;
    Disconnect(sock);
    IoPerfAdd(IOPERF_SOCKETS_OPEN, -1);
    SocketState& s = Sockets();
    LockEnter(&s.pendingLock);
    // Under the pending lock and before the memory goes, so IdentifyCheck can't find a freed
    // socket in its list.
    sock->pendingLink.Unlink();
    LockLeave(&s.pendingLock);
    NtConnDestroy(&sock->conn);
    sock->~NtSocket();
    MemFree(sock);
}

void NtSocketSetNotifyProc(NtSocket* sock, IoSocketNotifyProc notifyProc) {
    CheckSocket(sock);
    sock->notifyProc = notifyProc;
}

// Affects requests made afterwards; those already queued keep their capacity.
void NtSocketSetSendChunkSize(NtSocket* sock, uint32_t bytes) {
    CheckSocket(sock);
    sock->sendChunkSize = bytes;
}

void NtSocketSetNoDelay(NtSocket* sock, uint32_t delay) {
    CheckSocket(sock);
    LockScope held(&sock->conn.lock);
    if (HasHandle(sock))
        LxSocketSetNoDelay(HandleOf(sock), !delay);
}

}  // namespace

// Ends a socket when its last reference is gone. With an owner it sends NOTIFY_SOCKET_CLOSED and
// leaves the deletion to the owner; without one it deletes the socket here.
void NtSocketOnLastRelease(NtConn* conn) {
    NtSocket* sock = SocketOf(conn);
    LockEnter(&conn->lock);
    LxSocket* handle = HasHandle(sock) ? HandleOf(sock) : nullptr;
    conn->handle = NT_INVALID_HANDLE;
    IoSocketNotifyProc notifyProc = sock->notifyProc;
    // Taken out under the lock, so no later notification can follow NOTIFY_SOCKET_CLOSED.
    sock->notifyProc = nullptr;
    LockLeave(&conn->lock);
    if (handle)
        LxSocketClose(handle);
    if (notifyProc)
        notifyProc(sock, NOTIFY_SOCKET_CLOSED, nullptr, &conn->userParam);
    else
        NtSocketDelete(sock);
}

// The Io functions below reach the sockets through this table, so an entry left out would break
// its public counterpart.
void NtSocketFillApi(ExeIoApi* api) {
    api->socketConnect = NtSocketConnect;
    api->socketCancelConnect = NtSocketCancelConnect;
    api->socketSend = NtSocketSend;
    api->socketSendNotify = NtSocketSendNotify;
    api->socketDisconnect = NtSocketDisconnect;
    api->socketDelete = NtSocketDelete;
    api->socketSetNotifyProc = NtSocketSetNotifyProc;
    api->socketSetSendChunkSize = NtSocketSetSendChunkSize;
    api->socketSetNoDelay = NtSocketSetNoDelay;
    api->listenCreate = NtListenCreate;
    api->listenClose = NtListenClose;
    api->listenSetBufferSizes = NtListenSetBufferSizes;
}

// Must run before the first connect or listen: the handlers receive their completions, and the
// listen thread waits on the event created here.
void NtSocketInitialize() {
    NtRegisterOpHandler(OP_SOCKET_CONNECT, OnConnectDone);
    NtRegisterOpHandler(OP_SOCKET_READ, OnRead);
    NtRegisterOpHandler(OP_SOCKET_WRITE, OnSendDone);
    NtRegisterOpHandler(OP_QUEUED_SOCKET_WRITE, OnQueuedSend);
    SocketState& s = Sockets();
    s.listenEvent = LxEventCreate(false, false);
    // Created unarmed; the first accepted connection without an owner arms it.
    ExeTimerCreate(&s.identifyTimer, IdentifyCheck, EXE_TIMER_UNARMED, nullptr, nullptr);
}

// Stops the listen thread and the identification timer. Owners must have closed their listen ports
// before, as the thread frees just those marked closing and the assertion below expects an empty
// list.
void NtSocketShutdown(uint32_t timeoutMs) {
    SocketState& s = Sockets();
    LockEnter(&s.connectLock);
    // Taken out under the lock but waited for outside it, since the thread needs the connect lock
    // to finish.
    ExeThreadHandle thread = s.listenThread;
    s.listenThread = nullptr;
    LockLeave(&s.connectLock);
    if (thread) {
        s.listenRunning.store(0, std::memory_order_release);
        LxEventSet(s.listenEvent);
        ExeThreadWait(thread, timeoutMs);
        ExeThreadClose(thread);
    }
    ExeTimerSet(s.identifyTimer, EXE_TIMER_UNARMED, false);
    LockScope held(&s.connectLock);
    ASSERTMSG(!s.connectList.Head(), "!s_connectList.Head()");
    ASSERTMSG(!s.listenList.Head(), "!s_listenList.Head()");
}

// ---- Public operations ---------------------------------------------------------------------

void IoSocketConnect(uint32_t* cancelId, const NetAddress* addr, IoSocketNotifyProc notifyProc,
                     uintptr_t param, const void* data, uint32_t bytes, uint32_t timeoutMs,
                     uint32_t localAddr, uint32_t localPort, uint32_t sendBufferSize,
                     uint32_t recvBufferSize) {
    // A connect may be the first use of the I/O layer, so it is set up here; most other calls need
    // a socket or port that already exists.
    ExeIoInitialize();
    ExeIoGetApi().socketConnect(cancelId, addr, notifyProc, param, data, bytes, timeoutMs,
                                localAddr, localPort, sendBufferSize, recvBufferSize);
}

void IoSocketCancelConnect(IoSocketNotifyProc notifyProc, uint32_t cancelId) {
    ExeIoGetApi().socketCancelConnect(notifyProc, cancelId);
}

uint32_t IoSocketSend(NtSocket* sock, const void* data, uint32_t bytes) {
    return ExeIoGetApi().socketSend(sock, data, bytes);
}

uint32_t IoSocketSendNotify(NtSocket* sock, void* buffer, uint32_t bytes, void* userData) {
    return ExeIoGetApi().socketSendNotify(sock, buffer, bytes, userData);
}

void IoSocketDisconnect(NtSocket* sock) {
    ExeIoGetApi().socketDisconnect(sock);
}

void IoSocketDelete(NtSocket* sock) {
    ExeIoGetApi().socketDelete(sock);
}

void IoSocketSetNotifyProc(NtSocket* sock, IoSocketNotifyProc notifyProc) {
    ExeIoGetApi().socketSetNotifyProc(sock, notifyProc);
}

void IoSocketSetSendChunkSize(NtSocket* sock, uint32_t bytes) {
    ExeIoGetApi().socketSetSendChunkSize(sock, bytes);
}

void IoSocketSetNoDelay(NtSocket* sock, uint32_t delay) {
    ExeIoGetApi().socketSetNoDelay(sock, delay);
}

NtListenPort* IoListenCreate(uint32_t localPort, IoSocketNotifyProc notifyProc,
                             uint32_t sendBufferSize, uint32_t recvBufferSize, uint32_t localAddr) {
    ExeIoInitialize();
    return ExeIoGetApi().listenCreate(localPort, notifyProc, sendBufferSize, recvBufferSize,
                                      localAddr);
}

void IoListenClose(NtListenPort* port) {
    ExeIoGetApi().listenClose(port);
}

void IoListenSetBufferSizes(NtListenPort* port, uint32_t sendBufferSize, uint32_t recvBufferSize) {
    ExeIoGetApi().listenSetBufferSizes(port, sendBufferSize, recvBufferSize);
}

uint32_t IoListenGetPort(NtListenPort* port) {
    // Needs no lock: localPort is written once, before NtListenCreate returns the port.
    return port->localPort;
}

void IoSocketSetClock(uint32_t (*clock)()) {
    // Replaces the time used for socket creation, queued sends and identification; null returns to
    // ExeTimeGetMs. Connect deadlines are not affected.
    Sockets().clock.store(clock, std::memory_order_release);
}

uint32_t IoSocketIdentifyCheck() {
    // Runs one identification pass on the calling thread, without the timer, and returns the wait
    // it computed.
    return IdentifyCheck(nullptr);
}

// Counts requests, not calls or bytes: sends appended to one request count once, the request under
// way is included, and bytes still being combined are not.
uint32_t IoSocketGetSendCount(NtSocket* sock) {
    CheckSocket(sock);
    LockScope held(&sock->conn.lock);
    uint32_t count = 0;
    for (NtOp* op = sock->conn.opList.Head(); op; op = sock->conn.opList.Next(op))
        ++count;
    return count;
}
