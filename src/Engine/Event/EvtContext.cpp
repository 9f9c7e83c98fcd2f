/*
 * Runs event contexts from a shared heap ordered by due time. EvtIdleProc takes the top context,
 * runs one EvtPass with the lock released and puts it back with a new due time. A pass quits,
 * replays recorded events or does live work, and its events reach the handlers and, where set up,
 * a file recorder and a stream sink. Contexts are built and torn down by property slot callbacks;
 * the first and last also switch the clock and the idle procedure. The context lock guards the
 * heap, the context count and the quitting flag.
 */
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
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtFile.h"
#include "Engine/Event/EvtInput.h"

namespace {

// The heap links entries through their own link member and allocates none: each entry is the
// heapLink inside its EvtContext, so it must leave the heap before the context is freed.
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
// Built on the first call, so the lock is initialised before anyone can take it.
System& Sys() {
    static System s_system;
    return s_system;
}

// Numbers schedule entries and EvtIdleProc calls from one counter. An entry numbered after the
// call began has already been handled or moved during it, which is how the loop there knows to
// stop.
std::atomic<uint32_t> s_passSeq{0};
std::atomic<uint32_t> s_frameRate{0};
std::atomic<uint64_t> s_framePeriodUs{0};

// Only EvtCreate makes module contexts with an event context; module contexts
// made for other work get none.
thread_local bool t_creating = false;

// The default host. EvtSetHost can put another table in its place, and passing null there brings
// this one back.
const EvtHost s_exeHost = {
    ExeIdleProcAdd, ExeIdleProcRemove, IoStop, IoSleep, ExeTimeGetMs,
};
const EvtHost* s_host = &s_exeHost;

uint32_t NextSeq() { return s_passSeq.fetch_add(1) + 1; }

// Gives null for a property context made without an event context. The argument itself must be a
// real context.
EvtContext* ContextOf(PropContext* prop) {
    return static_cast<EvtContext*>(prop->slots[PROP_SLOT_EVENT]);
}

// The crash guard of the passes: a fatal signal during a pass is reported
// with the game's context as a note of its own.
int32_t CrashFilter(ErrException* exception) {
    if (OsBreakpointFilter(exception) == ERR_FILTER_CONTINUE_EXECUTION)
        return ERR_FILTER_CONTINUE_EXECUTION;
    // The fault may come on a thread with no event context; then the note is left out and the
    // normal report still follows. The elapsed time runs from creation to the last pass: 3725000
    // ms prints as 01:02:05.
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
    // Reaches only contexts waiting in the heap. One whose pass is running is outside it and gets
    // its next due time from EvtIdleProc when the pass returns.
    ContextHeap& heap = Sys().contextHeap;
    for (uint32_t i = 0; i < heap.Count(); ++i)
        heap[i]->link.m_priority = time;
    // Every due time is equal now: the order stands as it is.
}

// Called by PropContextCreate through the slot registration below. Returning null leaves the slot
// empty, which ContextOf passes on to its callers.
void* ConstructContext() {
    if (!t_creating)
        return nullptr;
    {
        LockScope scope(&Sys().contextLock);
        // The first context switches to the context clock and adds the idle procedure;
        // DestroyContext undoes both when the count returns to zero. Counting under the lock keeps
        // two creators from both seeing zero.
        if (Sys().contextCount++ == 0) {
            TimeUseContextClock();
            s_host->idleProcAdd(EvtIdleProc);
        }
    }
    // Placed in a MemFree block, so it is ended by an explicit destructor call and MemFree, not by
    // delete.
    auto* ctx = new (MEMALLOC(sizeof(EvtContext), MEM_FLAG_ZERO)) EvtContext();
    EvtDispatchInit(&ctx->handlers);
    EvtQueueInit(&ctx->queue, 0);
    EvtQueueInit(&ctx->streamQueue, 0);
    EvtRecInit(&ctx->streamRecorder, EVT_REC_NO_LIMIT);
    EvtRecInit(&ctx->fileRecorder, EVT_RECORD_LIMIT_BYTES);
    LockInit(&ctx->syncLock);
    ctx->frameStart = OsCounterGet();
    return ctx;
}

void WriteRecording(EvtContext* ctx) {
    // The name is empty when no recording was asked for, and also after Record gave up on one that
    // reached its limit.
    if (!ctx->recordFilename[0])
        return;
    if (!EvtRecWriteFile(&ctx->fileRecorder, ctx->recordFilename))
        LogMsg(LOG_ERROR, "Failed to write event log file '%S'", ctx->recordFilename);
}

void DestroyRecording(EvtContext* ctx) {
    // The context owns its source and sink. The source is often gone by now, since Replay destroys
    // it and clears the pointer once it runs dry.
    if (ctx->playbackSource)
        ctx->playbackSource->ops->destroy(ctx->playbackSource);
    if (ctx->streamSink)
        ctx->streamSink->ops->destroy(ctx->streamSink);
    EvtRecDiscard(&ctx->streamRecorder);
    EvtRecDiscard(&ctx->fileRecorder);
    ctx->syncBits.Clear();
    LockDestroy(&ctx->syncLock);
}

void DestroyContext(void* slot) {
    auto* ctx = static_cast<EvtContext*>(slot);
    System& sys = Sys();
    // Written before anything is torn down, because DestroyRecording discards the recorded bytes.
    if (ctx->flags & EVT_CONTEXT_INTERACTIVE)
        WriteRecording(ctx);
    if (ctx->flags & EVT_CONTEXT_INTERACTIVE) {
        // Cleared before the call so the hook runs once, and called without the lock, so it may
        // use functions here that take it.
        EvtEndHook hook = sys.endHook;
        sys.endHook = nullptr;
        if (hook)
            hook();
        // The end of the interactive context stops the program.
        LockScope scope(&sys.contextLock);
        if (!sys.quitting) {
            // The remaining contexts are made due at once; each sees the flag in its next EvtPass
            // and quits.
            sys.quitting = 1;
            WakeAll(ctx->lastPass);
        }
    }
    {
        LockScope scope(&sys.contextLock);
        // The entry is not linked when EvtPass ends the context, as EvtIdleProc has taken it out,
        // nor when creation was refused because the program is quitting.
        if (ctx->heapLink.link.IsLinked())
            sys.contextHeap.PriQRemove(ctx->heapLink.link.m_index);
    }
    DestroyRecording(ctx);
    EvtTimerHeapDestroy(&ctx->timers);
    EvtQueueDestroy(&ctx->queue);
    EvtQueueDestroy(&ctx->streamQueue);
    EvtDispatchDestroy(&ctx->handlers);
    ctx->~EvtContext();
    MemFree(ctx);

    // Counted down last, so the idle procedure and the context clock stay until this context is
    // fully gone. The last one also clears the quitting flag, which lets new contexts be scheduled
    // later.
    LockScope scope(&sys.contextLock);
    ASSERT(sys.contextCount);
    if (--sys.contextCount == 0) {
        s_host->idleProcRemove(EvtIdleProc);
        TimeUseSystemClock();
        sys.quitting = 0;
        s_host->stop();
    }
}

// Registers the slot callbacks during static initialisation, before any context is made.
struct Registration {
    Registration() {
        PropRegisterSlotCreate(PROP_SLOT_EVENT, ConstructContext);
        PropRegisterSlotDestroy(PROP_SLOT_EVENT, DestroyContext);
    }
} s_registration;

void SetDispatchFlags(EvtContext* ctx, uint32_t source) {
    // Both bits are replaced on each dispatch, so between dispatches they describe the latest
    // event.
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
    // Timers run on the event clock, not the wall clock, so a replay fires them at the same ticks.
    // The check values are cleared after the timers, so they hold what the render handlers add.
    EvtTimerHeapRun(&ctx->timers, ctx->eventTime);
    ctx->maxWait = EVT_MAX_ELAPSED_MS;
    ctx->checkValues = {0, 0.0f};
}

// Hands an event to both recorders. A file recording that reaches its limit
// is abandoned whole: nothing more is recorded and no file is written.
void Record(EvtContext* ctx, EvtId id, uint32_t bytes, const void* data, bool source) {
    // The length test comes first, so without a file name nothing is appended. The stream recorder
    // is separate and goes on after the file recording has been dropped.
    if (ctx->recordFilename[0] && !EvtRecAppend(&ctx->fileRecorder, id, bytes, data, source)) {
        EvtRecDiscard(&ctx->fileRecorder);
        ctx->recordFilename[0] = 0;
    }
    if (ctx->streamSink)
        EvtRecAppend(&ctx->streamRecorder, id, bytes, data, source);
}

// An event the pass makes itself: noted, recorded, dispatched.
void PassEvent(EvtContext* ctx, EvtId id, uint32_t bytes, const void* data, uint32_t source, void* extra) {
    // Does not go through Apply, so a caller that needs the built-in effect sets the flag itself,
    // as QuitStep and LivePass do.
    EvtOsNote(id, data, bytes);
    Record(ctx, id, bytes, data, source != 0);
    Dispatch(ctx, id, bytes, data, source, extra);
}

void QuitStep(EvtContext* ctx, uint32_t source) {
    // Set before the dispatch so the handlers already see the context as ending. EvtPass destroys
    // it once the pass is over.
    ctx->flags |= EVT_CONTEXT_ENDING;
    PassEvent(ctx, EVENT_QUIT, 0, nullptr, source, nullptr);
}

// Event 7 when the recorded check values of a render tick differ from the
// ones the replayed render tick produced.
void CompareCheckValues(EvtContext* ctx, const uint8_t* data) {
    // Copied out because the payload may be unaligned. The float is compared as raw bits, so 0.0
    // and -0.0 count as different. The mismatch goes to the handlers as the recorded pair followed
    // by the live pair, and is not recorded.
    uint32_t recorded[2], live[2];
    MemCopy(recorded, data, sizeof(recorded));
    MemCopy(&live[0], &ctx->checkValues.value, sizeof(live[0]));
    MemCopy(&live[1], &ctx->checkValues.f, sizeof(live[1]));
    if (recorded[0] == live[0] && recorded[1] == live[1])
        return;
    uint32_t mismatch[4] = {recorded[0], recorded[1], live[0], live[1]};
    Dispatch(ctx, EVENT_CHECK_MISMATCH, sizeof(mismatch), mismatch, 0, nullptr);
}

void SerializeCheckValues(const EvtCheckValues& values, uint8_t out[8]) {
    // The value comes first and the float second, the order CompareCheckValues reads.
    MemCopy(out, &values.value, 4);
    MemCopy(out + 4, &values.f, 4);
}

// Microseconds of the frame period still to run; negative when it is over.
int64_t FrameRemainingUs(EvtContext* ctx) {
    // Integer microseconds: at 60 frames a second the period is 16666, so 10000 into a frame 6666
    // remain. With no frame rate the period is 0 and nothing remains.
    int64_t since = int64_t(uint32_t(OsCounterToUs(OsCounterGet() - ctx->frameStart)));
    return int64_t(s_framePeriodUs.load()) - since;
}

}  // namespace

