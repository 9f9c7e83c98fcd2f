// The test main's bounds: a test past its time is ended with its threads and
// the programs it started printed, and a program a test leaves running is
// ended when the test program ends. Either would otherwise hold the whole
// ctest run up, as a hang once held CI until its time ran out.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "support/Shell.h"
#include "support/Spawn.h"
#include "support/TempFolder.h"
#include "support/XServer.h"

namespace {

// The pid of a `sleep` these tests start, for the test that runs them.
void StartSleeperAndSayItsPid() {
    const int pid = StartProgram({"sleep", "1000"});
    ASSERT_GT(pid, 0);
    std::ofstream(std::getenv("KV_WATCHDOG_PID_FILE")) << pid;
}

__attribute__((noinline)) void HangHere() {
    for (;;)
        pause();
}

// Run only by the tests below, in a program of their own.
TEST(TestMainWatchdog, DISABLED_Hangs) {
    StartSleeperAndSayItsPid();
    HangHere();
}

TEST(TestMainWatchdog, DISABLED_LeavesAProgramRunning) {
    StartSleeperAndSayItsPid();
}

// Gone, or a zombie: the parent that must reap it may be this process, to
// which the ended test program's orphans come back.
bool EndsWithin(int pid, int seconds) {
    if (pid <= 0)
        return false;
    for (int i = 0; i < seconds * 20; ++i) {
        std::string stat = ReadFileText("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || stat.compare(close, 3, ") Z") == 0) {
            waitpid(pid, nullptr, WNOHANG);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Left running it would hold this test's output open, and ctest with it.
    kill(pid, SIGKILL);
    return false;
}

struct WatchedRun {
    int         exitCode = -1;
    int         sleeper  = -1;
    std::string errors;
};

WatchedRun RunAlone(const std::string& test) {
    TempFolder folder;
    WatchedRun run;
    const int  pid = SpawnProgram({"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=" + test},
                                  {"KV_TEST_WATCHDOG_S=2", "KV_WATCHDOG_PID_FILE=" + (folder / "pid")},
                                  // As ctest starts a test program.
                                  {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "KV_TEST_OUTER_PID"}, folder / "errors");
    EXPECT_GT(pid, 0);
    if (pid > 0)
        run.exitCode = WaitForExit(pid, 180);
    run.errors  = ReadFileText(folder / "errors");
    run.sleeper = std::atoi(ReadFileText(folder / "pid").c_str());
    return run;
}

TEST(TestMainWatchdog, AHungTestIsPrintedAndEndedWithItsPrograms) {
    const WatchedRun run = RunAlone("TestMainWatchdog.DISABLED_Hangs");
    EXPECT_EQ(run.exitCode, 3) << run.errors;
    EXPECT_NE(run.errors.find("[watchdog] TestMainWatchdog.DISABLED_Hangs has run past 2 s"), std::string::npos)
        << run.errors;
    ASSERT_GT(run.sleeper, 0) << run.errors;
    EXPECT_NE(run.errors.find("[watchdog] process " + std::to_string(run.sleeper) + ": sleep 1000"),
              std::string::npos)
        << run.errors;
    if (RunProgram({"sh", "-c", "command -v gdb >/dev/null"}) == 0) {
        EXPECT_NE(run.errors.find("HangHere"), std::string::npos) << run.errors;
    }
    EXPECT_TRUE(EndsWithin(run.sleeper, 10)) << run.errors;
}

TEST(TestMainWatchdog, AProgramATestLeavesRunningIsEndedAtTheEnd) {
    const WatchedRun run = RunAlone("TestMainWatchdog.DISABLED_LeavesAProgramRunning");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    ASSERT_GT(run.sleeper, 0) << run.errors;
    EXPECT_NE(run.errors.find("still runs at the end, ended: " + std::to_string(run.sleeper) + " sleep 1000"),
              std::string::npos)
        << run.errors;
    EXPECT_TRUE(EndsWithin(run.sleeper, 10)) << run.errors;
    EXPECT_EQ(run.errors.find("[watchdog]"), std::string::npos) << run.errors;
}

}  // namespace
