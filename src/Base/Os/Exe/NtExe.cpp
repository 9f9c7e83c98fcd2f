// The executive over a completion queue: a pool of workers takes completion
// packets (file and socket completions, posted callbacks) and, when the queue
// is empty, at most half of them run the idle procedures.
#include <atomic>

#include "Base/Os/Exe/ExeInt.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/NtInt.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Linux/LxThread.h"
#include "Base/Os/Linux/LxTime.h"
#include "Base/Os/Linux/LxCompletion.h"
#include "Base/Os/Linux/LxSocket.h"
#include "Base/Os/Linux/LxSync.h"
#include "Base/Os/Linux/LxSysInfo.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

namespace {

constexpr uint32_t MAX_WORKERS = 32;

struct NtExecutive {
    std::atomic<uint32_t> running{0};
    // Manual reset and sticky: a run after a stop returns at once.
    LxEvent*              stopEvent = nullptr;
    LxCompletionQueue*    port = nullptr;
    uint32_t              pageSizeMask = 0;
    uint32_t              workerCount = 0;
    // Starts at minus the number of slots; a worker holds a slot when its
    // increment found a negative value.
    std::atomic<int32_t>  idleSlots{0};
    ExeThreadHandle       workerHandles[MAX_WORKERS] = {};
    bool                  initialized = false;
};

NtExecutive s_exe;
// Registered while workers may run; read on every packet.
std::atomic<NtOpHandler> s_opHandlers[NUM_OP_TYPES];

struct UserCallbackOp {
    NtOp   op;
    IoProc proc;
    void*  param;
};

void OnUserCallback(NtConn*, NtOp* op, uint32_t) {
    auto* cb = reinterpret_cast<UserCallbackOp*>(op);
    cb->proc(cb->param);
    ASSERTMSG(!cb->op.signalComplete, "!signalComplete");
    MemFree(cb);
}

// The stop event exists from load on, so stop and run work on an executive
// that never started.
struct StopEventAtLoad {
    StopEventAtLoad() { s_exe.stopEvent = LxEventCreate(true, false); }
} s_stopEventAtLoad;

void HandlePacket(const LxCompletionPacket& packet) {
    auto* op = static_cast<NtOp*>(packet.overlapped);
    uint32_t type = op->opType;
    NtOpHandler handler = type < NUM_OP_TYPES ? s_opHandlers[type].load() : nullptr;
    if (!handler)
        NO_VALID_CASE(opType);
    handler(static_cast<NtConn*>(packet.key), op, packet.bytes);
}

uint32_t Worker(ExeThreadRec* rec) {
    ExeSetFailWaitCall(true);
    ExeHiResClock clock;
    ExeHiResClockInit(&clock);
    uint32_t workerNumber = uint32_t(reinterpret_cast<uintptr_t>(rec->data)) + 1;
    bool holdsSlot = false;
    uint32_t timeout = LX_INFINITE;

    while (s_exe.running.load(std::memory_order_acquire)) {
        ExeThreadSetActivity(rec, EXE_THREAD_WAITING);
        LxCompletionPacket packet;
        bool got = LxCompletionWait(s_exe.port, timeout, &packet);
        ExeThreadSetActivity(rec, ExeTimeGetMs());

        if (got && packet.overlapped) {
            HandlePacket(packet);
            // Drain the queue before considering idle work again.
            timeout = 0;
            continue;
        }
        if (!holdsSlot) {
            if (s_exe.idleSlots.fetch_add(1, std::memory_order_acq_rel) < 0) {
                holdsSlot = true;
            } else {
                s_exe.idleSlots.fetch_sub(1, std::memory_order_acq_rel);
                timeout = LX_INFINITE;
                continue;
            }
        }
        uint32_t wait = ExeIdleProcsRun(ExeHiResClockGetMs(&clock), workerNumber);
        if (wait == 0) {
            timeout = 0;
        } else {
            holdsSlot = false;
            s_exe.idleSlots.fetch_sub(1, std::memory_order_acq_rel);
            timeout = wait;
        }
    }
    if (holdsSlot)
        s_exe.idleSlots.fetch_sub(1, std::memory_order_acq_rel);
    return 0;
}

void PostEmpty() {
    LxCompletionPost(s_exe.port, LxCompletionPacket{nullptr, nullptr, 0});
}

// ---- The interface's operations ----------------------------------------------

void NtInitialize() {
    if (s_exe.initialized)
        return;
    s_exe.initialized = true;
    s_opHandlers[OP_USER_CALLBACK] = OnUserCallback;
    s_exe.port = LxCompletionCreate();
    // An idle worker waits on the sockets' readiness itself and handles what
    // it reports, as a completion port's waiter would: one wake-up per event.
    static const LxCompletionPoll s_socketPoll = {LxSocketPoll, LxSocketInterruptPoll};
    LxCompletionSetPoll(s_exe.port, &s_socketPoll);
    LxSocketSetDriven(true);
    s_exe.pageSizeMask = LxPageSize() - 1;
    s_exe.workerCount = NtWorkerCountFor(LxProcessorCount());
    s_exe.idleSlots.store(-int32_t(s_exe.workerCount / 2));
    s_exe.running.store(1, std::memory_order_release);
    for (uint32_t i = 0; i < s_exe.workerCount; ++i)
        s_exe.workerHandles[i] = ThreadCreate(Worker, reinterpret_cast<void*>(uintptr_t(i)),
                                              u"NtWorker");
    NtFileInitialize();
    NtSocketInitialize();
}

void NtRun() {
    // Every worker wakes and tries for an idle slot.
    if (s_exe.port) {
        for (uint32_t i = 0; i < s_exe.workerCount; ++i)
            PostEmpty();
    }
    LxEventWait(s_exe.stopEvent, LX_INFINITE);
}

void NtStop() {
    LxEventSet(s_exe.stopEvent);
}

void NtDestroy(uint32_t timeoutMs) {
    if (s_exe.initialized) {
        NtFileShutdown(timeoutMs);
        NtSocketShutdown(timeoutMs);
    }
    s_exe.running.store(0, std::memory_order_release);
    if (s_exe.port) {
        for (uint32_t i = 0; i < s_exe.workerCount; ++i)
            PostEmpty();
        for (uint32_t i = 0; i < s_exe.workerCount; ++i) {
            bool ended = ExeThreadWait(s_exe.workerHandles[i], timeoutMs);
            ExeThreadClose(s_exe.workerHandles[i]);
            s_exe.workerHandles[i] = nullptr;
            // A worker still inside a callback keeps using the queue.
            if (!ended)
                return;
        }
        LxSocketSetDriven(false);
        LxCompletionDestroy(s_exe.port);
        s_exe.port = nullptr;
    }
}

void NtSleep(uint32_t ms) {
    AssertCanWait();
    if (ms)
        LxTimeSleep(ms);
    else
        LxThreadYield();
}

void NtPost(IoProc proc, void* param) {
    auto* cb = static_cast<UserCallbackOp*>(MEMALLOC(sizeof(UserCallbackOp), MEM_FLAG_ZERO));
    cb->op.opType = OP_USER_CALLBACK;
    cb->proc = proc;
    cb->param = param;
    LxCompletionPost(s_exe.port, LxCompletionPacket{nullptr, &cb->op, 0});
}

void* NtPageAlloc(size_t bytes) {
    ASSERTMSG(s_exe.pageSizeMask, "s_pageSizeMask");
    size_t rounded = (bytes + s_exe.pageSizeMask) & ~size_t(s_exe.pageSizeMask);
    void* pages = LxPageAlloc(rounded ? rounded : s_exe.pageSizeMask + 1);
    if (!pages)
        ErrAssert("Out of memory", __FILE__, __LINE__);
    return pages;
}

void NtPageFree(void* address) {
    if (address)
        LxPageFree(address);
}

}  // namespace

uint32_t NtWorkerCountFor(uint32_t processors) {
    uint32_t count = processors * 2;
    if (count < 2)
        count = 2;
    return count > MAX_WORKERS ? MAX_WORKERS : count;
}

void NtRegisterOpHandler(uint32_t opType, NtOpHandler handler) {
    ASSERT(opType < NUM_OP_TYPES);
    s_opHandlers[opType] = handler;
}

void NtPostCompletion(NtConn* conn, NtOp* op, uint32_t bytes) {
    LxCompletionPost(s_exe.port, LxCompletionPacket{conn, op, bytes});
}

void NtFillApi(ExeIoApi* api) {
    api->stop = NtStop;
    api->run = NtRun;
    api->initialize = NtInitialize;
    api->destroy = NtDestroy;
    api->sleep = NtSleep;
    api->post = NtPost;
    api->pageAlloc = NtPageAlloc;
    api->pageFree = NtPageFree;
    NtFileFillApi(api);
    NtSocketFillApi(api);
}
