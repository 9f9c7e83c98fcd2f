/*
 * Keeps a locked list with one record for each thread started through ThreadCreate, and uses it
 * for names, activity times and crash reports. The creator links the record, the new thread fills
 * in its system id and deletes the record once its procedure returns, so the list holds the
 * threads that have not ended. A watchdog thread, started on demand and not in the list, dumps the
 * threads on request. The idle procedures live in an array with its own lock, and workers run them
 * from a copy. ExeThreadShutdown stops the watchdog, waits for the running count to reach zero and
 * reports what is left.
 */
#include "Base/Os/Exe/ExeThread.h"

#include <atomic>
#include <cstddef>

#include "Base/Os/ErrDump.h"
#include "Base/Os/Exe/ExeInt.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Linux/LxSignal.h"
#include "Base/Os/Linux/LxSync.h"
#include "Base/Os/Linux/LxThread.h"
#include "Base/Os/Lock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"

namespace {

// ---- Thread list -------------------------------------------------------------

struct ThreadState {
    Lock                 lock;
    TList<ExeThreadRec>  list{offsetof(ExeThreadRec, link)};
    ThreadState() { LockInit(&lock); }
};

ThreadState& Threads() {
    // Threads may start during other modules' static initialisation.
    static ThreadState* s_state = new ThreadState;
    return *s_state;
}

uint32_t ThreadStart(void* param) {
    ErrThreadInit();
    auto* rec = static_cast<ExeThreadRec*>(param);
    char name8[EXE_THREAD_NAME_CHARS];
    for (uint32_t i = 0; i < EXE_THREAD_NAME_CHARS; ++i)
        name8[i] = rec->name[i] < 0x80 ? char(rec->name[i]) : '?';
    LxThreadSetName(name8);
    __atomic_store_n(&rec->osThreadId, LxThreadCurrentId(), __ATOMIC_RELAXED);
    IoPerfAdd(IOPERF_THREADS_STARTED, 1);
    IoPerfAdd(IOPERF_THREADS_RUNNING, 1);
    uint32_t result = rec->proc(rec);
    {
        // Deleting the record also unlinks it, hence the lock. The running count drops only
        // afterwards, so when ExeThreadShutdown reads zero, the counted threads' records have
        // already left the list.
        LockScope held(&Threads().lock);
        delete rec;
        IoPerfAdd(IOPERF_THREADS_RUNNING, -1);
    }
    return result;
}

// ---- Watchdog ----------------------------------------------------------------

std::atomic<uint32_t> s_watchFlags{0};
std::atomic<uint32_t> s_watchStarted{0};
std::atomic<uint32_t> s_watchStop{0};
LxThread*             s_watchThread;

// The crash reporter's view of the thread list. A thread may end during the
// dump, so the names are copies that stay valid until the next report.
uint32_t ListForReport(ErrThreadEntry out[], uint32_t capacity) {
    constexpr uint32_t MAX_NAMES = 256;
    static char16_t s_names[MAX_NAMES][EXE_THREAD_NAME_CHARS];
    LockScope held(&Threads().lock);
    TList<ExeThreadRec>& list = Threads().list;
    uint32_t count = 0;
    for (ExeThreadRec* rec = list.Head(); rec && count < capacity && count < MAX_NAMES;
         rec = list.Next(rec), ++count) {
        for (uint32_t i = 0; i < EXE_THREAD_NAME_CHARS; ++i)
            s_names[count][i] = rec->name[i];
        out[count].osThreadId = __atomic_load_n(&rec->osThreadId, __ATOMIC_RELAXED);
        out[count].handle = uint64_t(reinterpret_cast<uintptr_t>(rec->handle));
        out[count].name = s_names[count];
    }
    return count;
}

struct ThreadListAtLoad {
    ThreadListAtLoad() { ErrSetThreadListProc(ListForReport); }
} s_threadListAtLoad;

void DumpThreads() {
    ExeThreadInfo list[64];
    // The count covers all listed threads and can exceed 64, so the loop below tests both limits.
    // Working from a copy keeps the lock free while the lines are logged.
    uint32_t count = ExeThreadList(list, 64);
    LogMsg(LOG_ERROR, "Thread report: %u threads", count);
    for (uint32_t i = 0; i < count && i < 64; ++i) {
        char name8[EXE_THREAD_NAME_CHARS];
        for (uint32_t c = 0; c < EXE_THREAD_NAME_CHARS; ++c)
            name8[c] = list[i].name[c] < 0x80 ? char(list[i].name[c]) : '?';
        if (list[i].lastActivity == EXE_THREAD_WAITING)
            LogMsg(LOG_ERROR, "  %s (%u): waiting", name8, list[i].osThreadId);
        else
            LogMsg(LOG_ERROR, "  %s (%u): active %u ms ago", name8, list[i].osThreadId,
                   ExeTimeGetMs() - list[i].lastActivity);
    }
    ErrDumpThreads();
    LogMsg(LOG_ERROR, "Thread report written");
}

uint32_t Watchdog(void*) {
    for (;;) {
        LxDumpSignalWait(5000);
        // Stop is tested before the dump request, so the post from ExeThreadShutdown ends the
        // thread instead of starting a dump.
        if (s_watchStop.load(std::memory_order_acquire))
            return 0;
        // There is no hot key to poll here; a SIGUSR1 asks for the dump instead.
        if (LxDumpSignalTake() && (s_watchFlags.load() & EXE_THREAD_WATCH_DUMP))
            DumpThreads();
    }
}

// ---- Idle procedures ---------------------------------------------------------

struct IdleState {
    Lock                lock;
    TArray<ExeIdleProc> procs;
    IdleState() { LockInit(&lock); }
};

IdleState& Idle() {
    static IdleState* s_state = new IdleState;
    return *s_state;
}

}  // namespace