// ---- the record of one start event ----
struct EvtStartHdr {
    // Copied byte for byte into the start event's payload, so field order and size are part of the
    // recorded format. SelfStart writes the same offsets by hand: the file time at 0 and the start
    // time at 8.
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
    // Resetting under a live context would clear the quitting flag it still has to see.
    ASSERT(!Sys().contextCount);
    Sys().quitting = 0;
    Sys().endHook = nullptr;
    s_frameRate = 0;
    s_framePeriodUs = 0;
}

EvtContext* EvtCreateContext(uint32_t flags, EvtHandlerProc createHandler, uint32_t startBytes,
                             const void* startData, const char16_t recordFilename[],
                             EvtPlaybackSource* source, EvtStreamSink* sink) {
    // The thread must have no current property context. The new one is made current while the
    // source, sink and start event are set up, and the former state is put back before the context
    // is scheduled.
    ASSERT(!PropContextGet());
    ASSERT(createHandler);
    static std::atomic<bool> s_guarded{false};
    // The exchange makes the first creator install the crash filter and later ones skip it.
    if (!s_guarded.exchange(true))
        ErrSetUnhandledExceptionFilter(CrashFilter);
    // Raised just around this call, which is what lets ConstructContext fill the event slot.
    t_creating = true;
    PropContext* prop = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    t_creating = false;
    ASSERTMSG(prop && ContextOf(prop), "property");

    PropContext* previous = PropContextGet();
    PropContextSet(prop);
    EvtContext* ctx = ContextOf(prop);
    bool playback = (flags & EVT_CONTEXT_PLAYBACK) != 0;
    ctx->maxWait = EVT_MAX_ELAPSED_MS;
    ctx->flags = flags;
    ctx->prop = prop;
    ctx->lastPass = ctx->created = s_host->getMs();
    ctx->mapId = 0;
    // EvtPost reads this flag to tell a live context from a playback one.
    if (!playback)
        ctx->queue.flags |= EVT_QUEUE_MARK_SOURCE;
    ctx->heapLink.ctx = ctx;
    // Due from its creation time, so the next idle call can run it.
    ctx->heapLink.link.m_priority = ctx->lastPass;
    ctx->heapLink.seq = NextSeq();
    if (recordFilename && recordFilename[0])
        StrCopy(ctx->recordFilename, recordFilename, EVT_PATH_CHARS);
    // Attached once the times and flags are set, so the source can read or change them through the
    // context.
    if (source) {
        ctx->playbackSource = source;
        source->ops->attach(source, ctx);
    }
    if (sink) {
        ctx->streamSink = sink;
        sink->ops->attach(sink, ctx);
    }
    EvtDispatchRegister(&ctx->handlers, EVENT_START, createHandler, 0);
    // A live context starts from this queued event. A playback context takes the start from its
    // recording, or from SelfStart when that has none.
    if (!playback) {
        EvtStartHdr start{TimeGetSystemFileTime(), ctx->lastPass, startBytes};
        EvtQueuePush(&ctx->queue, EVENT_START, sizeof(start), &start, startBytes, startData, true);
    }
    PropContextSet(previous);

    bool scheduled = false;
    {
        // The quitting test and the insertion share one lock, so EvtQuit cannot slip in between
        // and leave an entry it did not wake. A worker may run the context as soon as the lock is
        // released, so the setup has to be finished by here.
        LockScope scope(&Sys().contextLock);
        if (!Sys().quitting) {
            Sys().contextHeap.PriQAdd(&ctx->heapLink);
            scheduled = true;
        }
    }
    // A context made while the program stops would never run nor end.
    if (!scheduled) {
        PropContextDestroy(prop);
        return nullptr;
    }
    return ctx;
}

