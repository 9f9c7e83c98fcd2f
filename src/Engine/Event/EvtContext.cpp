#include "Engine/Event/EvtContext.h"

#include <atomic>
#include <cstddef>
#include <new>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Lock.h"
#include "Base/Os/OsCalendar.h"
#include "Base/Os/OsCrashGuard.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtInput.h"

namespace {

struct ContextHeap : TPriQ<EvtScheduleEntry> {
    ContextHeap() : TPriQ<EvtScheduleEntry>(offsetof(EvtScheduleEntry, link)) {}
};

// Pacing: the worker spins only through the last part of a frame.
constexpr int64_t PACE_SPIN_US = 250;

struct System {
    Lock        contextLock;
    ContextHeap contextHeap;
    uint32_t    contextCount = 0;
    uint32_t    quitting = 0;
    EvtEndHook  endHook = nullptr;
    System() { LockInit(&contextLock); }
};
System& Sys() {
    static System s_system;
    return s_system;
}

std::atomic<uint32_t> s_passSeq{0};
std::atomic<uint32_t> s_frameRate{0};
std::atomic<uint64_t> s_framePeriodUs{0};

// Only EvtCreate makes module contexts with an event context; module contexts
// made for other work get none.
thread_local bool t_creating = false;

const EvtHost s_exeHost = {
    ExeIdleProcAdd, ExeIdleProcRemove, IoStop, IoSleep, ExeTimeGetMs,
};
const EvtHost* s_host = &s_exeHost;

uint32_t NextSeq() { return s_passSeq.fetch_add(1) + 1; }

EvtContext* ContextOf(PropContext* prop) {
    return static_cast<EvtContext*>(prop->slots[PROP_SLOT_EVENT]);
}

// The crash guard of the passes: a fatal signal during a pass is reported
// with the game's context as a note of its own.
int32_t CrashFilter(ErrException* exception) {
    if (OsBreakpointFilter(exception) == ERR_FILTER_CONTINUE_EXECUTION)
        return ERR_FILTER_CONTINUE_EXECUTION;
    PropContext* prop = PropContextGet();
    EvtContext*  ctx = prop ? ContextOf(prop) : nullptr;
    if (ctx && (ctx->flags & EVT_CONTEXT_INTERACTIVE)) {
        uint32_t seconds = (ctx->lastPass - ctx->created) / 1000;
        char     text[128];
        StrPrintfA(text, sizeof(text), "MapId: %u\r\nFlags: 0x%x\r\nElapsedTime: %02u:%02u:%02u\r\n",
                   ctx->mapId, ctx->flags, seconds / 3600, seconds / 60 % 60, seconds % 60);
        ErrPrintFatalSection("Game Context", text);
    }
    ErrExceptionFilter(exception);
    return ERR_FILTER_CONTINUE_SEARCH;
}

// Under the context lock.
void WakeAll(uint32_t time) {
    ContextHeap& heap = Sys().contextHeap;
    for (uint32_t i = 0; i < heap.Count(); ++i)
        heap[i]->link.m_priority = time;
    // Every due time is equal now: the order stands as it is.
}

void* ConstructContext() {
    if (!t_creating)
        return nullptr;
    {
        LockScope scope(&Sys().contextLock);
        if (Sys().contextCount++ == 0) {
            TimeUseContextClock();
            s_host->idleProcAdd(EvtIdleProc);
        }
    }
    auto* ctx = new (MEMALLOC(sizeof(EvtContext), MEM_FLAG_ZERO)) EvtContext();
    EvtDispatchInit(&ctx->handlers);
    EvtQueueInit(&ctx->queue, 0);
    EvtQueueInit(&ctx->streamQueue, 0);
    ctx->frameStart = OsCounterGet();
    return ctx;
}

void DestroyContext(void* slot) {
    auto* ctx = static_cast<EvtContext*>(slot);
    System& sys = Sys();
    if (ctx->flags & EVT_CONTEXT_INTERACTIVE) {
        EvtEndHook hook = sys.endHook;
        sys.endHook = nullptr;
        if (hook)
            hook();
        // The end of the interactive context stops the program.
        LockScope scope(&sys.contextLock);
        if (!sys.quitting) {
            sys.quitting = 1;
            WakeAll(ctx->lastPass);
        }
    }
    {
        LockScope scope(&sys.contextLock);
        if (ctx->heapLink.link.IsLinked())
            sys.contextHeap.PriQRemove(ctx->heapLink.link.m_index);
    }
    EvtTimerHeapDestroy(&ctx->timers);
    EvtQueueDestroy(&ctx->queue);
    EvtQueueDestroy(&ctx->streamQueue);
    EvtDispatchDestroy(&ctx->handlers);
    ctx->~EvtContext();
    MemFree(ctx);

    LockScope scope(&sys.contextLock);
    ASSERT(sys.contextCount);
    if (--sys.contextCount == 0) {
        s_host->idleProcRemove(EvtIdleProc);
        TimeUseSystemClock();
        sys.quitting = 0;
        s_host->stop();
    }
}

struct Registration {
    Registration() {
        PropRegisterSlotCreate(PROP_SLOT_EVENT, ConstructContext);
        PropRegisterSlotDestroy(PROP_SLOT_EVENT, DestroyContext);
    }
} s_registration;

void SetDispatchFlags(EvtContext* ctx, uint32_t source) {
    ctx->flags &= ~(EVT_CONTEXT_FROM_STREAM | EVT_CONTEXT_FROM_LIVE);
    if (source & EVT_SOURCE_STREAM)
        ctx->flags |= EVT_CONTEXT_FROM_STREAM;
    if (source & EVT_SOURCE_LIVE)
        ctx->flags |= EVT_CONTEXT_FROM_LIVE;
}

void Dispatch(EvtContext* ctx, EvtId id, uint32_t bytes, const void* data, uint32_t source, void* extra) {
    SetDispatchFlags(ctx, source);
    EvtDispatchRun(&ctx->handlers, id, bytes, data, source, extra);
}

void RunTimers(EvtContext* ctx) {
    EvtTimerHeapRun(&ctx->timers, ctx->eventTime);
    ctx->maxWait = EVT_MAX_ELAPSED_MS;
    ctx->checkValues = {0, 0.0f};
}

void QuitStep(EvtContext* ctx, uint32_t source) {
    ctx->flags |= EVT_CONTEXT_ENDING;
    Dispatch(ctx, EVENT_QUIT, 0, nullptr, source, nullptr);
}

// Microseconds of the frame period still to run; negative when it is over.
int64_t FrameRemainingUs(EvtContext* ctx) {
    int64_t since = int64_t(uint32_t(OsCounterToUs(OsCounterGet() - ctx->frameStart)));
    return int64_t(s_framePeriodUs.load()) - since;
}

}  // namespace

