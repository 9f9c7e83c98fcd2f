// The program itself, started as a process: it parses its options, opens its
// log, runs its loop and quits on request with exit code 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/Shell.h"
#include "support/Spawn.h"

namespace {

namespace fs = std::filesystem;

// A copy of the program in a folder of its own, so that its log and data
// files land there.
class KvProcess : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/kvrunXXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        m_dir = dir;
        // The single-instance lock of this copy alone, whatever else runs here.
        setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
        ASSERT_TRUE(fs::exists("kv")) << "the program is built beside the tests";
        fs::copy_file("kv", m_dir / "kv");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Its single-instance lock in a runtime folder of its own: another kv
    // running on this machine must not hold it up.
    pid_t Start(std::vector<std::string> args) {
        args.insert(args.begin(), (m_dir / "kv").string());
        pid_t pid = SpawnProgram(args, {"XDG_RUNTIME_DIR=" + m_dir.string()});
        EXPECT_GT(pid, 0);
        return pid;
    }
    int Wait(pid_t pid, int seconds) { return WaitForExit(pid, seconds); }
    bool StillRunning(pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == 0;
    }
    fs::path m_dir;
};

}  // namespace

TEST_F(KvProcess, ExitWithLogWritesItsLogAndEnds) {
    pid_t pid = Start({"-exit", "-log"});
    EXPECT_EQ(Wait(pid, 30), 0);
    EXPECT_TRUE(fs::is_regular_file(m_dir / "Kv.log"));
}

TEST_F(KvProcess, RunsUntilAskedToQuit) {
    for (int signo : {SIGINT, SIGTERM}) {
        fs::remove(m_dir / "Kv.log");
        pid_t pid = Start({"-log"});
        // The log appears once start-up is under way, with the quit signals
        // already taken over; then the loop gets a second of passes.
        for (int i = 0; i < 3000 && !fs::exists(m_dir / "Kv.log"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_TRUE(StillRunning(pid)) << "the loop ended by itself";
        kill(pid, signo);
        EXPECT_EQ(Wait(pid, 30), 0) << "signal " << signo;
        EXPECT_TRUE(fs::is_regular_file(m_dir / "Kv.log"));
    }
}
