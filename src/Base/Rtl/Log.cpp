/*
 * Formats messages into fixed UTF-16 buffers and hands them to a small table of sinks. Two sinks
 * live here: FileSink writes to the open files, and CaptureSink keeps copies in one list that
 * queues read at their own pace. The first open file or queue installs its sink and the last one
 * to go removes it. All of it shares one LogState, whose lock guards the lists, files and
 * counters, while Dispatch and AnySink read the atomic sink slots without it.
 */
#include "Base/Rtl/Log.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <iterator>
#include <new>

#include "Base/Os/ExeTime.h"
#include "Base/Os/Lock.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

namespace {

// Indexed by severity, so the order must follow the severity values; the assertion checks only the
// count.
const char* const s_types[] = {"Debug", "Perf", "Error", "Fatal"};
static_assert(std::size(s_types) == LOG_NUM_LOGTYPES);

constexpr unsigned LOG_SINKS = 4;
// The first value past the severities, so one field tells messages and markers apart.
constexpr uint32_t KIND_QUEUE = 4;
// Room for a UTF-16 message of LOG_MSG_CHARS as UTF-8.
constexpr unsigned LOG_LINE_BYTES = LOG_MSG_CHARS * 3;
constexpr unsigned LOG_PATH_BYTES = 4096;

// The capture list holds messages and queue markers; both start with this.
struct CaptureNode {
    TLink    link;
    uint32_t kind;  // severity 0..3, or KIND_QUEUE
};

// Allocated with extra room behind it, so that text runs on past its declared single element.
struct CaptureMsg : CaptureNode {
    uint32_t bytes;  // of the whole record, for the cap on kept text
    char16_t text[1];
};

}  // namespace

// A queue is itself a node of the capture list, and its place there is its reading position.
struct LogQueue : CaptureNode {
    uint32_t word;      // always 0
    uint32_t returned;  // the message after the marker was returned last time
};

namespace {

// One remembered log-once message. The list holds them in order of time, oldest at the head.
struct OnceEntry {
    TLink       link;
    const char* file;
    int         line;
    uint32_t    timeMs;
    char16_t    text[1];
};

struct LogState {
    Lock                  lock;
    std::atomic<LogSink>  sinks[LOG_SINKS] = {};
    TArray<FILE*>         files{64};
    TList<CaptureNode>    capture{offsetof(CaptureNode, link)};
    TList<OnceEntry>      once{offsetof(OnceEntry, link)};
    uint32_t              queues = 0;
    // The sum of bytes over the messages in capture; whoever frees one subtracts its bytes first.
    uint32_t              keptBytes = 0;

