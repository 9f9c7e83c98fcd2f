// The crash dialog of the running program, on a display of its own: a service
// manager's SIGTERM ends it as closing it does, with the failure's exit code.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Client/Main/MainServers.h"
#include "support/Shell.h"
#include "support/Spawn.h"
#include "support/StepUntil.h"
#include "support/TempFolder.h"
#include "support/XServer.h"

namespace {

namespace fs = std::filesystem;

TEST(KvCrashDialog, EndsOnSigterm) {
    TestXServer x;
    ASSERT_TRUE(x.Start());
    ASSERT_TRUE(fs::exists("kv")) << "the program is built beside the tests";
    TempFolder dir;
    fs::create_directory(dir / "home");
    fs::copy_file("kv", dir / "kv");
    pid_t pid = SpawnProgram({dir / "kv", "-log", "-nopatchui"},
                             {"HOME=" + (dir / "home"), "XDG_CONFIG_HOME=" + (dir / "home/config"),
                              "XDG_DATA_HOME=" + (dir / "home/data"), "XDG_RUNTIME_DIR=" + dir.Path(),
                              std::string(MAIN_ENV_SERVER_ADDRESS) + "=127.0.0.1",
                              std::string(MAIN_ENV_FILE_PORT) + "=1"},
                             {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, dir / "errors.txt");
    ASSERT_GT(pid, 0);
    // The crash dialog is installed with the crash folder, after the log is
    // opened and before the download starts: its first progress line is the
    // sign, however slowly a loaded machine gets there.
    auto downloading = [&] {
        return ReadFileText(dir / "Kv.log").find("Download progress: connecting") != std::string::npos;
    };
    ASSERT_TRUE(StepUntil([] { usleep(50000); }, downloading, "the program's download", 60))
        << ReadFileText(dir / "Kv.log");
    kill(pid, SIGSEGV);
    // The dialog is up, titled with the program's file name.
    std::string id = RunProgramOutput({"timeout", "20", "xdotool", "search", "--sync", "--name", "^kv$"});
    EXPECT_FALSE(id.empty()) << "no crash dialog\n" << ReadFileText(dir / "Kv.log") << ReadFileText(dir / "errors.txt");
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitForExit(pid, 300), 1);
}

}  // namespace
