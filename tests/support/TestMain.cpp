// The main of every test program.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Os/Linux/LxDebug.h"
#include "Base/Os/Linux/LxWindow.h"

extern char** environ;

namespace {

// A shard's share of the tests is chosen before the first test runs; a
// program a test starts of itself (a child for a crash, a second client)
// must not inherit the share and run nothing.
class ShardEnvironment : public testing::Environment {
public:
    void SetUp() override {
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
    }
};

uint32_t ThreadCount() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir)
        return 0;
    uint32_t count = 0;
    while (const dirent* entry = readdir(dir))
        count += entry->d_name[0] != '.';
    closedir(dir);
    return count;
}

void NoSymbol(void*, const char*, const char*, int) {}

// A death test's statement runs in a child. Started afresh, the child repeats
// the program's start and reads the symbol tables for its crash report again
// (most of a second each under the sanitizers); forked, it inherits both. A
// fork is safe only while no other thread may hold a lock, so it is taken for
// the suites named *DeathTest, which GoogleTest runs before all others, and
// only while this is the process's one thread.
class DeathStyle : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo& info) override {
        // Closing an earlier test's last window posts the program's quit,
        // which no loop of that test pumped; each test starts as a program.
        LxDropPostedQuit();
        bool fork = std::string_view(info.test_suite_name()).ends_with("DeathTest") && ThreadCount() == 1;
        GTEST_FLAG_SET(death_test_style, fork ? "fast" : "threadsafe");
        if (fork && !m_symbolsRead) {
            LxTraceInit();
            LxFrame frame{uint64_t(uintptr_t(&NoSymbol)), 0, true};
            LxTraceSymbolize(frame, NoSymbol, nullptr);
            m_symbolsRead = true;
        }
    }

private:
    bool m_symbolsRead = false;
};

// ctest runs a program in shards (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX).
// GoogleTest deals the tests out one by one, so a suite's tests land in as
// many processes and each pays the suite's set-up (an archive downloaded
// from a file peer takes seconds). Whole suites are dealt out instead, each
// to the shard with the fewest tests so far; the filter keeps what it
// leaves out (the tests that run alone). A filter that picks tests itself
// (a death test's child, a person's run) is left to GoogleTest.
void ShardBySuite() {
    const char* total = std::getenv("GTEST_TOTAL_SHARDS");
    const char* index = std::getenv("GTEST_SHARD_INDEX");
    const std::string filter = GTEST_FLAG_GET(filter);
    if (!total || !index || !(filter == "*" || filter.starts_with("-")))
        return;
    const int shards = std::atoi(total), shard = std::atoi(index);
    if (shards < 1 || shard < 0 || shard >= shards)
        return;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    std::vector<const testing::TestSuite*> suites;
    for (int i = 0; i < unit.total_test_suite_count(); ++i)
        suites.push_back(unit.GetTestSuite(i));
    // Largest first; a stable sort keeps the dealing the same on every run.
    std::stable_sort(suites.begin(), suites.end(), [](const testing::TestSuite* a, const testing::TestSuite* b) {
        return a->total_test_count() > b->total_test_count();
    });
    std::vector<int> counts(size_t(shards), 0);
    std::string      mine;
    for (const testing::TestSuite* suite : suites) {
        const size_t to = size_t(std::min_element(counts.begin(), counts.end()) - counts.begin());
        counts[to] += suite->total_test_count();
        if (int(to) == shard)
            mine += std::string(mine.empty() ? "" : ":") + suite->name() + ".*";
    }
    // A shard dealt no suite runs nothing.
    GTEST_FLAG_SET(filter, mine.empty() ? std::string("-*") : mine + (filter == "*" ? "" : filter));
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
}


// A test that never ends holds the whole run up (ctest has no bound of its
// own), and a program a test started that outlives it does too: ctest waits
// for every holder of the test's output to close it. Each test gets a bound
// (KV_TEST_WATCHDOG_S, 900 s by default: several times the slowest road on
// two loaded cores); past it the threads of the test and of every program it
// started are printed, those programs ended, and the test program fails. At
// the end, programs a test left running are named and ended.
constexpr unsigned kWatchdogDefaultS = 900;
// Set by the outermost test program for every program under it.
constexpr char kOuterTestVar[] = "KV_TEST_OUTER_PID";

// Lists the process tree under $1 (before gdb adds to it), prints each
// process's threads through gdb where the machine has it, then ends all but
// $1, which the handler ends itself.
constexpr char kStackScript[] =
    "tree() { echo $1; for c in $(ps -o pid= --ppid $1); do [ $c = $$ ] || tree $c; done; }\n"
    "all=$(tree $1)\n"
    "for p in $all; do\n"
    "  echo \"[watchdog] process $p: $(tr '\\0' ' ' < /proc/$p/cmdline 2>/dev/null)\"\n"
    "  command -v gdb >/dev/null && timeout 60 gdb -nx -batch -p $p -ex 'thread apply all bt' 2>&1 |\n"
    "    grep -v '^\\[New LWP\\|^\\[Thread debugging\\|^Using host libthread'\n"
    "done\n"
    "for p in $all; do [ $p = $1 ] || kill -9 $p 2>/dev/null; done\n";

char     g_running[512] = "no test yet (the program's start)";
unsigned g_watchdogS    = kWatchdogDefaultS;

void WriteText(const char* text) {
    for (size_t left = std::strlen(text); left;) {
        const ssize_t n = write(2, text, left);
        if (n <= 0)
            return;
        text += n, left -= size_t(n);
    }
}

