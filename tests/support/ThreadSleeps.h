// Whether a thread is asleep in the kernel in one of the given system calls
// (<sys/syscall.h> numbers), as /proc/<pid>/task/<tid>/syscall shows it. A
// test that wakes a waiting thread (or process) waits for this first, so that
// its wake-up is what ends the wait, not something that came before it.
#pragma once
#include <sys/syscall.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <initializer_list>

// The calls a thread sleeps in for a set time (nanosleep, and the clock call
// the C library makes of it).
constexpr std::initializer_list<long> THREAD_TIMED_SLEEPS = {SYS_nanosleep, SYS_clock_nanosleep};
// Any call a thread waits in: a lock or condition (futex), a timed sleep, a
// wait on descriptors.
constexpr std::initializer_list<long> THREAD_ANY_WAIT = {SYS_futex,  SYS_nanosleep, SYS_clock_nanosleep,
                                                         SYS_poll,   SYS_ppoll,     SYS_select,
                                                         SYS_pselect6, SYS_epoll_wait, SYS_epoll_pwait};

bool ThreadSleepsIn(pid_t pid, pid_t tid, std::initializer_list<long> calls);
// Waits until it does, bounded as StepUntil bounds its waits. Safe in a
// forked child: it uses no test assertion.
::testing::AssertionResult WaitForThreadSleepingIn(pid_t pid, pid_t tid, std::initializer_list<long> calls);
