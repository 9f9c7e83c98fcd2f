#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Base/Os/Exe/ExeInt.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/Linux/LxTime.h"
#include "support/WaitUntil.h"
#include "Base/Os/Linux/LxSysInfo.h"

namespace {

TEST(NtExe, WorkerCountIsTwicePerProcessorUpTo32) {
    const uint32_t cases[][2] = {{1, 2}, {2, 4}, {8, 16}, {15, 30}, {16, 32}, {64, 32}};
    for (auto& c : cases)
        EXPECT_EQ(NtWorkerCountFor(c[0]), c[1]) << c[0];
}

std::vector<std::atomic<uint8_t>>* s_runs;
std::atomic<uint32_t> s_posted;

void CountRun(void* param) {
    (*s_runs)[reinterpret_cast<uintptr_t>(param)].fetch_add(1, std::memory_order_relaxed);
    s_posted.fetch_add(1, std::memory_order_release);
}

TEST(NtExe, EveryPostedCallbackRunsExactlyOnce) {
    constexpr uint32_t THREADS = 8, EACH = 125000;
    std::vector<std::atomic<uint8_t>> runs(THREADS * EACH);
    s_runs = &runs;
    s_posted = 0;
    std::vector<std::thread> posters;
    for (uint32_t t = 0; t < THREADS; ++t)
        posters.emplace_back([t] {
            for (uint32_t i = 0; i < EACH; ++i)
                IoPost(CountRun, reinterpret_cast<void*>(uintptr_t(t * EACH + i)));
        });
    for (auto& p : posters)
        p.join();
    ASSERT_TRUE(WaitUntil([] { return s_posted.load(std::memory_order_acquire) == THREADS * EACH; }));
    for (auto& r : runs)
        ASSERT_EQ(r.load(), 1);
}

std::atomic<int32_t> s_idleNow, s_idleMost, s_idleCalls;
std::atomic<uint32_t> s_idleWorkers;

uint32_t BusyIdle(uint32_t, uint32_t workerNumber) {
    int32_t now = s_idleNow.fetch_add(1) + 1;
    int32_t most = s_idleMost.load();
    while (now > most && !s_idleMost.compare_exchange_weak(most, now)) {
    }
    s_idleWorkers.fetch_or(1u << (workerNumber - 1));
    EXPECT_FALSE(ExeGetFailWaitCall());  // idle procedures may block
    LxTimeSleep(1);
    s_idleNow.fetch_sub(1);
    s_idleCalls.fetch_add(1);
    return 0;  // call again at once: every slot holder stays busy
}

TEST(NtExe, AtMostHalfTheWorkersRunIdleProcedures) {
    s_idleNow = s_idleMost = s_idleCalls = 0;
    s_idleWorkers = 0;
    ExeIdleProcAdd(BusyIdle);
    // Posts wake sleeping workers, which then try for a slot.
    for (int round = 0; round < 50; ++round) {
        for (int i = 0; i < 64; ++i)
            IoPost([](void*) {}, nullptr);
        LxTimeSleep(2);
    }
    ASSERT_TRUE(WaitUntil([] { return s_idleCalls.load() > 200; }));
    ExeIdleProcRemove(BusyIdle);
    ASSERT_TRUE(WaitUntil([] { return s_idleNow.load() == 0; }));
    uint32_t slots = NtWorkerCountFor(LxProcessorCount()) / 2;
    EXPECT_LE(uint32_t(s_idleMost.load()), slots);
    EXPECT_GE(s_idleMost.load(), 1);
}

std::atomic<uint32_t> s_waitCalls;
// Each worker's last call and the shortest gap between two calls of one
// worker: several workers can each keep the 16 ms wish (a worker the last
// test left awake runs it too), so the wait is a worker's own.
constexpr uint32_t    WORKERS_MAX = 64;
std::atomic<uint32_t> s_lastCallOf[WORKERS_MAX + 1];
std::atomic<uint32_t> s_shortestGap, s_repeatCalls;

uint32_t Ask16(uint32_t nowMs, uint32_t worker) {
    s_waitCalls.fetch_add(1);
    if (worker <= WORKERS_MAX) {
        const uint32_t last = s_lastCallOf[worker].exchange(nowMs + 1);  // 0: no call yet
        if (last) {
            s_repeatCalls.fetch_add(1);
            uint32_t gap = nowMs - (last - 1), shortest = s_shortestGap.load();
            while (gap < shortest && !s_shortestGap.compare_exchange_weak(shortest, gap)) {
            }
        }
    }
    return 16;
}

uint32_t NoWish(uint32_t, uint32_t) {
    return 0xFFFFFFFF;
}

TEST(NtExe, IdleProceduresAskingToWaitAreCalledAgainAfterTheWait) {
    s_waitCalls = s_repeatCalls = 0;
    s_shortestGap = UINT32_MAX;
    for (auto& last : s_lastCallOf)
        last = 0;
    ExeIdleProcAdd(NoWish);
    ExeIdleProcAdd(Ask16);
    IoPost([](void*) {}, nullptr);
    ASSERT_TRUE(WaitUntil([] { return s_repeatCalls.load() >= 10; }));
    ExeIdleProcRemove(Ask16);
    ExeIdleProcRemove(NoWish);
    ExeIdleProcRemove(NoWish);  // absent: ignored
    // Nothing but the 16 ms wish woke a worker for its later calls.
    EXPECT_GE(s_shortestGap.load(), 15u);
    EXPECT_EQ(ExeIdleProcCount(), 0u);
}

TEST(NtExe, RunAfterStopReturnsAtOnce) {
    IoStop();
    IoRun();  // the stop is sticky
    IoRun();
}

TEST(NtExe, SleepOnAWorkerFailsAssertCanWait) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            IoPost([](void*) { IoSleep(1); }, nullptr);
            // The worker's assertion ends the process, however long a loaded
            // machine keeps the worker from running.
            for (int i = 0; i < 600; ++i)
                LxTimeSleep(1000);
        },
        "AssertCanWait");
}

TEST(NtExe, PerfCounterIdIsChecked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(IoGetPerfCounter(NUM_IOPERF_COUNTERS), "id < NUM_IOPERF_COUNTERS");
}

TEST(NtExe, PagesAreWholeAndWritable) {
    ExeIoInitialize();
    auto* pages = static_cast<uint8_t*>(IoPageAlloc(10000));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pages) % LxPageSize(), 0u);
    pages[0] = 1;
    pages[3 * LxPageSize() - 1] = 2;  // 10000 bytes round up to whole pages
    IoPageFree(pages);
}

}  // namespace
