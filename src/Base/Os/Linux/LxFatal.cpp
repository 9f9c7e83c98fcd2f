/*
 * Turns fatal Linux signals into ErrException records for a procedure supplied by the caller, and
 * can stop another thread to collect its registers and trace. LxSignalInstall stores the procedure
 * and registers the handlers; OnFatalSignal then copies the registers, classifies the cause and
 * either resumes the thread or ends the process. Suspension uses a separate real-time signal:
 * requester and stopped thread share the snapshot published in s_request and advance its state
 * word atomically. Signal stacks belong to a thread, so LxSignalInstall equips just its own
 * caller, and other threads need LxSignalStackAttach themselves.
 */
#include "Base/Os/Linux/LxFatal.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Base/Os/Linux/LxDebug.h"
#include "Base/Os/Linux/LxThread.h"

namespace {

// The report runs on the signal stack, symbol reading included.
constexpr size_t kSignalStackBytes = 512 * 1024;
constexpr size_t kGuardBytes       = 4096;
// A fault this close to the stack pointer is the stack running out.
constexpr uint64_t kStackOverflowReach = 64 * 1024;

const int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};

LxFatalSignalProc s_fatalProc;

// A function rather than a constant because glibc works out SIGRTMIN at run time, after setting
// aside the first real-time signals for its threading code.
int SuspendSignal() {
    return SIGRTMIN + 4;
}

// ---- Signal stacks ---------------------------------------------------------------

struct SignalStack {
    void*   mapping = nullptr;
    stack_t previous{};
    ~SignalStack() {
        if (!mapping)
            return;
        // Hand back whatever stack the thread had before (a sanitizer's own).
        stack_t current{};
        sigaltstack(nullptr, &current);
        // The usable stack starts one guard page above the mapping. If something else has replaced
        // it since, that registration is left alone and just the mapping goes.
        if (current.ss_sp == static_cast<char*>(mapping) + kGuardBytes) {
            if (previous.ss_flags & SS_DISABLE) {
                stack_t off{};
                off.ss_flags = SS_DISABLE;
                sigaltstack(&off, nullptr);
            } else {
                sigaltstack(&previous, nullptr);
            }
        }
        // Comes after the kernel has been pointed elsewhere: a signal delivered on an unmapped
        // stack would kill the process.
        munmap(mapping, kSignalStackBytes + kGuardBytes);
    }
};
thread_local SignalStack t_signalStack;

// ---- Translation of a signal -----------------------------------------------------

uint64_t SegmentRegister(int which) {
    uint16_t value = 0;
    if (which == 0)
        asm volatile("mov %%ds, %0" : "=r"(value));
    else
        asm volatile("mov %%es, %0" : "=r"(value));
    return value;
}

void ContextFromSignal(const ucontext_t* uc, ErrContext* out) {
    const greg_t* g = uc->uc_mcontext.gregs;
    static const int kMap[][2] = {
        {ERR_RAX, REG_RAX}, {ERR_RBX, REG_RBX}, {ERR_RCX, REG_RCX}, {ERR_RDX, REG_RDX},
        {ERR_RSI, REG_RSI}, {ERR_RDI, REG_RDI}, {ERR_R8, REG_R8},   {ERR_R9, REG_R9},
        {ERR_R10, REG_R10}, {ERR_R11, REG_R11}, {ERR_R12, REG_R12}, {ERR_R13, REG_R13},
        {ERR_R14, REG_R14}, {ERR_R15, REG_R15}, {ERR_RIP, REG_RIP}, {ERR_RSP, REG_RSP},
        {ERR_RBP, REG_RBP}, {ERR_EFL, REG_EFL},
    };
    for (const auto& m : kMap)
        out->reg[m[0]] = uint64_t(g[m[1]]);
    // cs, gs, fs and (on current kernels) ss share one saved word.
    uint64_t csgsfs = uint64_t(g[REG_CSGSFS]);
    out->reg[ERR_CS] = csgsfs & 0xFFFF;
    out->reg[ERR_GS] = (csgsfs >> 16) & 0xFFFF;
    out->reg[ERR_FS] = (csgsfs >> 32) & 0xFFFF;
    out->reg[ERR_SS] = (csgsfs >> 48) & 0xFFFF;
    // The saved registers include no ds or es, so these two are read live from the processor.
    out->reg[ERR_DS] = SegmentRegister(0);
    out->reg[ERR_ES] = SegmentRegister(1);
}

