/*
 * Keeps the executive's operation table, performance counters and per-thread may-not-wait flag,
 * and forwards the general calls to the table. NtFillApi fills the table during static
 * initialization; ExeIoInitialize then starts the executive on demand and arranges its shutdown at
 * exit. Of the forwards here, only IoPost starts the executive itself; the others go straight to
 * the table.
 */
#include "Base/Os/Exe/ExeIo.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>

#include "Base/Os/Exe/ExeInt.h"
#include "Base/Os/Lock.h"
#include "Base/Os/OsError.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

ExeIoApi                 s_api;
std::atomic<int32_t>     s_counters[NUM_IOPERF_COUNTERS];
std::atomic<uint32_t>    s_exitRoutineNotRegistered{1};
thread_local bool        t_failWaitCall;

// The lock is never freed, so it stays usable while exit handlers and static destructors run.
Lock& InitLock() {
    static Lock* s_lock = [] {
        auto* lock = new Lock;
        LockInit(lock);
        return lock;
    }();
    return *s_lock;
}

// Threads go last because the look-up shutdown still waits for and closes a thread of its own.
void ExitRoutine() {
    IoDestroy(EXE_INFINITE);
    ExeTimerShutdown(EXE_INFINITE);
    ExeLookupShutdown(EXE_INFINITE);
    ExeThreadShutdown(EXE_INFINITE);
}

// Filled at load, before any other code can reach it.
struct ApiFiller {
    ApiFiller() {
        ASSERTMSG(!s_api.initialize, "!s_api.initialize");
        NtFillApi(&s_api);
        InitLock();
    }
} s_apiFiller;

}  // namespace

const ExeIoApi& ExeIoGetApi() {
    return s_api;
}

// Several threads may call this at once. The compare-exchange lets one of them register the exit
// routine, and the lock lets one at a time into the table's initialize, which runs on each call
// and so must accept repeats.
void ExeIoInitialize() {
    uint32_t expected = 1;
    if (s_exitRoutineNotRegistered.load(std::memory_order_relaxed) &&
        s_exitRoutineNotRegistered.compare_exchange_strong(expected, 0))
        std::atexit(ExitRoutine);
    LockScope held(&InitLock());
    s_api.initialize();
}

uint32_t IoErrorFromOsError(uint32_t osError) {
    switch (osError) {
        case OS_ERROR_SUCCESS:
            return IO_ERROR_NONE;
        case OS_ERROR_FILE_NOT_FOUND:
            return IO_ERROR_NOT_FOUND;
        case OS_ERROR_PATH_NOT_FOUND:
        case OS_ERROR_INVALID_NAME:
        case OS_ERROR_FILENAME_EXCED_RANGE:
        case OS_ERROR_WSAENETUNREACH:
        case OS_ERROR_WSAEHOSTUNREACH:
            return IO_ERROR_PATH;
        // An existing file maps to the same error as a refused one, so callers cannot tell the two
        // apart.
        case OS_ERROR_ACCESS_DENIED:
        case OS_ERROR_WRITE_PROTECT:
        case OS_ERROR_FILE_EXISTS:
        case OS_ERROR_ALREADY_EXISTS:
            return IO_ERROR_ACCESS;
        case OS_ERROR_SHARING_VIOLATION:
        case OS_ERROR_LOCK_VIOLATION:
            return IO_ERROR_SHARING;
        default:
            LogMsg(LOG_PERF, "Unexpected Win32 error [%#x]", osError);
            return IO_ERROR_PATH;
    }
}

int32_t IoGetPerfCounter(uint32_t id) {
    ASSERTMSG(id < NUM_IOPERF_COUNTERS, "id < NUM_IOPERF_COUNTERS");
    return s_counters[id].load(std::memory_order_relaxed);
}

// Relaxed order is enough for a lone tally; a negative delta takes back an earlier addition, as
// for pending look-ups.
void IoPerfAdd(uint32_t id, int32_t delta) {
    ASSERTMSG(id < NUM_IOPERF_COUNTERS, "id < NUM_IOPERF_COUNTERS");
    s_counters[id].fetch_add(delta, std::memory_order_relaxed);
}

void ExeSetFailWaitCall(bool fail) {
    t_failWaitCall = fail;
}

bool ExeGetFailWaitCall() {
    return t_failWaitCall;
}

void AssertCanWait() {
    if (t_failWaitCall)
        FATAL("AssertCanWait");
}

// Declared noreturn, so ErrAssert must not come back.
void ExeFatal(const char format[], ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    StrVPrintfA(text, sizeof(text), format, args);
    va_end(args);
    ErrAssert(text, nullptr, 0);
}

// ---- Public operations -------------------------------------------------------

void IoStop() {
    s_api.stop();
}

void IoRun() {
    s_api.run();
}

void IoDestroy(uint32_t timeoutMs) {
    s_api.destroy(timeoutMs);
}

void IoSleep(uint32_t ms) {
    s_api.sleep(ms);
}

void IoPost(IoProc proc, void* param) {
    ASSERT(proc);
    ExeIoInitialize();
    s_api.post(proc, param);
}

void* IoPageAlloc(size_t bytes) {
    return s_api.pageAlloc(bytes);
}

void IoPageFree(void* address) {
    s_api.pageFree(address);
}
