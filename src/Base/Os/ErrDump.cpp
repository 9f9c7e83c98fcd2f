// The crash reporter. A report is one text built in memory taken straight from
// the system (never the heap, which may be what failed), appended to the crash
// log and handed to the dialog. Everything on the fatal path is safe to run in
// a signal handler: the formatter, the symbol reader and the memory reads.
#include "Base/Os/ErrDump.h"
#include "Base/Os/ErrDumpMail.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Base/Os/Linux/LxDebug.h"
#include "Base/Os/Linux/LxMachine.h"
#include "Base/Os/Linux/LxSysInfo.h"
#include "Base/Os/Linux/LxThread.h"
#include "Base/Os/Linux/LxFatal.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf.h"

namespace {

// Print offers StrVPrintfA just the space still free here, so a report that outgrows these 512 KiB
// is cut at its end and the rest of the output is dropped.
constexpr uint32_t kTextBytes  = 0x80000;
// Counts UTF-16 units with the terminator. The UTF-8 buffers for paths take three bytes per unit,
// the most one unit can need: 259 units give at most 777 bytes plus the terminator, which fits in
// 780.
constexpr uint32_t kPathUnits  = 260;
constexpr uint32_t kMaxModules = 1024;
// Sizes the arrays in both ErrDumpThreads functions. Entries past this count are left out of the
// report.
constexpr uint32_t kMaxThreads = 256;
constexpr uint32_t kTraceFrames = LX_SNAPSHOT_FRAMES;
// An exception carries no source position, so ErrExceptionFilter hands ShowReport this fixed line
// together with this file's own name.
constexpr int      kExceptionLine = 1769;
constexpr uint32_t kThreadAnswerMs = 1000;

const char kLogName[]  = "Velmorax.log";
const char16_t kDumpName[] = u"Crash.dmp";

// used counts the bytes of text without the ending zero and must stay within kTextBytes.
// terminator lies directly behind text, so text still ends in a zero when its last byte is taken.
struct ReportBuffer {
    uint32_t used;
    char16_t logPath[kPathUnits];
    char     text[kTextBytes];
    char     terminator;
};

// ---- State kept between reports ---------------------------------------------------

const char* const kDefaultTexts[10] = {
    "&Send report to Velmorax",
    "Don't send",
    "A serious error has occurred that prevents the program from continuing to run; however, "
    "your help can help prevent this error from occurring in the future by reporting the error "
    "to Velmorax. Please press the send button to report this error.",
    "Your assistance in tracking this error is greatly appreciated, and your email address will "
    "not be used for any purpose other than in relation to this error report.",
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Velmorax. Your help is appreciated!",
    "An error prevented your email from being sent to Velmorax!",
    "Cancel send:%u",
    "Sho&w details >>",
};
// Heap copies made by ErrSetText and owned here. A null entry means ErrGetText falls back to
// kDefaultTexts at the same index.
char* s_texts[10];

// The anonymous sender until the player's address is known.
char s_replyAddress[128] = {};

// Empty until ErrSetDumpFolder accepts a path. While it is empty, DumpPath puts the dump in the
// crash folder.
char16_t s_dumpFolder[kPathUnits];

// Crash notes: appended under a spin lock that the fatal path only tries, so a
// crash inside ErrPrintSection still gets its report.
std::atomic_flag s_notesLock = ATOMIC_FLAG_INIT;
char*            s_notes;
// Length of s_notes without its terminator, so the next section starts by overwriting that zero.
// Changes together with s_notes and s_notesCapacity, under s_notesLock.
size_t           s_notesUsed;
size_t           s_notesCapacity;

// Notes added by exception filters on the way into a report, where neither
// the heap nor a wait for the notes' lock can be trusted.
char             s_fatalNotes[1024];
uint32_t         s_fatalNotesUsed;
std::atomic_flag s_fatalNotesBusy = ATOMIC_FLAG_INIT;

// ErrSetUnhandledExceptionFilter may store null here; OnFatalSignal then calls ErrTopLevelFilter
// itself.
std::atomic<ErrFilterProc>      s_filter{ErrTopLevelFilter};
std::atomic<ErrThreadListProc>  s_threadList{nullptr};
std::atomic<ErrCrashFolderProc> s_crashFolder{nullptr};
ErrReportHooks                  s_hooks;

// Zero means that no fatal report is running. BeginFatal claims it with a compare-and-exchange, so
// a thread id must never be zero.
std::atomic<uint32_t> s_fatalThread{0};  // the thread writing the fatal report
std::atomic<bool>     s_dumping{false};
// Lets a fault inside the reporter find the half-written report. EndFatal sets it to null before
// the pages go back, so a later fault can't touch freed memory.
ReportBuffer*         s_fatalReport;
bool                  s_installed;

// Used only when the system has no memory left to hand out.
ReportBuffer s_spareReport;
std::atomic<bool> s_spareTaken{false};

// The last four different messages of the error-log section.
char16_t s_recentLogs[4][LOG_MSG_CHARS];
// Counts up without being reset inside a report; the remainder by four picks the slot to
// overwrite, which is the oldest one.
uint32_t s_recentNext;

// ---- Report buffer and the one append routine ------------------------------------

ReportBuffer* ReportTake() {
    auto* report = static_cast<ReportBuffer*>(LxPagesAlloc(sizeof(ReportBuffer)));
    if (!report) {
        // The exchange gives the spare buffer to one report at a time. A second taker gets null,
        // and callers must then go on without a report.
        if (s_spareTaken.exchange(true))
            return nullptr;
        report = &s_spareReport;
    }
    // The spare buffer may still hold an earlier report. Setting the length and the first
    // character of each string to zero is enough to empty it, with no need to clear half a
    // megabyte.
    report->used       = 0;
    report->logPath[0] = 0;
    report->text[0]    = 0;
    report->terminator = 0;
    return report;
}

// The address tells where the buffer came from: the static spare is just marked free again, while
// pages go back to the system.
void ReportRelease(ReportBuffer* report) {
    if (report == &s_spareReport)
        s_spareTaken = false;
    else
        LxPagesFree(report, sizeof(ReportBuffer));
}

uint32_t ReportFree(const ReportBuffer* r) {
    return kTextBytes - r->used;
}

// Formats straight into the free tail of the text and does nothing once it is full. The result is
// added to used, so StrVPrintfA must return the bytes it stored, not the length it wanted as
// vsnprintf does. The line feed pass covers the new bytes but looks one byte back, so a "\r" from
// the previous call still pairs with a "\n" that starts this one. "a\nb" becomes "a b".
void Print(ReportBuffer* r, const char format[], ...) {
    uint32_t free = ReportFree(r);
    if (free == 0)
        return;
    va_list args;
    va_start(args, format);
    auto written = size_t(StrVPrintfA(r->text + r->used, free, format, args));
    va_end(args);
    // A line feed of its own would break the report's lines in a mail; only
    // the "\r\n" pairs stay.
    for (size_t i = r->used; i < r->used + written; ++i)
        if (r->text[i] == '\n' && (i == 0 || r->text[i - 1] != '\r'))
            r->text[i] = ' ';
    r->used += uint32_t(written);
}

void PrintTitle(ReportBuffer* r, const char name[]) {
    Print(r, "*--> %s <--*\r\n", name);
}

// ---- Paths -----------------------------------------------------------------------

// Real UTF-8 of whole code points for paths and addresses, cut at a whole
// character and always terminated.
void ToUtf8(char dst[], size_t capacity, const char16_t src[]) {
    StrTranscode<char>(src, capacity - 1, [&](const char* units, unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            *dst++ = units[i];
    });
    *dst = 0;
}

void ToUtf16(char16_t dst[], size_t capacity, const char src[]) {
    StrTranscode<char16_t>(src, capacity - 1, [&](const char16_t* units, unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            *dst++ = units[i];
    });
    *dst = 0;
}

// out must hold kPathUnits units; a longer result is cut at 259 and terminated. A slash goes in
// only where the folder lacks one: "/a" and "b" give "/a/b", "/a/" and "b" give the same, and "/a"
// with an empty name gives "/a/". An empty folder adds no slash, so the name stays relative.
void Join16(char16_t out[], const char16_t folder[], const char16_t name[]) {
    size_t used = 0;
    for (size_t i = 0; folder[i] && used + 1 < kPathUnits; ++i)
        out[used++] = folder[i];
    if (used && out[used - 1] != u'/' && used + 1 < kPathUnits)
        out[used++] = u'/';
    for (size_t i = 0; name[i] && used + 1 < kPathUnits; ++i)
        out[used++] = name[i];
    out[used] = 0;
}

// Returns a pointer into path, not a copy. "/opt/x/game" gives "game", a path without a slash
// comes back whole, and one ending in a slash gives an empty string.
const char* FileNamePart(const char path[]) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/')
            name = p + 1;
    return name;
}