struct CodeEntry {
    int         code;
    uint32_t    exception;
    const char* text;
};

const CodeEntry kSegvCodes[] = {
    {SEGV_MAPERR, ERR_EXCEPTION_ACCESS_VIOLATION, "SIGSEGV (address not mapped)"},
    {SEGV_ACCERR, ERR_EXCEPTION_ACCESS_VIOLATION, "SIGSEGV (access not allowed)"},
};
const CodeEntry kBusCodes[] = {
    {BUS_ADRALN, ERR_EXCEPTION_MISALIGNMENT, "SIGBUS (misaligned address)"},
    {BUS_ADRERR, ERR_EXCEPTION_IN_PAGE_ERROR, "SIGBUS (no backing storage)"},
    {BUS_OBJERR, ERR_EXCEPTION_IN_PAGE_ERROR, "SIGBUS (hardware error)"},
};
const CodeEntry kFpeCodes[] = {
    {FPE_INTDIV, ERR_EXCEPTION_INT_DIVIDE, "SIGFPE (integer divide by zero)"},
    {FPE_INTOVF, ERR_EXCEPTION_INT_OVERFLOW, "SIGFPE (integer overflow)"},
    {FPE_FLTDIV, ERR_EXCEPTION_FLT_DIVIDE, "SIGFPE (float divide by zero)"},
    {FPE_FLTOVF, ERR_EXCEPTION_FLT_OVERFLOW, "SIGFPE (float overflow)"},
    {FPE_FLTUND, ERR_EXCEPTION_FLT_UNDERFLOW, "SIGFPE (float underflow)"},
    {FPE_FLTRES, ERR_EXCEPTION_FLT_INEXACT, "SIGFPE (float inexact result)"},
    {FPE_FLTINV, ERR_EXCEPTION_FLT_INVALID, "SIGFPE (float invalid operation)"},
};
const CodeEntry kIllCodes[] = {
    {ILL_PRVOPC, ERR_EXCEPTION_PRIV_INSTRUCTION, "SIGILL (privileged instruction)"},
};
const CodeEntry kTrapCodes[] = {
    {TRAP_TRACE, ERR_EXCEPTION_SINGLE_STEP, "SIGTRAP (single step)"},
};

struct SignalEntry {
    int              signal;
    uint32_t         exception;
    const char*      text;
    const CodeEntry* codes;
    size_t           codeCount;
};

template <size_t N>
constexpr size_t Count(const CodeEntry (&)[N]) {
    return N;
}

const SignalEntry kSignals[] = {
    {SIGSEGV, ERR_EXCEPTION_ACCESS_VIOLATION, "SIGSEGV", kSegvCodes, Count(kSegvCodes)},
    {SIGBUS, ERR_EXCEPTION_IN_PAGE_ERROR, "SIGBUS", kBusCodes, Count(kBusCodes)},
    {SIGFPE, ERR_EXCEPTION_FLT_INVALID, "SIGFPE", kFpeCodes, Count(kFpeCodes)},
    {SIGILL, ERR_EXCEPTION_ILLEGAL_INSTR, "SIGILL", kIllCodes, Count(kIllCodes)},
    {SIGABRT, ERR_EXCEPTION_ABORT, "SIGABRT", nullptr, 0},
    // int3 reports SI_KERNEL; the instruction pointer is already past it.
    {SIGTRAP, ERR_EXCEPTION_BREAKPOINT, "SIGTRAP (breakpoint)", kTrapCodes, Count(kTrapCodes)},
};

