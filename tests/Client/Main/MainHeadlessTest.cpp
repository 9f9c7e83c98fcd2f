// The program run where nobody can see a window (a service, a script, a
// terminal without a display): no dialog waits for a click that cannot come,
// its text reaches the log and the error stream, and a failure ends with a
// non-zero exit code that a script can tell from a good run.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Client/Const/ConstManifest.h"
#include "Client/Main/MainServers.h"
#include "support/PeerProcess.h"
#include "support/Shell.h"
#include "support/Spawn.h"
#include "support/StepUntil.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr char ARCHIVE_FAILED[] = "Unable To Open Archive File";

// A loopback port nobody listens on: connects to it are refused at once.
uint32_t ClosedPort() {
    // The port in the zeroed address is 0, so bind lets the kernel pick a free one and getsockname
    // reads back which. The socket is closed without a listen, so nothing accepts there. The port
    // is kept in network byte order, hence ntohs.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family      = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size    = sizeof(a);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    close(s);
    return ntohs(a.sin_port);
}

// Each test gets a temporary folder with its own copy of the program in "kv", where Kv.log and
// Kv.dat are also looked for. Start launches it, Wait collects it, and Run does both. Tests that
// need another location copy the program there and point m_exe at it before starting.
class KvHeadless : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists("kv")) << "the program is built beside the tests";
        fs::create_directory(m_dir / "kv");
        fs::create_directory(m_dir / "home");
        fs::create_directory(m_dir / "tmp");
        fs::copy_file("kv", m_dir / "kv/kv");
        m_exe = m_dir / "kv/kv";
    }
    void TearDown() override {
        // This also runs after a failed ASSERT has left a test early, so a program still listed is
        // not left behind. Start lists a failed spawn too, and a pid of 0 or below would not name
        // a single process.
        for (pid_t pid : m_running)
            if (pid > 0)
                WaitForExit(pid, 0);
    }

    // Without a display, with a home, settings and lock folder of its own, and
    // every game server on a closed loopback port.
    pid_t Start(std::vector<std::string> args, std::vector<std::string> set = {},
                std::vector<std::string> unset = {}, const std::string& errors = "errors.txt") {
        // The program's own path goes first, as argv[0] and as the file to run.
        args.insert(args.begin(), m_exe);
        std::vector<std::string> env = {
            "HOME=" + (m_dir / "home"), "XDG_CONFIG_HOME=" + (m_dir / "home/config"),
            "XDG_DATA_HOME=" + (m_dir / "home/data"), "XDG_RUNTIME_DIR=" + m_dir.Path(),
            "TMPDIR=" + (m_dir / "tmp"),
            std::string(MAIN_ENV_SERVER_ADDRESS) + "=127.0.0.1",
            std::string(MAIN_ENV_FILE_PORT) + "=" + std::to_string(ClosedPort())};
        // An entry in "set" replaces the default of the same name instead of standing beside it.
        // The name keeps its "=", so "HOME=/x" removes just "HOME=...". Each entry must contain
        // "=": without one, npos + 1 is 0, the name is empty and every default would be erased.
        for (const std::string& s : set) {
            std::string name = s.substr(0, s.find('=') + 1);
            std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
            env.push_back(s);
        }
        // The display variables of the machine running the tests must not reach the program. Each
        // is unset unless the test gives it a value itself, as some archive cases do with DISPLAY.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
            if (std::find_if(set.begin(), set.end(), [&](const std::string& s) {
                    return s.rfind(std::string(name) + "=", 0) == 0;
                }) == set.end())
                unset.push_back(name);
        pid_t pid = SpawnProgram(args, env, unset, m_dir / errors);
        EXPECT_GT(pid, 0);
        // Listed before any check can end the test, so TearDown finds it.
        m_running.push_back(pid);
        return pid;
    }
    int Wait(pid_t pid, int seconds = 60) {
        int code = WaitForExit(pid, seconds);
        // Once collected, the pid may be given to another process, so TearDown must not see it
        // again.
        std::erase(m_running, pid);
        return code;
    }
    // Runs it to its end: the exit code (-1 when it had to be killed).
    int Run(std::vector<std::string> args, std::vector<std::string> set = {}) {
        return Wait(Start(std::move(args), std::move(set)));
    }
    std::string Errors() const { return ReadFileText(m_dir / "errors.txt"); }
    // Started and at work: its download waits on the closed port. Then asked
    // to quit, it ends with 0.
    void ExpectRunsAndQuits(pid_t pid) {
        // This check does not stop the function, so the program is still told to quit and
        // collected when the line does not come.
        EXPECT_TRUE(WaitForLog("Download progress: connecting")) << Log() << Errors();
        kill(pid, SIGTERM);
        EXPECT_EQ(Wait(pid), 0) << Log() << Errors();
    }
    std::string Log() const { return ReadFileText(m_dir / "kv/Kv.log"); }
    bool WaitForLog(const std::string& text, int seconds = 30) {
        // Twenty looks a second, 50 ms apart: the default of 30 seconds makes 600. The whole file
        // is read each time, so a line left by an earlier run counts as well.
        for (int i = 0; i < seconds * 20; ++i) {
            if (Log().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    TempFolder         m_dir;
    std::string        m_exe;
    std::vector<pid_t> m_running;
};

// Each way the archive may be unusable, under each way of having no display:
// the dialog's text goes to the log and to stderr, and the run ends with 1.
struct ArchiveCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    // Puts the unusable object at the given path. It is a plain function pointer, so the lambdas
    // in the table cannot capture anything.
    void (*make)(const std::string& path);
    // Handed to Start as "set"; when empty, the display variables stay unset.
    std::vector<std::string> display;
};

class KvHeadlessArchive : public KvHeadless, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(KvHeadlessArchive, CannotOpenSaysWhyAndEndsWithAFailure) {
    const ArchiveCase& c = GetParam();
    // The object must be in place before the program starts and looks for its archive.
    c.make(m_dir / "kv/Kv.dat");
    // A program stuck on the pipe or the endless device would be killed after 60 seconds and give
    // -1, so 1 also shows that it ended by itself.
    EXPECT_EQ(Run({"-log"}, c.display), 1) << Log();
    EXPECT_NE(Errors().find(ARCHIVE_FAILED), std::string::npos) << Errors();
    EXPECT_NE(Log().find(ARCHIVE_FAILED), std::string::npos) << Log();
}

// The first four cases vary the archive with no display. The last two keep the plain folder and
// vary the display. The link's target is relative, so it is looked up inside "kv", where there is
// no "missing" folder.
const ArchiveCase kArchiveCases[] = {
    {"Directory", [](const std::string& p) { fs::create_directory(p); }, {}},
    {"LinkIntoNothing", [](const std::string& p) { fs::create_symlink("missing/Kv.dat", p); }, {}},
    {"Device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }, {}},
    {"Pipe", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, {}},
    // A display is named, but SDL would only pretend to show windows.
    {"OffscreenDriver", [](const std::string& p) { fs::create_directory(p); },
     {"DISPLAY=:0", "SDL_VIDEODRIVER=offscreen"}},
    {"DisplayThatDoesNotAnswer", [](const std::string& p) { fs::create_directory(p); }, {"DISPLAY=:97"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, KvHeadlessArchive, ::testing::ValuesIn(kArchiveCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KvHeadless, ASecondCopySaysItIsAlreadyRunningAndEndsWithAFailure) {
    pid_t first = Start({"-log"});
    ASSERT_TRUE(WaitForLog("Download progress: connecting")) << Log();
    // The second copy shares the first one's folders and starts once the first is known to be at
    // work. It runs without "-log" and with an error file of its own, so the output of the two
    // stays apart.
    pid_t second = Start({}, {}, {}, "second.txt");
    EXPECT_EQ(Wait(second, 30), 1);
    EXPECT_NE(ReadFileText(m_dir / "second.txt").find("Already Running"), std::string::npos)
        << ReadFileText(m_dir / "second.txt");
    kill(first, SIGTERM);
    // The first copy must be untouched by the refused one and still quit normally.
    EXPECT_EQ(Wait(first), 0) << Log();
}

TEST_F(KvHeadless, AFatalErrorReportsOnStderrAndInTheCrashLogAndEndsWithAFailure) {
    pid_t pid = Start({"-log"});
    ASSERT_TRUE(WaitForLog("Download progress: connecting")) << Log();
    // The signal is sent from outside in place of a real fault, and after the download line, when
    // the program is past its startup.
    kill(pid, SIGSEGV);
    EXPECT_EQ(Wait(pid, 30), 1);
    // HOME points into the test's folder, so the crash log is found under its "Documents".
    std::string crashLog = ReadFileText(m_dir / "home/Documents/Kestrovane/Velmorax.log");
    EXPECT_NE(crashLog.find("Exception"), std::string::npos) << crashLog;
    EXPECT_NE(Errors().find("Exception"), std::string::npos) << Errors();
}

TEST_F(KvHeadless, AFolderTooDeepForItsFilesSaysSoAndEndsWithAFailure) {
    // Deeper than the instance paths allow, still within what Linux allows.
    std::string deep = m_dir / "kv";
    // Each round adds 101 characters, so the length ends between 1100 and 1200: from 40, eleven
    // rounds give 1151. Each folder name has 100 characters, below the 255 Linux allows for one
    // name.
    while (deep.size() < 1100)
        deep += "/" + std::string(100, 'd');
    fs::create_directories(deep);
    fs::copy_file(m_exe, deep + "/kv");
    // Log() still reads the original "kv" folder, so this test relies on the error stream alone.
    m_exe = deep + "/kv";
    EXPECT_EQ(Run({"-log"}), 1);
    EXPECT_NE(Errors().find("too deep"), std::string::npos) << Errors();
}

TEST_F(KvHeadless, AProgramFileItRefusesEndsTheDownloadWithAFailure) {
    std::string content = m_dir / "content";
    fs::create_directory(content);
    PeerProcess file;
    ASSERT_TRUE(PeerProcessStart(&file, "--role file --content " + content + " --generate 8"));
    // The first run of the server just generates the content. It is stopped so that the list can
    // be edited, then started again below without "--generate", which serves the edited files.
    ASSERT_TRUE(PeerProcessStop(&file));
    // The server announces the program file of another build, which this
    // client never installs.
    std::string list = ReadFileText(content + "/files.txt");
    // The space after the number keeps an ID such as 12 from matching the start of 123.
    std::string ours = "file " + std::to_string(ConstGetExeFileId()) + " ";
    size_t      at   = list.find(ours);
    ASSERT_NE(at, std::string::npos) << list;
    list.replace(at, ours.size(), "file " + std::to_string(ConstGetExeFileId() + 7777) + " ");
    WriteFileText(content + "/files.txt", list);
    ASSERT_TRUE(PeerProcessStart(&file, "--role file --content " + content));

    // This port takes the place of the closed one Start sets by default, and is read after the
    // second start of the server.
    EXPECT_EQ(Run({"-log"}, {std::string(MAIN_ENV_FILE_PORT) + "=" + std::to_string(file.port)}), 1) << Log();
    EXPECT_NE(Errors().find("Download failed"), std::string::npos) << Errors();
    EXPECT_TRUE(PeerProcessStop(&file));
}

TEST_F(KvHeadless, AnUnusableRuntimeFolderFallsBackToTheTemporaryOneAndSaysSo) {
    WriteFileText(m_dir / "a-file", "");
    // A folder that does not exist, a path that is a file, and a name of 300 characters, longer
    // than the 255 Linux allows.
    const std::string values[] = {m_dir / "missing", m_dir / "a-file", "/" + std::string(300, 'r')};
    for (const std::string& runtime : values) {
        SCOPED_TRACE(runtime.substr(0, 40));
        // Without this, the previous round's download line would satisfy the wait at once and
        // SIGTERM could arrive during startup.
        fs::remove(m_dir / "kv/Kv.log");
        ExpectRunsAndQuits(Start({"-log"}, {"XDG_RUNTIME_DIR=" + runtime}));
        EXPECT_NE(Log().find("XDG_RUNTIME_DIR \"" + runtime + "\" is not usable"), std::string::npos) << Log();
        // In the shared folder the lock's name carries the user's ID. The file is still there
        // after the program has ended.
        EXPECT_TRUE(fs::exists(m_dir / ("tmp/VX-Mutex-OsPatch-u" + std::to_string(getuid()))));
    }
}

// Two users share the temporary folder: neither one's locks there may stop
// the other's program. The second runs as the unprivileged "nobody".
TEST_F(KvHeadless, TwoUsersWithoutARuntimeFolderEachRunTheirOwnCopy) {
    constexpr uid_t kOther = 65534;
    if (getuid() != 0 || !fs::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs root to start a program as another user";
    // The other user needs the execute right on the outer folder to reach its own folder inside,
    // but no right to list it.
    fs::permissions(m_dir.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    // Like the usual /tmp: everybody may create files, and the sticky bit keeps a user from
    // removing those of another.
    fs::permissions(m_dir / "tmp", fs::perms::all | fs::perms::sticky_bit);
    const std::string other = m_dir / "other";
    // The empty entry comes first because create_directory does not make missing parents.
    for (const char* sub : {"", "/kv", "/home"})
        fs::create_directory(other + sub);
    fs::copy_file(m_exe, other + "/kv/kv");
    // Done after the copy, so the program file changes owner too. The second program writes its
    // log in that folder.
    for (const char* sub : {"", "/kv", "/kv/kv", "/home"})
        ASSERT_EQ(chown((other + sub).c_str(), kOther, kOther), 0);

    // Both programs are given the same missing runtime folder, which sends both to the same
    // temporary one.
    const std::string runtime = "XDG_RUNTIME_DIR=" + (m_dir / "missing");
    pid_t first = Start({"-log"}, {runtime});
    ASSERT_TRUE(WaitForLog("Download progress: connecting")) << Log() << Errors();
    const std::string uid = std::to_string(kOther);
    // setpriv replaces itself with the program, so this pid is the program's own and signals reach
    // it directly.
    pid_t second = SpawnProgram(
        {"/usr/bin/setpriv", "--reuid=" + uid, "--regid=" + uid, "--clear-groups", "--", other + "/kv/kv", "-log"},
        {"HOME=" + other + "/home", "XDG_CONFIG_HOME=" + other + "/home/config",
         "XDG_DATA_HOME=" + other + "/home/data", runtime, "TMPDIR=" + (m_dir / "tmp"),
         std::string(MAIN_ENV_SERVER_ADDRESS) + "=127.0.0.1",
         std::string(MAIN_ENV_FILE_PORT) + "=" + std::to_string(ClosedPort())},
        {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, other + "/errors.txt");
    ASSERT_GT(second, 0);
    m_running.push_back(second);
    bool started = false, ended = false;
    (void)StepUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); },
                    [&] {
                        started = ReadFileText(other + "/kv/Kv.log").find("Download progress: connecting") !=
                                  std::string::npos;
                        // A program that ends before its download stops the wait early instead of
                        // using up the time. Nothing is collected once the line has been seen,
                        // which leaves the exit code for Wait below.
                        ended = !started && waitpid(second, nullptr, WNOHANG) == second;
                        return started || ended;
                    },
                    "the second program's download");
    EXPECT_TRUE(started) << ReadFileText(other + "/kv/Kv.log") << ReadFileText(other + "/errors.txt");
    // The first program is still running when the second is checked, so the two have really
    // overlapped before either is told to quit.
    for (pid_t pid : {first, second}) {
        kill(pid, SIGTERM);
        EXPECT_EQ(Wait(pid), 0);
    }
}

TEST_F(KvHeadless, AnUpdateLockThatCannotBeTakenSaysSoAndEndsWithAFailure) {
    // XDG_RUNTIME_DIR is this folder, and the lock there has no user ID in its name. A folder of
    // that name cannot be opened for writing as a file.
    fs::create_directory(m_dir / "VX-Mutex-OsPatch");
    EXPECT_EQ(Run({"-log"}), 1) << Log();
    EXPECT_NE(Errors().find("Cannot take the update lock"), std::string::npos) << Errors();
}

TEST_F(KvHeadless, AFolderNameThatIsNotUtf8IsRefusedOnStderr) {
    // The bytes FF and FE do not occur in UTF-8, while Linux accepts them in file names. The
    // escape ends before "name" because "n" is not a hexadecimal digit.
    std::string folder = m_dir / "bad\xFF\xFEname";
    fs::create_directory(folder);
    fs::copy_file(m_exe, folder + "/kv");
    m_exe = folder + "/kv";
    EXPECT_EQ(Run({"-log"}), 1);
    EXPECT_NE(Errors().find("not valid UTF-8"), std::string::npos) << Errors();
}

// A named pipe or a folder where the program expects one of its files: the
// open never waits for a writer, and the file is refused.
TEST_F(KvHeadless, ASnapshotThatIsAPipeIsLeftOut) {
    ASSERT_EQ(mkfifo((m_dir / "kv/Kv.snapshot").c_str(), 0600), 0);
    // Leaving the snapshot out is no failure: the program gets to its download and quits with 0.
    ExpectRunsAndQuits(Start({"-log"}));
    EXPECT_NE(Log().find("Kv.snapshot"), std::string::npos) << Log();
}

TEST_F(KvHeadless, ALogThatCannotBeOpenedIsSaidOnceOnStderr) {
    const std::vector<void (*)(const std::string&)> makers = {
        [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
        [](const std::string& p) { fs::create_directory(p); },
    };
    for (auto make : makers) {
        // Clears the pipe of the round before, since neither maker can create its object over an
        // existing one.
        fs::remove(m_dir / "kv/Kv.log");
        make(m_dir / "kv/Kv.log");
        // "-exit" lets the run end without a signal, and a log that cannot be opened does not
        // change its exit code.
        EXPECT_EQ(Run({"-log", "-exit"}), 0);
        std::string errors = Errors();
        size_t      first  = errors.find("Cannot open the log file");
        EXPECT_NE(first, std::string::npos) << errors;
        // The search goes on one character after the first match, so a second message would be
        // found.
        EXPECT_EQ(errors.find("Cannot open the log file", first + 1), std::string::npos) << errors;
    }
}

// The run asked for a playback it did not get: that is a failure to a script.
TEST_F(KvHeadless, AReplayFileItRefusesEndsThePlaybackWithAFailure) {
    ASSERT_EQ(mkfifo((m_dir / "kv/pipe").c_str(), 0600), 0);
    WriteFileText(m_dir / "kv/garbage", "not a recording of events");
    // The pipe and the missing file fail at opening. The garbage file can be opened but its
    // content is refused, which gives a different message.
    const std::pair<const char*, const char*> cases[] = {
        {"pipe", "Failed to open playback file 'pipe'"},
        {"missing", "Failed to open playback file 'missing'"},
        {"garbage", "Invalid playback file 'garbage'"},
    };
    for (const auto& [file, line] : cases) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Run({"-log"}, {std::string("KESTROVANE_PLAY_EVENTS=") + file}), 1);
        EXPECT_NE(Log().find(line), std::string::npos) << Log();
        EXPECT_NE(Errors().find(line), std::string::npos) << Errors();
    }
}

TEST_F(KvHeadless, ValuesItDoesNotUseAreLogged) {
    // 74 characters in all, over the limit of 63 named in the message.
    const std::string longPort = "0000" + std::string(70, '1');
    // Both values are reported and passed over: the program still reaches its download and quits
    // with 0.
    ExpectRunsAndQuits(Start({"-log", "-authsrv", "not-an-address:99999"},
                             {std::string(MAIN_ENV_GAME_PORT) + "=" + longPort}));
    std::string log = Log();
    EXPECT_NE(log.find(std::string(MAIN_ENV_GAME_PORT) + " is longer than 63 characters"), std::string::npos) << log;
    EXPECT_NE(log.find("-authsrv is not an address[:port]: \"not-an-address:99999\""), std::string::npos) << log;
}

}  // namespace