ExeThreadHandle ThreadCreate(ExeThreadProc proc, void* data, const char16_t name[]) {
    auto* rec = new ExeThreadRec{};
    rec->proc = proc;
    rec->data = data;
    rec->lastActivity = EXE_THREAD_WAITING;
    // Copies at most 15 characters; the record was zeroed, so the 16th stays as the terminator. A
    // null name leaves it empty.
    for (uint32_t i = 0; i + 1 < EXE_THREAD_NAME_CHARS && name && name[i]; ++i)
        rec->name[i] = name[i];

    // The record is linked before the thread can end and unlink it.
    LockScope held(&Threads().lock);
    int error = 0;
    LxThread* thread = LxThreadStart(ThreadStart, rec, &error);
    if (!thread) {
        LogMsg(LOG_ERROR, "%s (%u)", __FILE__, unsigned(error));
        FATAL("_beginthreadex");
    }
    // The new thread may already be running proc by now, so proc cannot count on rec->handle being
    // set; the lock only holds back the deletion of the record at its end.
    rec->handle = thread;
    Threads().list.InsertTail(rec);
    return thread;
}

bool ExeThreadWait(ExeThreadHandle thread, uint32_t timeoutMs) {
    return LxThreadWait(thread, timeoutMs);
}

void ExeThreadClose(ExeThreadHandle thread) {
    LxThreadClose(thread);
}

void ExeThreadWaitClose(ExeThreadHandle thread) {
    LxThreadWait(thread, LX_INFINITE);
    LxThreadClose(thread);
}

void ExeThreadSetActivity(ExeThreadRec* rec, uint32_t time) {
    __atomic_store_n(&rec->lastActivity, time, __ATOMIC_RELAXED);
}

uint32_t ExeThreadList(ExeThreadInfo out[], uint32_t capacity) {
    LockScope held(&Threads().lock);
    uint32_t count = 0;
    TList<ExeThreadRec>& list = Threads().list;
    for (ExeThreadRec* rec = list.Head(); rec; rec = list.Next(rec), ++count) {
        // Threads beyond capacity are counted but not copied: 70 threads with room for 64 fill 64
        // entries and return 70, so callers must bound their own loops.
        if (count >= capacity)
            continue;
        for (uint32_t i = 0; i < EXE_THREAD_NAME_CHARS; ++i)
            out[count].name[i] = rec->name[i];
        out[count].lastActivity = __atomic_load_n(&rec->lastActivity, __ATOMIC_RELAXED);
        out[count].osThreadId = __atomic_load_n(&rec->osThreadId, __ATOMIC_RELAXED);
    }
    return count;
}

