/*
 * Turns an error context into a call trace, names its frames, finds the loaded modules and reads
 * memory that may be unmapped. LxTraceCapture runs the unwinder on the calling thread and falls
 * back to the frame-pointer chain, which goes through LxMemRead because a damaged rbp can point
 * anywhere. The frames can then go to LxTraceSymbolize, which reports nothing unless LxTraceInit
 * has set the shared symbol state.
 */
#include "Base/Os/Linux/LxDebug.h"

#include <backtrace.h>
#include <link.h>
#include <sys/uio.h>
#include <unistd.h>
#include <unwind.h>

#include "Base/Os/Linux/LxMachine.h"

namespace {

backtrace_state* s_symbols;

void IgnoreError(void*, const char*, int) {}

// ---- Walking the stack ------------------------------------------------------------

struct Walk {
    uint64_t target;
    LxFrame* frames;
    uint32_t capacity;
    uint32_t count;
    bool     started;
};

// The walk begins in the capturing code itself, so frames are skipped until one has exactly the
// target pc; from there on they are stored. Returning _URC_NO_REASON asks for the next frame, any
// other code ends the walk.
_Unwind_Reason_Code WalkFrame(_Unwind_Context* context, void* param) {
    auto* walk = static_cast<Walk*>(param);
    int   beforeInsn = 0;
    uint64_t pc = _Unwind_GetIPInfo(context, &beforeInsn);
    if (!walk->started && pc == walk->target)
        walk->started = true;
    if (!walk->started)
        return _URC_NO_REASON;
    if (walk->count == walk->capacity || pc == 0)
        return _URC_END_OF_STACK;
    // A nonzero beforeInsn means pc is the instruction itself, as in a signal frame, and not a
    // return address; LxTraceSymbolize relies on the difference.
    walk->frames[walk->count++] = {pc, uint64_t(_Unwind_GetCFA(context)), beforeInsn != 0};
    return _URC_NO_REASON;
}

// Code without unwind tables (or a jump to a wild address) stops the unwinder;
// the frame-pointer chain still tells the callers.
uint32_t WalkFramePointers(const ErrContext& context, LxFrame frames[], uint32_t capacity) {
    uint32_t count = 0;
    frames[count++] = {context.reg[ERR_RIP], context.reg[ERR_RSP], true};
    uint64_t fp = context.reg[ERR_RBP];
    while (count < capacity) {
        uint64_t link[2];
        if (fp & 7 || !LxMemRead(fp, link, sizeof(link)) || link[1] == 0)
            break;
        // With fp at 0x1000 the saved rbp is at 0x1000 and the return address at 0x1008, so the
        // caller's stack pointer is 0x1010.
        frames[count++] = {link[1], fp + 16, false};
        // The stack grows down, so a caller's frame lies higher; a link that does not climb could
        // loop for ever, and ends the chain.
        if (link[0] <= fp)
            break;
        fp = link[0];
    }
    return count;
}

// ---- Symbols ---------------------------------------------------------------------

// The debug information names a member function without its class; the symbol
// table holds the full name, so the outermost function takes that one.
constexpr uint32_t kInlineDepth = 16;
struct Lookup {
    struct Entry {
        const char* function;
        const char* file;
        int         line;
    } entries[kInlineDepth];
    uint32_t    count;
    const char* symbol;
};

int OnPcInfo(void* param, uintptr_t, const char* file, int line, const char* function) {
    auto* lookup = static_cast<Lookup*>(param);
    if ((function || file) && lookup->count < kInlineDepth)
        lookup->entries[lookup->count++] = {function, file, line};
    // Zero asks for the next function inlined at this pc.
    return 0;
}

void OnSymbol(void* param, uintptr_t, const char* name, uintptr_t, uintptr_t) {
    static_cast<Lookup*>(param)->symbol = name;
}

// ---- Modules ---------------------------------------------------------------------

struct ModuleWalk {
    LxModuleProc proc;
    void*        param;
    bool         stopped;
    bool         first;
};

uint64_t ModuleBase(const dl_phdr_info* info) {
    for (int i = 0; i < info->dlpi_phnum; ++i)
        if (info->dlpi_phdr[i].p_type == PT_LOAD)
            return info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
    return info->dlpi_addr;
}

int OnModule(dl_phdr_info* info, size_t, void* param) {
    auto* walk = static_cast<ModuleWalk*>(param);
    // The executable comes first and carries no name of its own.
    const char* path = info->dlpi_name;
    if (walk->first && (!path || !path[0]))
        path = LxExePath();
    walk->first = false;
    if (walk->stopped)
        return 1;
    if (!walk->proc(walk->param, ModuleBase(info), path))
        walk->stopped = true;
    return walk->stopped;
}

}  // namespace

void LxTraceInit() {
    if (!s_symbols)
        s_symbols = backtrace_create_state(nullptr, 1, IgnoreError, nullptr);
}

uint32_t LxTraceCapture(const ErrContext& context, LxFrame frames[], uint32_t capacity) {
    if (capacity == 0)
        return 0;
    Walk walk{context.reg[ERR_RIP], frames, capacity, 0, false};
    _Unwind_Backtrace(WalkFrame, &walk);
    if (walk.started && walk.count > 0)
        return walk.count;
    return WalkFramePointers(context, frames, capacity);
}

void LxTraceSymbolize(const LxFrame& frame, LxSymbolProc proc, void* param) {
    if (!s_symbols)
        return;
    // A return address points after the call; its line is the call's.
    uint64_t pc = frame.exact || frame.pc == 0 ? frame.pc : frame.pc - 1;
    Lookup lookup{};
    backtrace_pcinfo(s_symbols, uintptr_t(pc), OnPcInfo, IgnoreError, &lookup);
    backtrace_syminfo(s_symbols, uintptr_t(pc), OnSymbol, IgnoreError, &lookup);
    if (lookup.count == 0) {
        if (lookup.symbol)
            proc(param, lookup.symbol, nullptr, 0);
        return;
    }
    // Entries come innermost first, so the last one is the real function that the symbol names.
    if (lookup.symbol)
        lookup.entries[lookup.count - 1].function = lookup.symbol;
    for (uint32_t i = 0; i < lookup.count; ++i)
        proc(param, lookup.entries[i].function, lookup.entries[i].file, lookup.entries[i].line);
}

bool LxMemRead(uint64_t address, void* out, size_t bytes) {
    if (bytes == 0)
        return true;
    iovec local{out, bytes};
    iovec remote{reinterpret_cast<void*>(uintptr_t(address)), bytes};
    // The kernel does the copy, so a bad address gives -1 or a short count instead of a signal.
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == ssize_t(bytes);
}

bool LxModulesEnum(LxModuleProc proc, void* param) {
    ModuleWalk walk{proc, param, false, true};
    dl_iterate_phdr(OnModule, &walk);
    return true;
}

uint64_t LxExeBase() {
    uint64_t base = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* param) {
            *static_cast<uint64_t*>(param) = ModuleBase(info);
            // Nonzero stops after the first object, the executable.
            return 1;
        },
        &base);
    return base;
}
