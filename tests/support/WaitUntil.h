// Polls a condition that other threads make true.
#pragma once
#include <chrono>

#include "Base/Os/Linux/LxTime.h"

// True once done() holds; false when it still does not after timeoutMs of
// wall time (a done() that does work, such as drawing a frame, counts too).
// The default is generous: a loaded machine can hold a background thread back
// for seconds, and success returns as soon as it holds.
template <typename Done>
bool WaitUntil(Done done, uint32_t timeoutMs = 30000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        LxTimeSleep(1);
    }
    return true;
}
