#include "Base/Os/Exe/ExeTimer.h"

#include <atomic>

#include "Base/Os/Exe/ExeInt.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Linux/LxSync.h"
#include "Base/Os/Lock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

struct ExeTimerProc {
    // Heap position while armed.
    bool             queued;
    uint32_t         heapIndex;
    uint32_t         due;
    ExeTimerCallback callback;
    void*            param;
    PropContext*     context;
    // Set once deleted; the timer thread frees it.
    bool             deleted;
    ExeTimerProc*    deleteNext;
    bool             negativeLogged;
};

namespace {

struct TimerState {
    Lock                    lock;
    TArray<ExeTimerProc*>   heap;
    ExeTimerProc*           deleteHead = nullptr;
    ExeTimerProc**          deleteTail = &deleteHead;
    std::atomic<ExeTimerCallback> running{nullptr};
    bool                    threadRunning = false;
    LxEvent*                event = nullptr;
    ExeThreadHandle         thread = nullptr;
    TimerState() { LockInit(&lock); }
};

TimerState& Timers() {
    static TimerState* s_state = new TimerState;
    return *s_state;
}

thread_local bool t_onTimerThread;

// ---- The heap, ordered by due time compared by signed difference --------------

bool Before(const ExeTimerProc* a, const ExeTimerProc* b) {
    return int32_t(a->due - b->due) < 0;
}

void Place(TArray<ExeTimerProc*>& heap, uint32_t i, ExeTimerProc* timer) {
    heap[i] = timer;
    timer->heapIndex = i;
}

void SiftUp(TArray<ExeTimerProc*>& heap, uint32_t i, ExeTimerProc* timer) {
    while (i > 0) {
        uint32_t parent = (i - 1) / 2;
        if (!Before(timer, heap[parent]))
            break;
        Place(heap, i, heap[parent]);
        i = parent;
    }
    Place(heap, i, timer);
}

void SiftDown(TArray<ExeTimerProc*>& heap, uint32_t i, ExeTimerProc* timer) {
    uint32_t count = heap.Count();
    for (;;) {
        uint32_t child = 2 * i + 1;
        if (child >= count)
            break;
        if (child + 1 < count && Before(heap[child + 1], heap[child]))
            ++child;
        if (Before(timer, heap[child]))
            break;
        Place(heap, i, heap[child]);
        i = child;
    }
    Place(heap, i, timer);
}

void HeapAdd(ExeTimerProc* timer) {
    TArray<ExeTimerProc*>& heap = Timers().heap;
    heap.Add(timer);
    timer->queued = true;
    SiftUp(heap, heap.Count() - 1, timer);
}

void HeapRemove(ExeTimerProc* timer) {
    TArray<ExeTimerProc*>& heap = Timers().heap;
    uint32_t i = timer->heapIndex;
    timer->queued = false;
    ExeTimerProc* last = heap.Pop();
    if (last == timer)
        return;
    if (i > 0 && Before(last, heap[(i - 1) / 2]))
        SiftUp(heap, i, last);
    else
        SiftDown(heap, i, last);
}

void HeapMove(ExeTimerProc* timer, uint32_t due) {
    HeapRemove(timer);
    timer->due = due;
    HeapAdd(timer);
}

ExeTimerProc* Root() {
    TArray<ExeTimerProc*>& heap = Timers().heap;
    return heap.Count() ? heap[0] : nullptr;
}

// ---- Timer thread ------------------------------------------------------------

uint32_t CheckDelay(ExeTimerProc* timer, uint32_t delay) {
    if (int32_t(delay) >= 0)
        return delay;
    if (!timer->negativeLogged) {
        timer->negativeLogged = true;
        ExeLog(EXE_LOG_ERROR, "ExeTimer: negative sleep from %p",
               reinterpret_cast<void*>(timer->callback));
    }
    return EXE_TIMER_NEGATIVE_DELAY;
}

void ProcessDeletes() {
    TimerState& t = Timers();
    while (ExeTimerProc* timer = t.deleteHead) {
        t.deleteHead = timer->deleteNext;
        if (!t.deleteHead)
            t.deleteTail = &t.deleteHead;
        if (timer->queued)
            HeapRemove(timer);
        MemFree(timer);
    }
}

uint32_t TimerThread(ExeThreadRec*) {
    t_onTimerThread = true;
    TimerState& t = Timers();
    LockEnter(&t.lock);
    while (t.threadRunning) {
        uint32_t now = ExeTimeGetMs();
        uint32_t wait = LX_INFINITE;
        for (;;) {
            ProcessDeletes();
            ExeTimerProc* root = Root();
            if (!root)
                break;
            int32_t due = int32_t(root->due - now);
            if (due > 0) {
                wait = uint32_t(due);
                break;
            }
            HeapRemove(root);
            t.running.store(root->callback, std::memory_order_release);
            LockLeave(&t.lock);

            PropContextSet(root->context);
            uint32_t next = root->callback(root->param);
            t.running.store(nullptr, std::memory_order_release);
            PropContextSet(nullptr);

            LockEnter(&t.lock);
            now = ExeTimeGetMs();
            if (next == EXE_TIMER_UNARMED)
                continue;
            uint32_t nextDue = now + CheckDelay(root, next);
            if (!root->queued) {
                root->due = nextDue;
                HeapAdd(root);
            } else if (int32_t(nextDue - root->due) < 0) {
                // Re-armed during its callback: the earlier of the two holds.
                HeapMove(root, nextDue);
            }
        }
        LockLeave(&t.lock);
        LxEventWait(t.event, wait);
        LockEnter(&t.lock);
    }
    LockLeave(&t.lock);
    return 0;
}

void Signal() {
    LxEventSet(Timers().event);
}

}  // namespace

