// Facts about the machine: processors, pages, the kernel, the user's locale.
#pragma once
#include <cstdint>

// Processors this process may run on (at least 1).
uint32_t LxProcessorCount();
uint32_t LxPageSize();

// CPUID; false when the processor has none. Leaf results as EAX, EBX, ECX, EDX.
bool     LxCpuid(uint32_t leaf, uint32_t regs[4]);
uint64_t LxReadTimeStamp();

// The kernel release as numbers ("6.1.0-18-amd64" gives 6, 1, 0); false when unknown.
bool     LxKernelVersion(uint32_t* major, uint32_t* minor, uint32_t* patch);
// "Linux 6.1.0-18-amd64 #1 SMP ..." (system, release, version); empty when unknown.
void     LxKernelText(char out[], uint32_t capacity);

// The locale name that governs a kind of text ("de_DE.UTF-8"), from the
// environment as the C library reads it; "C" when none is set.
enum LxLocaleKind : uint32_t { LX_LOCALE_CTYPE, LX_LOCALE_MESSAGES };
void     LxLocaleName(LxLocaleKind kind, char out[], uint32_t capacity);

// Committed read-write pages; null on failure. LxPageFree releases the whole
// allocation that starts at address.
void*    LxPageAlloc(uint64_t bytes);
void     LxPageFree(void* address);
