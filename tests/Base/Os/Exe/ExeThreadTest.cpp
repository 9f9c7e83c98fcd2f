/*
 * Checks threads, error mapping and the fatal exit against the live process. The first test parks
 * a thread on a shared flag, so that it stays in the thread list until released. The signal test
 * reads its outcome from a log queue. The other two compare returned codes and the text a dying
 * child prints.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/OsError.h"
#include "Base/Rtl/Log.h"
#include "support/WaitUntil.h"

namespace {

// Keeps the low byte of each unit, so only ASCII text survives intact; the input must end in a
// zero.
std::string NarrowName(const char16_t* s) {
    std::string out;
    while (*s)
        out += char(*s++);
    return out;
}

std::atomic<int> s_release{0};

uint32_t Parked(ExeThreadRec* rec) {
    EXPECT_EQ(NarrowName(rec->name), "AVeryLongThread");  // cut to 15 characters
    EXPECT_EQ(rec->data, &s_release);
    while (!s_release.load())
        usleep(1000);
    return 7;
}

bool Listed(const char* name) {
    ExeThreadInfo list[64];
    uint32_t count = ExeThreadList(list, 64);
    // The count is bounded by 64 as well, so a larger one can't index past the array.
    for (uint32_t i = 0; i < count && i < 64; ++i)
        if (NarrowName(list[i].name) == name)
            return true;
    return false;
}

TEST(ExeThread, ThreadsAreListedWhileTheyRunAndCounted) {
    int32_t started = IoGetPerfCounter(IOPERF_THREADS_STARTED);
    // Reset before the thread starts: a leftover 1 would let it finish before it is seen in the
    // list.
    s_release = 0;
    ExeThreadHandle thread = ThreadCreate(Parked, &s_release, u"AVeryLongThreadName");
    ASSERT_TRUE(WaitUntil([] { return Listed("AVeryLongThread"); }));
    EXPECT_TRUE(WaitUntil([&] { return IoGetPerfCounter(IOPERF_THREADS_STARTED) == started + 1; }));
    s_release = 1;
    ExeThreadWaitClose(thread);
    EXPECT_FALSE(Listed("AVeryLongThread"));
}

TEST(ExeThread, SigUsr1DumpsTheThreads) {
    LogQueue* log = LogQueueCreate(0);
    ExeThreadSetWatchFlags(EXE_THREAD_WATCH_DUMP, 0);
    ExeIoInitialize();  // workers to list
    kill(getpid(), SIGUSR1);
    bool reported = false;
    // Each poll empties the queue, and |= keeps an earlier match when later lines differ.
    WaitUntil([&] {
        int32_t severity;
        while (const char16_t* text = LogQueueNext(log, &severity))
            reported |= NarrowName(text).find("Thread report written") == 0;
        return reported;
    }, 120000);
    EXPECT_TRUE(reported);  // the crash reporter's dump has returned
    LogQueueDestroy(log);
}

TEST(ExeIo, ErrorsOfOpensFromSystemErrors) {
    const uint32_t cases[][2] = {
        {OS_ERROR_SUCCESS, IO_ERROR_NONE},
        {OS_ERROR_FILE_NOT_FOUND, IO_ERROR_NOT_FOUND},
        {OS_ERROR_PATH_NOT_FOUND, IO_ERROR_PATH},
        {OS_ERROR_INVALID_NAME, IO_ERROR_PATH},
        {OS_ERROR_ACCESS_DENIED, IO_ERROR_ACCESS},
        {OS_ERROR_FILE_EXISTS, IO_ERROR_ACCESS},
        {OS_ERROR_ALREADY_EXISTS, IO_ERROR_ACCESS},
        {OS_ERROR_SHARING_VIOLATION, IO_ERROR_SHARING},
        {OS_ERROR_DISK_FULL, IO_ERROR_PATH},  // unexpected: logged, then 3
    };
    for (auto& c : cases)
        EXPECT_EQ(IoErrorFromOsError(c[0]), c[1]) << c[0];
}

TEST(ExeIo, FatalFormatsItsText) {
    // This style runs the child from a fresh start of the test program, since forking alone is
    // unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ExeFatal("CreateEvent %#x", 0x57u), "CreateEvent 0x57");
}

}  // namespace
