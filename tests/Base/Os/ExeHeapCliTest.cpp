#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "support/CrashFolder.h"
#include "support/TempFolder.h"

extern char** environ;

TEST(MemDeathTest, LimitIsBelowMaxAlloc) {
    // The largest legal request passes the limit; the heap may still refuse it,
    // so only the assertion is checked here.
    EXPECT_DEATH(MEMALLOC(0x7FFFFFFF, 0), "bytes < MAX_ALLOC");
    EXPECT_DEATH(MEMREALLOC(nullptr, 0x80000000u, 0), "bytes < MAX_ALLOC");
}

TEST(Mem, ZeroFillAndRealloc) {
    auto* p = static_cast<uint8_t*>(MEMALLOC(1000, MEM_FLAG_ZERO));
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(p[i], 0);
    EXPECT_GE(MemSize(p), 1000u);
    p[999] = 7;
    p = static_cast<uint8_t*>(MEMREALLOC(p, 5000, 0));
    EXPECT_EQ(p[999], 7);
    // A resize to 0 bytes keeps a live block rather than reporting out of memory.
    p = static_cast<uint8_t*>(MEMREALLOC(p, 0, 0));
    ASSERT_NE(p, nullptr);
    MemFree(p);
    MemFree(nullptr);
}

TEST(Mem, InPlaceResizeKeepsOrRefuses) {
    void* fresh = MEMREALLOC(nullptr, 10, MEM_FLAG_INPLACE);
    ASSERT_NE(fresh, nullptr);
    size_t usable = MemSize(fresh);
    EXPECT_EQ(MEMREALLOC(fresh, usable, MEM_FLAG_INPLACE), fresh);
    void* r = MEMREALLOC(fresh, usable + 100000, MEM_FLAG_INPLACE);
    if (r) {
        EXPECT_EQ(r, fresh);
        EXPECT_GE(MemSize(r), usable + 100000);
    }
    MemFree(fresh);
}

TEST(Mem, ByteOperations) {
    const uint8_t ab[] = {'a', 'b'}, ac[] = {'a', 'c'}, hi[] = {0x80}, lo[] = {0x7F};
    EXPECT_EQ(MemCmp(ab, ac, 2), -1);
    EXPECT_EQ(MemCmp(ac, ab, 2), 1);
    EXPECT_EQ(MemCmp(ab, ac, 1), 0);
    EXPECT_EQ(MemCmp(ab, ac, 0), 0);
    EXPECT_EQ(MemCmp(hi, lo, 1), 1);

    char buf[] = "abcdef";
    MemCopy(buf + 1, buf, 4);  // overlapping, destination above
    EXPECT_STREQ(buf, "aabcdf");
    void* dup = MEMDUP(buf, 7, 0);
    EXPECT_EQ(std::memcmp(dup, buf, 7), 0);
    MemFree(dup);
}

TEST(Mem, StatusIsPlausible) {
    MemStatus s{};
    MemGetStatus(&s);
    EXPECT_GT(s.totalPhys, 0u);
    EXPECT_LE(s.availPhys, s.totalPhys);
    EXPECT_LE(s.memoryLoad, 100u);
    EXPECT_GE(s.totalPageFile, s.totalPhys);
}

TEST(Mem, ConcurrentAllocations) {
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                void* p = MEMALLOC(i % 512 + 1, MEM_FLAG_ZERO);
                MemFree(p);
            }
            ++ok;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ok, 8);
}

// The reporter a heap walk hands its blocks to: the file is made at the first
// block and each block is one line; the client heap's own walk reports none,
// so it makes no file.
TEST(MemReport, BlocksBecomeLinesOfTheReportFile) {
    TempFolder     dir;
    std::u16string path = dir.PathW("MemErr.log");
    MemReport      none{path.c_str(), false};
    MemWalkHeap(MemReportBlock, &none);
    MemReportClose(&none);
    EXPECT_FALSE(std::filesystem::exists(dir / "MemErr.log"));

    MemReport report{path.c_str(), false};
    int       a = 0, b = 0;
    MemReportBlock(MemBlockInfo{&a, 16, "Game/Agent.cpp", 120}, &report);
    MemReportBlock(MemBlockInfo{&b, 4096, "Net/Msg.cpp", 7}, &report);
    MemReportClose(&report);
    // Addresses as the program prints them: 16 hexadecimal digits, upper case.
    char expect[256];
    std::snprintf(expect, sizeof(expect), "offset %016llX size 16 Game/Agent.cpp:120\r\noffset %016llX size 4096 Net/Msg.cpp:7\r\n",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&a)),
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&b)));
    EXPECT_EQ(ReadFileText(dir / "MemErr.log"), expect);

    // A file that cannot be made: the walk goes on without it.
    std::u16string bad = dir.PathW("missing/MemLeak.log");
    MemReport      lost{bad.c_str(), true};
    MemReportBlock(MemBlockInfo{&a, 16, "x.cpp", 1}, &lost);
    MemReportClose(&lost);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// Two threads run out of memory under an address-space limit; exactly one
// writes the "Out of memory" report, the other just ends. Run as a child of
// the test below, which sets the limit's environment.
TEST(MemOomChild, DISABLED_TwoThreads) {
    const char* folder = std::getenv("KV_OOM_CRASH_FOLDER");
    ASSERT_TRUE(folder);
    TestCrashFolderSet(std::u16string(folder, folder + std::strlen(folder)));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&go] {
            while (!go)
                std::this_thread::yield();
            for (;;) {
                // Big blocks: the report still finds room for its own small ones.
                auto* p = static_cast<uint8_t*>(MEMALLOC(64u << 20, 0));
                p[0] = 1;
            }
        });
    // The limit is what this process uses now and a little more.
    std::ifstream status("/proc/self/status");
    uint64_t      vmKb = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0)
            vmKb = std::stoull(line.substr(7));
    ASSERT_GT(vmKb, 0u);
    rlimit limit{(vmKb << 10) + (512ull << 20), RLIM_INFINITY};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    go = true;
    for (std::thread& t : threads)
        t.join();
}

TEST(MemOutOfMemory, TwoThreadsGiveOneReport) {
    TempFolder  dir;
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) && std::strncmp(*e, "DISPLAY=", 8))
            env.push_back(*e);
    // Under AddressSanitizer a refused allocation must come back as null, as the C library's does.
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                  "allocator_may_return_null=1:detect_leaks=0");
    env.push_back("KV_OOM_CRASH_FOLDER=" + dir.Path());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {exe.c_str(), "--gtest_filter=MemOomChild.DISABLED_TwoThreads",
                          "--gtest_also_run_disabled_tests", nullptr};
    pid_t child;
    ASSERT_EQ(posix_spawn(&child, exe.c_str(), nullptr, nullptr, const_cast<char**>(argv), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the program ended in its report";
    std::string report = ReadFileText(dir / "Velmorax.log");
    size_t      first  = report.find("Assertion: Out of memory");
    ASSERT_NE(first, std::string::npos) << report;
    EXPECT_EQ(report.find("Assertion: Out of memory", first + 1), std::string::npos) << "one report";
    EXPECT_FALSE(std::filesystem::exists(dir / "MemErr.log")) << "the client heap has no blocks to list";
}
