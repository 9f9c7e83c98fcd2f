// The diagnostic log and the command runner that appends console programs'
// output to it.
#pragma once
#include <cstdarg>
#include <cstdint>

#include "Base/Os/Lock.h"
#include "Base/Rtl/Array.h"

struct OsEvent;

// 8-bit text, always terminated; the runner, output readers and connect
// completions append to it under the lock.
struct DiagLog {
    DiagLog();
    ~DiagLog();
    void Printf(const char format[], ...);
    void Append(const char bytes[], uint32_t count);
    // Drops the terminator (and a last NUL the output ended with) before raw bytes.
    TArray<char> text;
    Lock         lock;
};

// Runs the program (argv[0] looked up on PATH, no shell) and appends its
// standard output and error to the log, whole lines at a time. A set cancel
// event ends it at once.
void DiagExecRun(DiagLog* log, const char* const argv[], OsEvent* cancel);
