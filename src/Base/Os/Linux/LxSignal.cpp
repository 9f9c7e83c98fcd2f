/*
 * Turns SIGUSR1 into a semaphore wake-up plus a flag, so that a thread sleeping in
 * LxDumpSignalWait can then ask LxDumpSignalTake whether a signal or a plain post woke it.
 */
#include "Base/Os/Linux/LxSignal.h"

#include <semaphore.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace {

// sem_post is one of the few calls a signal handler may make.
sem_t                 s_wake;
std::atomic<int>      s_requested{0};
std::once_flag        s_once;

void OnSignal(int) {
    s_requested.store(1, std::memory_order_relaxed);
    sem_post(&s_wake);
}

void Init() {
    sem_init(&s_wake, 0, 0);
}

}  // namespace

void LxDumpSignalInstall() {
    // The semaphore must exist before the handler can post to it.
    std::call_once(s_once, Init);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &sa, nullptr);
}

bool LxDumpSignalWait(uint32_t timeoutMs) {
    std::call_once(s_once, Init);
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
    // Carries into seconds: 0.7 s plus 500 ms gives 1200000000 ns, stored as 200000000 and one
    // more second.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    while (sem_timedwait(&s_wake, &deadline) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

void LxDumpSignalPost() {
    std::call_once(s_once, Init);
    sem_post(&s_wake);
}

bool LxDumpSignalTake() {
    // Several signals before one take count as a single request.
    return s_requested.exchange(0, std::memory_order_relaxed) != 0;
}
