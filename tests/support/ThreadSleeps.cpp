/*
 * Reads a thread's entry under /proc to tell whether it is blocked in one of the given system
 * calls, and polls that reading until it holds.
 */
#include "support/ThreadSleeps.h"

#include <cstdio>
#include <string>

#include "support/StepUntil.h"

bool ThreadSleepsIn(pid_t pid, pid_t tid, std::initializer_list<long> calls) {
    const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall";
    FILE*             f    = std::fopen(path.c_str(), "r");
    if (!f)
        return false;
    // "running", or the call's number and arguments while the thread is in one.
    long       call = -1;
    const bool in   = std::fscanf(f, "%ld", &call) == 1;
    std::fclose(f);
    // A running thread's file starts with a word, so no number is read. A thread blocked outside a
    // system call shows -1, which matches no call number.
    if (!in)
        return false;
    for (long c : calls)
        if (c == call)
            return true;
    return false;
}

::testing::AssertionResult WaitForThreadSleepingIn(pid_t pid, pid_t tid, std::initializer_list<long> calls) {
    return StepUntil([] {}, [&] { return ThreadSleepsIn(pid, tid, calls); },
                     "thread " + std::to_string(tid) + " of process " + std::to_string(pid) + " asleep in its wait");
}