void EvtCreate(EvtHandlerProc createHandler, uint32_t startBytes, const void* startData,
               const char16_t recordFilename[]) {
    EvtCreateContext(EVT_CONTEXT_INTERACTIVE, createHandler, startBytes, startData, recordFilename, nullptr,
                     nullptr);
}

void EvtCreatePlayback(EvtHandlerProc createHandler, const char16_t recordFilename[]) {
    ASSERT(createHandler);
    ASSERT(recordFilename);
    // EVT_CONTEXT_QUIT_ON_END makes LivePass quit as soon as the source and the stream queue are
    // used up.
    EvtCreateContext(EVT_CONTEXT_INTERACTIVE | EVT_CONTEXT_PLAYBACK | EVT_CONTEXT_QUIT_ON_END, createHandler, 0,
                     nullptr, nullptr, EvtFileCreate(recordFilename), nullptr);
}

void EvtQuit() {
    // A call from inside a playback context is ignored; such a context ends through its own
    // recording.
    if (PropContextGet()) {
        EvtContext* current = ContextOf(PropContextGet());
        if (current && (current->flags & EVT_CONTEXT_PLAYBACK))
            return;
    }
    System& sys = Sys();
    LockScope scope(&sys.contextLock);
    // Contexts are not destroyed here. Each quits in its own next pass, and the last to go stops
    // the host; with none alive the host is stopped directly.
    sys.quitting = 1;
    if (sys.contextCount)
        WakeAll(s_host->getMs());
    else
        s_host->stop();
}