// Only async-signal-safe calls: the hung thread may hold any lock, the
// sanitizers' among them, so the child is forked by the raw call (no
// interceptor, no fork handlers) and only executes the shell.
void OnWatchdog(int) {
    char line[768];
    std::snprintf(line, sizeof(line), "\n[watchdog] %s has run past %u s; its threads and programs follow\n",
                  g_running, g_watchdogS);
    WriteText(line);
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
    char self[24];
    std::snprintf(self, sizeof(self), "%d", int(getpid()));
    static char sh[] = "/bin/sh", c[] = "-c", name[] = "watchdog";
    char*        argv[] = {sh, c, const_cast<char*>(kStackScript), name, self, nullptr};
    const long   child  = syscall(SYS_fork);
    if (child == 0) {
        dup2(2, 1);
        execve(sh, argv, environ);
        _exit(127);
    }
    for (int i = 0; child > 0 && i < 1800; ++i) {
        int status = 0;
        if (waitpid(pid_t(child), &status, WNOHANG) == child)
            break;
        const timespec tick{0, 100 * 1000 * 1000};
        nanosleep(&tick, nullptr);
    }
    WriteText("[watchdog] the test program ends here\n");
    _exit(3);
}

// A file of /proc, empty when its process has gone (which it may do while
// it is read: no stream, whose read error throws).
std::string ProcFile(int pid, const char* name) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    std::string       text;
    const int         fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof(buf))) > 0;)
        text.append(buf, size_t(n));
    close(fd);
    return text;
}

// Processes under this one, each with its command line.
std::map<int, std::string> Descendants() {
    std::map<int, int> parentOf;
    if (DIR* dir = opendir("/proc")) {
        while (const dirent* entry = readdir(dir)) {
            const int pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            const std::string text = ProcFile(pid, "stat");
            // The command name in parentheses may hold spaces: the state and
            // parent follow its last parenthesis.
            const size_t close = text.rfind(')');
            char         state = 0;
            int          parent = 0;
            if (close != std::string::npos && std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
                state != 'Z')
                parentOf[pid] = parent;
        }
        closedir(dir);
    }
    std::map<int, std::string> out;
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parentOf) {
            if ((parent == getpid() || out.count(parent)) && !out.count(pid)) {
                std::string text = ProcFile(pid, "cmdline");
                std::replace(text.begin(), text.end(), '\0', ' ');
                out[pid] = text;
                grew     = true;
            }
        }
    }
    return out;
}

class Watchdog : public testing::EmptyTestEventListener {
public:
    // Only the test program ctest started ends what is left at its end: a
    // test program a test starts (a self-update's chain, a death test's
    // child) may leave a program on purpose for its parent test to see.
    explicit Watchdog(bool outermost) : m_outermost(outermost) {
        if (const char* s = std::getenv("KV_TEST_WATCHDOG_S"); s && std::atoi(s) > 0)
            g_watchdogS = unsigned(std::atoi(s));
        // Programs that leave their parent (a daemon's double fork) come back
        // to this process, so that the end below still finds them.
        if (m_outermost)
            prctl(PR_SET_CHILD_SUBREAPER, 1);
        struct sigaction action{};
        action.sa_handler = OnWatchdog;
        sigaction(SIGALRM, &action, nullptr);
        alarm(g_watchdogS);
    }
    void OnTestStart(const testing::TestInfo& info) override {
        std::snprintf(g_running, sizeof(g_running), "%s.%s", info.test_suite_name(), info.name());
        alarm(g_watchdogS);
    }
    void OnTestEnd(const testing::TestInfo&) override {
        std::snprintf(g_running, sizeof(g_running), "the time between tests");
        alarm(g_watchdogS);
    }
    void OnTestProgramEnd(const testing::UnitTest&) override {
        std::snprintf(g_running, sizeof(g_running), "the program's end (its tests all ended)");
        alarm(g_watchdogS);
        for (const auto& [pid, cmd] : m_outermost ? Descendants() : std::map<int, std::string>{}) {
            std::fprintf(stderr, "[test main] a program the tests started still runs at the end, ended: %d %s\n", pid,
                         cmd.c_str());
            kill(pid, SIGKILL);
        }
    }

private:
    bool m_outermost;
};

}  // namespace

int main(int argc, char** argv) {
    // With no session bus named, the message-bus library behind the display's
    // input methods and screen saver forks the test program, threads and all,
    // to start a bus; the child can spin forever on a lock the sanitizers'
    // allocator held at the fork (a splash test hung so, under load). A test
    // wants no bus started for it: an address that cannot connect makes the
    // library go without one. Tests of a bus set up their own.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kv-test-no-session-bus", 0);
    testing::InitGoogleTest(&argc, argv);
    // A death test's child started afresh gets no test events, so the style
    // chosen per test never reaches it: left at GoogleTest's own default it
    // forks once more, its statement dies in a grandchild and the child ends
    // with 0 (every such death test failed when a program was run by hand,
    // without ctest's style in the environment).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ShardBySuite();
    testing::AddGlobalTestEnvironment(new ShardEnvironment);
    testing::UnitTest::GetInstance()->listeners().Append(new DeathStyle);
    const bool outermost = !std::getenv(kOuterTestVar);
    setenv(kOuterTestVar, std::to_string(getpid()).c_str(), 0);
    testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(outermost));
    return RUN_ALL_TESTS();
}
