// The main of every test program.
#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Base/Os/Linux/LxDebug.h"
#include "Base/Os/Linux/LxWindow.h"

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
    return RUN_ALL_TESTS();
}