void EvtWake(EvtContext* ctx, uint32_t time) {
    LockScope scope(&Sys().contextLock);
    EvtScheduleEntry& entry = ctx->heapLink;
    // The signed difference keeps the order right across a wrap of the millisecond clock. With the
    // entry due at 1000, a wake for 900 moves it and one for 1100 changes nothing.
    if (int32_t(time - entry.link.m_priority) > 0)
        return;
    entry.seq = NextSeq();
    // The entry is taken out before its key changes, since the heap relies on the key for its
    // order. An entry that is not linked belongs to a running pass, and EvtIdleProc sets its time
    // again afterwards.
    bool queued = entry.link.IsLinked();
    if (queued)
        Sys().contextHeap.PriQRemove(entry.link.m_index);
    entry.link.m_priority = time;
    if (queued)
        Sys().contextHeap.PriQAdd(&entry);
}

void EvtQuitCurrent() {
    EvtContext* ctx = EvtGetCurrentContext();
    // Only queued here. The context ends when a drain reaches the event and Apply sets the ending
    // flag.
    EvtQueuePushMarked(&ctx->queue, EVENT_QUIT, 0, nullptr);
    EvtWake(ctx, ctx->lastPass);
}

EvtContext* EvtGetCurrentContext() {
    ASSERT(PropContextGet());
    EvtContext* context = ContextOf(PropContextGet());
    ASSERT(context);
    return context;
}

