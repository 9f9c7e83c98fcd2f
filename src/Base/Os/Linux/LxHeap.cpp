#include "Base/Os/Linux/LxHeap.h"

#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <cstdint>
#include <cstdio>

size_t LxHeapUsableSize(const void* block) {
    return malloc_usable_size(const_cast<void*>(block));
}

void LxHeapKeepFreed(size_t bytes) {
    // Both fixed: either one alone stops the runtime's own adjustment and
    // leaves blocks past 128 KiB mapped and unmapped at every call.
    mallopt(M_MMAP_THRESHOLD, int(bytes));
    mallopt(M_TRIM_THRESHOLD, int(2 * bytes));
}

void LxGetMemoryFigures(LxMemoryFigures* figures) {
    *figures = {};
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        uint64_t unit = info.mem_unit ? info.mem_unit : 1;
        figures->totalPhys = info.totalram * unit;
        // Free plus buffers is what the system could hand out without paging.
        figures->availPhys = (uint64_t(info.freeram) + info.bufferram) * unit;
        figures->totalSwap = info.totalswap * unit;
        figures->availSwap = info.freeswap * unit;
    }
    // The process's address space: its limit, or the 47-bit user half.
    struct rlimit limit {};
    uint64_t total = uint64_t(1) << 47;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        total = limit.rlim_cur;
    uint64_t used = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        unsigned long pages = 0;
        if (std::fscanf(f, "%lu", &pages) == 1)
            used = uint64_t(pages) * 4096;
        std::fclose(f);
    }
    figures->totalVirtual = total;
    figures->availVirtual = used < total ? total - used : 0;
}

void LxThreadExit(int code) {
    pthread_exit(reinterpret_cast<void*>(intptr_t(code)));
}
