// The diagnostic run against servers of this test on loopback: a web page
// with the caller's address, a port that accepts and one that doesn't, a name
// that doesn't resolve, and real console tools.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "Net/DiagLib/DiagTests.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

namespace {

// A loopback listener that answers every connection with `reply` and closes it.
class Server {
public:
    explicit Server(std::string reply) : m_reply(std::move(reply)) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family      = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
        socklen_t len = sizeof(a);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        listen(m_fd, 16);
        m_thread = std::thread([this] {
            for (;;) {
                int c = accept(m_fd, nullptr, nullptr);
                if (c < 0)
                    return;
                ++m_accepted;
                char request[512];
                if (!m_reply.empty()) {
                    (void)!read(c, request, sizeof(request));
                    (void)!send(c, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
                }
                close(c);
            }
        });
    }
    ~Server() {
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    uint16_t Port() const { return m_port; }
    int Accepted() const { return m_accepted; }

private:
    std::string      m_reply;
    int              m_fd = -1;
    uint16_t         m_port = 0;
    std::atomic<int> m_accepted{0};
    std::thread      m_thread;
};

// A port nothing listens on (taken and given back).
uint16_t ClosedPort() {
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

struct Progress {
    std::atomic<int>  finished{0};  // 1 cancelled, 2 complete
    std::atomic<int>  testing{-1};
    std::atomic<int>  completed{0};
};

void OnPhase(void* p, uint32_t test, uint32_t phase) {
    auto* run = static_cast<Progress*>(p);
    if (phase == 0)
        run->testing = int(test);
    else
        ++run->completed;
}
void OnFinished(void* p, bool cancelled) {
    static_cast<Progress*>(p)->finished = cancelled ? 1 : 2;
}

DiagSettings LoopbackSettings(uint16_t httpPort, uint16_t open, uint16_t closed) {
    DiagSettings s;
    DiagSettingsDefault(&s);
    std::snprintf(s.addressHost, DIAG_HOST_CHARS, "127.0.0.1:%u", unsigned(httpPort));
    std::snprintf(s.servers[0], DIAG_HOST_CHARS, "127.0.0.1");
    std::snprintf(s.servers[1], DIAG_HOST_CHARS, "no-such-host.invalid");
    s.servers[2][0] = s.servers[3][0] = 0;
    std::snprintf(s.routeHost, DIAG_HOST_CHARS, "127.0.0.1");
    s.ports[0] = open;
    s.ports[1] = closed;
    return s;
}

std::string RunToEnd(const DiagSettings& settings, const TempFolder& dir, Progress* run) {
    std::u16string path = dir.PathW("NetworkDiag.log");
    DiagRunner* runner = DiagRunnerStart(path.c_str(), settings, DiagUi{OnPhase, OnFinished, run});
    EXPECT_NE(runner, nullptr);
    EXPECT_TRUE(WaitUntil([&] { return run->finished != 0; }, 60000));
    DiagRunnerClose(runner);
    return ReadFileText(dir / "NetworkDiag.log");
}

bool Has(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
}

}  // namespace

TEST(DiagTests, AFullRunWritesEverySectionAndItsFindings) {
    Server web("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
               "<html><body>Your address is 127.0.0.1</body></html>");
    Server open("");
    uint16_t closed = ClosedPort();
    TempFolder dir;
    Progress run;
    std::string log = RunToEnd(LoopbackSettings(web.Port(), open.Port(), closed), dir, &run);
    EXPECT_EQ(run.finished, 2);
    EXPECT_EQ(run.completed, int(DIAG_TESTS));

    EXPECT_TRUE(Has(log, "Velmorax diagnostic utility [38127]\r\n"));
    for (uint32_t t = 0; t < DIAG_TESTS; ++t)
        EXPECT_TRUE(Has(log, std::string("= ") + DiagTestLabel(t) + "\r\n")) << t;
    EXPECT_TRUE(Has(log, "*--> ip addr <--*\r\n"));
    EXPECT_TRUE(Has(log, "127.0.0.1"));
    EXPECT_TRUE(Has(log, "*--> ss -tan <--*\r\n"));
    EXPECT_TRUE(Has(log, "Your address is 127.0.0.1\r\n\r\n"));
    const std::string host = "127.0.0.1:";
    std::string succeeded = host + std::to_string(open.Port()) + " - connect succeeded\r\n";
    std::string failed = host + std::to_string(closed) + " - connect failed\r\n";
    EXPECT_TRUE(Has(log, std::string(20 - (succeeded.find(' ')), ' ') + succeeded)) << log;
    EXPECT_TRUE(Has(log, std::string(20 - (failed.find(' ')), ' ') + failed)) << log;
    EXPECT_TRUE(Has(log, "no-such-host.invalid - address lookup failed\r\n"));
    EXPECT_TRUE(Has(log, "*--> tracepath -n 127.0.0.1 <--*\r\n"));
    EXPECT_TRUE(Has(log, "Completed in "));
    EXPECT_TRUE(Has(log, "= Result\r\n"));
    EXPECT_EQ(log.substr(log.size() - 22), "Test complete\r\n<EOF>\r\n");
    // Line ends for the player's editor: no LF without its CR, and no NUL.
    for (size_t i = 0; i < log.size(); ++i) {
        ASSERT_NE(log[i], '\0') << i;
        if (log[i] == '\n') {
            ASSERT_EQ(log[i - 1], '\r') << i;
        }
    }
}

TEST(DiagTests, APageWithoutABodyIsAnInvalidResponse) {
    for (const char* reply : {"HTTP/1.1 200 OK\r\n\r\n<html>no body</html>", "garbage", "<body>open"}) {
        Server web(reply);
        TempFolder dir;
        Progress run;
        DiagSettings s = LoopbackSettings(web.Port(), ClosedPort(), ClosedPort());
        s.servers[0][0] = s.servers[1][0] = 0;
        s.routeHost[0] = 0;
        std::string log = RunToEnd(s, dir, &run);
        EXPECT_TRUE(Has(log, "Invalid http response\r\n")) << reply;
    }
}

// A cancel during the route trace ends the tracer at once and the log says so.
TEST(DiagTests, CancellingDuringTheTraceEndsTheTracer) {
    TempFolder dir;
    WriteFileText(dir / "tracepath", "#!/bin/sh\necho tracing\nexec sleep 60\n");
    ASSERT_EQ(chmod((dir / "tracepath").c_str(), 0755), 0);
    std::string oldPath = std::getenv("PATH");
    setenv("PATH", (dir.Path() + ":" + oldPath).c_str(), 1);

    Progress run;
    DiagSettings s = LoopbackSettings(ClosedPort(), ClosedPort(), ClosedPort());
    s.addressHost[0] = 0;
    s.servers[0][0] = s.servers[1][0] = 0;
    std::u16string path = dir.PathW("NetworkDiag.log");
    DiagRunner* runner = DiagRunnerStart(path.c_str(), s, DiagUi{OnPhase, OnFinished, &run});
    ASSERT_TRUE(WaitUntil([&] { return run.testing == 4; }, 30000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto started = std::chrono::steady_clock::now();
    DiagRunnerCancel(runner);
    ASSERT_TRUE(WaitUntil([&] { return run.finished != 0; }, 10000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    DiagRunnerClose(runner);
    setenv("PATH", oldPath.c_str(), 1);

    EXPECT_EQ(run.finished, 1);
    std::string log = ReadFileText(dir / "NetworkDiag.log");
    EXPECT_TRUE(Has(log, "tracing\r\n"));
    EXPECT_FALSE(Has(log, "Running DirectX diagnostic"));
    EXPECT_EQ(log.substr(log.size() - 22), "Test canceled\r\n<EOF>\r\n");
}