void ExeFolder(char16_t out[]) {
    const char* path = LxExePath();
    char   folder[kPathUnits * 3];
    // The name starts just behind the last slash, so the length keeps that slash: "/opt/x/game"
    // gives 7 characters, "/opt/x/".
    size_t length = size_t(FileNamePart(path) - path);
    if (length >= sizeof(folder))
        length = sizeof(folder) - 1;
    std::memcpy(folder, path, length);
    folder[length] = 0;
    ToUtf16(out, kPathUnits, folder);
}

void CrashFolder(char16_t out[]) {
    // Cleared first so that a callback which writes nothing leaves an empty string, and the
    // executable's folder is used instead.
    out[0] = 0;
    if (ErrCrashFolderProc proc = s_crashFolder.load())
        proc(out, kPathUnits);
    if (!out[0])
        ExeFolder(out);
}

void DumpPath(char16_t out[]) {
    char16_t folder[kPathUnits];
    if (s_dumpFolder[0])
        std::memcpy(folder, s_dumpFolder, sizeof(folder));
    else
        CrashFolder(folder);
    Join16(out, folder, kDumpName);
}

// ---- Sections --------------------------------------------------------------------

void ProgramHeader(ReportBuffer* r) {
    LxClockTime now{};
    LxLocalTimeGet(&now);
    // Flags is printed as a constant zero, and DumpFile is the bare file name, not the full path
    // that DumpPath builds.
    Print(r,
          "App: %s\r\nBaseAddr: %p\r\nProgramId: %u\r\nBuild: %u\r\n"
          "When: %d/%d/%d %02d:%02d:%02d\r\nFlags: %#x\r\nDumpFile: %S\r\n\r\n",
          FileNamePart(LxExePath()), reinterpret_cast<void*>(uintptr_t(LxExeBase())),
          PropGetProgramId(), PropGetBuildId(), now.month, now.day, now.year, now.hour,
          now.minute, now.second, 0u, kDumpName);
}

