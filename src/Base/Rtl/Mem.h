// The one allocation interface of the program. Running out of memory is never
// reported to the caller: a request either succeeds or ends the program.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t MEM_FLAG_INPLACE = 1;  // MemRealloc only: resize where it lies or return null
constexpr uint32_t MEM_FLAG_ZERO    = 2;  // a newly allocated block is zero-filled

// Every request asks for fewer bytes than this.
constexpr size_t MAX_ALLOC = 0x7FFFFFFF;

// Machine memory figures; the first six in MiB.
struct MemStatus {
    uint32_t totalPhys;
    uint32_t availPhys;
    uint32_t totalPageFile;
    uint32_t availPageFile;
    uint32_t totalVirtual;
    uint32_t availVirtual;
    uint32_t memoryLoad;  // percent
};

void*  MemAlloc(size_t bytes, uint32_t flags, const char file[], int line);
void*  MemRealloc(void* ptr, size_t bytes, uint32_t flags, const char file[], int line);
void   MemFree(void* ptr);
size_t MemSize(const void* ptr);
void*  MemDup(const void* ptr, size_t bytes, uint32_t flags, const char file[], int line);

void MemCopy(void* dest, const void* source, size_t bytes);
void MemSet(void* dest, uint8_t value, size_t bytes);
void MemZero(void* dest, size_t bytes);
int  MemCmp(const void* a, const void* b, size_t bytes);
// An empty hook, for tables of procedures whose slot has nothing to do.
void MemNop();

void MemGetStatus(MemStatus* status);
void MemDisableLeakReport();

// Heap walk: the client heap keeps no block records, so it reports none. A
// tracking heap put in its place calls the callback once per live block.
struct MemBlockInfo {
    const void* address;
    uint32_t    size;
    const char* file;
    int         line;
};
using MemBlockCallback = void (*)(const MemBlockInfo& block, void* param);
void MemWalkHeap(MemBlockCallback callback, void* param);

// The walk's reporter of the out-of-memory path ("MemErr.log") and of the leak
// report at exit ("MemLeak.log"): the file is made at the first block, and
// each block becomes one line "offset %p size %u %s:%d\r\n".
struct MemReport {
    const char16_t* fileName;
    bool            showBox;  // the leak report may show a message box
    int32_t         file   = -1;
    bool            tried  = false;  // the file was made, or could not be
    uint64_t        offset = 0;
};
void MemReportBlock(const MemBlockInfo& block, void* report);
// Closes the file the walk made, if any.
void MemReportClose(MemReport* report);

#define MEMALLOC(bytes, flags)        MemAlloc((bytes), (flags), __FILE__, __LINE__)
#define MEMREALLOC(ptr, bytes, flags) MemRealloc((ptr), (bytes), (flags), __FILE__, __LINE__)
#define MEMDUP(ptr, bytes, flags)     MemDup((ptr), (bytes), (flags), __FILE__, __LINE__)
