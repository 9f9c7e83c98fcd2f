// Between the executive's own modules.
#pragma once
#include <cstdint>

#include "Base/Os/Exe/ExeThread.h"

// Calls every idle procedure once with the may-not-wait flag cleared; the
// smallest wait they asked for (unsigned), 0xFFFFFFFF when none asked.
uint32_t ExeIdleProcsRun(uint32_t nowMs, uint32_t workerNumber);
uint32_t ExeIdleProcCount();

// Steps of the exit routine, each with a time-out.
void ExeTimerShutdown(uint32_t timeoutMs);
void ExeLookupShutdown(uint32_t timeoutMs);
void ExeThreadShutdown(uint32_t timeoutMs);

// Fills the interface table with the completion-queue executive.
struct ExeIoApi;
void NtFillApi(ExeIoApi* api);

// Worker count for a processor count: twice as many, at most 32.
uint32_t NtWorkerCountFor(uint32_t processors);
