// The common head of the executive's files and sockets: io ids, in-order
// delivery of their operations, waiters' events and the last reference.
#include <atomic>
#include <new>

#include "Base/Os/Exe/NtInt.h"
#include "Base/Os/Linux/LxSync.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

// Event shared by the waiters for one operation and the code that delivers it; the last of them to
// release it destroys it.
struct NtCountedEvent {
    std::atomic<int32_t> refs;
    LxEvent*             event;
};

void NtConnInit(NtConn* conn, uint32_t ioType, intptr_t handle, uintptr_t userParam) {
    LockInit(&conn->lock);
    conn->ioType = ioType;
    conn->handle = handle;
    conn->userParam = userParam;
    conn->completedIoId = 0;
    conn->nextIoId = 0;
    conn->refCount.store(1, std::memory_order_relaxed);
}

void NtConnDestroy(NtConn* conn) {
    conn->opList.ListUnlinkAll();
    LockDestroy(&conn->lock);
}

// Zero is skipped, because NtConnCompleteOp takes id 0 as an operation without one: 0xFFFFFFFF is
// followed by 1.
uint32_t NtConnNextIoId(NtConn* conn) {
    if (++conn->nextIoId == 0)
        conn->nextIoId = 1;
    return conn->nextIoId;
}

void NtConnRelease(NtConn* conn) {
    if (conn->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    switch (conn->ioType) {
        case NT_FILE:
            NtFileOnLastRelease(conn);
            break;
        case NT_SOCKET:
            NtSocketOnLastRelease(conn);
            break;
        default:
            LogMsg(LOG_ERROR, "NtConnCompleteOp %p %u", static_cast<void*>(conn), conn->ioType);
            break;
    }
}

namespace {

void SetAndRelease(NtCountedEvent* event) {
    if (!event)
        return;
    LxEventSet(event->event);
    NtCountedEventRelease(event);
}

}  // namespace

// Delivers operations in list order. With 1, 2 and 3 outstanding, completing 2 first only clears
// its inProgress; completing 1 then delivers 1 and 2 and stops at 3. Each delivered operation
// gives up one reference.
void NtConnCompleteOp(NtConn* conn, NtOp* op) {
    NtOp* deferred = nullptr;
    LockEnter(&conn->lock);
    if (conn->opList.Head() != op) {
        // An earlier operation is still outstanding: delivered from there.
        op->inProgress = 0;
        LockLeave(&conn->lock);
        return;
    }
    for (;;) {
        if (op->ioId) {
            if (++conn->completedIoId == 0)
                conn->completedIoId = 1;
        }
        NtCountedEvent* event = op->signalComplete;
        op->signalComplete = nullptr;
        NtOp* next = conn->opList.Next(op);
        // MemFree runs no destructor, so the link is destroyed by hand to take op off the list.
        op->link.~TLink();
        MemFree(op);
        SetAndRelease(event);
        if (!next)
            break;
        // An unfinished operation of a type above OP_USER_CALLBACK that has now reached the head
        // gets its handler run through a posted packet of 0 bytes.
        if (next->inProgress) {
            if (next->opType > OP_USER_CALLBACK)
                deferred = next;
            break;
        }
        // The delivered operation's reference cannot be the last one while
        // another operation still holds the object.
        conn->refCount.fetch_sub(1, std::memory_order_acq_rel);
        op = next;
    }
    LockLeave(&conn->lock);
    // Comes after the lock is left, since the last release may end the object that contains the
    // lock. A deferred operation still holds its own reference, so conn stays valid for the post
    // below.
    NtConnRelease(conn);
    if (deferred)
        NtPostCompletion(conn, deferred, 0);
}

// The slot is read and filled without atomics, so calls for one slot must be serialised. The first
// call leaves two references, the deliverer's and the caller's; each later call adds one.
NtCountedEvent* NtCountedEventAddRef(NtCountedEvent** slot) {
    if (!*slot) {
        auto* event = static_cast<NtCountedEvent*>(MEMALLOC(sizeof(NtCountedEvent), 0));
        new (&event->refs) std::atomic<int32_t>(1);  // the deliverer's reference
        event->event = LxEventCreate(true, false);
        *slot = event;
    }
    (*slot)->refs.fetch_add(1, std::memory_order_relaxed);
    return *slot;
}

bool NtCountedEventWait(NtCountedEvent* event, uint32_t timeoutMs) {
    return LxEventWait(event->event, timeoutMs);
}

void NtCountedEventRelease(NtCountedEvent* event) {
    if (event->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    LxEventDestroy(event->event);
    MemFree(event);
}