void SystemSection(ReportBuffer* r) {
    char name[128];
    if (!LxHostName(name, sizeof(name)))
        std::strcpy(name, "*unknown*");
    char addresses[256];
    LxIpv4Addresses(addresses, sizeof(addresses));
    // Vendor text and signature as CPUID leaves 0 and 1 give them.
    uint32_t leaf0[4], leaf1[4];
    // Exactly the twelve characters with no terminator, which is why the format below prints them
    // with an explicit length of 12.
    char     vendor[12];
    LxCpuid(0, leaf0);
    LxCpuid(1, leaf1);
    // The array holds EAX, EBX, ECX, EDX in that order, but the vendor text runs through EBX, EDX,
    // ECX. Hence the indices 1, 3, 2.
    std::memcpy(vendor, &leaf0[1], 4);
    std::memcpy(vendor + 4, &leaf0[3], 4);
    std::memcpy(vendor + 8, &leaf0[2], 4);
    // Printed as family, model and stepping from the low twelve bits, without the extended fields.
    // A signature of 0x906EA shows as 6:14:10.
    uint32_t signature = leaf1[0];
    uint32_t major = 0, minor = 0, patch = 0;
    LxKernelVersion(&major, &minor, &patch);
    PrintTitle(r, "System");
    Print(r,
          "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\n"
          "OSVersion: %d.%d (%s bit)\r\n\r\n",
          name, addresses, LxProcessorCount(), 12, vendor, int((signature >> 8) & 0xF),
          int((signature >> 4) & 0xF), int(signature & 0xF), int(major), int(minor), "64");
}

void ModuleList(ReportBuffer* r) {
    // The callback is a lambda without captures, as a plain function pointer needs, so its report
    // and counter travel through the void pointer.
    struct Walk {
        ReportBuffer* report;
        uint32_t      count;
    } walk{r, 0};
    PrintTitle(r, "DllList");
    LxModulesEnum(
        [](void* param, uint64_t base, const char* path) {
            auto* w = static_cast<Walk*>(param);
            auto* address = reinterpret_cast<void*>(uintptr_t(base));
            if (path && path[0])
                Print(w->report, "%p - %s\r\n", address, path);
            else
                Print(w->report, "(unnamed module %p)\r\n", address);
            // Turns false once the 1024th module is printed, which caps the list.
            return ++w->count < kMaxModules;
        },
        &walk);
    Print(r, "\r\n");
}

// Sixteen bytes as characters, while the text area has room to spare.
void PrintChars(ReportBuffer* r, const uint8_t bytes[16]) {
    // Sixteen characters and their terminator need 17 bytes. With less room the column is left out
    // whole rather than cut in the middle.
    if (ReportFree(r) <= 16)
        return;
    char chars[17];
    for (int i = 0; i < 16; ++i)
        chars[i] = bytes[i] >= 32 && bytes[i] <= 126 ? char(bytes[i]) : '.';
    chars[16] = 0;
    Print(r, "%s", chars);
}

// Copies the bytes because they need not be aligned for a uint32_t. On this little-endian machine
// the bytes 78 56 34 12 print as 12345678.
uint32_t Word(const uint8_t bytes[], int index) {
    uint32_t w;
    std::memcpy(&w, bytes + index * 4, 4);
    return w;
}

struct RegisterName {
    ErrReg      reg;
    const char* label;
};
// Registers whose values are often addresses, in the order their memory is shown.
const RegisterName kMemoryRegisters[] = {
    {ERR_RAX, "rax"}, {ERR_RBX, "rbx"}, {ERR_RCX, "rcx"}, {ERR_RDX, "rdx"},
    {ERR_RSI, "rsi"}, {ERR_RDI, "rdi"}, {ERR_R8, "r8"},   {ERR_R9, "r9"},
    {ERR_R10, "r10"}, {ERR_R11, "r11"}, {ERR_R12, "r12"}, {ERR_R13, "r13"},
    {ERR_R14, "r14"}, {ERR_R15, "r15"},
};