void ExeThreadSetWatchFlags(uint32_t set, uint32_t clear) {
    // A failed exchange reloads flags, so concurrent changes are not lost. Clear wins over set:
    // flags 2 with set 1 and clear 2 gives (2 | 1) & ~2 = 1.
    uint32_t flags = s_watchFlags.load();
    while (!s_watchFlags.compare_exchange_weak(flags, (flags | set) & ~clear)) {
    }
    // A call that only clears leaves s_watchStarted alone, and the exchange lets just one caller
    // go on to start the thread.
    if (!set || s_watchStarted.exchange(1))
        return;
    LxDumpSignalInstall();
    int error = 0;
    s_watchThread = LxThreadStart(Watchdog, nullptr, &error);
    if (!s_watchThread)
        ExeFatal("_beginthreadex %#x", unsigned(error));
}

void ExeThreadShutdown(uint32_t timeoutMs) {
    if (s_watchThread) {
        s_watchStop.store(1, std::memory_order_release);
        LxDumpSignalPost();
        LxThreadWait(s_watchThread, timeoutMs);
        LxThreadClose(s_watchThread);
        s_watchThread = nullptr;
    }
    // Waits up to 1000 rounds of 10 ms, about ten seconds. The watchdog is not in this count,
    // since it was started without ThreadCreate.
    for (uint32_t i = 0; i < 1000 && IoGetPerfCounter(IOPERF_THREADS_RUNNING); ++i)
        IoSleep(10);
    bool stuck;
    {
        LockScope held(&Threads().lock);
        stuck = Threads().list.Head() != nullptr;
    }
    if (stuck) {
        LogMsg(LOG_ERROR, "Deadlock on shutdown");
        DumpThreads();
    }
}

// ---- Idle procedures ---------------------------------------------------------

void ExeIdleProcAdd(ExeIdleProc proc) {
    ExeIoInitialize();
    LockScope held(&Idle().lock);
    Idle().procs.Add(proc);
}

// Removes one entry only; adding does not check for duplicates, so a procedure added twice needs
// two removals. A worker that copied the array earlier can still call the procedure after this
// returns.
void ExeIdleProcRemove(ExeIdleProc proc) {
    LockScope held(&Idle().lock);
    TArray<ExeIdleProc>& procs = Idle().procs;
    for (uint32_t i = 0; i < procs.Count(); ++i) {
        if (procs[i] == proc) {
            procs.DeleteUnordered(i);
            return;
        }
    }
}

uint32_t ExeIdleProcCount() {
    LockScope held(&Idle().lock);
    return Idle().procs.Count();
}

// Returns the smallest wait asked for: 50, 0xFFFFFFFF and 20 give 20, and a single 0 makes the
// worker call again at once. Without procedures the result stays 0xFFFFFFFF.
uint32_t ExeIdleProcsRun(uint32_t nowMs, uint32_t workerNumber) {
    PropContextSet(nullptr);
    // A procedure may add or remove procedures while it runs: call a copy.
    constexpr uint32_t LOCAL = 16;
    ExeIdleProc local[LOCAL];
    TArray<ExeIdleProc> spill;
    ExeIdleProc* procs = local;
    uint32_t count;
    {
        LockScope held(&Idle().lock);
        count = Idle().procs.Count();
        if (count > LOCAL) {
            spill = Idle().procs;
            procs = &spill[0];
        } else {
            for (uint32_t i = 0; i < count; ++i)
                local[i] = Idle().procs[i];
        }
    }
    // Workers otherwise run with this flag true; it is off around the procedures and must be on
    // again before the worker returns to the queue.
    ExeSetFailWaitCall(false);
    uint32_t wait = 0xFFFFFFFF;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t asked = procs[i](nowMs, workerNumber);
        if (asked < wait)
            wait = asked;
    }
    ExeSetFailWaitCall(true);
    PropContextSet(nullptr);
    return wait;
}