// A matching si_code overrides the signal's general entry. SIGFPE with FPE_INTDIV first gets
// ERR_EXCEPTION_FLT_INVALID, then ERR_EXCEPTION_INT_DIVIDE; with an unlisted code it keeps the
// first.
void Classify(int sig, const siginfo_t* info, const ucontext_t* uc, ErrException* e) {
    e->signal = sig;
    e->code   = ERR_EXCEPTION_ACCESS_VIOLATION;
    e->text   = "fatal signal";
    for (const SignalEntry& s : kSignals) {
        if (s.signal != sig)
            continue;
        e->code = s.exception;
        e->text = s.text;
        for (size_t i = 0; i < s.codeCount; ++i)
            if (s.codes[i].code == info->si_code) {
                e->code = s.codes[i].exception;
                e->text = s.codes[i].text;
            }
    }
    if (sig == SIGTRAP && info->si_code == SI_KERNEL) {
        // The instruction pointer is already past the one-byte int3.
        e->address = uint64_t(uc->uc_mcontext.gregs[REG_RIP]) - 1;
        return;
    }
    // si_addr is a fault address for these two codes. A SIGSEGV sent by kill, or raised for a
    // non-canonical address, carries another code and leaves here without access details.
    if (sig != SIGSEGV || (info->si_code != SEGV_MAPERR && info->si_code != SEGV_ACCERR))
        return;
    e->access  = true;
    e->address = uint64_t(uintptr_t(info->si_addr));
    // Bit 1 of the page-fault error code marks a write.
    e->write = (uint64_t(uc->uc_mcontext.gregs[REG_ERR]) & 2) != 0;
    uint64_t sp = uint64_t(uc->uc_mcontext.gregs[REG_RSP]);
    // The access can land on either side of rsp, so the distance has no sign. With rsp at
    // 0x7FFF00001000, a push that faults at 0x7FFF00000FF8 is 8 bytes away and counts as stack
    // overflow, while a null pointer is far out of reach.
    uint64_t distance = e->address > sp ? e->address - sp : sp - e->address;
    if (distance <= kStackOverflowReach) {
        e->code = ERR_EXCEPTION_STACK_OVERFLOW;
        e->text = "SIGSEGV (stack overflow)";
    }
}

void OnFatalSignal(int sig, siginfo_t* info, void* raw) {
    int saved = errno;
    const auto* uc = static_cast<const ucontext_t*>(raw);
    ErrContext context;
    ContextFromSignal(uc, &context);
    ErrException e{};
    e.context = &context;
    Classify(sig, info, uc, &e);
    // Without a procedure, or when it returns false, the process ends. Otherwise the kernel
    // reloads the registers saved in uc, where just rip is taken from context; changes to its
    // other registers are dropped.
    if (s_fatalProc && s_fatalProc(&e)) {
        // A filter may have moved the instruction pointer (past a breakpoint).
        const_cast<ucontext_t*>(uc)->uc_mcontext.gregs[REG_RIP] = greg_t(context.reg[ERR_RIP]);
        // The interrupted code may be between a failed call and its errno check, so the value must
        // survive the handler.
        errno = saved;
        return;
    }
    _exit(1);
}

// ---- Stopping a thread ----------------------------------------------------------

enum : uint32_t {
    // Thread and requester race from SNAP_REQUESTED: a compare-and-swap decides between
    // SNAP_TAKING and SNAP_ABANDONED. Once the thread has won, the states follow in the order
    // listed up to SNAP_DONE, and the requester writes just SNAP_RESUME.
    SNAP_REQUESTED,   // signal sent
    SNAP_TAKING,      // the thread is taking its snapshot
    SNAP_TAKEN,       // waiting to be resumed
    SNAP_RESUME,      // told to go on
    SNAP_DONE,        // left the handler
    SNAP_ABANDONED,   // the requester gave up waiting
};

// One slot for the whole process, so suspend requests must not overlap. Several threads can still
// be held at once, because a stopped thread waits on its own pointer and no longer reads the slot.
LxThreadSnapshot* volatile s_request;

