/*
 * Passes the quit-signal calls to the Linux layer and keeps the process's exit code.
 */
#include "Base/Os/OsQuit.h"

#include <atomic>

#include "Base/Os/Linux/LxQuitSignal.h"

void OsQuitSignalInstall() {
    LxQuitSignalInstall();
}

bool OsQuitSignalPending() {
    return LxQuitSignalPending();
}

int OsQuitSignalCount() {
    return LxQuitSignalCount();
}

bool OsQuitSignalTake() {
    return LxQuitSignalTake();
}

namespace {
std::atomic<int> s_exitCode{0};
}  // namespace

void OsExitCodeSet(int code) {
    int none = 0;
    // Stores only while the code is still 0: setting 3, then 5, leaves 3.
    s_exitCode.compare_exchange_strong(none, code);
}

int OsExitCodeGet() {
    return s_exitCode.load();
}
