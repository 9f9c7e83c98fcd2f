/*
 * Tests exclusion at two levels, between threads with Lock and between processes with a claim
 * named by a title, and then the mapping of errno values to error codes and text. The claim tests
 * fork, because the rival has to be another process, and the child reports through its exit status
 * since a failed expectation there would not reach the parent. The fixture gives each test its own
 * runtime folder and title before any claim is made, and releases the claim afterwards.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Lock.h"
#include "Base/Os/OsError.h"
#include "Base/Os/OsMutex.h"
#include "support/TempFolder.h"
#include "support/ThreadSleeps.h"

TEST(Lock, ReentersAndExcludes) {
    Lock lock;
    LockInit(&lock);
    LockEnter(&lock);
    LockEnter(&lock);  // a critical section re-enters on its own thread
    LockLeave(&lock);
    LockLeave(&lock);

    // A plain long, so any two threads inside the lock together could lose an increment; 4 threads
    // of 20000 must give exactly 80000. The two leaves above matter here: with one missing, this
    // thread would still own the lock and the others would wait forever.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                LockScope scope(&lock);
                ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 80000);
    LockDestroy(&lock);
}

class SingleInstance : public ::testing::Test {
protected:
    void SetUp() override {
        // Claims are files in the runtime folder; keep them in one of our own.
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        // Unset and empty are both kept as "", and TearDown turns both back into unset.
        m_oldRuntime = old ? old : "";
        setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
        // The process id and test name keep titles apart between runs and tests. A forked child
        // inherits the finished string, so it contends for the same claim.
        m_title = "Kv test " + std::to_string(getpid()) + " " +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        // Released while XDG_RUNTIME_DIR still names the test's folder. The folder itself goes
        // later, with the fixture.
        OsSingleInstanceRelease();
        if (m_oldRuntime.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
    }
    TempFolder m_runtime;
    std::string m_oldRuntime;
    std::string m_title;
};

TEST_F(SingleInstance, FirstClaimWinsAndASecondTimesOut) {
    // Starts as the opposite of what is expected, so the check fails if the call leaves it
    // unwritten.
    bool failed = true;
    EXPECT_EQ(OsSingleInstance(m_title.c_str(), &failed), 0u);
    EXPECT_FALSE(failed);
    // Another claim while this one holds (no window of it to bring forward).
    pid_t child = fork();
    if (!child) {
        bool childFailed = false;
        uint32_t r = OsSingleInstanceWait(m_title.c_str(), &childFailed, 500);
        // The 500 ms must run out with result 1 and the flag set. Using _exit skips destructors
        // and exit handlers, so the child does not remove the folder its parent still uses.
        _exit(r == 1 && childFailed ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SingleInstance, AClaimLeftByAnEndedInstanceIsTaken) {
    // The first round ends after a release, the second with the claim still held.
    for (bool clean : {true, false}) {
        pid_t child = fork();
        if (!child) {
            bool failed;
            if (OsSingleInstance(m_title.c_str(), &failed) != 0)
                _exit(2);
            if (clean)
                OsSingleInstanceRelease();
            _exit(0);  // a crash leaves the claim abandoned
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        bool failed = true;
        // With a wait of 0 ms there is no time for a later try, so the old claim must already
        // count as free.
        EXPECT_EQ(OsSingleInstanceWait(m_title.c_str(), &failed, 0), 0u) << clean;
        EXPECT_FALSE(failed);
        OsSingleInstanceRelease();
    }
}

TEST_F(SingleInstance, AReleaseEndsTheWaitOfASecondInstance) {
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    // Taken before the fork, since it names the parent's thread, the one the child will watch for
    // sleeping.
    const pid_t waiter = gettid();
    pid_t child = fork();
    if (!child) {
        bool failed;
        char byte = OsSingleInstance(m_title.c_str(), &failed) == 0 ? 'y' : 'n';
        (void)!write(done[1], &byte, 1);
        (void)!read(go[0], &byte, 1);  // the parent now asks for the claim
        // Released once the parent sleeps between its tries: it has found the
        // claim held, and the release is what ends its wait.
        const bool waited = bool(WaitForThreadSleepingIn(getppid(), waiter, THREAD_TIMED_SLEEPS));
        OsSingleInstanceRelease();
        (void)!read(go[0], &byte, 1);  // lives on until the parent has looked
        _exit(waited ? 0 : 3);
    }
    char byte = 0;
    // Blocks until the child has tried for the claim, so the parent cannot get there first.
    ASSERT_EQ(read(done[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    (void)!write(go[1], "g", 1);
    bool failed = true;
    // The 20 seconds are just an upper bound; the child's release should end the wait well before.
    EXPECT_EQ(OsSingleInstanceWait(m_title.c_str(), &failed, 20000), 0u);
    EXPECT_FALSE(failed);
    // Taken at the release, while the first instance still runs.
    int status = 0;
    // A return of 0 means the child has not ended: it is held in its second read until the next
    // byte. So the release freed the claim, not the child's exit.
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0);
    (void)!write(go[1], "e", 1);
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(OsError, ErrnoMapsAndFormatsOnOneLine) {
    EXPECT_EQ(OsErrorFromErrno(0), OS_ERROR_SUCCESS);
    EXPECT_EQ(OsErrorFromErrno(ENOENT), OS_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OsErrorFromErrno(EEXIST), OS_ERROR_ALREADY_EXISTS);
    EXPECT_EQ(OsErrorFromErrno(ECONNRESET), OS_ERROR_WSAECONNRESET);
    // An errno without a code of its own keeps its number under OS_ERROR_ERRNO_BASE, which lets
    // the formatter below still find the system's text for it.
    uint32_t unmapped = OsErrorFromErrno(ECHILD);
    EXPECT_EQ(unmapped, OS_ERROR_ERRNO_BASE | ECHILD);

    char16_t text[128];
    unsigned n = OsFormatError(OS_ERROR_ACCESS_DENIED, text, 128);
    EXPECT_EQ(std::u16string(text, n), u"Access is denied.");
    char narrow[8];
    // Eight bytes hold seven characters and the terminator, so "Access is denied." is cut to
    // "Access " and the count leaves the terminator out.
    EXPECT_EQ(OsFormatErrorA(OS_ERROR_ACCESS_DENIED, narrow, sizeof(narrow)), 7u);
    EXPECT_STREQ(narrow, "Access ");
    char errnoText[128];
    OsFormatErrorA(unmapped, errnoText, sizeof(errnoText));
    EXPECT_NE(std::string(errnoText).find("child"), std::string::npos);
    for (char* c = errnoText; *c; ++c)
        EXPECT_TRUE(*c != '\r' && *c != '\n');
}
