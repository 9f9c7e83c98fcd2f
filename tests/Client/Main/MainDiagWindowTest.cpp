// "kv -diag" as the player runs it: the utility's window under a private X
// server, its tests pointed at servers of this test, the button clicked with
// xdotool, and the results handed to the desktop's opener (a stand-in here).
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Loopback.h"
#include "support/Shell.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"
#include "support/WndShot.h"
#include "support/XServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char kPage[] = "HTTP/1.1 200 OK\r\n\r\n<body>Your address is 127.0.0.1</body>";

class KvDiag : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_dir / "fb");
        ASSERT_TRUE(m_x.Start(96, m_dir / "fb"));
        ASSERT_TRUE(fs::exists("kv")) << "the program is built beside the tests";
        fs::create_directories(m_dir / "bin");
        fs::create_directories(m_dir / "home");
        fs::copy_file("kv", m_dir / "kv");
        // The desktop's opener records what it was asked to open.
        Script("xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > " + (m_dir / "opened").string() + "\n");
    }
    void Script(const std::string& name, const std::string& text) {
        WriteFileText(m_dir / ("bin/" + name), text);
        chmod((m_dir / ("bin/" + name)).c_str(), 0755);
    }
    pid_t Start(uint16_t webPort, uint16_t openPort) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string v = *e;
            if (v.rfind("PATH=", 0) && v.rfind("HOME=", 0) && v.rfind("XDG_", 0))
                env.push_back(v);
        }
        env.push_back("PATH=" + (m_dir / "bin").string() + ":" + std::getenv("PATH"));
        env.push_back("HOME=" + (m_dir / "home").string());
        env.push_back("KV_DIAG_ADDRESS=127.0.0.1:" + std::to_string(webPort));
        env.push_back("KV_DIAG_SERVERS=127.0.0.1,no-such-host.invalid,,");
        env.push_back("KV_DIAG_ROUTE=127.0.0.1");
        env.push_back("KV_DIAG_PORTS=" + std::to_string(openPort) + "," + std::to_string(ClosedLoopbackPort()));
        std::vector<char*> envp;
        for (std::string& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string exe = m_dir / "kv", option = "-diag";
        char* argv[] = {exe.data(), option.data(), nullptr};
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        return pid;
    }
    // The log once the run wrote it, wherever the user data folder is.
    fs::path WaitForLog(int seconds) {
        fs::path log;
        WaitUntil(
            [&] {
                for (const auto& e : fs::recursive_directory_iterator(m_dir))
                    if (e.path().filename() == "NetworkDiag.log")
                        log = e.path();
                return !log.empty();
            },
            uint32_t(seconds) * 1000, 50);
        return log;
    }
    bool WaitForFile(const fs::path& path, int seconds) {
        return WaitUntil([&] { return fs::exists(path); }, uint32_t(seconds) * 1000, 50);
    }
    // Waits until the dialog's one button shows "View results". The dialog
    // takes the runner's end on its next tick, after the log is written, and a
    // press before that is a press of "Cancel". The button is 105..180 across
    // and 130..149 down at 96 DPI; the black caption starts 5 in for
    // "View results", 20 in for "Cancel" ("Canceling" is grey).
    bool WaitForViewResults(int seconds) {
        ScreenWindow window;
        if (!FindScreenWindow("Velmorax", &window, uint32_t(seconds) * 1000))
            return false;
        return WaitUntil(
            [&] {
                Shot    button = ScreenshotRect(m_dir / "fb", window.x + 105, window.y + 130, 75, 19);
                int32_t left   = button.w;
                for (int32_t y = 3; y < button.h - 3; ++y)
                    for (int32_t x = 3; x < button.w - 3 && x < left; ++x)
                        if ((button.At(x, y) & 0xC0C0C0) == 0)
                            left = x;
                if (!button.rgb.empty() && left < 12)
                    return true;
                UpdateScreenWindow(&window);
                return false;
            },
            uint32_t(seconds) * 1000, 50);
    }
    // Whether the opener stand-in runs now. kv's spawn of it returns once it
    // runs the script, so after kv has ended an opener it started has either
    // written what it was asked to open or is still running.
    bool OpenerRunning() {
        const std::string opener = (m_dir / "bin/xdg-open").string();
        std::error_code   error;
        for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
            const std::string pid = it->path().filename().string();
            if (pid.find_first_not_of("0123456789") == std::string::npos &&
                ReadFileText(it->path() / "cmdline").find(opener) != std::string::npos)
                return true;
        }
        return false;
    }
    // Clicks the dialog's one button (the middle of it at 96 DPI).
    bool ClickButton() {
        std::string id = RunProgramOutput({"xdotool", "search", "--sync", "--name", "^Velmorax$"});
        id = id.substr(0, id.find('\n'));
        return !id.empty() && RunProgram({"xdotool", "mousemove", "--window", id, "142", "140",
                                          "click", "1"}) == 0;
    }
    TestXServer m_x;
    TempFolder  m_temp;
    fs::path    m_dir = m_temp.Path();
};

}  // namespace

TEST_F(KvDiag, RunsEveryTestThenOpensTheResults) {
    LoopbackServer web(kPage), open("");
    pid_t pid = Start(web.Port(), open.Port());
    fs::path log = WaitForLog(60);
    ASSERT_FALSE(log.empty());
    std::string text = ReadFileText(log);
    EXPECT_NE(text.find("= Gathering adapter settings\r\n"), std::string::npos);
    EXPECT_NE(text.find("Your address is 127.0.0.1\r\n"), std::string::npos);
    EXPECT_NE(text.find(":" + std::to_string(open.Port()) + " - connect succeeded\r\n"), std::string::npos);
    EXPECT_NE(text.find(" - connect failed\r\n"), std::string::npos);
    EXPECT_NE(text.find("no-such-host.invalid - address lookup failed\r\n"), std::string::npos);
    EXPECT_NE(text.find("Test complete\r\n<EOF>\r\n"), std::string::npos);

    ASSERT_TRUE(WaitForViewResults(30));
    ASSERT_TRUE(ClickButton());
    EXPECT_EQ(WaitForExit(pid, 300), 0);
    ASSERT_TRUE(WaitForFile(m_dir / "opened", 10));
    EXPECT_EQ(ReadFileText(m_dir / "opened"), log.string());
}

TEST_F(KvDiag, CancellingDuringTheTraceEndsTheRunWithoutResults) {
    Script("tracepath", "#!/bin/sh\ntouch " + (m_dir / "tracing").string() + "\nexec sleep 60\n");
    LoopbackServer web(kPage), open("");
    pid_t pid = Start(web.Port(), open.Port());
    ASSERT_TRUE(WaitForFile(m_dir / "tracing", 60));
    ASSERT_TRUE(ClickButton());
    EXPECT_EQ(WaitForExit(pid, 300), 0);
    fs::path log = WaitForLog(1);
    ASSERT_FALSE(log.empty());
    std::string text = ReadFileText(log);
    EXPECT_EQ(text.substr(text.size() - 22), "Test canceled\r\n<EOF>\r\n");
    EXPECT_TRUE(WaitUntil([&] { return !OpenerRunning(); }, 10000, 50)) << "an opener still running";
    EXPECT_FALSE(fs::exists(m_dir / "opened"));
}