// ---- the record of one start event ----
struct EvtStartHdr {
    uint64_t fileTime;
    uint32_t startMs;
    uint32_t extraBytes;
};
static_assert(sizeof(EvtStartHdr) == 16);

void EvtSetHost(const EvtHost* host) {
    s_host = host ? host : &s_exeHost;
}

uint32_t EvtContextCount() {
    LockScope scope(&Sys().contextLock);
    return Sys().contextCount;
}

bool EvtIsQuitting() {
    LockScope scope(&Sys().contextLock);
    return Sys().quitting != 0;
}

void EvtSystemReset() {
    LockScope scope(&Sys().contextLock);
    ASSERT(!Sys().contextCount);
    Sys().quitting = 0;
    Sys().endHook = nullptr;
    s_frameRate = 0;
    s_framePeriodUs = 0;
}

void EvtCreate(EvtHandlerProc createHandler, uint32_t startBytes, const void* startData,
               const char16_t recordFilename[]) {
    ASSERT(!PropContextGet());
    ASSERT(createHandler);
    static std::atomic<bool> s_guarded{false};
    if (!s_guarded.exchange(true))
        ErrSetUnhandledExceptionFilter(CrashFilter);
    t_creating = true;
    PropContext* prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    t_creating = false;
    ASSERTMSG(prop && ContextOf(prop), "property");

    PropContext* previous = PropContextGet();
    PropContextSet(prop);
    EvtContext* ctx = ContextOf(prop);
    ctx->maxWait = EVT_MAX_ELAPSED_MS;
    ctx->flags = EVT_CONTEXT_INTERACTIVE;
    ctx->prop = prop;
    ctx->lastPass = ctx->created = s_host->getMs();
    ctx->mapId = 0;
    ctx->queue.flags |= EVT_QUEUE_MARK_SOURCE;
    ctx->heapLink.ctx = ctx;
    ctx->heapLink.link.m_priority = ctx->lastPass;
    ctx->heapLink.seq = NextSeq();
    if (recordFilename && recordFilename[0]) {
        StrCopy(ctx->recordFilename, recordFilename, EVT_PATH_CHARS);
        ctx->recordLimit = EVT_RECORD_LIMIT_BYTES;
    }
    EvtDispatchRegister(&ctx->handlers, EVENT_START, createHandler, 0);
    EvtStartHdr start{TimeGetSystemFileTime(), ctx->lastPass, startBytes};
    EvtQueuePush(&ctx->queue, EVENT_START, sizeof(start), &start, startBytes, startData, true);
    PropContextSet(previous);

    bool scheduled = false;
    {
        LockScope scope(&Sys().contextLock);
        if (!Sys().quitting) {
            Sys().contextHeap.PriQAdd(&ctx->heapLink);
            scheduled = true;
        }
    }
    // A context made while the program stops would never run nor end.
    if (!scheduled)
        PropContextDestroy(prop);
}

