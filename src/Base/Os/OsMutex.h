// One instance of the game per window title.
#pragma once
#include <cstdint>

// 0: this process is the only instance and keeps the claim until it ends.
// 1: another instance runs (its window was brought forward), or, with
//    *failed set, the claim could not be made or not within the time-out.
uint32_t OsSingleInstance(const char text[], bool* failed);

// The same with the wait given (tests); OsSingleInstance waits 60000 ms.
uint32_t OsSingleInstanceWait(const char text[], bool* failed, unsigned timeoutMs);

// Gives up this process's claim (tests; the kernel drops it at exit).
void OsSingleInstanceRelease();
