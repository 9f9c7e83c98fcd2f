/*
 * Runs timer callbacks one after another on a single thread, which the first ExeTimerCreate
 * starts. Armed timers sit in a heap ordered by due time; the thread sleeps until the earliest is
 * due, takes it out, calls it without the lock and arms it again with the delay it returns. Other
 * threads change the heap under the same lock and signal the event when the timer they armed is
 * now the earliest. Deletion only links the timer to a list, which the timer thread empties
 * between callbacks, so a timer is not freed during its own callback.
 */
#include "Base/Os/Exe/ExeTimer.h"

#include <atomic>
#include <cstddef>

#include "Base/Os/Exe/ExeInt.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Linux/LxSync.h"
#include "Base/Os/Lock.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/Prop.h"

struct ExeTimerProc {
    // Priority = due time on the ExeTimeGetMs scale; leaves the heap when destroyed.
    TPriQLink        priority;
    ExeTimerCallback callback;
    void*            param;
    PropContext*     context;
    // Linked once deleted; the timer thread then frees the timer.
    TLink            deleteLink;
    bool             negativeLogged;
};

namespace {

struct TimerState {
    Lock                          lock;
    TPriQ<ExeTimerProc>           heap{offsetof(ExeTimerProc, priority)};
    TList<ExeTimerProc>           deleteList{offsetof(ExeTimerProc, deleteLink)};
    std::atomic<ExeTimerCallback> running{nullptr};
    bool                          threadRunning = false;
    LxEvent*                      event = nullptr;
    ExeThreadHandle               thread = nullptr;
    std::atomic<uint32_t>         count{0};
    TimerState() { LockInit(&lock); }
};

TimerState& Timers() {
    static TimerState* s_state = new TimerState;
    return *s_state;
}

thread_local bool t_onTimerThread;

bool IsQueued(const ExeTimerProc* timer) {
    return timer->priority.IsLinked();
}

// The lock must be held and the timer must not be in the heap; a queued timer goes through Disarm
// first.
void Arm(ExeTimerProc* timer, uint32_t due) {
    timer->priority.m_priority = due;
    Timers().heap.PriQAdd(timer);
}

void Disarm(ExeTimerProc* timer) {
    Timers().heap.PriQRemove(timer->priority.m_index);
}

ExeTimerProc* Root() {
    return Timers().heap.PriQTop();
}

// ---- Timer thread ------------------------------------------------------------

uint32_t CheckDelay(ExeTimerProc* timer, uint32_t delay) {
    // A delay with the top bit set counts as negative: 0x7FFFFFFF passes, 0x80000000 becomes
    // 120000. Delays that pass stay within the range where the signed comparisons of due times
    // hold.
    if (int32_t(delay) >= 0)
        return delay;
    if (!timer->negativeLogged) {
        timer->negativeLogged = true;
        LogMsg(LOG_ERROR, "ExeTimer: negative sleep from %p",
               reinterpret_cast<void*>(timer->callback));
    }
    return EXE_TIMER_NEGATIVE_DELAY;
}

void ProcessDeletes() {
    // Destroying a timer unlinks it from the delete list and the heap.
    while (ExeTimerProc* timer = Timers().deleteList.Head()) {
        delete timer;
        Timers().count.fetch_sub(1, std::memory_order_relaxed);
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
            // The signed difference survives the wrap of the clock: due 5 at time 0xFFFFFFFB gives
            // 10, so the thread waits 10 ms.
            int32_t due = int32_t(root->priority.m_priority - now);
            if (due > 0) {
                wait = uint32_t(due);
                break;
            }
            Disarm(root);
            // Set before the lock is left, so that an ExeTimerDelete that gets the lock next sees
            // the callback as running.
            t.running.store(root->callback, std::memory_order_release);
            LockLeave(&t.lock);

            PropContextSet(root->context);
            uint32_t next = root->callback(root->param);
            t.running.store(nullptr, std::memory_order_release);
            PropContextSet(nullptr);

            LockEnter(&t.lock);
            // The next delay counts from the end of the callback: a timer due at 1000 whose
            // callback ran until 1030 and returned 100 is due at 1130.
            now = ExeTimeGetMs();
            if (next == EXE_TIMER_UNARMED)
                continue;
            uint32_t nextDue = now + CheckDelay(root, next);
            // The timer is still valid even if its callback deleted it, because this thread does
            // the freeing. A deleted timer may be armed here once more; ProcessDeletes takes it
            // out before it can run.
            if (!IsQueued(root)) {
                Arm(root, nextDue);
            } else if (int32_t(nextDue - root->priority.m_priority) < 0) {
                // Re-armed during its callback: the earlier of the two holds.
                Disarm(root);
                Arm(root, nextDue);
            }
        }
        LockLeave(&t.lock);
        // A signal sent after the lock was left stays in the auto-reset event, so this wait then
        // returns at once and the heap is looked at again.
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
    auto* timer = new ExeTimerProc{};
    Timers().count.fetch_add(1, std::memory_order_relaxed);
    timer->callback = callback;
    timer->param = param;
    timer->context = context;
    *timerOut = timer;
    uint32_t due = ExeTimeGetMs() + delay;

    TimerState& t = Timers();
    bool isRoot = false;
    {
        LockScope held(&t.lock);
        // The new thread blocks on the lock until this timer is armed, so it finds it on its first
        // round.
        if (!t.threadRunning) {
            t.threadRunning = true;
            t.event = LxEventCreate(false, false);
            t.thread = ThreadCreate(TimerThread, nullptr, u"ExeTimer");
        }
        if (delay != EXE_TIMER_UNARMED) {
            Arm(timer, due);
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
            if (!onlyEarlier && IsQueued(timer))
                Disarm(timer);
            return;
        }
        uint32_t due = ExeTimeGetMs() + CheckDelay(timer, delay);
        if (!IsQueued(timer)) {
            Arm(timer, due);
        } else if (!onlyEarlier || int32_t(due - timer->priority.m_priority) <= 0) {
            Disarm(timer);
            Arm(timer, due);
        }
        // When a later due time moves the timer off the root, no signal is needed: the thread
        // wakes at the old time at the latest and works out its wait anew.
        isRoot = Root() == timer;
    }
    if (isRoot)
        Signal();
}

void ExeTimerDelete(ExeTimerProc* timer, bool wait) {
    ASSERT(timer);
    ASSERTMSG(!timer->deleteLink.IsLinked(), "!timer->deleteLink.IsLinked()");
    TimerState& t = Timers();
    // Read now, since the timer thread may free the timer as soon as the lock below is released.
    ExeTimerCallback callback = timer->callback;
    {
        LockScope held(&t.lock);
        t.deleteList.InsertTail(timer);
    }
    // The timer thread frees it on its next round.
    Signal();
    if (!wait)
        return;
    AssertCanWait();
    // From inside a callback the running callback is the caller itself.
    if (t_onTimerThread)
        return;
    // Compares callbacks, not timers, so it also waits while another timer with the same callback
    // runs.
    while (t.running.load(std::memory_order_acquire) == callback)
        IoSleep(1);
}

uint32_t ExeTimerCount() {
    return Timers().count.load(std::memory_order_relaxed);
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
    // Frees the timers that were deleted after the thread's last round.
    ProcessDeletes();
    ASSERTMSG(!Root(), "!s_timerProcs.Root()");
    ASSERTMSG(!ExeIdleProcCount(), "!s_idleProcs.Count()");
}