EvtContext* EvtFindCurrentContext() {
    PropContext* prop = PropContextGet();
    // The forbidden marker must not reach ContextOf, which reads the slots. Unlike
    // EvtGetCurrentContext, having no context is a normal answer here.
    return prop && prop != PROP_CONTEXT_FORBIDDEN ? ContextOf(prop) : nullptr;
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
    // A rate of 0 gives a period of 0, which switches pacing off. The division drops the fraction:
    // 144 gives 6944.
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
    // Timed from the context's event time, which moves with ticks, so a timer added during a
    // replay falls due at the same recorded tick.
    EvtTimerHeapAdd(&context->timers, context->eventTime, seconds, handler, key);
}

void EvtTimerCancel(EvtHandlerProc handler, uint32_t key) {
    EvtTimerHeapCancel(&EvtGetCurrentContext()->timers, handler, key);
}

uint32_t EvtPost(EvtContext* context, uint32_t source, uint32_t code, const void* data, uint32_t bytes) {
    ASSERT(context);
    // Posting threads must not read the flags word that the pass keeps
    // writing; the queue marks sources exactly when the context is live, and
    // its flags are read under its lock.
    bool playback = !(EvtQueueFlags(&context->queue) & EVT_QUEUE_MARK_SOURCE);
    // Reports success although the work is dropped: a playback context takes posted work only when
    // it names a source.
    if (playback && !source)
        return 1;
    return EvtQueuePushWork(&context->queue, code, source, data, bytes);
}