// The casts match the %llx formats, since uint64_t is unsigned long on 64-bit Linux. ERR_ values
// index the array, so the print order does not depend on the order of the enum.
void Registers(ReportBuffer* r, const ErrContext& c) {
    const uint64_t* g = c.reg;
    Print(r, "rax=%016llx rbx=%016llx rcx=%016llx rdx=%016llx\r\n",
          (unsigned long long)g[ERR_RAX], (unsigned long long)g[ERR_RBX],
          (unsigned long long)g[ERR_RCX], (unsigned long long)g[ERR_RDX]);
    Print(r, "rsi=%016llx rdi=%016llx r8=%016llx r9=%016llx\r\n",
          (unsigned long long)g[ERR_RSI], (unsigned long long)g[ERR_RDI],
          (unsigned long long)g[ERR_R8], (unsigned long long)g[ERR_R9]);
    Print(r, "r10=%016llx r11=%016llx r12=%016llx r13=%016llx\r\n",
          (unsigned long long)g[ERR_R10], (unsigned long long)g[ERR_R11],
          (unsigned long long)g[ERR_R12], (unsigned long long)g[ERR_R13]);
    Print(r, "r14=%016llx r15=%016llx\r\n", (unsigned long long)g[ERR_R14],
          (unsigned long long)g[ERR_R15]);
    Print(r, "rip=%016llx rsp=%016llx rbp=%016llx\r\n", (unsigned long long)g[ERR_RIP],
          (unsigned long long)g[ERR_RSP], (unsigned long long)g[ERR_RBP]);
    Print(r, "cs=%04llx ss=%04llx ds=%04llx es=%04llx fs=%04llx gs=%04llx efl=%08llx\r\n\r\n",
          (unsigned long long)g[ERR_CS], (unsigned long long)g[ERR_SS],
          (unsigned long long)g[ERR_DS], (unsigned long long)g[ERR_ES],
          (unsigned long long)g[ERR_FS], (unsigned long long)g[ERR_GS],
          (unsigned long long)g[ERR_EFL]);
}

void MemoryAroundRegisters(ReportBuffer* r, const ErrContext& c) {
    for (const RegisterName& reg : kMemoryRegisters) {
        // Rounds down to a multiple of four, then shows six rows from 32 bytes before to 63 after.
        // A register of 0x1006 gives base 0x1004 and rows from 0xFE4 to 0x1034. Rows that can't be
        // read are skipped one by one, because a register may hold a plain number or point near
        // the edge of a mapping.
        uint64_t base = c.reg[reg.reg] & ~uint64_t(3);
        for (int offset = -32; offset <= 48; offset += 16) {
            uint64_t address = base + uint64_t(int64_t(offset));
            uint8_t  bytes[16];
            if (!LxMemRead(address, bytes, sizeof(bytes)))
                continue;
            Print(r, "%s%+ 3d %p  %08x %08x %08x %08x ", reg.label, offset,
                  reinterpret_cast<void*>(uintptr_t(address)), Word(bytes, 0), Word(bytes, 1),
                  Word(bytes, 2), Word(bytes, 3));
            Print(r, "\r\n");
        }
    }
}