void ExeTimerCreate(ExeTimerProc** timerOut, ExeTimerCallback callback, uint32_t delay,
                    void* param, PropContext* context) {
    ASSERT(timerOut);
    ASSERT(callback);
    auto* timer = static_cast<ExeTimerProc*>(MEMALLOC(sizeof(ExeTimerProc), MEM_FLAG_ZERO));
    timer->callback = callback;
    timer->param = param;
    timer->context = context;
    *timerOut = timer;
    uint32_t due = ExeTimeGetMs() + delay;

    TimerState& t = Timers();
    bool isRoot = false;
    {
        LockScope held(&t.lock);
        if (!t.threadRunning) {
            t.threadRunning = true;
            t.event = LxEventCreate(false, false);
            t.thread = ThreadCreate(TimerThread, nullptr, u"ExeTimer");
        }
        if (delay != EXE_TIMER_UNARMED) {
            timer->due = due;
            HeapAdd(timer);
            isRoot = Root() == timer;
        }
    }
    if (isRoot)
        Signal();
}

void ExeTimerSet(ExeTimerProc* timer, uint32_t delay, bool onlyEarlier) {
    ASSERT(timer);
    TimerState& t = Timers();
    bool isRoot = false;
    {
        LockScope held(&t.lock);
        if (delay == EXE_TIMER_UNARMED) {
            if (!onlyEarlier && timer->queued)
                HeapRemove(timer);
            return;
        }
        uint32_t due = ExeTimeGetMs() + CheckDelay(timer, delay);
        if (!timer->queued) {
            timer->due = due;
            HeapAdd(timer);
        } else if (!onlyEarlier || int32_t(due - timer->due) <= 0) {
            HeapMove(timer, due);
        }
        isRoot = Root() == timer;
    }
    if (isRoot)
        Signal();
}

void ExeTimerDelete(ExeTimerProc* timer, bool wait) {
    ASSERT(timer);
    ASSERTMSG(!timer->deleted, "!timer->deleteLink.IsLinked()");
    TimerState& t = Timers();
    ExeTimerCallback callback = timer->callback;
    {
        LockScope held(&t.lock);
        timer->deleted = true;
        *t.deleteTail = timer;
        t.deleteTail = &timer->deleteNext;
    }
    // The timer thread frees it on its next round.
    Signal();
    if (!wait)
        return;
    AssertCanWait();
    // From inside a callback the running callback is the caller itself.
    if (t_onTimerThread)
        return;
    while (t.running.load(std::memory_order_acquire) == callback)
        IoSleep(1);
}

void ExeTimerShutdown(uint32_t timeoutMs) {
    TimerState& t = Timers();
    ExeThreadHandle thread;
    {
        LockScope held(&t.lock);
        if (!t.threadRunning)
            return;
        t.threadRunning = false;
        thread = t.thread;
        t.thread = nullptr;
    }
    Signal();
    ExeThreadWait(thread, timeoutMs);
    ExeThreadClose(thread);
    LxEventDestroy(t.event);
    t.event = nullptr;
    LockScope held(&t.lock);
    ProcessDeletes();
    ASSERTMSG(!Root(), "!s_timerProcs.Root()");
    ASSERTMSG(!ExeIdleProcCount(), "!s_idleProcs.Count()");
}
