// "kv -diag" as the player runs it: the utility's window under a private X
// server, its tests pointed at servers of this test, the button clicked with
// xdotool, and the results handed to the desktop's opener (a stand-in here).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/TempFolder.h"
#include "support/XServer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Answers each connection with a small page and closes it; or, as a plain
// server, takes each connection and closes it at once.
class WebServer {
public:
    explicit WebServer(bool page = true) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family      = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        listen(m_fd, 16);
        m_thread = std::thread([this, page] {
            for (int c; (c = accept(m_fd, nullptr, nullptr)) >= 0; close(c)) {
                if (!page)
                    continue;
                char request[512];
                (void)!read(c, request, sizeof(request));
                const char reply[] = "HTTP/1.1 200 OK\r\n\r\n<body>Your address is 127.0.0.1</body>";
                (void)!send(c, reply, sizeof(reply) - 1, MSG_NOSIGNAL);
            }
        });
    }
    ~WebServer() {
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    uint16_t Port() const { return m_port; }

private:
    int         m_fd   = -1;
    uint16_t    m_port = 0;
    std::thread m_thread;
};

class KvDiag : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_x.Start());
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
        env.push_back("KV_DIAG_PORTS=" + std::to_string(openPort) + "," + std::to_string(ClosedPort()));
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
    static uint16_t ClosedPort() {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family      = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        close(fd);
        return ntohs(a.sin_port);
    }
    // The log once the run wrote it, wherever the user data folder is.
    fs::path WaitForLog(int seconds) {
        for (int i = 0; i < seconds * 20; ++i) {
            for (const auto& e : fs::recursive_directory_iterator(m_dir))
                if (e.path().filename() == "NetworkDiag.log")
                    return e.path();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }
    bool WaitForFile(const fs::path& path, int seconds) {
        for (int i = 0; i < seconds * 20 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return fs::exists(path);
    }
    // Clicks the dialog's one button (the middle of it at 96 DPI).
    bool ClickButton() {
        std::string id = RunProgramOutput({"xdotool", "search", "--sync", "--name", "^Velmorax$"});
        id = id.substr(0, id.find('\n'));
        return !id.empty() && RunProgram({"xdotool", "mousemove", "--window", id, "142", "140",
                                          "click", "1"}) == 0;
    }
    static int Wait(pid_t pid, int seconds) {
        for (int i = 0; i < seconds * 100; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }

    TestXServer m_x;
    TempFolder  m_temp;
    fs::path    m_dir = m_temp.Path();
};

}  // namespace

TEST_F(KvDiag, RunsEveryTestThenOpensTheResults) {
    WebServer web, open(false);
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

    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // "View results" is shown
    ASSERT_TRUE(ClickButton());
    EXPECT_EQ(Wait(pid, 30), 0);
    ASSERT_TRUE(WaitForFile(m_dir / "opened", 10));
    EXPECT_EQ(ReadFileText(m_dir / "opened"), log.string());
}

TEST_F(KvDiag, CancellingDuringTheTraceEndsTheRunWithoutResults) {
    Script("tracepath", "#!/bin/sh\ntouch " + (m_dir / "tracing").string() + "\nexec sleep 60\n");
    WebServer web, open(false);
    pid_t pid = Start(web.Port(), open.Port());
    ASSERT_TRUE(WaitForFile(m_dir / "tracing", 60));
    ASSERT_TRUE(ClickButton());
    EXPECT_EQ(Wait(pid, 30), 0);
    fs::path log = WaitForLog(1);
    ASSERT_FALSE(log.empty());
    std::string text = ReadFileText(log);
    EXPECT_EQ(text.substr(text.size() - 22), "Test canceled\r\n<EOF>\r\n");
    EXPECT_FALSE(fs::exists(m_dir / "opened"));
}
