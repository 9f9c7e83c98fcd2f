// Formatted messages with a severity, handed to up to four sinks: the file
// sink writes them to the open log files, the capture sink keeps them for log
// queues (the start-up queue keeps every message for the crash report).
#pragma once
#include <cstdarg>
#include <cstdint>

enum LogSeverity : int32_t {
    LOG_DEBUG = 0,
    LOG_PERF  = 1,
    LOG_ERROR = 2,
    LOG_FATAL = 3,
};
constexpr int32_t LOG_NUM_LOGTYPES = 4;
// The severity LogQueueNext reports at the end of the queue.
constexpr int32_t LOG_QUEUE_END = 4;

// Characters of a message, terminator included; longer ones are cut.
constexpr unsigned LOG_MSG_CHARS = 1024;
// Text kept for log queues; the oldest messages go first beyond it.
constexpr uint32_t LOG_KEPT_BYTES_MAX = 512 * 1024;
// A repeat from the same place within this time is dropped by the log-once entries.
constexpr uint32_t LOG_ONCE_MS = 10000;

constexpr uint32_t LOG_QUEUE_FROM_OLDEST = 1;

using LogSink = void (*)(LogSeverity severity, const char16_t text[]);
struct LogQueue;

// Whether any sink takes messages: a message made only for the log can be
// left unmade without one (the Log calls below skip their formatting then).
bool LogHasSink();

void LogMsg(LogSeverity severity, const char format[], ...);
void LogMsgW(LogSeverity severity, const char16_t format[], ...);
void LogMsgV(LogSeverity severity, const char16_t format[], va_list argListPtr);
// The message after its source place: "file(line): text".
void LogMsgLocated(LogSeverity severity, const char file[], int line, const char format[], ...);
void LogMsgOnceA(LogSeverity severity, const char file[], int line, const char format[], ...);
void LogMsgOnce(LogSeverity severity, const char file[], int line, const char16_t format[], ...);

// One line "Milestone <ms> ms: <name>" with the time on the system's monotonic
// clock (microseconds shown), for the outside programs that time the road.
void LogMilestone(const char name[]);
void LogMilestoneAt(const char name[], uint64_t monotonicUs);

// Handle of the opened file (its position + 1), or 0.
uint32_t LogFileOpen(const char16_t path[]);
void     LogFileClose(uint32_t handle);

LogQueue*       LogQueueCreate(uint32_t flags);
// Text of the next message, valid until the next call on the queue or its
// destruction; null with *severity LOG_QUEUE_END at the end.
const char16_t* LogQueueNext(LogQueue* logQ, int32_t* severity);
void            LogQueueDestroy(LogQueue* logQ);

// False when all four slots are taken.
bool LogAddSink(LogSink sink);
void LogRemoveSink(LogSink sink);

// Every message still kept, oldest first, under the log lock (for the crash
// report; the lock re-enters on the same thread).
using LogKeptProc = void (*)(int32_t severity, const char16_t text[], void* param);
void LogEnumKept(LogKeptProc proc, void* param);