void CodeBytes(ReportBuffer* r, const ErrContext& c) {
    PrintTitle(r, "Code");
    // Six rows of 16 bytes run from 32 bytes before the instruction pointer to 63 after it, so the
    // instruction itself opens the third row if all rows can be read.
    uint64_t start = c.reg[ERR_RIP] - 32;
    for (int row = 0; row < 6; ++row) {
        uint64_t address = start + uint64_t(row) * 16;
        uint8_t  b[16];
        if (!LxMemRead(address, b, sizeof(b)))
            continue;
        Print(r,
              "%p  %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x ",
              reinterpret_cast<void*>(uintptr_t(address)), b[0], b[1], b[2], b[3], b[4], b[5],
              b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
        PrintChars(r, b);
        Print(r, "\r\n");
    }
    Print(r, "\r\n");
}

// State of one trace entry across the calls of PrintSymbol. count is zero only for the first call,
// which continues the Pc/Fr/Rt line; later calls begin a new line.
struct SymbolLine {
    ReportBuffer* report;
    uint32_t      count;
};

void PrintSymbol(void* param, const char* function, const char* file, int line) {
    auto* s = static_cast<SymbolLine*>(param);
    // Inlined functions come first; each outer one on a line of its own.
    if (s->count++)
        Print(s->report, "\r\n    inlined into");
    if (file)
        Print(s->report, " %s %s(%d)", function ? function : "?", file, line);
    else
        Print(s->report, " %s", function ? function : "?");
}

void Trace(ReportBuffer* r, const LxFrame frames[], uint32_t count) {
    PrintTitle(r, "Trace");
    for (uint32_t i = 0; i < count; ++i) {
        // A frame's return address is the pc of the next outer frame. The last captured frame has
        // none to look at and shows zero.
        uint64_t ret = i + 1 < count ? frames[i + 1].pc : 0;
        Print(r, "Pc:%016llx Fr:%016llx Rt:%016llx", (unsigned long long)frames[i].pc,
              (unsigned long long)frames[i].frame, (unsigned long long)ret);
        SymbolLine line{r, 0};
        LxTraceSymbolize(frames[i], PrintSymbol, &line);
        Print(r, "\r\n");
    }
    Print(r, "\r\n");
}

void Stack(ReportBuffer* r, const ErrContext& c) {
    PrintTitle(r, "Stack");
    uint64_t address = c.reg[ERR_RSP];
    // Shows up to 1024 bytes upward from the stack pointer. The walk ends at the first row that
    // can't be read, unlike the register dump, since beyond it lies the end of the stack.
    for (int row = 0; row < 64; ++row, address += 16) {
        uint8_t b[16];
        if (!LxMemRead(address, b, sizeof(b)))
            break;
        Print(r, "%p  %08x %08x %08x %08x ", reinterpret_cast<void*>(uintptr_t(address)),
              Word(b, 0), Word(b, 1), Word(b, 2), Word(b, 3));
        PrintChars(r, b);
        Print(r, "\r\n");
    }
    Print(r, "\r\n");
}

void ThreadSection(ReportBuffer* r, const char16_t name[], uint64_t handle, const ErrContext& c,
                   const LxFrame frames[], uint32_t frameCount, bool withMemory) {
    // An empty name gives "*--> Thread 0x... <--*". Fatal reports pass the thread's id as the
    // handle, while ErrDumpThreads passes the handle of its entry.
    Print(r, "*--> %SThread %#llx <--*\r\n", name ? name : u"", (unsigned long long)handle);
    Registers(r, c);
    if (withMemory)
        MemoryAroundRegisters(r, c);
    Print(r, "\r\n");
    CodeBytes(r, c);
    Trace(r, frames, frameCount);
    Stack(r, c);
}

// Compares at most LOG_MSG_CHARS - 1 characters, the length at which ErrorLogs cuts its stored
// copies. A longer message therefore still matches its own cut copy.
bool SameText(const char16_t a[], const char16_t b[]) {
    size_t i = 0;
    for (; i + 1 < LOG_MSG_CHARS && a[i] && a[i] == b[i]; ++i) {
    }
    return i + 1 == LOG_MSG_CHARS || a[i] == b[i];
}

void ErrorLogs(ReportBuffer* r) {
    PrintTitle(r, "Error Logs");
    // Starts each report with an empty history; otherwise messages printed in an earlier report
    // would be taken for repeats and left out of this one.
    std::memset(s_recentLogs, 0, sizeof(s_recentLogs));
    s_recentNext = 0;
    {
        LogEnumKept(
            [](int32_t severity, const char16_t text[], void* param) {
                if (!text)
                    return;
                // Only the last four printed messages are compared. With A B C D E A, E overwrites
                // the slot of A, so the second A is printed again; with A B A it is dropped.
                for (const auto& recent : s_recentLogs)
                    if (recent[0] && SameText(recent, text))
                        return;
                char16_t* slot = s_recentLogs[s_recentNext++ % 4];
                size_t n = 0;
                for (; n + 1 < LOG_MSG_CHARS && text[n]; ++n)
                    slot[n] = text[n];
                slot[n] = 0;
                Print(static_cast<ReportBuffer*>(param), "(%u) %S\r\n", uint32_t(severity), text);
            },
            r);
    }
    Print(r, "\r\n");
}

void CrashNotes(ReportBuffer* r) {
    // A single try, no wait: the crashed thread itself may hold the lock and would never release
    // it. The notes go through "%s" so that percent signs in them are not read as formats.
    if (!s_notesLock.test_and_set(std::memory_order_acquire)) {
        if (s_notes)
            Print(r, "%s", s_notes);
        s_notesLock.clear(std::memory_order_release);
    }
    if (!s_fatalNotesBusy.test_and_set(std::memory_order_acquire)) {
        Print(r, "%s", s_fatalNotes);
        s_fatalNotesBusy.clear(std::memory_order_release);
    }
}

// ---- Common steps ----------------------------------------------------------------

void EnsureInstalled() {
    if (!s_installed)
        ErrInstallSignalHandlers();
}

// Must come before AppendToCrashLog and ShowReport, which both read logPath. It creates the folder
// first, so that the log can be opened there.
void BeginReport(ReportBuffer* r) {
    char16_t folder[kPathUnits];
    CrashFolder(folder);
    char folder8[kPathUnits * 3];
    ToUtf8(folder8, sizeof(folder8), folder);
    LxFolderCreate(folder8);
    char16_t name[16];
    ToUtf16(name, 16, kLogName);
    Join16(r->logPath, folder, name);
    PrintTitle(r, "Crash");
}

void AppendToCrashLog(const ReportBuffer* r) {
    char path[kPathUnits * 3];
    ToUtf8(path, sizeof(path), r->logPath);
    LxFileAppend(path, r->text, r->used);
}

// exception is null for assertions and thread dumps, so the hook must cope with that. Without a
// hook no dump is written.
void WriteDump(const ErrException* exception) {
    if (!s_hooks.writeDump)
        return;
    char16_t path[kPathUnits];
    DumpPath(path);
    s_hooks.writeDump(path, exception);
}

// The hook replaces the output to the error stream; the two are not combined. Its text pointer is
// good only during the call, because the buffer is released afterwards.
void ShowReport(const ReportBuffer* r, const char kind[], const char file[], int line) {
    if (s_hooks.showReport) {
        s_hooks.showReport(kind, file, line, FileNamePart(LxExePath()), r->text, r->used);
        return;
    }
    LxStderrWrite(r->text, r->used);
    char path[kPathUnits * 3];
    ToUtf8(path, sizeof(path), r->logPath);
    char note[sizeof(path) + 32];
    int n = StrPrintfA(note, sizeof(note), "Crash log: %s\n", path);
    LxStderrWrite(note, size_t(n));
}

// Only one thread writes a fatal report; a second one waits for the end. A
// fault inside the report itself saves what was written and ends the process.
ReportBuffer* BeginFatal() {
    uint32_t self = LxThreadCurrentId();
    uint32_t none = 0;
    // On failure the exchange stores the current owner in none. If that is this thread, the fault
    // came from the reporter itself; any other owner means a second thread failed meanwhile and is
    // parked.
    if (!s_fatalThread.compare_exchange_strong(none, self)) {
        if (none != self)
            LxThreadPark();
        if (ReportBuffer* r = s_fatalReport) {
            Print(r, "\r\n*--> Fault inside the crash report <--*\r\n");
            AppendToCrashLog(r);
            LxStderrWrite(r->text, r->used);
        }
        LxProcessExit(1);
    }
    // Published before anything is printed, so that a nested fault can save even a barely started
    // report. It may be null; the callers then skip the report but still finish.
    s_fatalReport = ReportTake();
    return s_fatalReport;
}

void EndFatal(ReportBuffer* r) {
    s_fatalReport = nullptr;
    if (r)
        ReportRelease(r);
    MemDisableLeakReport();
}

void FullThreadReport(ReportBuffer* r, const ErrContext& context, bool withMemory) {
    ProgramHeader(r);
    SystemSection(r);
    ModuleList(r);
    LxFrame frames[kTraceFrames];
    // Walks from the given context rather than from here, so the trace shows the failing code and
    // not the reporter's own calls.
    uint32_t count = LxTraceCapture(context, frames, kTraceFrames);
    ThreadSection(r, u"", LxThreadCurrentId(), context, frames, count, withMemory);
    ErrorLogs(r);
    CrashNotes(r);
}

[[noreturn]] __attribute__((noinline)) void AssertReport(const char message[], const char file[],
                                                         int line, const ErrContext& context) {
    EnsureInstalled();
    ReportBuffer* r = BeginFatal();
    if (r) {
        BeginReport(r);
        Print(r, "%s: %s\r\n%s(%d)\r\n", "Assertion", message, file, line);
        FullThreadReport(r, context, true);
        WriteDump(nullptr);
        // The log is written before the report is shown, so the text is on disk even if the player
        // kills the process while the dialog waits.
        AppendToCrashLog(r);
        ShowReport(r, "Assertion", file, line);
    }
    EndFatal(r);
    LxProcessExit(1);
}

bool OnFatalSignal(ErrException* exception) {
    ErrFilterProc filter = s_filter.load();
    // ERR_FILTER_CONTINUE_EXECUTION resumes the program, as ErrExceptionFilter asks for a
    // breakpoint. Any other result ends the process with code 1.
    int32_t result = filter ? filter(exception) : ErrTopLevelFilter(exception);
    if (result == ERR_FILTER_CONTINUE_EXECUTION)
        return true;
    MemDisableLeakReport();
    LxProcessExit(1);
}

struct InstallAtLoad {
    // Runs during static initialization, so handlers are in place before main. s_filter already
    // has its value then, as an atomic built from a constant is initialized at load time.
    InstallAtLoad() { ErrInstallSignalHandlers(); }
} s_installAtLoad;

}  // namespace

