// The crash report names this file's own lines: it keeps its line tables in the
// sanitizer build (KV_TEST_LINE_TABLES).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "support/CrashFolder.h"
#include "support/Spawn.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Every report of these tests goes to a folder of its own under the system's
// temporary folder, never next to the sources.
class ErrDump : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "fast");
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = fs::temp_directory_path() /
                  (std::string("kv-crash-") + info->name() + "-" +
                   std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) +
                   std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        std::string utf8 = folder_.string();
        TestCrashFolderSet(std::u16string(utf8.begin(), utf8.end()));
    }
    void TearDown() override {
        TestCrashFolderReset();
        fs::remove_all(folder_);
    }
    std::string Log() const {
        std::ifstream in(folder_ / "Velmorax.log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The text of one section, from its title to the next title.
    static std::string Section(const std::string& log, const std::string& name) {
        size_t start = log.find("*--> " + name + " <--*\r\n");
        if (start == std::string::npos)
            return "";
        size_t end = log.find("*--> ", start + 5);
        return log.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    fs::path folder_;
};

__attribute__((noinline)) void CrashTestWriteWild() {
    // Not null: the undefined-behaviour checker would stop a null store first.
    volatile uintptr_t wild = 16;
    *reinterpret_cast<volatile int*>(wild) = 1;
}

__attribute__((noinline)) int CrashTestRecurse(int depth) {
    volatile char pad[512];
    pad[0] = char(depth);
    if (depth < 0)  // never: it only keeps the compiler from calling this endless
        return 0;
    return CrashTestRecurse(depth + 1) + pad[0];
}

__attribute__((noinline)) void CrashTestAbort() {
    std::abort();
}

TEST_F(ErrDump, AssertionReportHasEverySection) {
    EXPECT_EXIT(MEMALLOC(0x7FFFFFFF, 0), ::testing::ExitedWithCode(1), "bytes < MAX_ALLOC");
    std::string log = Log();
    EXPECT_EQ(log.find("*--> Crash <--*\r\nAssertion: bytes < MAX_ALLOC\r\n"), 0u) << log;
    EXPECT_NE(log.find("ExeHeapCli.cpp("), std::string::npos);
    for (const char* line : {"App: test_base\r\n", "ProgramId: 1\r\n", "Build: 38127\r\n",
                             "Flags: 0\r\n", "DumpFile: Crash.dmp\r\n\r\n", "\r\nIpAddr: ",
                             "\r\nOSVersion: ", " (64 bit)\r\n\r\n", "Thread 0x", "\r\nrip=",
                             " +0 0000", "*--> Code <--*\r\n", "*--> Stack <--*\r\n",
                             "*--> Error Logs <--*\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // The executable leads the module list.
    std::string modules = Section(log, "DllList");
    EXPECT_NE(modules.find(" - "), std::string::npos);
    EXPECT_NE(modules.find("test_base\r\n"), std::string::npos);
    // The trace starts at the failing call, not inside the reporter: the
    // allocator, or this test where an optimised link inlined the allocator.
    std::string trace = Section(log, "Trace");
    size_t first = trace.find("\r\nPc:");
    ASSERT_NE(first, std::string::npos) << trace;
    std::string firstRow = trace.substr(first, trace.find("\r\n", first + 2) - first);
    EXPECT_TRUE(firstRow.find("Alloc") != std::string::npos ||
                firstRow.find("AssertionReportHasEverySection") != std::string::npos)
        << trace;
    EXPECT_NE(trace.find("AssertionReportHasEverySection"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("ErrAssert"), std::string::npos) << trace;
#ifndef NDEBUG
    EXPECT_NE(firstRow.find("ExeHeapCli.cpp("), std::string::npos) << trace;
#endif
}

TEST_F(ErrDump, AssertionTexts) {
    struct Case {
        void (*fail)();
        const char* expected;
    };
    static const Case cases[] = {
        {[] {
             int linkType = 3;
             switch (linkType) {
             case 1: break;
             default: NO_VALID_CASE(linkType);
             }
         },
         "Assertion: No valid case for switch variable 'linkType'\r\n"},
        // A bare line feed becomes a space; "\r\n" stays.
        {[] { FATAL("first\nsecond\r\nthird"); }, "Assertion: first second\r\nthird\r\n"},
    };
    for (const Case& c : cases) {
        fs::remove(folder_ / "Velmorax.log");
        EXPECT_EXIT(c.fail(), ::testing::ExitedWithCode(1), "");
        std::string log = Log();
        EXPECT_NE(log.find(c.expected), std::string::npos) << c.expected << "\n" << log;
    }
}

TEST_F(ErrDump, NullFileNamesTheReporter) {
    EXPECT_EXIT(ErrAssert("index < m_count", nullptr, 7), ::testing::ExitedWithCode(1), "");
    EXPECT_NE(Log().find("Assertion: index < m_count\r\n"), std::string::npos);
    EXPECT_NE(Log().find("ErrDump.cpp(7)\r\n"), std::string::npos) << Log();
}

TEST_F(ErrDump, SegfaultReportNamesTheFaultingFunction) {
    EXPECT_EXIT(CrashTestWriteWild(), ::testing::ExitedWithCode(1), "");
    std::string log = Log();
    EXPECT_NE(log.find("Exception: c0000005 SIGSEGV (address not mapped)\r\n"
                       "Memory at address 0000000000000010 could not be written\r\n"),
              std::string::npos)
        << log;
    std::string trace = Section(log, "Trace");
    size_t first = trace.find("\r\nPc:");
    ASSERT_NE(first, std::string::npos) << log;
    std::string firstRow = trace.substr(first, trace.find("\r\n", first + 2) - first);
    EXPECT_NE(firstRow.find("CrashTestWriteWild"), std::string::npos) << trace;
#ifndef NDEBUG
    EXPECT_NE(firstRow.find("ErrDumpTest.cpp("), std::string::npos) << trace;
#endif
    // The code rows hold the faulting instruction's bytes.
    EXPECT_GE(Section(log, "Code").size(), 6 * 60u);
}

TEST_F(ErrDump, AbortWritesACompleteReport) {
    EXPECT_EXIT(CrashTestAbort(), ::testing::ExitedWithCode(1), "");
    std::string log = Log();
    EXPECT_NE(log.find("Exception: 40000015 SIGABRT\r\n"), std::string::npos) << log;
    for (const char* section : {"System", "DllList", "Code", "Trace", "Stack", "Error Logs"})
        EXPECT_NE(Section(log, section), "") << section;
    EXPECT_NE(Section(log, "Trace").find("CrashTestAbort"), std::string::npos) << log;
}

TEST_F(ErrDump, StackOverflowStillGetsAReport) {
    EXPECT_EXIT(CrashTestRecurse(0), ::testing::ExitedWithCode(1), "");
    std::string log = Log();
    EXPECT_NE(log.find("Exception: c00000fd SIGSEGV (stack overflow)\r\n"), std::string::npos)
        << log.substr(0, 2000);
    // The registers point into a stack that is gone: no memory rows.
    EXPECT_EQ(log.find(" +0 0000"), std::string::npos);
    EXPECT_NE(Section(log, "Trace").find("CrashTestRecurse"), std::string::npos);
    for (const char* section : {"System", "DllList", "Code", "Stack", "Error Logs"})
        EXPECT_NE(Section(log, section), "") << section;
}

// Every report section, in its order, from a child that segfaults, aborts or
// overflows its stack, with the notes registered before the crash.
TEST_F(ErrDump, FatalSignalsWriteEverySection) {
    struct Case {
        void (*crash)();
        const char* line;
    };
    static const Case cases[] = {
        {CrashTestWriteWild, "Exception: c0000005 SIGSEGV (address not mapped)\r\n"},
        {CrashTestAbort, "Exception: 40000015 SIGABRT\r\n"},
        {[] { CrashTestRecurse(0); }, "Exception: c00000fd SIGSEGV (stack overflow)\r\n"},
    };
    for (const Case& c : cases) {
        fs::remove(folder_ / "Velmorax.log");
        EXPECT_EXIT(
            {
                ErrPrintSection("Device", "none");
                c.crash();
            },
            ::testing::ExitedWithCode(1), "");
        std::string log = Log();
        EXPECT_EQ(log.find(std::string("*--> Crash <--*\r\n") + c.line), 0u) << log.substr(0, 300);
        size_t at = 0;
        for (const char* title : {"*--> System <--*\r\n", "*--> DllList <--*\r\n", "Thread 0x",
                                  "*--> Code <--*\r\n", "*--> Trace <--*\r\nPc:",
                                  "*--> Stack <--*\r\n", "*--> Error Logs <--*\r\n",
                                  "*--> Device <--*\r\nnone\r\n"}) {
            size_t found = log.find(title, at);
            EXPECT_NE(found, std::string::npos) << c.line << title;
            if (found != std::string::npos)
                at = found;
        }
    }
}

TEST_F(ErrDump, SignalsMapToExceptionCodes) {
    struct Case {
        int         signal;
        const char* line;
    };
    static const Case cases[] = {
        {SIGSEGV, "Exception: c0000005 SIGSEGV\r\n"},
        {SIGFPE, "Exception: c0000090 SIGFPE\r\n"},
        {SIGILL, "Exception: c000001d SIGILL\r\n"},
        {SIGABRT, "Exception: 40000015 SIGABRT\r\n"},
    };
    for (const Case& c : cases) {
        fs::remove(folder_ / "Velmorax.log");
        EXPECT_EXIT(std::raise(c.signal), ::testing::ExitedWithCode(1), "") << c.line;
        std::string log = Log();
        EXPECT_NE(log.find(c.line), std::string::npos) << log.substr(0, 200);
        // A raised signal has no faulting address to report.
        EXPECT_EQ(log.find("Memory at address"), std::string::npos);
    }
}

TEST_F(ErrDump, BreakpointContinues) {
    std::atomic<int> after{0};
    asm volatile("int3");
    after = 1;
    asm volatile("int3");
    after = after + 1;
    EXPECT_EQ(after, 2);
    EXPECT_FALSE(fs::exists(folder_ / "Velmorax.log"));
}

TEST_F(ErrDump, NotesAndErrorLogsAppear) {
    EXPECT_EXIT(
        {
            // Start-up keeps every message through a queue of its own.
            LogQueueCreate(0);
            // A message equal to one of the last four different ones is left out.
            for (const char* m : {"A", "B", "A", "C", "D", "E", "A"})
                LogMsg(LOG_ERROR, "%s", m);
            LogMsgW(LOG_ERROR, u"\u00e9t\u00e9");
            LogMsgW(LOG_DEBUG, u"line\none");
            ErrPrintSection("Game Context", "Pass 12\nlast event 7");
            ErrPrintSection("Device", "none");
            FATAL("with notes");
        },
        ::testing::ExitedWithCode(1), "");
    std::string log = Log();
    EXPECT_NE(log.find("*--> Error Logs <--*\r\n(2) A\r\n(2) B\r\n(2) C\r\n(2) D\r\n(2) E\r\n"
                       "(2) A\r\n(2) \xc3\xa9t\xc3\xa9\r\n(0) line one\r\n\r\n"),
              std::string::npos)
        << Section(log, "Error Logs");
    EXPECT_NE(log.find("*--> Game Context <--*\r\nPass 12 last event 7\r\n"
                       "*--> Device <--*\r\nnone\r\n"),
              std::string::npos)
        << log.substr(log.size() > 500 ? log.size() - 500 : 0);
}

// Notes from exception filters follow the others and are cut at their small area.
TEST_F(ErrDump, FatalNotesFollowTheOthers) {
    EXPECT_EXIT(
        {
            ErrPrintSection("Device", "none");
            ErrPrintFatalSection("Game Context", "MapId: 7");
            ErrPrintFatalSection("Big", std::string(2000, 'b').c_str());
            ErrPrintFatalSection("Late", "left out");
            FATAL("with fatal notes");
        },
        ::testing::ExitedWithCode(1), "");
    std::string log = Log();
    size_t at = log.find("*--> Device <--*\r\nnone\r\n*--> Game Context <--*\r\nMapId: 7\r\n"
                         "*--> Big <--*\r\nbbb");
    ASSERT_NE(at, std::string::npos) << log.substr(log.size() > 300 ? log.size() - 300 : 0);
    EXPECT_LT(log.size() - at, 1024u + 30u);
    EXPECT_EQ(log.find("left out"), std::string::npos);
}

TEST_F(ErrDump, ReportIsCutAtItsTextArea) {
    EXPECT_EXIT(
        {
            std::string big(0x90000, 'n');
            ErrPrintSection("Big", big.c_str());
            FATAL("too long");
        },
        ::testing::ExitedWithCode(1), "");
    std::string log = Log();
    // The text area holds 0x80000 bytes, the last one a terminator.
    EXPECT_EQ(log.size(), 0x7FFFFu);
    EXPECT_EQ(log.back(), 'n');
}

// A thread that waits in a function of its own, so its trace can be checked.
std::atomic<bool> s_release{false};
std::atomic<uint32_t> s_workerId{0};
__attribute__((noinline)) void CrashTestWorkerWait() {
    s_workerId = ErrThreadGetId();
    while (!s_release)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(ErrDump, ThreadDumpStopsListedThreadsAndGoesOn) {
    s_release = false;
    s_workerId = 0;
    std::thread worker([] {
        ErrThreadInit();
        CrashTestWorkerWait();
    });
    while (!s_workerId)
        std::this_thread::yield();
    ErrThreadEntry threads[] = {
        {s_workerId, 0x1234, u"Worker"},
        {ErrThreadGetId(), 0x5678, u"Main"},
        {0x7FFFFFF0, 0x9ABC, u"Gone"},
    };
    ErrDumpThreads(threads, 3);
    s_release = true;
    worker.join();  // the dumped thread went on

    std::string log = Log();
    EXPECT_EQ(log.find("*--> Crash <--*\r\nCheck Deadlock\r\nApp: "), 0u) << log.substr(0, 200);
    std::string workerSection = Section(log, "WorkerThread 0x1234");
    EXPECT_NE(workerSection.find("rip="), std::string::npos);
    EXPECT_NE(Section(log.substr(log.find("WorkerThread")), "Trace").find("CrashTestWorkerWait"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("*--> MainThread 0x5678 <--*\r\n"), std::string::npos);
    EXPECT_NE(log.find("*--> GoneThread 0x9abc <--*\r\n"), std::string::npos);
    // The thread report carries neither the error logs nor the notes.
    EXPECT_EQ(log.find("Error Logs"), std::string::npos);
}

TEST_F(ErrDump, RegisteredThreadListIsDumped) {
    ErrSetThreadListProc([](ErrThreadEntry out[], uint32_t capacity) -> uint32_t {
        if (capacity < 1)
            return 0;
        out[0] = {ErrThreadGetId(), 42, u"Listed"};
        return 1;
    });
    ErrDumpThreads();
    ErrSetThreadListProc(nullptr);
    EXPECT_NE(Log().find("*--> ListedThread 0x2a <--*\r\n"), std::string::npos);
}

TEST(ErrDumpTexts, DefaultsAndReplacement) {
    EXPECT_STREQ(ErrGetText(0), "&Send report to Velmorax");
    EXPECT_STREQ(ErrGetText(8), "Cancel send:%u");
    ErrSetText(9, "Details");
    ErrSetText(10, "ignored");
    EXPECT_STREQ(ErrGetText(9), "Details");
    EXPECT_STREQ(ErrGetText(10), "");
    ErrSetText(9, "Sho&w details >>");

    std::u16string longAddress(200, u'a');
    ErrSetReplyAddress(longAddress.c_str());
    EXPECT_EQ(std::string(ErrGetReplyAddress()), std::string(127, 'a'));
    ErrSetReplyAddress(u"player@example.org");
    EXPECT_STREQ(ErrGetReplyAddress(), "player@example.org");
}

// Started only by the test below, in a program of its own; its report goes to
// the folder that test names.
TEST(ErrDumpByHand, DISABLED_AnAssertionEndsTheProgram) {
    const char* folder = std::getenv("KV_BY_HAND_CRASH_FOLDER");
    ASSERT_TRUE(folder);
    const std::string utf8 = folder;
    TestCrashFolderSet(std::u16string(utf8.begin(), utf8.end()));
    EXPECT_DEATH(ASSERT(!"by hand"), "by hand");
    TestCrashFolderReset();
}

// A test program run by hand has no death test style in its environment
// (ctest names one): a death test outside the *DeathTest suites still passes,
// its child started afresh taking the style of the test main.
TEST(ErrDumpByHand, ADeathTestPassesWithoutAStyleInTheEnvironment) {
    TempFolder dir;
    const int  child = SpawnProgram({std::filesystem::read_symlink("/proc/self/exe").string(),
                                     "--gtest_filter=ErrDumpByHand.DISABLED_AnAssertionEndsTheProgram",
                                     "--gtest_also_run_disabled_tests"},
                                    {"KV_BY_HAND_CRASH_FOLDER=" + dir.Path()},
                                    {"GTEST_DEATH_TEST_STYLE", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"});
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the death test failed in the program run by hand";
}

}  // namespace