    LogState() { LockInit(&lock); }
};

LogState& State() {
    // Built on first use, since modules log from their own static initialisers,
    // and never destroyed, since they may log from their static destructors.
    alignas(LogState) static unsigned char s_storage[sizeof(LogState)];
    static LogState* s_state = new (s_storage) LogState;
    return *s_state;
}

// The link's destructor takes the node off the list, so callers hold the lock and fetch the next
// node beforehand if they walk on.
void FreeCaptureNode(CaptureNode* node) {
    node->~CaptureNode();
    MemFree(node);
}

// At exit: close the files and free the kept messages and log-once entries.
// Queue markers belong to their owners and stay; logging still works after.
void CaptureSink(LogSeverity severity, const char16_t text[]);

struct LogTeardown {
    ~LogTeardown() {
        LogState& s = State();
        LockScope scope(&s.lock);
        for (auto& slot : s.sinks)
            if (slot.load() != CaptureSink)
                slot = nullptr;
        for (FILE* f : s.files)
            std::fclose(f);
        s.files.Clear();
        for (CaptureNode* node = s.capture.Head(); node;) {
            CaptureNode* next = s.capture.Next(node);
            if (node->kind != KIND_QUEUE) {
                s.keptBytes -= static_cast<CaptureMsg*>(node)->bytes;
                FreeCaptureNode(node);
            }
            node = next;
        }
        // Destroying the entry unlinks it, which brings the next one to the head.
        while (OnceEntry* entry = s.once.Head()) {
            entry->~OnceEntry();
            MemFree(entry);
        }
    }
};

void AssertSeverity(int32_t severity) {
    ASSERT(severity >= 0 && severity < LOG_NUM_LOGTYPES);
}

// Free messages from the head up to the first queue marker: no queue can reach them.
void Purge(LogState& s) {
    // In a list of m1, Q1, m2, Q2 only m1 goes, since Q1 has yet to pass m2. With no queue left
    // the whole list is emptied.
    while (CaptureNode* node = s.capture.Head()) {
        if (node->kind == KIND_QUEUE)
            break;
        s.keptBytes -= static_cast<CaptureMsg*>(node)->bytes;
        FreeCaptureNode(node);
    }
}

// Beyond the cap the oldest messages go, save one a queue is still reading.
void TrimKept(LogState& s) {
    bool protectNext = false;
    for (CaptureNode* node = s.capture.Head(); node && s.keptBytes > LOG_KEPT_BYTES_MAX;) {
        CaptureNode* next = s.capture.Next(node);
        if (node->kind == KIND_QUEUE) {
            // Several markers may stand before one message, and one of them having returned it is
            // enough, hence the or.
            protectNext |= static_cast<LogQueue*>(node)->returned != 0;
        } else {
            if (!protectNext) {
                s.keptBytes -= static_cast<CaptureMsg*>(node)->bytes;
                FreeCaptureNode(node);
            }
            protectNext = false;
        }
        node = next;
    }
}

void FileSink(LogSeverity severity, const char16_t text[]) {
    ASSERT(unsigned(severity) < std::size(s_types));
    char line[LOG_LINE_BYTES];
    StrToNarrow(line, text, sizeof(line));
    LogState& s = State();
    LockScope scope(&s.lock);
    for (FILE* f : s.files) {
        std::fprintf(f, "%s: %s\n", s_types[severity], line);
        // Flushed after each line, so that a later crash does not lose it in the stream's buffer.
        std::fflush(f);
    }
}

void CaptureSink(LogSeverity severity, const char16_t text[]) {
    unsigned chars = StrLen(text) + 1;
    uint32_t bytes = static_cast<uint32_t>(sizeof(CaptureMsg) + chars * sizeof(char16_t));
    // The copy is made before the lock is taken, which keeps allocation and copying out of the
    // locked part.
    auto* msg = new (MEMALLOC(bytes, 0)) CaptureMsg;
    msg->kind = static_cast<uint32_t>(severity);
    msg->bytes = bytes;
    MemCopy(msg->text, text, chars * sizeof(char16_t));
    LogState& s = State();
    LockScope scope(&s.lock);
    s.capture.InsertTail(msg);
    // Counted before the cap is tested, so the new message takes part in the trimming.
    s.keptBytes += bytes;
    if (s.keptBytes > LOG_KEPT_BYTES_MAX)
        TrimKept(s);
}

void Dispatch(LogSeverity severity, const char16_t text[]) {
    LogState& s = State();
    for (unsigned i = 0; i < LOG_SINKS; ++i)
        if (LogSink sink = s.sinks[i].load())
            sink(severity, text);
}

// Without a sink a message reaches no one: the callers skip its formatting.
bool AnySink() {
    LogState& s = State();
    for (const auto& slot : s.sinks)
        if (slot.load(std::memory_order_relaxed))
            return true;
    return false;
}

void FormatA(char16_t out[LOG_MSG_CHARS], const char format[], va_list args) {
    char narrow[LOG_MSG_CHARS];
    StrVPrintfA(narrow, LOG_MSG_CHARS, format, args);
    StrToWide(out, narrow, LOG_MSG_CHARS);
}

// Drops a repeat of the same place and text within LOG_ONCE_MS.
void DispatchOnce(LogSeverity severity, const char file[], int line, const char16_t text[]) {
    LogState& s = State();
    {
        LockScope scope(&s.lock);
        // Read under the lock, so that entries join the tail in the order of their times.
        uint32_t now = TimeGetMs();
        while (OnceEntry* entry = s.once.Head()) {
            // Unsigned subtraction holds across a wrap of the counter: from 0xFFFFFF00 to 0x100 it
            // gives 0x200, or 512 ms. The first entry young enough ends the sweep, as those behind
            // it are younger.
            if (now - entry->timeMs < LOG_ONCE_MS)
                break;
            entry->~OnceEntry();
            MemFree(entry);
        }
        for (OnceEntry* entry = s.once.Head(); entry; entry = s.once.Next(entry))
            if (entry->file == file && entry->line == line && !StrCmp(entry->text, text))
                return;
        unsigned chars = StrLen(text) + 1;
        auto* entry = new (MEMALLOC(offsetof(OnceEntry, text) + chars * sizeof(char16_t), 0)) OnceEntry;
        entry->file = file;
        entry->line = line;
        entry->timeMs = now;
        MemCopy(entry->text, text, chars * sizeof(char16_t));
        s.once.InsertTail(entry);
    }
    // Called after the scope has ended, so this function's lock is not held while sinks run.
    Dispatch(severity, text);
}

// Exists for its destructor, which runs at exit.
LogTeardown s_teardown;

}  // namespace

