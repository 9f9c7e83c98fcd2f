// Performance reports of the graphics core.
#pragma once
#include <cstdint>

#include "Engine/Gr/Img/ImgFmt.h"

// Reports a conversion from formatB to formatA that had no direct kernel and
// went through ARGB 8888. flags are the blit mode bits (0x1 blending,
// 0x2 preserve alpha, 0x4 preserve rgb). The text goes to the debug trace hook.
void GrPerfWarnNoBlitter(const char sourceFile[], int line, const char caller[], EGrFormat formatA,
                         EGrFormat formatB, uint32_t flags);

// The debug trace hook; by default it discards the text. Returns the previous hook.
using GrPerfTraceProc = void (*)(const char* text);
GrPerfTraceProc GrPerfSetTraceHook(GrPerfTraceProc hook);
