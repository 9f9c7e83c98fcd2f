// The sanitizer's leak check run in the middle of a test: whether it finds
// blocks that no pointer reaches any more (it prints each one with the
// stack that made it). Builds without the leak checker run none.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

inline bool LeakCheckAvailable() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

inline bool LeakCheckFindsLeaks() {
#if defined(__SANITIZE_ADDRESS__)
    return __lsan_do_recoverable_leak_check() != 0;
#else
    return false;
#endif
}
