// The C runtime heap and the machine's memory figures.
#pragma once
#include <cstddef>
#include <cstdint>

size_t LxHeapUsableSize(const void* block);

struct LxMemoryFigures {
    uint64_t totalPhys, availPhys;
    uint64_t totalSwap, availSwap;
    uint64_t totalVirtual, availVirtual;
};
void LxGetMemoryFigures(LxMemoryFigures* figures);

// Ends the calling thread only (the rest of the process goes on).
[[noreturn]] void LxThreadExit(int code);