uint32_t Load(const volatile uint32_t* p) {
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
void Store(volatile uint32_t* p, uint32_t v) {
    __atomic_store_n(p, v, __ATOMIC_RELEASE);
}
bool Exchange(volatile uint32_t* p, uint32_t from, uint32_t to) {
    return __atomic_compare_exchange_n(p, &from, to, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

void SleepMs(uint32_t ms) {
    timespec t{0, long(ms) * 1000000L};
    nanosleep(&t, nullptr);
}

void OnSuspendSignal(int, siginfo_t*, void* raw) {
    int saved = errno;
    LxThreadSnapshot* snap = __atomic_load_n(&s_request, __ATOMIC_ACQUIRE);
    // The id keeps a thread from answering a request meant for another, and the exchange fails
    // once the requester has given up.
    if (snap && snap->osThreadId == LxThreadCurrentId() &&
        Exchange(&snap->state, SNAP_REQUESTED, SNAP_TAKING)) {
        ContextFromSignal(static_cast<const ucontext_t*>(raw), &snap->context);
        snap->frameCount = LxTraceCapture(snap->context, snap->frames, LX_SNAPSHOT_FRAMES);
        // This release store publishes the context and frames; the requester's acquire load of
        // SNAP_TAKEN then sees them complete.
        Store(&snap->state, SNAP_TAKEN);
        while (Load(&snap->state) != SNAP_RESUME)
            SleepMs(1);
        // The handler's last access to snap: from here on the requester may reuse or free it.
        Store(&snap->state, SNAP_DONE);
    }
    errno = saved;
}

}  // namespace

// A failure leaves the thread with the signal stack setup it had. A second call on the same thread
// returns early, because the stack from the first meets the size test, so t_signalStack is not
// overwritten.
void LxSignalStackAttach() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) &&
        current.ss_size >= kSignalStackBytes)
        return;
    void* mapping = mmap(nullptr, kSignalStackBytes + kGuardBytes, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        return;
    // The lowest page stays inaccessible, so running off the signal stack faults
    // instead of writing over whatever lies below it.
    mprotect(mapping, kGuardBytes, PROT_NONE);
    stack_t stack{};
    stack.ss_sp   = static_cast<char*>(mapping) + kGuardBytes;
    stack.ss_size = kSignalStackBytes;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(mapping, kSignalStackBytes + kGuardBytes);
        return;
    }
    t_signalStack.mapping  = mapping;
    t_signalStack.previous = current;
}

namespace {

// The permissions of the mapping that holds address: 0 when none does,
// else 1 + the readable, writable and executable bits.
int MappingAccess(uint64_t address) {
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char buffer[4096];
    size_t held = 0;
    int found = 0;
    for (;;) {
        ssize_t got = read(fd, buffer + held, sizeof(buffer) - 1 - held);
        if (got <= 0)
            break;
        held += size_t(got);
        buffer[held] = 0;
        char* line = buffer;
        char* end;
        while ((end = strchr(line, '\n'))) {
            char* cursor;
            uint64_t lo = strtoull(line, &cursor, 16);
            uint64_t hi = *cursor == '-' ? strtoull(cursor + 1, &cursor, 16) : 0;
            if (address >= lo && address < hi) {
                const char* perms = cursor + 1;
                // "r--p" gives 1 + 1 = 2, "rw-p" gives 1 + 1 + 2 = 4 and "---p" gives 1, which
                // keeps an inaccessible mapping apart from no mapping at all.
                found = 1 + (perms[0] == 'r') + 2 * (perms[1] == 'w') + 4 * (perms[2] == 'x');
                break;
            }
            line = end + 1;
        }
        if (found)
            break;
        // What is left is an unfinished line, moved to the front for the next read to complete.
        // With 4000 bytes held and line at offset 3950, 50 bytes are kept.
        held = size_t(buffer + held - line);
        memmove(buffer, line, held);
    }
    close(fd);
    return found;
}

}  // namespace

bool LxStackGuardInPlace() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return false;
    void* low = nullptr;
    size_t size = 0;
    int r = pthread_attr_getstack(&attr, &low, &size);
    pthread_attr_destroy(&attr);
    if (r != 0 || !low)
        return false;
    int below = MappingAccess(uint64_t(uintptr_t(low)) - 1);
    // 0 is unmapped and 1 is mapped without any access; -1, when the map could not be opened,
    // counts as no guard.
    return below == 0 || below == 1;
}

