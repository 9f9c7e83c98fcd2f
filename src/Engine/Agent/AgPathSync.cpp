/*
 * Latches one atomic flag: once set, it is never cleared.
 */
#include "Engine/Agent/AgPathSync.h"

#include <atomic>

namespace {
std::atomic<bool> s_outOfSync;
}

void AgSetPathOutOfSync() {
    s_outOfSync = true;
}

bool AgIsPathOutOfSync() {
    return s_outOfSync;
}
