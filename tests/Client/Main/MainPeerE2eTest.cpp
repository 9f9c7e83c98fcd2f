// The built program against the loopback peer, as tools/run starts them: kv
// (headless, in a folder of its own) brings its archive up to date from the
// peer's file server, signs in through the peer's portal and auth server,
// enters a game and quits on SIGTERM with exit code 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Client/Main/MainServers.h"
#include "support/PeerProcess.h"
#include "support/Shell.h"
#include "support/TempFolder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr char ACCOUNT[]  = "tester";  // the account the auth peer and its portal share
constexpr char PASSWORD[] = "secret";
constexpr int  WAIT_SECONDS = 60;

class KvAgainstPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists("kv")) << "the program is built beside the tests";
        fs::create_directory(m_dir / "kv");
        fs::copy_file("kv", m_dir / "kv/kv");
        fs::create_directory(m_dir / "content");
        ASSERT_TRUE(PeerProcessStart(&m_file, "--role file --content " + (m_dir / "content") +
                                                  " --generate 24 --max-kib 32"));
        ASSERT_TRUE(PeerProcessStart(&m_auth, "--role any"));
        ASSERT_TRUE(PeerProcessStart(&m_portal, "--role portal"));
    }
    void TearDown() override {
        if (m_kv > 0)
            WaitForExit(m_kv, 0);
        for (PeerProcess* peer : {&m_file, &m_auth, &m_portal}) {
            if (peer->pid > 0) {
                EXPECT_TRUE(PeerProcessStop(peer));
            }
        }
    }

    // Headless (no display, the download without its splash), with settings
    // of its own and every server on this machine.
    void StartKv(const std::string& password) {
        std::string loopback = "127.0.0.1:";
        std::vector<std::string> args = {
            m_dir / "kv/kv", "-log", "-nopatchui", "-email", ACCOUNT, "-password", password,
            "-authsrv", loopback + std::to_string(m_auth.port),
            "-portal", loopback + std::to_string(m_portal.port)};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "DISPLAY=", 8) && std::strncmp(*e, "XDG_", 4))
                env.push_back(*e);
        }
        env.push_back(std::string(MAIN_ENV_SERVER_ADDRESS) + "=127.0.0.1");
        env.push_back(std::string(MAIN_ENV_FILE_PORT) + "=" + std::to_string(m_file.port));
        env.push_back(std::string(MAIN_ENV_GAME_PORT) + "=" + std::to_string(m_auth.port));
        env.push_back("XDG_CONFIG_HOME=" + (m_dir / "config"));
        env.push_back("XDG_DATA_HOME=" + (m_dir / "data"));
        env.push_back("XDG_RUNTIME_DIR=" + m_dir.Path());
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&m_kv, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);
    }

    std::string Log() const { return ReadFileText(m_dir / "kv/Kv.log"); }
    // True once the log holds text; false when a step failed, the program
    // ended or the time ran out.
    bool WaitForLog(const std::string& text) {
        for (int i = 0; i < WAIT_SECONDS * 20; ++i) {
            std::string log = Log();
            if (log.find(text) != std::string::npos)
                return true;
            if (log.find(" failed") != std::string::npos)
                return false;
            int status;
            if (waitpid(m_kv, &status, WNOHANG) == m_kv) {
                m_kv = -1;
                return Log().find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // Asks the program to quit and returns its exit code.
    int Terminate() {
        if (m_kv <= 0)
            return -1;
        kill(m_kv, SIGTERM);
        int code = WaitForExit(m_kv, 30);
        m_kv = -1;
        return code;
    }

    TempFolder  m_dir;
    PeerProcess m_file, m_auth, m_portal;
    pid_t       m_kv = -1;
};

TEST_F(KvAgainstPeer, UpdatesSignsInEntersTheGameAndQuitsOnRequest) {
    StartKv(PASSWORD);
    ASSERT_TRUE(WaitForLog("Entered the game")) << Log();
    std::string log = Log();
    size_t signedIn = log.find(std::string("Signed in as ") + ACCOUNT);
    size_t playing  = log.find("Playing as ");
    size_t entered  = log.find("Entered the game (type 11) at 127.0.0.1");
    ASSERT_NE(signedIn, std::string::npos) << log;
    ASSERT_NE(playing, std::string::npos) << log;
    ASSERT_NE(entered, std::string::npos) << log;
    EXPECT_LT(signedIn, playing);
    EXPECT_LT(playing, entered);
    EXPECT_EQ(log.find("failed"), std::string::npos) << log;
    // In the game it stays until asked to quit.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(waitpid(m_kv, nullptr, WNOHANG), 0) << "the program ended by itself";
    EXPECT_EQ(Terminate(), 0) << Log();
}

TEST_F(KvAgainstPeer, ARefusedSignInIsLoggedAndTheProgramRunsOn) {
    StartKv("wrong");
    ASSERT_TRUE(WaitForLog("Sign-in failed (error ")) << Log();
    EXPECT_EQ(Log().find("Signed in as"), std::string::npos);
    EXPECT_EQ(Terminate(), 0) << Log();
}

}  // namespace