// Takes the first free slot and returns false when none is left. The lock keeps two callers from
// choosing the same slot. A sink added twice is called twice per message.
bool LogAddSink(LogSink sink) {
    ASSERT(sink);
    LogState& s = State();
    LockScope scope(&s.lock);
    for (auto& slot : s.sinks) {
        if (!slot.load()) {
            slot = sink;
            return true;
        }
    }
    return false;
}

// Clears each slot that holds the sink, so one call undoes repeated adds.
void LogRemoveSink(LogSink sink) {
    LogState& s = State();
    LockScope scope(&s.lock);
    for (auto& slot : s.sinks)
        if (slot.load() == sink)
            slot = nullptr;
}

bool LogHasSink() {
    return AnySink();
}

void LogMsgV(LogSeverity severity, const char16_t format[], va_list argListPtr) {
    ASSERT(format);
    AssertSeverity(severity);
    if (!AnySink())
        return;
    char16_t text[LOG_MSG_CHARS];
    StrVPrintf(text, LOG_MSG_CHARS, format, argListPtr);
    Dispatch(severity, text);
}

void LogMsgW(LogSeverity severity, const char16_t format[], ...) {
    va_list args;
    va_start(args, format);
    LogMsgV(severity, format, args);
    va_end(args);
}

void LogMsg(LogSeverity severity, const char format[], ...) {
    ASSERT(format);
    AssertSeverity(severity);
    if (!AnySink())
        return;
    char16_t text[LOG_MSG_CHARS];
    va_list args;
    va_start(args, format);
    FormatA(text, format, args);
    va_end(args);
    Dispatch(severity, text);
}

void LogMilestone(const char name[]) {
    LogMilestoneAt(name, ExeTimeMonotonicUs());
}

void LogMilestoneAt(const char name[], uint64_t monotonicUs) {
    // Splits microseconds into whole and thousandth milliseconds: 5007 prints as 5.007, where the
    // zero padding keeps the fraction right.
    LogMsg(LOG_DEBUG, "Milestone %llu.%03u ms: %s", static_cast<unsigned long long>(monotonicUs / 1000u),
           static_cast<unsigned>(monotonicUs % 1000u), name);
}

void LogMsgOnce(LogSeverity severity, const char file[], int line, const char16_t format[], ...) {
    ASSERT(format);
    AssertSeverity(severity);
    // Formatted without asking AnySink, because the text is part of what identifies a repeat, and
    // the entry is recorded either way.
    char16_t text[LOG_MSG_CHARS];
    va_list args;
    va_start(args, format);
    StrVPrintf(text, LOG_MSG_CHARS, format, args);
    va_end(args);
    DispatchOnce(severity, file, line, text);
}

void LogMsgLocated(LogSeverity severity, const char file[], int line, const char format[], ...) {
    ASSERT(format);
    AssertSeverity(severity);
    if (!AnySink())
        return;
    char    message[LOG_MSG_CHARS];
    va_list args;
    va_start(args, format);
    StrVPrintfA(message, LOG_MSG_CHARS, format, args);
    va_end(args);
    // The place and the message share this one buffer, so a long file name leaves less room for
    // the text.
    char located[LOG_MSG_CHARS];
    StrPrintfA(located, LOG_MSG_CHARS, "%s(%d): %s", file ? file : "", line, message);
    char16_t text[LOG_MSG_CHARS];
    StrToWide(text, located, LOG_MSG_CHARS);
    Dispatch(severity, text);
}

void LogMsgOnceA(LogSeverity severity, const char file[], int line, const char format[], ...) {
    ASSERT(format);
    AssertSeverity(severity);
    char16_t text[LOG_MSG_CHARS];
    va_list args;
    va_start(args, format);
    FormatA(text, format, args);
    va_end(args);
    DispatchOnce(severity, file, line, text);
}

