// The one place where the program dies: failed assertions, switches without a
// case, fatal errors and fatal signals end here with a report in the crash log.
#pragma once
#include <cstdint>

[[noreturn]] void ErrAssert(const char message[], const char file[], int line);

// Appends "*--> title <--*" and the text to the notes copied into every report.
void ErrPrintSection(const char title[], const char text[]);
// The same for an exception filter on its way into the report: no heap, no
// waiting for a lock (a note that finds the small area busy or full is left out).
void ErrPrintFatalSection(const char title[], const char text[]);

// Replaces dialog text 0..9; other indexes are ignored.
void ErrSetText(unsigned index, const char text[]);
const char* ErrGetText(unsigned index);

// Sets the dump folder once; relative paths are taken from the executable's folder.
void ErrSetDumpFolder(const char16_t path[]);

// The address the player's reply goes to (cut to 127 bytes of UTF-8).
void ErrSetReplyAddress(const char16_t address[]);
const char* ErrGetReplyAddress();

// Installs the fatal-signal handlers (done at load; callable again after a
// library replaced them).
void ErrInstallSignalHandlers();

// Gives the calling thread its own signal stack, so that a stack overflow on it
// still gets a report. Every thread start calls it; the loading thread has one.
void ErrThreadInit();

// ---- Registers and exceptions -------------------------------------------------

enum ErrReg : uint32_t {
    ERR_RAX, ERR_RBX, ERR_RCX, ERR_RDX, ERR_RSI, ERR_RDI,
    ERR_R8, ERR_R9, ERR_R10, ERR_R11, ERR_R12, ERR_R13, ERR_R14, ERR_R15,
    ERR_RIP, ERR_RSP, ERR_RBP, ERR_EFL,
    ERR_CS, ERR_SS, ERR_DS, ERR_ES, ERR_FS, ERR_GS,
    ERR_REGS
};

// A thread's registers as the report shows them.
struct ErrContext {
    uint64_t reg[ERR_REGS];
};

// Exception codes of the report, one per kind of fatal signal.
constexpr uint32_t ERR_EXCEPTION_ACCESS_VIOLATION  = 0xC0000005;
constexpr uint32_t ERR_EXCEPTION_IN_PAGE_ERROR     = 0xC0000006;
constexpr uint32_t ERR_EXCEPTION_MISALIGNMENT      = 0x80000002;
constexpr uint32_t ERR_EXCEPTION_BREAKPOINT        = 0x80000003;
constexpr uint32_t ERR_EXCEPTION_SINGLE_STEP       = 0x80000004;
constexpr uint32_t ERR_EXCEPTION_ILLEGAL_INSTR     = 0xC000001D;
constexpr uint32_t ERR_EXCEPTION_PRIV_INSTRUCTION  = 0xC0000096;
constexpr uint32_t ERR_EXCEPTION_INT_DIVIDE        = 0xC0000094;
constexpr uint32_t ERR_EXCEPTION_INT_OVERFLOW      = 0xC0000095;
constexpr uint32_t ERR_EXCEPTION_FLT_DIVIDE        = 0xC000008E;
constexpr uint32_t ERR_EXCEPTION_FLT_OVERFLOW      = 0xC0000091;
constexpr uint32_t ERR_EXCEPTION_FLT_UNDERFLOW     = 0xC0000093;
constexpr uint32_t ERR_EXCEPTION_FLT_INEXACT       = 0xC000008F;
constexpr uint32_t ERR_EXCEPTION_FLT_INVALID       = 0xC0000090;
constexpr uint32_t ERR_EXCEPTION_STACK_OVERFLOW    = 0xC00000FD;
constexpr uint32_t ERR_EXCEPTION_ABORT             = 0x40000015;

// What the platform layer hands the exception filter for a fatal signal.
struct ErrException {
    uint32_t    code;       // one of ERR_EXCEPTION_*
    int32_t     signal;     // the signal number
    const char* text;       // the signal's name and cause, e.g. "SIGSEGV (address not mapped)"
    bool        access;     // a memory access faulted (not a signal sent by a process)
    uint64_t    address;    // the faulting address of that access
    bool        write;      // the access was a write
    ErrContext* context;    // registers at the fault
};

// Filter results, as the unhandled-exception filter returns them.
constexpr int32_t ERR_FILTER_CONTINUE_EXECUTION = -1;  // resume where the signal came from
constexpr int32_t ERR_FILTER_CONTINUE_SEARCH    = 0;
constexpr int32_t ERR_FILTER_EXECUTE_HANDLER    = 1;   // the process ends

// Writes the exception report (a breakpoint is not reported and resumes).
int32_t ErrExceptionFilter(ErrException* exception);
// ErrExceptionFilter as the process's filter for fatal signals.
int32_t ErrTopLevelFilter(ErrException* exception);

// The filter the fatal-signal handlers call (ErrTopLevelFilter until replaced).
// The event system puts its own in front to add its notes; returns the previous one.
using ErrFilterProc = int32_t (*)(ErrException* exception);
ErrFilterProc ErrSetUnhandledExceptionFilter(ErrFilterProc filter);

// ---- Threads ------------------------------------------------------------------

// One thread of the thread module's list.
struct ErrThreadEntry {
    uint32_t        osThreadId;  // the kernel's id of the thread (ErrThreadGetId on it)
    uint64_t        handle;      // the thread module's handle, shown in the report
    const char16_t* name;        // may be null
};

uint32_t ErrThreadGetId();

// Writes the "Check Deadlock" report of the listed threads: each is stopped
// while its registers, memory and trace are taken, and goes on afterwards.
void ErrDumpThreads(const ErrThreadEntry threads[], uint32_t count);

// The thread module registers its list here: the procedure fills at most
// capacity entries (names stay valid until the dump returns) and returns how
// many it filled. ErrDumpThreads() then dumps that list.
using ErrThreadListProc = uint32_t (*)(ErrThreadEntry out[], uint32_t capacity);
void ErrSetThreadListProc(ErrThreadListProc proc);
void ErrDumpThreads();

// ---- Seams for the rest of the program ----------------------------------------

// Where crash logs go. Process services register their crash-folder getter
// (the folder start-up set, else the executable's folder, created when missing);
// until then the reporter uses the executable's folder.
using ErrCrashFolderProc = void (*)(char16_t out[], uint32_t capacity);
void ErrSetCrashFolderProc(ErrCrashFolderProc proc);

// What a finished report hands on. Both run on the failing thread, with the heap
// possibly broken.
struct ErrReportHooks {
    // Writes the dump file; exception is null for assertions and thread reports.
    void (*writeDump)(const char16_t path[], const ErrException* exception);
    // Shows the report to the player (and offers to mail it); kind is
    // "Assertion" or "Exception". Returns when the player closed it. Without a
    // dialog the report goes to the standard error stream.
    void (*showReport)(const char kind[], const char file[], int line, const char title[],
                       const char text[], uint32_t textBytes);
};
void ErrSetReportHooks(const ErrReportHooks& hooks);
