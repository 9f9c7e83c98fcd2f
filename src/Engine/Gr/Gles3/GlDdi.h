// The entry of the OpenGL ES 3 back end (interface 2): walks a command stream
// on the one thread that owns the back end, sending each record to its
// handler through one table by command type. Types without a handler are
// logged ("GlES DDI command not implemented: %d") and answered
// DDI_NOT_SUPPORTED.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrDdi.h"

uint32_t GlDdiProc(uint32_t deviceIndex, uint32_t bytes, const void* stream);

// Whether this system can draw: an EGL display initialises and a GL ES 3
// context can be made on it (then destroyed). When not, reason says why.
bool GlProbe(char reason[], uint32_t chars);

struct GlContext;
// Runs one record for a context (null only for commands 26 and 27).
uint32_t GlDdiDispatch(GlContext* context, const DdiCommand* cmd);