namespace {

// The built-in effect of an event before its dispatch; returns the dispatch's extra.
void* Apply(EvtContext* ctx, EvtId id, uint32_t bytes, const uint8_t* data) {
    switch (id) {
        case EVENT_TICK: {
            uint32_t ms = 0;
            // A payload that is too short counts as an elapsed time of 0.
            if (bytes >= sizeof(ms))
                MemCopy(&ms, data, sizeof(ms));
            ctx->eventTime = TimeContextAdvance(ms);
            return nullptr;
        }
        case EVENT_RENDER:
            // Timers run before the render handlers, as in LivePass.
            RunTimers(ctx);
            return &ctx->checkValues;
        case EVENT_START: {
            EvtStartHdr start{};
            if (bytes >= sizeof(start))
                MemCopy(&start, data, sizeof(start));
            // A second start in a recording must not restart the clock.
            if (!(ctx->flags & EVT_CONTEXT_STARTED))
                TimeContextStart(start.fileTime, start.startMs);
            ctx->flags |= EVT_CONTEXT_STARTED;
            // Set for a repeated start as well, because MustWait measures recorded time from
            // startTime.
            ctx->eventTime = ctx->startTime = start.startMs;
            return nullptr;
        }
        case EVENT_QUIT: ctx->flags |= EVT_CONTEXT_ENDING; return nullptr;
        case EVENT_PLAYBACK_ENDED: ctx->flags |= EVT_CONTEXT_PLAYBACK_SENT; return nullptr;
        case EVENT_CHECK_VALUES:
            if (bytes >= sizeof(uint32_t) * 2)
                CompareCheckValues(ctx, data);
            return nullptr;
        default: return nullptr;
    }
}

// One queued or replayed event: noted, applied, recorded, dispatched.
void ProcessRecord(EvtContext* ctx, const EvtQueueRecord& r, bool fromStream) {
    EvtOsNote(r.id, r.data, r.bytes);  // input queries follow what is dispatched
    // Comes before the dispatch so that handlers see the clock, timers and flags already updated
    // by the event.
    void* extra = Apply(ctx, r.id, r.bytes, r.data);
    if (r.id < EVT_RECORDED_IDS)
        Record(ctx, r.id, r.bytes, r.data, r.source);
    // Sync points and check values have ids from 46 up: they have their effect in MustWait and
    // Apply and are not dispatched.
    if (r.id < EVENTS)
        Dispatch(ctx, r.id, r.bytes, r.data, (fromStream ? EVT_SOURCE_STREAM : 0) + (r.source ? EVT_SOURCE_LIVE : 0),
                 extra);
}

// Whether a replayed event must wait: a tick ahead of real time, a render
// tick once the context is ending, a sync point whose load has not completed.
bool MustWait(EvtContext* ctx, const EvtQueueRecord& r) {
    switch (r.id) {
        case EVENT_TICK: {
            ctx->flags &= ~EVT_CONTEXT_WAIT_REALTIME;
            if (ctx->flags & EVT_CONTEXT_FAST_REPLAY)
                return false;
            uint32_t ms = 0;
            MemCopy(&ms, r.data, sizeof(ms));
            // Compares where the tick would put the recording with how long this context has run.
            // With eventTime 5000, startTime 1000 and a tick of 50, the recording is at 4050, so
            // the tick waits while real time stands at 4000.
            uint32_t recorded = ctx->eventTime - ctx->startTime + ms;
            uint32_t real = ctx->lastPass - ctx->created;
            if (int32_t(recorded - real) <= 0)
                return false;
            ctx->flags |= EVT_CONTEXT_WAIT_REALTIME;
            return true;
        }
        case EVENT_RENDER:
            // Work in the context's own queue runs before the replayed render tick, as in a live
            // pass. It may hold a quit, in which case the render is held back.
            EvtDrain(ctx, false);
            return (ctx->flags & EVT_CONTEXT_ENDING) != 0;
        case EVENT_SYNC_POINT: {
            uint32_t number;
            MemCopy(&number, r.data, sizeof(number));
            LockScope scope(&ctx->syncLock);
            // The bit is tested and awaitedSync set under one lock, so a load finishing at this
            // moment is either seen here or wakes the context from EvtSyncPoint. Number 0 does not
            // wait.
            if (number && !BitArrayTest(ctx->syncBits, number)) {
                ctx->awaitedSync = number;
                return true;
            }
            ctx->awaitedSync = 0;
            return false;
        }
        default: return false;
    }
}

// Replays the stream queue up to and including one render tick.
void Replay(EvtContext* ctx) {
    EvtQueueReader reader;
    EvtQueueReaderAttach(&reader, &ctx->streamQueue);
    EvtQueueRecord r;
    while (EvtQueueReaderNext(&reader, &r)) {
        // Quit, creation notices and the end of playback belong to the
        // recording context's own life, not to what it saw.
        if (r.id == EVENT_QUIT || r.id == EVENT_CREATION_NOTICE || r.id == EVENT_PLAYBACK_ENDED)
            continue;
        // Nothing happens before the start: the context's clock runs from it.
        if (!(ctx->flags & EVT_CONTEXT_STARTED) && r.id != EVENT_START)
            continue;
        // The held event goes back to the front of the work, so the next pass tries it again
        // before anything behind it.
        if (MustWait(ctx, r)) {
            EvtQueueReaderPushBack(&reader, r);
            break;
        }
        ProcessRecord(ctx, r, true);
        // One render tick per pass. The check values recorded after it are then read first in the
        // next pass, while ctx->checkValues still holds this render's result.
        if (r.id == EVENT_RENDER)
            break;
    }
    EvtQueueReaderDetach(&reader);
    EvtPlaybackSource* source = ctx->playbackSource;
    // Asks for more data, telling the source how much is still queued. On false the source is
    // destroyed, but what is queued is still replayed before LivePass takes over.
    if (source && !source->ops->read(source, EvtQueuePendingBytes(&ctx->streamQueue))) {
        ctx->playbackSource = nullptr;
        source->ops->destroy(source);
    }
}

// A playback context whose recording ended without a start event starts
// itself now, at its own clock.
void SelfStart(EvtContext* ctx) {
    uint8_t start[24] = {};
    uint64_t fileTime = TimeGetSystemFileTime();
    MemCopy(start, &fileTime, sizeof(fileTime));
    MemCopy(start + 8, &ctx->lastPass, sizeof(ctx->lastPass));
    // Goes through ProcessRecord, so Apply starts the clock and sets the started flag that
    // LivePass tests next.
    ProcessRecord(ctx, EvtQueueRecord{start, EVENT_START, sizeof(start), false}, false);
}

// The pass of a context with nothing (more) to replay.
void LivePass(EvtContext* ctx, uint32_t elapsed, uint32_t source) {
    if (ctx->flags & EVT_CONTEXT_PLAYBACK) {
        // Otherwise the context carries on live after the recording: it starts itself if needed,
        // announces the end once and then ticks as usual.
        if (ctx->flags & EVT_CONTEXT_QUIT_ON_END) {
            QuitStep(ctx, 0);
            return;
        }
        if (!(ctx->flags & EVT_CONTEXT_STARTED))
            SelfStart(ctx);
        if (!(ctx->flags & EVT_CONTEXT_PLAYBACK_SENT)) {
            ctx->flags |= EVT_CONTEXT_PLAYBACK_SENT;
            PassEvent(ctx, EVENT_PLAYBACK_ENDED, 0, nullptr, 0, nullptr);
        }
    }
    if (!(ctx->flags & EVT_CONTEXT_STARTED)) {
        // The start event posted at creation is the first record.
        EvtDrain(ctx, false);
        return;
    }
    EvtOsNote(EVENT_TICK, &elapsed, sizeof(elapsed));
    // The order is tick, queued work, timers, render. The clock moves first so that handlers and
    // new timers use the new time.
    ctx->eventTime = TimeContextAdvance(elapsed);
    Record(ctx, EVENT_TICK, sizeof(elapsed), &elapsed, source != 0);
    Dispatch(ctx, EVENT_TICK, sizeof(elapsed), &elapsed, source, nullptr);
    EvtDrain(ctx, false);
    // A quit found in the queue ends the pass without a render tick.
    if (ctx->flags & EVT_CONTEXT_ENDING)
        return;
    EvtOsNote(EVENT_RENDER, &elapsed, sizeof(elapsed));
    RunTimers(ctx);
    Record(ctx, EVENT_RENDER, sizeof(elapsed), &elapsed, source != 0);
    Dispatch(ctx, EVENT_RENDER, sizeof(elapsed), &elapsed, source, &ctx->checkValues);
    // Recorded right after the render tick, which is what lets a replay compare its own result
    // with the recorded one.
    uint8_t values[8];
    SerializeCheckValues(ctx->checkValues, values);
    EvtOsNote(EVENT_CHECK_VALUES, values, sizeof(values));
    Record(ctx, EVENT_CHECK_VALUES, sizeof(values), values, source != 0);
}

}  // namespace

