// The diagnostic run against servers of this test on loopback: a web page
// with the caller's address, a port that accepts and one that doesn't, a name
// that doesn't resolve, and real console tools.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "Net/DiagLib/DiagTests.h"
#include "support/Loopback.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

namespace {

// What the runner's callbacks report. The fields are atomic because the callbacks write them while
// the test polls.
struct Progress {
    std::atomic<int>  finished{0};  // 1 cancelled, 2 complete
    // Index of the test begun last, -1 before the first.
    std::atomic<int>  testing{-1};
    std::atomic<int>  completed{0};
};

// Phase 0 announces a test and any other phase counts as its completion, so completed equals
// DIAG_TESTS only if each test reports its end once.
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

// Keeps the run on this machine: one server that resolves, one name that can't, and the remaining
// two slots emptied. The first port should accept and the second refuse.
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

// Runs the diagnostics to their end and returns the log. The runner is closed before the file is
// read. The checks are EXPECT because ASSERT can't be used in a function that returns a value.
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
    LoopbackServer web("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
               "<html><body>Your address is 127.0.0.1</body></html>");
    LoopbackServer open("");
    uint16_t closed = ClosedLoopbackPort();
    TempFolder dir;
    Progress run;
    std::string log = RunToEnd(LoopbackSettings(web.Port(), open.Port(), closed), dir, &run);
    EXPECT_EQ(run.finished, 2);
    EXPECT_EQ(run.completed, int(DIAG_TESTS));

    EXPECT_TRUE(Has(log, "Velmorax diagnostic utility [38127]\r\n"));
    // The log must carry a heading for every test, even those that found nothing.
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
    // "Test complete" with its line end is 15 characters and "<EOF>" with its own is 7, together
    // the 22 cut from the end.
    EXPECT_EQ(log.substr(log.size() - 22), "Test complete\r\n<EOF>\r\n");
    // Line ends for the player's editor: no LF without its CR, and no NUL.
    for (size_t i = 0; i < log.size(); ++i) {
        ASSERT_NE(log[i], '\0') << i;
        if (log[i] == '\n') {
            ASSERT_EQ(log[i - 1], '\r') << i;
        }
    }
}

// Three ways to have no usable body: a proper reply without the tag, text that isn't HTTP at all,
// and a body that opens but never closes.
TEST(DiagTests, APageWithoutABodyIsAnInvalidResponse) {
    for (const char* reply : {"HTTP/1.1 200 OK\r\n\r\n<html>no body</html>", "garbage", "<body>open"}) {
        LoopbackServer web(reply);
        TempFolder dir;
        Progress run;
        DiagSettings s = LoopbackSettings(web.Port(), ClosedLoopbackPort(), ClosedLoopbackPort());
        // Empty server and route names leave the page fetch as the part under test.
        s.servers[0][0] = s.servers[1][0] = 0;
        s.routeHost[0] = 0;
        std::string log = RunToEnd(s, dir, &run);
        EXPECT_TRUE(Has(log, "Invalid http response\r\n")) << reply;
    }
}

// A cancel during the route trace ends the tracer at once and the log says so.
TEST(DiagTests, CancellingDuringTheTraceEndsTheTracer) {
    TempFolder dir;
    WriteFileText(dir / "tracepath",
                  "#!/bin/sh\necho tracing\ntouch " + (dir / "started") + "\nexec sleep 60\n");
    ASSERT_EQ(chmod((dir / "tracepath").c_str(), 0755), 0);
    // Copied into a string, since setenv may invalidate the pointer getenv returned.
    std::string oldPath = std::getenv("PATH");
    // The test's folder goes first in the search path, so its tracepath is found before the
    // system's.
    setenv("PATH", (dir.Path() + ":" + oldPath).c_str(), 1);

    Progress run;
    DiagSettings s = LoopbackSettings(ClosedLoopbackPort(), ClosedLoopbackPort(), ClosedLoopbackPort());
    s.addressHost[0] = 0;
    s.servers[0][0] = s.servers[1][0] = 0;
    std::u16string path = dir.PathW("NetworkDiag.log");
    DiagRunner* runner = DiagRunnerStart(path.c_str(), s, DiagUi{OnPhase, OnFinished, &run});
    // The tracer is running once it made its file; it would sleep for a minute.
    ASSERT_TRUE(WaitUntil([&] { return access((dir / "started").c_str(), F_OK) == 0; }, 30000));
    // Tests are numbered from 0, and 4 is the route trace.
    EXPECT_EQ(run.testing, 4);
    DiagRunnerCancel(runner);
    // The wait is shorter than the tracer's sleep of 60 seconds, so a runner that let the tracer
    // finish by itself would fail here.
    ASSERT_TRUE(WaitUntil([&] { return run.finished != 0; }, 30000));
    DiagRunnerClose(runner);
    setenv("PATH", oldPath.c_str(), 1);

    EXPECT_EQ(run.finished, 1);
    std::string log = ReadFileText(dir / "NetworkDiag.log");
    // Output written before the cancel must still reach the log.
    EXPECT_TRUE(Has(log, "tracing\r\n"));
    // The step after the trace must not have begun.
    EXPECT_FALSE(Has(log, "Running DirectX diagnostic"));
    // "Test canceled" is as long as "Test complete", so the same 22 characters hold the ending.
    EXPECT_EQ(log.substr(log.size() - 22), "Test canceled\r\n<EOF>\r\n");
}
