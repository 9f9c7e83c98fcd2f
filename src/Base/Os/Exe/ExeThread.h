// Named threads, the watchdog, and the idle procedures that the workers run
// when the completion queue is empty.
#pragma once
#include <cstdint>

#include "Base/Rtl/List.h"

struct LxThread;
using ExeThreadHandle = LxThread*;

constexpr uint32_t EXE_THREAD_NAME_CHARS = 16;
// Last-activity value of a thread that is known to be waiting.
constexpr uint32_t EXE_THREAD_WAITING = 0xFFFFFFFF;

struct ExeThreadRec;
using ExeThreadProc = uint32_t (*)(ExeThreadRec* rec);

struct ExeThreadRec {
    TLink           link;
    ExeThreadProc   proc;
    ExeThreadHandle handle;
    void*           data;
    // ExeTimeGetMs of the thread's last sign of life; written by the thread itself.
    uint32_t        lastActivity;
    char16_t        name[EXE_THREAD_NAME_CHARS];
    uint32_t        osThreadId;
};

// Starts proc(rec) on a new thread named name; the caller owns the handle and
// closes it (usually after waiting for the thread).
ExeThreadHandle ThreadCreate(ExeThreadProc proc, void* data, const char16_t name[]);
// Waits for the thread without time-out and closes the handle.
void ExeThreadWaitClose(ExeThreadHandle thread);
bool ExeThreadWait(ExeThreadHandle thread, uint32_t timeoutMs);
void ExeThreadClose(ExeThreadHandle thread);
// Sets the last-activity time in the thread's record (workers call it around waits).
void ExeThreadSetActivity(ExeThreadRec* rec, uint32_t time);

// Watch flags; bit 0 lets SIGUSR1 dump every thread. A first non-zero set
// starts the watchdog.
constexpr uint32_t EXE_THREAD_WATCH_DUMP = 1;
void ExeThreadSetWatchFlags(uint32_t set, uint32_t clear);

// Copies the live threads (name, activity) for reports; returns how many there are.
struct ExeThreadInfo {
    char16_t name[EXE_THREAD_NAME_CHARS];
    uint32_t lastActivity;
    uint32_t osThreadId;
};
uint32_t ExeThreadList(ExeThreadInfo out[], uint32_t capacity);

// (time in ms, worker number 1..32) -> ms the worker may wait: 0 calls again at
// once, 0xFFFFFFFF has no wish.
using ExeIdleProc = uint32_t (*)(uint32_t nowMs, uint32_t workerNumber);
void ExeIdleProcAdd(ExeIdleProc proc);
void ExeIdleProcRemove(ExeIdleProc proc);