// ---- Public interface ------------------------------------------------------------

__attribute__((noinline)) void ErrAssert(const char message[], const char file[], int line) {
    if (!file)
        file = __FILE__;
#ifdef KV_FUZZING
    // A fuzzing build aborts at once, so that the fuzzer sees the failure, instead of writing a
    // report and opening a dialog.
    std::fprintf(stderr, "Assertion failed: %s (%s:%d)\n", message ? message : "", file, line);
    std::abort();
#endif
    // The report starts at the failing call, not inside the reporter.
    ErrContext context;
    LxCaptureContext(&context);
    // Rebuilds the caller's registers from this frame: frame[0] is the saved rbp, frame[1] the
    // return address, and frame + 2 the stack pointer after the return. This needs the function to
    // stay noinline; inlined, the values would belong to a frame further out.
    auto* frame = static_cast<uint64_t*>(__builtin_frame_address(0));
    context.reg[ERR_RIP] = uint64_t(uintptr_t(__builtin_return_address(0)));
    context.reg[ERR_RSP] = uint64_t(uintptr_t(frame + 2));
    context.reg[ERR_RBP] = frame[0];
    AssertReport(message ? message : "", file, line, context);
}

int32_t ErrExceptionFilter(ErrException* e) {
    // On this platform the instruction pointer is already past the breakpoint.
    if (e->code == ERR_EXCEPTION_BREAKPOINT)
        return ERR_FILTER_CONTINUE_EXECUTION;
    EnsureInstalled();
    ReportBuffer* r = BeginFatal();
    if (r) {
        BeginReport(r);
        Print(r, "%s: %08x %s\r\n", "Exception", e->code, e->text ? e->text : "");
        if (e->code == ERR_EXCEPTION_ACCESS_VIOLATION && e->access)
            Print(r, "Memory at address %p could not be %s\r\n",
                  reinterpret_cast<void*>(uintptr_t(e->address)), e->write ? "written" : "read");
        // After a stack overflow the registers point into a stack that is gone.
        FullThreadReport(r, *e->context, e->code != ERR_EXCEPTION_STACK_OVERFLOW);
        WriteDump(e);
        AppendToCrashLog(r);
        ShowReport(r, "Exception", __FILE__, kExceptionLine);
    }
    EndFatal(r);
    // Lets a later exception be reported, since this function returns to its caller. AssertReport
    // has no such step because it ends the process.
    s_fatalThread = 0;
    return ERR_FILTER_EXECUTE_HANDLER;
}