void EvtDrain(EvtContext* ctx, bool fromStream) {
    EvtQueueReader reader;
    // Reads the context's own queue, not the stream queue, so MustWait can call this while Replay
    // still has its reader attached.
    EvtQueueReaderAttach(&reader, &ctx->queue);
    EvtQueueRecord r;
    while (EvtQueueReaderNext(&reader, &r))
        ProcessRecord(ctx, r, fromStream);
    EvtQueueReaderDetach(&reader);
}

uint32_t EvtPass(EvtContext* ctx, uint32_t now) {
    // Taken as a signed difference, so a wrap is harmless: from 0xFFFFFFF0 to 0x10 is 32 ms. A
    // clock that went backwards counts as 0, and a long stall is cut to the maximum.
    int32_t delta = int32_t(now - ctx->lastPass);
    uint32_t elapsed = delta < 0 ? 0 : uint32_t(delta) > EVT_MAX_ELAPSED_MS ? EVT_MAX_ELAPSED_MS : uint32_t(delta);
    ctx->lastPass = now;
    PropContextSet(ctx->prop);

    if (ctx->flags & EVT_CONTEXT_INTERACTIVE)
        EvtInputPump(ctx);
    bool live = !(ctx->flags & EVT_CONTEXT_PLAYBACK);
    uint32_t source = live ? EVT_SOURCE_LIVE : 0;

    // Quitting comes before replay, so a program stop does not wait for a recording to finish.
    if (EvtIsQuitting())
        QuitStep(ctx, source);
    else if (ctx->playbackSource || !EvtQueueIsEmpty(&ctx->streamQueue))
        Replay(ctx);
    else
        LivePass(ctx, elapsed, source);

    // Flushed before the context can be destroyed below, so the quit event still reaches the sink.
    if (ctx->streamSink)
        EvtRecFlush(&ctx->streamRecorder, ctx->streamSink);
    // A handler may have left another property context current.
    PropContextSet(ctx->prop);
    if (ctx->flags & EVT_CONTEXT_ENDING) {
        PropContextSet(nullptr);
        PropContextDestroy(ctx->prop);
        // The context is freed here, so on 0 the caller must not touch it or its heap entry.
        return 0;
    }
    return 1;
}

void EvtSyncPoint(EvtContext* context, uint32_t number) {
    ASSERT(context);
    if (!(context->flags & EVT_CONTEXT_PLAYBACK)) {
        // Recorded so that a replay waits here for the same load.
        EvtQueuePushMarked(&context->queue, EVENT_SYNC_POINT, sizeof(number), &number);
        return;
    }
    bool wake;
    {
        LockScope scope(&context->syncLock);
        BitArraySetBit(&context->syncBits, number);
        wake = number == context->awaitedSync;
    }
    // Called after the sync lock is released, so that lock is not held while EvtWake takes the
    // context lock.
    if (wake)
        EvtWake(context, s_host->getMs());
}

