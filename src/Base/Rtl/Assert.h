// Assertions state a program's own preconditions. They are for programming
// errors only: data from outside is checked where it enters and never asserted.
#pragma once
#include "Base/Os/ErrDump.h"

#define ASSERT(expr) \
    ((expr) ? (void)0 : ErrAssert(#expr, __FILE__, __LINE__))

#define ASSERTMSG(expr, msg) \
    ((expr) ? (void)0 : ErrAssert((msg), __FILE__, __LINE__))

#define FATAL(msg) ErrAssert((msg), __FILE__, __LINE__)

// The default of a switch that has a case for every valid value.
#define NO_VALID_CASE(var) \
    ErrAssert("No valid case for switch variable '" #var "'", __FILE__, __LINE__)