int32_t ErrTopLevelFilter(ErrException* exception) {
    return ErrExceptionFilter(exception);
}

ErrFilterProc ErrSetUnhandledExceptionFilter(ErrFilterProc filter) {
    // Returns the previous filter, so a caller can chain to it or put it back.
    return s_filter.exchange(filter);
}

void ErrInstallSignalHandlers() {
    s_installed = true;
    // The machine and trace setup come before the signal handlers, so that a signal arriving right
    // after the installation finds what the report needs.
    LxMachineInit();
    LxTraceInit();
    LxSignalInstall(OnFatalSignal);
}

void ErrThreadInit() {
    // On Linux an alternate signal stack belongs to a single thread, so each thread has to call
    // this for itself. Without one, a stack overflow leaves the handler no stack to run on.
    LxSignalStackAttach();
}

uint32_t ErrThreadGetId() {
    return LxThreadCurrentId();
}

void ErrPrintSection(const char title[], const char text[]) {
    if (!title)
        title = "";
    if (!text)
        text = "";
    // The fixed parts of the format take 14 bytes and the terminator one, so 16 covers them.
    size_t need = std::strlen(title) + std::strlen(text) + 16;
    while (s_notesLock.test_and_set(std::memory_order_acquire)) {
    }
    if (s_notesUsed + need > s_notesCapacity) {
        // Doubles until the section fits: with a capacity of 1024, 1000 bytes used and 1100
        // needed, 2048 is still short of 2100 and the buffer becomes 4096.
        size_t capacity = s_notesCapacity ? s_notesCapacity * 2 : 1024;
        while (capacity < s_notesUsed + need)
            capacity *= 2;
        s_notes = static_cast<char*>(MEMREALLOC(s_notes, capacity, 0));
        s_notesCapacity = capacity;
    }
    s_notesUsed += unsigned(StrPrintfA(s_notes + s_notesUsed,
                                       unsigned(s_notesCapacity - s_notesUsed),
                                       "*--> %s <--*\r\n%s\r\n", title, text));
    s_notesLock.clear(std::memory_order_release);
}

void ErrPrintFatalSection(const char title[], const char text[]) {
    // Drops the note instead of waiting, because the holder may be the very code that was
    // interrupted.
    if (s_fatalNotesBusy.test_and_set(std::memory_order_acquire))
        return;
    // The buffer is fixed, so a section that doesn't fit is cut. At least two bytes must be free,
    // one for a character and one for the terminator.
    uint32_t free = uint32_t(sizeof(s_fatalNotes)) - s_fatalNotesUsed;
    if (free > 1)
        s_fatalNotesUsed += uint32_t(StrPrintfA(s_fatalNotes + s_fatalNotesUsed, free,
                                                "*--> %s <--*\r\n%s\r\n", title ? title : "",
                                                text ? text : ""));
    s_fatalNotesBusy.clear(std::memory_order_release);
}

void ErrSetText(unsigned index, const char text[]) {
    if (index >= 10 || !text)
        return;
    size_t bytes = std::strlen(text) + 1;
    // Copied before the old text is freed, so the caller may pass in the string ErrGetText
    // returned for this index. Pointers handed out earlier for the index are invalid afterwards.
    char*  copy  = static_cast<char*>(MEMDUP(text, bytes, 0));
    MemFree(s_texts[index]);
    s_texts[index] = copy;
}

const char* ErrGetText(unsigned index) {
    // An index out of range gives an empty string rather than null, so the result can be used
    // without a check.
    if (index >= 10)
        return "";
    return s_texts[index] ? s_texts[index] : kDefaultTexts[index];
}

