// Threads with waitable handles. A handle may be waited on with a time-out any
// number of times and is released with LxThreadClose, whether or not the
// thread has ended.
#pragma once
#include <cstdint>

struct LxThread;
using LxThreadProc = uint32_t (*)(void* param);

// Starts proc(param) on a new thread; null with the error number on failure.
LxThread* LxThreadStart(LxThreadProc proc, void* param, int* error);
// True when the thread has ended within the time-out (LX_INFINITE waits for ever).
bool      LxThreadWait(LxThread* thread, uint32_t timeoutMs);
// The thread's result; valid once a wait reported its end.
uint32_t  LxThreadResult(LxThread* thread);
void      LxThreadClose(LxThread* thread);

// Names the calling thread for debuggers and thread lists (15 bytes kept).
void      LxThreadSetName(const char name[]);
uint32_t  LxThreadCurrentId();
// Gives up the rest of the calling thread's time slice.
void      LxThreadYield();
