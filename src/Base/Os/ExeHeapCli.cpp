// The client heap: the C runtime heap plus the size limit, zero-filling, the
// in-place rule and the out-of-memory path. It adds nothing to a block.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Base/Os/Linux/LxHeap.h"
#include "Base/Os/OsError.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"

namespace {

std::atomic<uint32_t> s_outOfMemory{0};
std::atomic<bool>     s_leakReport{true};

[[noreturn]] void MemOutOfMemory(const char file[], int line) {
    // One report for the whole process; a second thread out of memory just ends.
    if (s_outOfMemory.exchange(1))
        LxThreadExit(1);
    MemReport report{u"MemErr.log", false};
    MemWalkHeap(MemReportBlock, &report);
    MemReportClose(&report);
    ErrAssert("Out of memory", file, line);
}

void* HeapAlloc(size_t bytes, uint32_t flags, const char file[], int line) {
    ASSERTMSG(bytes < MAX_ALLOC, "bytes < MAX_ALLOC");
    // malloc(0) may return null, which is not running out of memory.
    void* block = (flags & MEM_FLAG_ZERO) ? std::calloc(bytes ? bytes : 1, 1)
                                          : std::malloc(bytes ? bytes : 1);
    if (!block)
        MemOutOfMemory(file, line);
    return block;
}

// Blocks of a few hundred KiB are freed and made again on the interactive
// thread (a recombine's vertices); pages handed back to the system at each
// free cost more in faults than the work that fills them.
constexpr size_t KEEP_FREED = 32u << 20;

struct KeepFreed {
    KeepFreed() { LxHeapKeepFreed(KEEP_FREED); }
} s_keepFreed;

// At exit the heap reports its live blocks unless a crash switched that off.
struct LeakReport {
    ~LeakReport() {
        if (s_leakReport) {
            MemReport report{u"MemLeak.log", true};
            MemWalkHeap(MemReportBlock, &report);
            MemReportClose(&report);
        }
    }
} s_leakReportAtExit;

}  // namespace

void* MemAlloc(size_t bytes, uint32_t flags, const char file[], int line) {
    return HeapAlloc(bytes, flags, file, line);
}

void* MemRealloc(void* ptr, size_t bytes, uint32_t flags, const char file[], int line) {
    ASSERTMSG(bytes < MAX_ALLOC, "bytes < MAX_ALLOC");
    if (!ptr)
        return HeapAlloc(bytes, flags, file, line);
    if (flags & MEM_FLAG_INPLACE) {
        // The runtime heap has no in-place resize; the block's own slack is all
        // that can be had without moving it.
        return LxHeapUsableSize(ptr) >= bytes ? ptr : nullptr;
    }
    // realloc to 0 bytes frees and returns null: keep a live block instead.
    void* block = std::realloc(ptr, bytes ? bytes : 1);
    if (!block)
        MemOutOfMemory(file, line);
    return block;
}

void MemFree(void* ptr) {
    std::free(ptr);
}

size_t MemSize(const void* ptr) {
    ASSERT(ptr);
    return LxHeapUsableSize(ptr);
}

void* MemDup(const void* ptr, size_t bytes, uint32_t flags, const char file[], int line) {
    void* block = HeapAlloc(bytes, flags, file, line);
    std::memcpy(block, ptr, bytes);
    return block;
}

void MemCopy(void* dest, const void* source, size_t bytes) {
    std::memmove(dest, source, bytes);
}

void MemSet(void* dest, uint8_t value, size_t bytes) {
    std::memset(dest, value, bytes);
}

void MemZero(void* dest, size_t bytes) {
    std::memset(dest, 0, bytes);
}

void MemNop() {}

int MemCmp(const void* a, const void* b, size_t bytes) {
    int r = bytes ? std::memcmp(a, b, bytes) : 0;
    return (r > 0) - (r < 0);
}

void MemGetStatus(MemStatus* status) {
    LxMemoryFigures f;
    LxGetMemoryFigures(&f);
    auto mib = [](uint64_t bytes) { return uint32_t(bytes >> 20); };
    status->totalPhys     = mib(f.totalPhys);
    status->availPhys     = mib(f.availPhys);
    status->totalPageFile = mib(f.totalPhys + f.totalSwap);
    status->availPageFile = mib(f.availPhys + f.availSwap);
    status->totalVirtual  = mib(f.totalVirtual);
    status->availVirtual  = mib(f.availVirtual);
    status->memoryLoad =
        f.totalPhys ? uint32_t(100 - (f.availPhys * 100) / f.totalPhys) : 0;
}

void MemDisableLeakReport() {
    s_leakReport = false;
}

void MemWalkHeap(MemBlockCallback, void*) {
    // The client heap keeps no per-block records.
}

void MemReportBlock(const MemBlockInfo& block, void* param) {
    auto* report = static_cast<MemReport*>(param);
    if (!report->tried) {
        report->tried = true;
        // No window of ours is ever top-most, so nothing hides a message box.
        report->file = OsCreateFile(report->fileName, OS_GENERIC_WRITE, OS_FILE_SHARE_READ, OS_CREATE_ALWAYS, 0);
        if (report->file < 0) {
            char name[260];
            StrToNarrow(name, report->fileName, sizeof(name));
            LogMsg(LOG_ERROR, "Unable to create file '%s' (%u)", name, OsGetLastError());
        }
    }
    char line[512];
    int  n = StrPrintfA(line, sizeof(line), "offset %p size %u %s:%d\r\n", block.address, block.size,
                        block.file ? block.file : "", block.line);
    if (report->file >= 0 && n > 0 && OsWriteFile(report->file, report->offset, line, uint32_t(n)))
        report->offset += uint64_t(n);
}

void MemReportClose(MemReport* report) {
    if (report->file >= 0)
        OsCloseFile(report->file);
    report->file = -1;
}

// Every object allocation goes through the one interface.
void* operator new(size_t bytes) {
    return MemAlloc(bytes, 0, "Base/Rtl/Mem", 25);
}
void* operator new[](size_t bytes) {
    return MemAlloc(bytes, 0, "Base/Rtl/Mem", 25);
}
// The non-throwing forms too: a replaced delete must pair with every new.
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
    return MemAlloc(bytes, 0, "Base/Rtl/Mem", 25);
}
void* operator new[](size_t bytes, const std::nothrow_t&) noexcept {
    return MemAlloc(bytes, 0, "Base/Rtl/Mem", 25);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    MemFree(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    MemFree(block);
}
void operator delete(void* block) noexcept {
    MemFree(block);
}
void operator delete[](void* block) noexcept {
    MemFree(block);
}
void operator delete(void* block, size_t) noexcept {
    MemFree(block);
}
void operator delete[](void* block, size_t) noexcept {
    MemFree(block);
}
