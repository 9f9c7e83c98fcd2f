// The two functions the event loop's crash guard asks before reporting.
#pragma once
#include <cstdint>

#include "Base/Os/ErrDump.h"

// ERR_FILTER_EXECUTE_HANDLER for anything but a breakpoint, and for a
// breakpoint routine (the breakpoint followed by a return or by another
// breakpoint). Any other breakpoint is stepped over: the context's instruction
// pointer goes one byte past it and the result is ERR_FILTER_CONTINUE_EXECUTION.
int32_t OsBreakpointFilter(ErrException* exception);

// 1 when, after a stack overflow, the calling thread's stack is again guarded
// against the next one; 0 for any other code or when that can't be told.
uint32_t OsStackGuardRestore(uint32_t code);
