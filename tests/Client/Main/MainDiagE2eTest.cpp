// "kv -diag" without a display: the program runs the network diagnostic's
// tests against servers of this test on loopback, writes NetworkDiag.log in
// the user data folder, logs how far it got and exits with 0.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/Loopback.h"
#include "support/Spawn.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

namespace fs = std::filesystem;

TEST(KvDiag, WithoutADisplayTheTestsRunAndTheirLogIsWritten) {
    ASSERT_TRUE(fs::exists("kv")) << "the program is built beside the tests";
    TempFolder dir;
    fs::create_directory(dir / "kv");
    fs::copy_file("kv", dir / "kv/kv");
    // The page body holds the loopback address, so the address test has something to fetch without
    // leaving this machine.
    LoopbackServer web("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html><body>127.0.0.1</body></html>");
    LoopbackServer open("");
    // One port listens and the other refuses, so the port test meets both outcomes in one run.
    std::string    ports = std::to_string(open.Port()) + "," + std::to_string(ClosedLoopbackPort());
    // XDG_DOCUMENTS_DIR decides where NetworkDiag.log lands, and "-log" puts Kv.log beside the
    // copied program. Both paths are read back below.
    pid_t kv = SpawnProgram({dir / "kv/kv", "-diag", "-log"},
                            {"KV_DIAG_ADDRESS=127.0.0.1:" + std::to_string(web.Port()), "KV_DIAG_SERVERS=127.0.0.1",
                             "KV_DIAG_ROUTE=127.0.0.1", "KV_DIAG_PORTS=" + ports, "HOME=" + dir.Path(),
                             "XDG_DOCUMENTS_DIR=" + (dir / "documents"), "XDG_CONFIG_HOME=" + (dir / "config"),
                             "XDG_RUNTIME_DIR=" + dir.Path()},
                            {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"});
    ASSERT_GT(kv, 0);
    int  status = -1;
    bool ended  = false;
    // waitpid returns the pid once and fails for a child already collected, so "ended" remembers
    // the success in case the condition is asked again. "status" holds an exit status only after
    // that.
    ASSERT_TRUE(WaitUntil([&] { return ended || (ended = waitpid(kv, &status, WNOHANG) == kv); }, 60000));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    std::string log = ReadFileText(dir / "documents/Kestrovane/NetworkDiag.log");
    EXPECT_NE(log.find("Velmorax diagnostic utility"), std::string::npos);
    EXPECT_NE(log.find(std::to_string(open.Port()) + " - connect succeeded"), std::string::npos) << log;
    // The expected ending is 22 characters: 13 of text, 5 for the marker and two line ends of 2. A
    // shorter log is compared whole, because subtracting 22 from its size would wrap around and
    // make substr throw.
    EXPECT_EQ(log.substr(log.size() < 22 ? 0 : log.size() - 22), "Test complete\r\n<EOF>\r\n");
    std::string programLog = ReadFileText(dir / "kv/Kv.log");
    EXPECT_NE(programLog.find("Network diagnostic complete"), std::string::npos) << programLog;
    EXPECT_NE(programLog.find("Network diagnostic written to"), std::string::npos) << programLog;
}
