// Polls a condition that other threads make true.
#pragma once
#include "Base/Os/Linux/LxTime.h"

// True once done() holds; false when it still does not after about timeoutMs.
// The default is generous: a loaded machine can hold a background thread back
// for seconds, and success returns as soon as it holds.
template <typename Done>
bool WaitUntil(Done done, uint32_t timeoutMs = 30000) {
    for (uint32_t i = 0; i < timeoutMs && !done(); ++i)
        LxTimeSleep(1);
    return done();
}