void ErrSetDumpFolder(const char16_t path[]) {
    // The first accepted folder stays for the life of the process; later calls and empty paths
    // change nothing.
    if (s_dumpFolder[0] || !path || !path[0])
        return;
    char16_t full[kPathUnits];
    if (path[0] == u'/') {
        Join16(full, path, u"");
    } else {
        char16_t exeFolder[kPathUnits];
        ExeFolder(exeFolder);
        // A relative path counts from the executable's folder, not the working directory: "dumps"
        // next to "/opt/x/game" becomes "/opt/x/dumps".
        Join16(full, exeFolder, path);
    }
    char folder8[kPathUnits * 3];
    ToUtf8(folder8, sizeof(folder8), full);
    LxFolderCreate(folder8);
    std::memcpy(s_dumpFolder, full, sizeof(s_dumpFolder));
}

void ErrSetReplyAddress(const char16_t address[]) {
    if (!address)
        return;
    // Cut to 127 bytes at a whole character. An empty address brings the anonymous sender back,
    // while null leaves the current one.
    ToUtf8(s_replyAddress, sizeof(s_replyAddress), address);
}

const char* ErrGetReplyAddress() {
    return s_replyAddress[0] ? s_replyAddress : ERR_ANONYMOUS_SENDER;
}

void ErrSetThreadListProc(ErrThreadListProc proc) {
    s_threadList = proc;
}

void ErrSetCrashFolderProc(ErrCrashFolderProc proc) {
    s_crashFolder = proc;
}

void ErrSetReportHooks(const ErrReportHooks& hooks) {
    // A plain copy, not atomic like the procs above, so the hooks must be set before another
    // thread can start a report.
    s_hooks = hooks;
}

void ErrDumpThreads(const ErrThreadEntry threads[], uint32_t count) {
    // One dump at a time: a call made while another runs returns at once and writes nothing.
    if (s_dumping.exchange(true))
        return;
    EnsureInstalled();
    if (count > kMaxThreads)
        count = kMaxThreads;
    size_t snapshotBytes = sizeof(LxThreadSnapshot) * (count ? count : 1);
    // Taken from the system, not the heap, like the report itself. The count of at least one keeps
    // the size from being zero when the list is empty.
    auto*  snapshots = static_cast<LxThreadSnapshot*>(LxPagesAlloc(snapshotBytes));
    ReportBuffer* r = ReportTake();
    if (r && snapshots) {
        BeginReport(r);
        Print(r, "%s\r\n", "Check Deadlock");
        ProgramHeader(r);
        SystemSection(r);
        ModuleList(r);
        uint32_t self = LxThreadCurrentId();
        bool     taken[kMaxThreads] = {};
        // Stops the threads in a first pass and prints in a second, so that the stacks show nearly
        // the same moment. The calling thread can't suspend itself and captures its own context
        // instead. Until the resume loop, code here must not wait for a lock, since a stopped
        // thread may hold it.
        for (uint32_t i = 0; i < count; ++i) {
            LxThreadSnapshot& s = snapshots[i];
            if (threads[i].osThreadId == self) {
                LxCaptureContext(&s.context);
                s.frameCount = LxTraceCapture(s.context, s.frames, LX_SNAPSHOT_FRAMES);
                taken[i] = true;
            } else {
                taken[i] = LxThreadSuspend(threads[i].osThreadId, &s, kThreadAnswerMs);
            }
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (taken[i]) {
                ThreadSection(r, threads[i].name, threads[i].handle, snapshots[i].context,
                              snapshots[i].frames, snapshots[i].frameCount, true);
            } else {
                Print(r, "*--> %SThread %#llx <--*\r\n", threads[i].name ? threads[i].name : u"",
                      (unsigned long long)threads[i].handle);
                // No context was obtained, so only the header and this line appear. The thread is
                // also left out of the resume loop.
                Print(r, "Thread %u did not stop\r\n\r\n", threads[i].osThreadId);
            }
        }
        WriteDump(nullptr);
        // Resumes after the dump is written, so the dump hook still finds the threads stopped. The
        // caller was never suspended and is skipped.
        for (uint32_t i = 0; i < count; ++i)
            if (taken[i] && threads[i].osThreadId != self)
                LxThreadResume(&snapshots[i]);
        AppendToCrashLog(r);
    }
    if (r)
        ReportRelease(r);
    LxPagesFree(snapshots, snapshotBytes);
    s_dumping = false;
}

void ErrDumpThreads() {
    ErrThreadListProc proc = s_threadList.load();
    if (!proc)
        return;
    // Static, to keep 256 entries off the stack of the calling thread.
    static ErrThreadEntry entries[kMaxThreads];
    uint32_t count = proc(entries, kMaxThreads);
    // The callback may return more than the array holds, such as the full number of threads, so
    // the count is limited to the entries that exist.
    ErrDumpThreads(entries, count < kMaxThreads ? count : kMaxThreads);
}