void EvtQuit() {
    if (PropContextGet()) {
        EvtContext* current = ContextOf(PropContextGet());
        if (current && (current->flags & EVT_CONTEXT_PLAYBACK))
            return;
    }
    System& sys = Sys();
    LockScope scope(&sys.contextLock);
    sys.quitting = 1;
    if (sys.contextCount)
        WakeAll(s_host->getMs());
    else
        s_host->stop();
}

void EvtWake(EvtContext* ctx, uint32_t time) {
    LockScope scope(&Sys().contextLock);
    EvtScheduleEntry& entry = ctx->heapLink;
    if (int32_t(time - entry.link.m_priority) > 0)
        return;
    entry.seq = NextSeq();
    bool queued = entry.link.IsLinked();
    if (queued)
        Sys().contextHeap.PriQRemove(entry.link.m_index);
    entry.link.m_priority = time;
    if (queued)
        Sys().contextHeap.PriQAdd(&entry);
}

void EvtQuitCurrent() {
    EvtContext* ctx = EvtGetCurrentContext();
    EvtQueuePushMarked(&ctx->queue, EVENT_QUIT, 0, nullptr);
    EvtWake(ctx, ctx->lastPass);
}

EvtContext* EvtGetCurrentContext() {
    ASSERT(PropContextGet());
    EvtContext* context = ContextOf(PropContextGet());
    ASSERT(context);
    return context;
}

uint32_t EvtIsPlayback() {
    EvtContext* context = PropContextGet() ? ContextOf(PropContextGet()) : nullptr;
    ASSERT(context);
    return (context->flags & EVT_CONTEXT_PLAYBACK) ? 1 : 0;
}

void EvtSetMapId(uint32_t mapId) {
    EvtGetCurrentContext()->mapId = mapId;
}

void EvtSetFrameRate(uint32_t fps) {
    s_frameRate = fps;
    s_framePeriodUs = fps ? 1000000ull / fps : 0;
}

uint32_t EvtGetFrameRate() {
    return s_frameRate;
}

void EvtSetEndHook(EvtEndHook hook) {
    Sys().endHook = hook;
}

void EvtHandlerRegister(EvtId id, EvtHandlerProc handler, int32_t priority) {
    EvtDispatchRegister(&EvtGetCurrentContext()->handlers, id, handler, priority);
}

void EvtHandlerUnregister(EvtId id, EvtHandlerProc handler) {
    EvtDispatchUnregister(&EvtGetCurrentContext()->handlers, id, handler);
}

void EvtTimerAdd(float seconds, EvtHandlerProc handler, uint32_t key) {
    EvtContext* context = EvtGetCurrentContext();
    EvtTimerHeapAdd(&context->timers, context->eventTime, seconds, handler, key);
}

void EvtTimerCancel(EvtHandlerProc handler, uint32_t key) {
    EvtTimerHeapCancel(&EvtGetCurrentContext()->timers, handler, key);
}

uint32_t EvtPost(EvtContext* context, uint32_t source, uint32_t code, const void* data, uint32_t bytes) {
    ASSERT(context);
    if ((context->flags & EVT_CONTEXT_PLAYBACK) && !source)
        return 1;
    return EvtQueuePushWork(&context->queue, code, source, data, bytes);
}

void EvtDrain(EvtContext* ctx, bool fromStream) {
    EvtQueueReader reader;
    EvtQueueReaderAttach(&reader, &ctx->queue);
    EvtQueueRecord r;
    while (EvtQueueReaderNext(&reader, &r)) {
        void* extra = nullptr;
        switch (r.id) {
            case EVENT_TICK: {
                uint32_t ms = 0;
                if (r.bytes >= sizeof(ms))
                    MemCopy(&ms, r.data, sizeof(ms));
                ctx->eventTime = TimeContextAdvance(ms);
                break;
            }
            case EVENT_RENDER:
                RunTimers(ctx);
                extra = &ctx->checkValues;
                break;
            case EVENT_START: {
                EvtStartHdr start{};
                if (r.bytes >= sizeof(start))
                    MemCopy(&start, r.data, sizeof(start));
                TimeContextStart(start.fileTime, start.startMs);
                ctx->flags |= EVT_CONTEXT_STARTED;
                ctx->eventTime = ctx->startTime = start.startMs;
                break;
            }
            case EVENT_QUIT: ctx->flags |= EVT_CONTEXT_ENDING; break;
            case EVENT_PLAYBACK_ENDED: ctx->flags |= EVT_CONTEXT_PLAYBACK_SENT; break;
            default: break;
        }
        EvtOsNote(r.id, r.data, r.bytes);  // input queries follow what is dispatched
        if (r.id < EVENTS)
            Dispatch(ctx, r.id, r.bytes, r.data, (fromStream ? EVT_SOURCE_STREAM : 0) + (r.source ? EVT_SOURCE_LIVE : 0),
                     extra);
    }
    EvtQueueReaderDetach(&reader);
}

