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

#include "Client/Main/MainServers.h"
#include "support/PeerProcess.h"
#include "support/Shell.h"
#include "support/Spawn.h"
#include "support/TempFolder.h"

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
    pid_t Start(std::vector<std::string> args, std::vector<std::string> env = {}) {
        args.insert(args.begin(), (m_dir / "kv").string());
        env.push_back("XDG_RUNTIME_DIR=" + m_dir.string());
        pid_t pid = SpawnProgram(args, env);
        EXPECT_GT(pid, 0);
        return pid;
    }
    int Wait(pid_t pid, int seconds) { return WaitForExit(pid, seconds); }
    bool StillRunning(pid_t pid) {
        int status = 0;
        return waitpid(pid, &status, WNOHANG) == 0;
    }
    // True once the log holds the text; false when the program ended first or
    // the time ran out.
    bool WaitForLog(pid_t pid, const std::string& text) {
        for (int i = 0; i < 60 * 20; ++i) {
            if (ReadFileText((m_dir / "Kv.log").string()).find(text) != std::string::npos)
                return true;
            if (!StillRunning(pid))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    fs::path m_dir;
};

}  // namespace

TEST_F(KvProcess, ExitWithLogWritesItsLogAndEnds) {
    pid_t pid = Start({"-exit", "-log"});
    EXPECT_EQ(Wait(pid, 30), 0);
    EXPECT_TRUE(fs::is_regular_file(m_dir / "Kv.log"));
}

// With its archive brought up to date from a file server on this machine it
// starts the game and waits for the login screen: it stays in its loop until
// a quit signal, with or without a display (without a server it would end at
// once on its failed download).
TEST_F(KvProcess, RunsUntilAskedToQuit) {
    int writer = SpawnProgram({"tools/content/kv_content", "--out", (m_dir / "content").string()}, {});
    ASSERT_GT(writer, 0);
    ASSERT_EQ(Wait(writer, 60), 0) << "kv_content";
    PeerProcess file;
    ASSERT_TRUE(PeerProcessStart(&file, "--role file --content " + (m_dir / "content").string()));
    const std::vector<std::string> servers = {
        std::string(MAIN_ENV_SERVER_ADDRESS) + "=127.0.0.1",
        std::string(MAIN_ENV_FILE_PORT) + "=" + std::to_string(file.port), "ALSOFT_DRIVERS=null",
        "XDG_CONFIG_HOME=" + (m_dir / "config").string(), "XDG_DATA_HOME=" + (m_dir / "data").string()};
    for (int signo : {SIGINT, SIGTERM}) {
        fs::remove(m_dir / "Kv.log");
        pid_t pid = Start({"-log", "-nopatchui"}, servers);
        bool  waiting = WaitForLog(pid, "No -email: the sign-in waits for the login screen");
        ASSERT_TRUE(waiting) << ReadFileText((m_dir / "Kv.log").string());
        ASSERT_TRUE(StillRunning(pid)) << "the loop ended by itself";
        kill(pid, signo);
        EXPECT_EQ(Wait(pid, 30), 0) << "signal " << signo;
    }
    EXPECT_TRUE(PeerProcessStop(&file));
}