void LxSignalInstall(LxFatalSignalProc proc) {
    // Set before the handlers are registered: a fatal signal arriving in between would find no
    // procedure and end the process.
    s_fatalProc = proc;
    LxSignalStackAttach();
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // SA_NODEFER: a fault inside the report comes back here instead of killing
    // the process silently.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
#ifndef KV_FUZZING  // the sanitizer's handlers report the crash and keep the input
    for (int sig : kFatalSignals)
        sigaction(sig, &action, nullptr);
#endif

    struct sigaction suspend {};
    suspend.sa_sigaction = OnSuspendSignal;
    suspend.sa_flags     = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&suspend.sa_mask);
    sigaction(SuspendSignal(), &suspend, nullptr);
}

// Must not be inlined: the frame and return address read at the end have to be this function's own
// to describe its caller.
__attribute__((noinline)) void LxCaptureContext(ErrContext* context) {
    ucontext_t uc;
    std::memset(&uc, 0, sizeof(uc));
    getcontext(&uc);
    ContextFromSignal(&uc, context);
    // getcontext leaves the flags and segment words empty.
    uint64_t flags = 0;
    asm volatile("pushfq\n\tpopq %0" : "=r"(flags));
    uint16_t cs = 0, ss = 0, fs = 0, gs = 0;
    asm volatile("mov %%cs, %0" : "=r"(cs));
    asm volatile("mov %%ss, %0" : "=r"(ss));
    asm volatile("mov %%fs, %0" : "=r"(fs));
    asm volatile("mov %%gs, %0" : "=r"(gs));
    context->reg[ERR_EFL] = flags;
    context->reg[ERR_CS]  = cs;
    context->reg[ERR_SS]  = ss;
    context->reg[ERR_FS]  = fs;
    context->reg[ERR_GS]  = gs;
    // frame[0] holds the caller's rbp and frame[1] the return address, so the caller's rsp after
    // the return is 16 bytes up: a frame at 0x1000 gives 0x1010.
    auto* frame = static_cast<uint64_t*>(__builtin_frame_address(0));
    context->reg[ERR_RIP] = uint64_t(uintptr_t(__builtin_return_address(0)));
    context->reg[ERR_RSP] = uint64_t(uintptr_t(frame + 2));
    context->reg[ERR_RBP] = frame[0];
}

bool LxThreadSuspend(uint32_t osThreadId, LxThreadSnapshot* snapshot, uint32_t timeoutMs) {
    snapshot->osThreadId = osThreadId;
    snapshot->frameCount = 0;
    // The state must be set before the snapshot is published, and both before the signal is sent,
    // since the thread may enter its handler at once.
    Store(&snapshot->state, SNAP_REQUESTED);
    __atomic_store_n(&s_request, snapshot, __ATOMIC_RELEASE);
    if (syscall(SYS_tgkill, getpid(), pid_t(osThreadId), SuspendSignal()) != 0) {
        Store(&snapshot->state, SNAP_ABANDONED);
        return false;
    }
    // waited counts sleeps of about 1 ms, so the timeout is approximate. With timeoutMs 0, a
    // thread that has not begun to answer is given up at the first check.
    for (uint32_t waited = 0; Load(&snapshot->state) != SNAP_TAKEN; ++waited) {
        // A thread that blocks the signal never answers; once it started taking
        // its snapshot it is waited for.
        if (waited >= timeoutMs && Exchange(&snapshot->state, SNAP_REQUESTED, SNAP_ABANDONED))
            return false;
        SleepMs(1);
    }
    return true;
}

void LxThreadResume(LxThreadSnapshot* snapshot) {
    // After a suspend that failed, the state is SNAP_ABANDONED, so the exchange fails and there is
    // nothing to wait for.
    if (!Exchange(&snapshot->state, SNAP_TAKEN, SNAP_RESUME))
        return;
    // The snapshot must outlive the thread's last look at it.
    while (Load(&snapshot->state) != SNAP_DONE)
        SleepMs(1);
}