uint32_t EvtStreamInput(EvtContext* context, const void* data, uint32_t* bytes) {
    ASSERT(context);
    ASSERTMSG(bytes, "streamBytes");
    ASSERTMSG(data || !*bytes, "streamData");
    // bytes goes in as the size available and comes back as the amount consumed. On refusal the
    // context is not woken.
    if (!EvtRecPushEvents(&context->streamQueue, static_cast<const uint8_t*>(data), bytes))
        return 0;
    EvtWake(context, s_host->getMs());
    return 1;
}

void EvtSetUnpaced() {
    EvtGetCurrentContext()->flags |= EVT_CONTEXT_FAST_REPLAY;
}

uint32_t EvtIdleProc(uint32_t nowMs, uint32_t workerNumber) {
    uint32_t threadId = workerNumber;
    ASSERT(threadId);
    // Taken before the loop, so a context put back during this call has a later number and is not
    // run twice in it.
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
        // The first worker to reach a context becomes its owner, and its passes stay on that
        // thread. Another worker that finds it on top leaves with a wait of 1.
        if (ctx->boundWorker && ctx->boundWorker != workerNumber) {
            result = 1;
            break;
        }
        ctx->boundWorker = workerNumber;
        isInteractive = true;
        result = 0;

        uint32_t due = top->link.m_priority;
        // Stops at an entry already handled in this call or not yet due. The first gives a wait of
        // 0; the second gives the time left, but only when a frame rate is set.
        if (int32_t(entrySeq - top->seq) <= 0 || int32_t(nowMs - due) < 0) {
            if (int32_t(due - nowMs) <= 0)
                result = 0;  // rescheduled during this call
            else
                result = s_frameRate ? due - nowMs : 0;
            break;
        }
        if (s_frameRate) {
            int64_t remaining = FrameRemainingUs(ctx);
            // With more than 250 microseconds left the worker leaves and yields; a shorter rest is
            // spun away here for accuracy, and the new frame is timed from its end.
            if (remaining > PACE_SPIN_US) {
                result = 1;
                break;
            }
            while (remaining > 0)
                remaining = FrameRemainingUs(ctx);
            ctx->frameStart = OsCounterGet();
        }

        // Out of the heap and without the lock during the pass, so its handlers can post, wake or
        // create contexts.
        sys.contextHeap.PriQRemove(0);
        LockLeave(&sys.contextLock);
        uint32_t lives = EvtPass(ctx, nowMs);
        LockEnter(&sys.contextLock);

        // top lies inside the context, so it may be used only while the context still lives.
        if (lives) {
            top->seq = NextSeq();
            top->link.m_priority = ctx->lastPass;
            if (s_frameRate) {
                int64_t remaining = FrameRemainingUs(ctx);
                // Rounded down to whole milliseconds: 12666 microseconds left adds 12, so the
                // entry comes due a little early and the pacing above covers the rest.
                if (remaining > 0)
                    top->link.m_priority += uint32_t(remaining / 1000);
            }
            sys.contextHeap.PriQAdd(top);
        }
    }
    LockLeave(&sys.contextLock);
    PropContextSet(nullptr);

    // A worker that owns a context sleeps here and returns 0, so it is called again at once. A
    // wait of 1 becomes sleep(0), a longer one sleep(1), to keep from overshooting the due time.
    bool sleep = isInteractive && result != 0;
    if (sleep) {
        s_host->sleep(result == 1 ? 0 : 1);
        result = 0;
        sleep = false;
    }
    ASSERT(!isInteractive || !sleep);
    return result;
}

namespace {

HandleRec* s_grDevice;

void CloseGrDevice() {
    // Run as the end hook when the interactive context is destroyed; the hook is cleared before it
    // is called, so this happens once for each device set.
    ASSERTMSG(s_grDevice, "s_grDevice");
    HandleClose(s_grDevice);
    s_grDevice = nullptr;
}

}  // namespace

void EvtGrSetDevice(HGrDevice device) {
    ASSERTMSG(device, "device");
    ASSERTMSG(!s_grDevice, "!s_grDevice");
    // The context keeps the device until it ends, whoever else lets it go.
    s_grDevice = HandleDuplicate(HandleRecOf(device));
    // There is one hook slot, so this replaces a hook set earlier.
    EvtSetEndHook(CloseGrDevice);
    if (!GrDeviceValidate(reinterpret_cast<HGrDevice>(s_grDevice)))
        FATAL("Failed to validate Gr device");
}