uint32_t EvtPass(EvtContext* ctx, uint32_t now) {
    int32_t delta = int32_t(now - ctx->lastPass);
    uint32_t elapsed = delta < 0 ? 0 : uint32_t(delta) > EVT_MAX_ELAPSED_MS ? EVT_MAX_ELAPSED_MS : uint32_t(delta);
    ctx->lastPass = now;
    PropContextSet(ctx->prop);

    if (ctx->flags & EVT_CONTEXT_INTERACTIVE)
        EvtInputPump(ctx);
    bool live = !(ctx->flags & EVT_CONTEXT_PLAYBACK);
    uint32_t source = live ? EVT_SOURCE_LIVE : 0;

    if (EvtIsQuitting()) {
        QuitStep(ctx, source);
    } else if (!(ctx->flags & EVT_CONTEXT_STARTED)) {
        // The start event posted at creation is the first record.
        EvtDrain(ctx, false);
    } else {
        ctx->eventTime = TimeContextAdvance(elapsed);
        Dispatch(ctx, EVENT_TICK, sizeof(elapsed), &elapsed, source, nullptr);
        EvtDrain(ctx, false);
        if (!(ctx->flags & EVT_CONTEXT_ENDING)) {
            RunTimers(ctx);
            Dispatch(ctx, EVENT_RENDER, sizeof(elapsed), &elapsed, source, &ctx->checkValues);
        }
    }

    PropContextSet(ctx->prop);
    if (ctx->flags & EVT_CONTEXT_ENDING) {
        PropContextSet(nullptr);
        PropContextDestroy(ctx->prop);
        return 0;
    }
    return 1;
}

uint32_t EvtIdleProc(uint32_t nowMs, uint32_t workerNumber) {
    uint32_t threadId = workerNumber;
    ASSERT(threadId);
    uint32_t entrySeq = NextSeq();
    uint32_t result = 0xFFFFFFFF;
    bool isInteractive = false;
    System& sys = Sys();
    LockEnter(&sys.contextLock);
    for (;;) {
        EvtScheduleEntry* top = sys.contextHeap.PriQTop();
        if (!top)
            break;
        EvtContext* ctx = top->ctx;
        if (ctx->boundWorker && ctx->boundWorker != workerNumber) {
            result = 1;
            break;
        }
        ctx->boundWorker = workerNumber;
        isInteractive = true;
        result = 0;

        uint32_t due = top->link.m_priority;
        if (int32_t(entrySeq - top->seq) <= 0 || int32_t(nowMs - due) < 0) {
            if (int32_t(due - nowMs) <= 0)
                result = 0;  // rescheduled during this call
            else
                result = s_frameRate ? due - nowMs : 0;
            break;
        }
        if (s_frameRate) {
            int64_t remaining = FrameRemainingUs(ctx);
            if (remaining > PACE_SPIN_US) {
                result = 1;
                break;
            }
            while (remaining > 0)
                remaining = FrameRemainingUs(ctx);
            ctx->frameStart = OsCounterGet();
        }

        sys.contextHeap.PriQRemove(0);
        LockLeave(&sys.contextLock);
        uint32_t lives = EvtPass(ctx, nowMs);
        LockEnter(&sys.contextLock);

        if (lives) {
            top->seq = NextSeq();
            top->link.m_priority = ctx->lastPass;
            if (s_frameRate) {
                int64_t remaining = FrameRemainingUs(ctx);
                if (remaining > 0)
                    top->link.m_priority += uint32_t(remaining / 1000);
            }
            sys.contextHeap.PriQAdd(top);
        }
    }
    LockLeave(&sys.contextLock);
    PropContextSet(nullptr);

    bool sleep = isInteractive && result != 0;
    if (sleep) {
        s_host->sleep(result == 1 ? 0 : 1);
        result = 0;
        sleep = false;
    }
    ASSERT(!isInteractive || !sleep);
    return result;
}
