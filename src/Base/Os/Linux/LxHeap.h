// The C runtime heap and the machine's memory figures.
#pragma once
#include <cstddef>
#include <cstdint>

size_t LxHeapUsableSize(const void* block);
// Freed blocks up to this size stay with the heap for the next allocation
// instead of going back to the system (larger ones are mapped on their own).
void LxHeapKeepFreed(size_t bytes);

struct LxMemoryFigures {
    uint64_t totalPhys, availPhys;
    uint64_t totalSwap, availSwap;
    uint64_t totalVirtual, availVirtual;
};
void LxGetMemoryFigures(LxMemoryFigures* figures);

// Ends the calling thread only (the rest of the process goes on).
[[noreturn]] void LxThreadExit(int code);
