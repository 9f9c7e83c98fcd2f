#include "Base/Os/Linux/LxQuitSignal.h"

#include <signal.h>

#include <atomic>

namespace {

std::atomic<int> s_pending{0};
std::atomic<int> s_received{0};

void OnQuitSignal(int signo) {
    if (s_received.fetch_add(1)) {
        // Asked again: the program did not stop on the first request, end now.
        signal(signo, SIG_DFL);
        raise(signo);
        return;
    }
    s_pending = 1;
}

}  // namespace

void LxQuitSignalInstall() {
    // Installing starts the count afresh: requests before it are not a
    // first request that this run of the program left unanswered.
    s_pending  = 0;
    s_received = 0;
    struct sigaction sa = {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

bool LxQuitSignalPending() {
    return s_pending.load() != 0;
}

int LxQuitSignalCount() {
    return s_received.load();
}

bool LxQuitSignalTake() {
    return s_pending.exchange(0) != 0;
}
