// Polls a condition that other threads make true.
#pragma once
#include "Base/Os/Linux/LxTime.h"

// True once done() holds; false when it still does not after about timeoutMs.
template <typename Done>
bool WaitUntil(Done done, uint32_t timeoutMs = 10000) {
    for (uint32_t i = 0; i < timeoutMs && !done(); ++i)
        LxTimeSleep(1);
    return done();
}
