// The thread-dump request: SIGUSR1 from outside (kill -USR1) asks the watchdog
// for a report of every thread.
#pragma once
#include <cstdint>

// Installs the SIGUSR1 handler (once).
void LxDumpSignalInstall();
// Waits up to timeoutMs for a request or a wake-up; true when one came.
bool LxDumpSignalWait(uint32_t timeoutMs);
// Wakes the waiter (as a request would).
void LxDumpSignalPost();
// Takes a pending SIGUSR1 request; false when none came since the last take.
bool LxDumpSignalTake();
