// Fatal signals, per-thread signal stacks and stopping threads for a dump.
#pragma once
#include <cstdint>

#include "Base/Os/ErrDump.h"

// Called on the thread that took the signal; returns true to resume it.
using LxFatalSignalProc = bool (*)(ErrException* exception);

// Installs the handlers of SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT and SIGTRAP
// (on the signal stack, re-entrant so that a fault inside the report is seen).
void LxSignalInstall(LxFatalSignalProc proc);

// Gives the calling thread a signal stack of its own unless it has a big enough one.
void LxSignalStackAttach();

// True when the page just below the calling thread's stack can't be touched
// (a guard page, or nothing mapped), so running off the stack faults.
bool LxStackGuardInPlace();

// The calling thread's registers; rip, rsp and rbp are the caller's own.
void LxCaptureContext(ErrContext* context);

// Stopping other threads. The stopped thread takes its own registers and trace
// in a signal handler and waits there until LxThreadResume.
constexpr uint32_t LX_SNAPSHOT_FRAMES = 100;
struct LxFrame {
    uint64_t pc;     // the instruction (exact) or a return address
    uint64_t frame;  // the frame's canonical address
    bool     exact;  // pc is the faulting instruction itself
};
struct LxThreadSnapshot {
    ErrContext context;
    LxFrame    frames[LX_SNAPSHOT_FRAMES];
    uint32_t   frameCount;
    uint32_t   osThreadId;
    volatile uint32_t state;  // private to LxSignal
};
// Returns false when the thread does not exist or did not answer in time.
bool LxThreadSuspend(uint32_t osThreadId, LxThreadSnapshot* snapshot, uint32_t timeoutMs);
void LxThreadResume(LxThreadSnapshot* snapshot);