uint32_t LogFileOpen(const char16_t path[]) {
    ASSERT(path);
    // A path cut to fit would open some other file.
    char narrow[LOG_PATH_BYTES];
    // A returned length of 4095 is refused and 4094 passes: a full buffer cannot be told from a
    // cut path.
    if (StrToNarrow(narrow, path, sizeof(narrow)) + 1 >= sizeof(narrow))
        return 0;
    // A named pipe or a device in its place must not hold the start-up.
    FILE* f = OsFileOpenStream(narrow, true);
    if (!f)
        return 0;
    LogState& s = State();
    LockScope scope(&s.lock);
    s.files.Add(f);
    // Only the first file installs the sink, which itself loops over the files; a second copy
    // would write each line twice.
    if (s.files.Count() == 1)
        LogAddSink(FileSink);
    // Handles count from 1, which leaves 0 to mean failure.
    return s.files.Count();
}

void LogFileClose(uint32_t handle) {
    LogState& s = State();
    FILE* f;
    {
        LockScope scope(&s.lock);
        ASSERT(handle >= 1 && handle <= s.files.Count());
        f = s.files[handle - 1];
        s.files[handle - 1] = s.files.Top();
        s.files.SetCount(s.files.Count() - 1);
        if (!s.files.Count())
            LogRemoveSink(FileSink);
    }
    // FileSink writes only under the lock and only to files in the array, so by now it cannot be
    // using this one, and a slow close holds up no logging.
    std::fclose(f);
}

LogQueue* LogQueueCreate(uint32_t flags) {
    auto* q = new (MEMALLOC(sizeof(LogQueue), 0)) LogQueue;
    q->kind = KIND_QUEUE;
    q->word = 0;
    q->returned = 0;
    LogState& s = State();
    LockScope scope(&s.lock);
    // At the head the queue reads everything still kept for others; at the tail it sees only what
    // is logged from now on.
    if (flags & LOG_QUEUE_FROM_OLDEST)
        s.capture.InsertHead(q);
    else
        s.capture.InsertTail(q);
    if (++s.queues == 1)
        LogAddSink(CaptureSink);
    return q;
}

// Returns the next message, whose text stays valid until the next call on this queue or its
// destruction. With Q, m1, m2 the first call returns m1 and sets returned. The second steps over
// m1, moves Q before m2 and lets Purge free m1, if no other queue stands before it. The third
// finds nothing, moves Q to the tail and reports the end.
const char16_t* LogQueueNext(LogQueue* logQ, int32_t* severity) {
    ASSERT(logQ);
    ASSERT(severity);
    LogState& s = State();
    LockScope scope(&s.lock);
    CaptureNode* node = s.capture.Next(logQ);
    while (node && node->kind == KIND_QUEUE)
        node = s.capture.Next(node);
    // The message after the marker was handed out last time, so the search goes on to the one
    // behind it.
    if (node && logQ->returned) {
        node = s.capture.Next(node);
        while (node && node->kind == KIND_QUEUE)
            node = s.capture.Next(node);
    }
    // Cleared for the empty case as well, or the first message to arrive later would be skipped.
    logQ->returned = 0;
    // The marker sits just before the message, which stays kept while read.
    if (node)
        s.capture.ListLinkNode(logQ, LIST_LINK_BEFORE, node);
    else
        s.capture.InsertTail(logQ);
    // Has to follow the move, since it is the marker's old place that kept the read message from
    // being freed.
    Purge(s);
    if (!node) {
        *severity = LOG_QUEUE_END;
        return nullptr;
    }
    logQ->returned = 1;
    *severity = static_cast<int32_t>(node->kind);
    return static_cast<CaptureMsg*>(node)->text;
}

void LogQueueDestroy(LogQueue* logQ) {
    ASSERT(logQ);
    LogState& s = State();
    {
        LockScope scope(&s.lock);
        s.capture.Unlink(logQ);
        // Frees what this marker alone held back; after the last queue that is every kept message.
        Purge(s);
        if (--s.queues == 0)
            LogRemoveSink(CaptureSink);
    }
    // The marker is already off the list, so its link's destructor touches no neighbour and needs
    // no lock.
    logQ->~LogQueue();
    MemFree(logQ);
}

// Visits the kept messages from oldest to newest with the lock held throughout. The text may be
// freed once the lock is released, so proc must copy what it wants to keep.
void LogEnumKept(LogKeptProc proc, void* param) {
    ASSERT(proc);
    LogState& s = State();
    LockScope scope(&s.lock);
    for (CaptureNode* node = s.capture.Head(); node; node = s.capture.Next(node))
        if (node->kind != KIND_QUEUE)
            proc(static_cast<int32_t>(node->kind), static_cast<CaptureMsg*>(node)->text, param);
}
