/*
 * Runs a console program and gathers its output in a log that several threads may append to. Two
 * reader threads drain the child's output and error while the calling thread polls for its exit or
 * a cancel. The readers are joined before the exit code is logged and the streams are closed, so
 * that line comes after all the output.
 */
#include "Net/DiagLib/DiagExec.h"

#include <cstring>

#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/OsChild.h"
#include "Base/Os/OsError.h"
#include "Base/Os/OsSync.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t kLogReserve   = 65536;
constexpr uint32_t kLogGrowth    = 256;
constexpr uint32_t kReadBlock    = 8192;
constexpr uint32_t kPollMs       = 20;
constexpr uint32_t kCommandChars = 1024;

struct Reader {
    DiagLog* log;
    int32_t  fd;
};

// Appends whole lines as they come; a full block without a line end goes as it is.
uint32_t ReaderProc(ExeThreadRec* rec) {
    auto* reader = static_cast<Reader*>(rec->data);
    char     block[kReadBlock];
    uint32_t held = 0;
    for (;;) {
        // The block is never full at this point, since a full one is always flushed below, so the
        // read size stays above 0.
        int32_t got = OsChildRead(reader->fd, block + held, kReadBlock - held);
        if (got <= 0)
            break;
        held += uint32_t(got);
        uint32_t lineEnd = held;
        while (lineEnd && block[lineEnd - 1] != '\n')
            --lineEnd;
        if (!lineEnd && held == kReadBlock)
            lineEnd = held;
        if (lineEnd) {
            reader->log->Append(block, lineEnd);
            // The unfinished line moves to the front. With "ab\ncd" three bytes are logged, "cd"
            // is moved and held becomes 2.
            std::memmove(block, block + lineEnd, held - lineEnd);
            held -= lineEnd;
        }
    }
    if (held)
        reader->log->Append(block, held);
    return 0;
}

void CommandLine(char out[], const char* const argv[]) {
    // This text is for the log only; the child is started from argv itself.
    out[0] = 0;
    for (uint32_t i = 0; argv[i]; ++i) {
        if (i)
            StrCatA(out, " ", kCommandChars);
        StrCatA(out, argv[i], kCommandChars);
    }
}

void LogFailure(DiagLog* log, const char call[], uint32_t error) {
    char text[129];
    OsFormatErrorA(error, text, sizeof(text));
    log->Printf("%s() failed %u\n%s", call, error, text);
}

}  // namespace

DiagLog::DiagLog() : text(kLogGrowth) {
    text.Reserve(kLogReserve);
    text.Add('\0');
    LockInit(&lock);
}

DiagLog::~DiagLog() {
    LockDestroy(&lock);
}

void DiagLog::Printf(const char format[], ...) {
    va_list args;
    va_start(args, format);
    LockEnter(&lock);
    StrAppendVPrintfA(&text, format, args);
    LockLeave(&lock);
    va_end(args);
}

void DiagLog::Append(const char bytes[], uint32_t count) {
    LockEnter(&lock);
    uint32_t end = text.Count();
    // Trailing NULs are stripped so that the new bytes join the text directly, and one terminator
    // is put back after them.
    while (end && !text[end - 1])
        --end;
    text.SetCount(end);
    text.Add(bytes, count);
    text.Add('\0');
    LockLeave(&lock);
}

void DiagExecRun(DiagLog* log, const char* const argv[], OsEvent* cancel) {
    char command[kCommandChars];
    CommandLine(command, argv);
    log->Printf("*--> %s <--*\n", command);

    OsChild     child;
    const char* failedCall = "";
    if (uint32_t error = OsChildStart(argv, &child, &failedCall)) {
        LogFailure(log, failedCall, error);
        return;
    }
    Reader out{log, child.output}, err{log, child.error};
    // One thread per stream, because a child blocked on a full error pipe would never finish its
    // output. Both use locals of this function, so they must be joined before it returns.
    ExeThreadHandle readers[2] = {ThreadCreate(ReaderProc, &out, u"Reader"),
                                  ThreadCreate(ReaderProc, &err, u"Reader")};

    int32_t exitCode = 0;
    bool    ended    = false;
    while (!(ended = OsChildPoll(&child, &exitCode))) {
        // Waiting on the event doubles as the pause between polls; without an event the comma
        // expression sleeps and yields false.
        if (cancel ? OsEventWait(cancel, kPollMs) : (OsSleep(kPollMs), false))
            break;
    }
    // The kill must come before the join, since the readers stop only when their streams end.
    if (!ended)
        OsChildKill(&child);
    for (ExeThreadHandle reader : readers)
        if (reader)
            ExeThreadWaitClose(reader);
    // A killed child has no exit code to report, and a code of 0 is not worth a line.
    if (ended && exitCode)
        log->Printf("'%s' exit code %d", command, exitCode);
    OsChildCloseStream(&child.input);
    OsChildCloseStream(&child.output);
    OsChildCloseStream(&child.error);
}
