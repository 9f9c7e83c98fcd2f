// What the crash reporter reads of the process: call traces with function,
// file and line, the loaded modules, and memory that may not be readable.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Base/Os/ErrDump.h"
#include "Base/Os/Linux/LxFatal.h"

// Creates the symbol reader; must run before any crash (it reads nothing yet).
void LxTraceInit();

// Walks the calling thread's stack and keeps the frames from the one whose
// instruction is the context's rip; when the walk never reaches it, the trace
// is rip followed by the frame-pointer chain from rbp.
uint32_t LxTraceCapture(const ErrContext& context, LxFrame frames[], uint32_t capacity);

// Calls proc for the function, file and line of pc: inlined functions first,
// then the function they were inlined into. Names are as the symbols hold them.
using LxSymbolProc = void (*)(void* param, const char* function, const char* file, int line);
void LxTraceSymbolize(const LxFrame& frame, LxSymbolProc proc, void* param);

// Copies memory of this process without faulting; false when any byte is unreadable.
bool LxMemRead(uint64_t address, void* out, size_t bytes);

// Calls proc for each loaded module (load address, path; the path may be empty);
// stops when proc returns false. Returns false when modules cannot be listed.
using LxModuleProc = bool (*)(void* param, uint64_t base, const char* path);
bool LxModulesEnum(LxModuleProc proc, void* param);
uint64_t LxExeBase();
