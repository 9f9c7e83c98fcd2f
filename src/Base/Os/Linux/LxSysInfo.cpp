/*
 * Answers questions about the machine from system calls, the CPUID instruction and the
 * environment, and hands out anonymous memory pages. The queries keep no state between calls. The
 * page functions share a locked table from address to length, which an allocation fills and the
 * matching free consults and clears.
 */
#include "Base/Os/Linux/LxSysInfo.h"

#include <cpuid.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

uint32_t LxProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // This fails when the kernel's mask is larger than cpu_set_t; the count of online processors
    // then stands in.
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0)
            return uint32_t(n);
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? uint32_t(n) : 1;
}

uint32_t LxPageSize() {
    long size = sysconf(_SC_PAGESIZE);
    return size > 0 ? uint32_t(size) : 4096;
}

bool LxCpuid(uint32_t leaf, uint32_t regs[4]) {
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    unsigned a, b, c, d;
    if (!__get_cpuid_count(leaf, 0, &a, &b, &c, &d)) {
        // __get_cpuid_count refuses leaves above the maximum; the maximum
        // queries themselves always answer when CPUID exists.
        if (leaf != 0 && leaf != 0x80000000u)
            return false;
        __cpuid_count(leaf, 0, a, b, c, d);
    }
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
    return true;
}

uint64_t LxReadTimeStamp() {
    return __rdtsc();
}

bool LxKernelVersion(uint32_t* major, uint32_t* minor, uint32_t* patch) {
    *major = *minor = *patch = 0;
    utsname name{};
    if (uname(&name) != 0)
        return false;
    unsigned a = 0, b = 0, c = 0;
    // Two numbers are enough: "6.1-rc3" gives 6 and 1 and leaves patch at 0.
    if (std::sscanf(name.release, "%u.%u.%u", &a, &b, &c) < 2)
        return false;
    *major = a;
    *minor = b;
    *patch = c;
    return true;
}

void LxKernelText(char out[], uint32_t capacity) {
    if (!capacity)
        return;
    out[0] = 0;
    utsname name{};
    if (uname(&name) == 0)
        std::snprintf(out, capacity, "%s %s %s", name.sysname, name.release, name.version);
}

void LxLocaleName(LxLocaleKind kind, char out[], uint32_t capacity) {
    if (!capacity)
        return;
    const char* category = kind == LX_LOCALE_MESSAGES ? "LC_MESSAGES" : "LC_CTYPE";
    const char* name = nullptr;
    for (const char* var : {"LC_ALL", category, "LANG"}) {
        const char* value = std::getenv(var);
        // A variable set to an empty string counts as unset, so the search goes on to the next.
        if (value && value[0]) {
            name = value;
            break;
        }
    }
    std::snprintf(out, capacity, "%s", name ? name : "C");
}

namespace {

// munmap needs the length that the caller of LxPageFree does not give.
std::mutex                           s_pageLock;
std::unordered_map<void*, uint64_t>* s_pageSizes;

}  // namespace

void* LxPageAlloc(uint64_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    std::lock_guard<std::mutex> held(s_pageLock);
    if (!s_pageSizes)
        s_pageSizes = new std::unordered_map<void*, uint64_t>;
    (*s_pageSizes)[p] = bytes;
    return p;
}

void LxPageFree(void* address) {
    uint64_t bytes = 0;
    {
        std::lock_guard<std::mutex> held(s_pageLock);
        if (!s_pageSizes)
            return;
        auto found = s_pageSizes->find(address);
        // Null, or an address inside an allocation rather than at its start, is not in the table
        // and is ignored.
        if (found == s_pageSizes->end())
            return;
        bytes = found->second;
        // The record goes before the pages do: once unmapped, the address may be handed to another
        // thread's allocation, whose new record would then be the one erased.
        s_pageSizes->erase(found);
    }
    munmap(address, bytes);
}
