#include <gtest/gtest.h>

#include <vector>

#include "Engine/Agent/AgentTimer.h"

namespace {

// A timer that logs its runs and leaves the queue, or stays to run again.
struct TestTimer : CAgentTimer {
    TestTimer(uint32_t key, std::vector<uint32_t>* log, CAgentTimerQueue* queue)
        : CAgentTimer(key, Run), log(log), queue(queue) {}
    static void Run(CAgentTimer* timer) {
        auto* t = static_cast<TestTimer*>(timer);
        t->log->push_back(t->GetKey());
        t->runs++;
        if (t->onRun)
            t->onRun(t);
        else if (!t->stay)
            t->queue->Remove(t);
    }
    std::vector<uint32_t>* log;
    CAgentTimerQueue*      queue;
    bool                   stay = false;
    uint32_t               runs = 0;
    void (*onRun)(TestTimer*) = nullptr;
};

class AgentTimerTest : public ::testing::Test {
protected:
    TestTimer* Add(uint32_t key, uint32_t target) {
        timers.push_back(std::make_unique<TestTimer>(key, &log, &queue));
        timers.back()->SetTargetMs(target);
        queue.Insert(timers.back().get());
        return timers.back().get();
    }
    CAgentTimerQueue queue;
    std::vector<uint32_t> log;
    std::vector<std::unique_ptr<TestTimer>> timers;
};

// Named for death tests: GoogleTest runs them first, their children forked.
using AgentTimerDeathTest = AgentTimerTest;

TEST_F(AgentTimerDeathTest, OrderAcrossTheClockWrapThenById) {
    queue.SetTime(0xFFFFFF00);
    Add(1, 0xFFFFFF00 + 0x7FFFFFFF);  // the farthest future there is
    Add(2, 0x00000100);                // after the wrap
    Add(3, 0xFFFFFFF0);
    Add(9, 0x00000100);
    Add(4, 0x00000100);                // ties run by ascending key
    Add(5, 0xFFFFFF00);                // due now
    EXPECT_EQ(queue.Advance(0), 0xF0);
    EXPECT_EQ(log, (std::vector<uint32_t>{5}));
    EXPECT_EQ(queue.Advance(0x200), int32_t(0x7FFFFFFF - 0x200));
    EXPECT_EQ(log, (std::vector<uint32_t>{5, 3, 2, 4, 9}));
    EXPECT_EQ(queue.GetTime(), 0x00000100u);
    EXPECT_EQ(queue.Advance(0x7FFFFFFF), -1);
    EXPECT_EQ(log.back(), 1u);
    // 0x80000000 ahead is behind by the signed difference: a program fault.
    TestTimer late(7, &log, &queue);
    late.SetTargetMs(queue.GetTime() + 0x80000000);
    EXPECT_DEATH(queue.Insert(&late), "GetTargetMs\\(\\) - m_time\\) >= 0");
}

TEST_F(AgentTimerTest, AdvanceZeroRunsOnlyWhatIsDue) {
    queue.SetTime(1000);
    Add(1, 1000);
    Add(2, 1001);
    EXPECT_EQ(queue.Advance(0), 1);
    EXPECT_EQ(log, (std::vector<uint32_t>{1}));
    EXPECT_EQ(queue.GetTime(), 1000u);
    EXPECT_EQ(queue.Advance(5), -1);
    EXPECT_EQ(queue.GetTime(), 1005u);
}

TEST_F(AgentTimerTest, SetTimeKeepsEveryDelay) {
    Add(1, 500);
    Add(2, 800);
    queue.SetTime(0x7FFFFF00);
    EXPECT_EQ(queue.Advance(0), 500);
    EXPECT_EQ(queue.Advance(500), 300);
    EXPECT_EQ(log, (std::vector<uint32_t>{1}));
    EXPECT_EQ(queue.GetTime(), 0x7FFFFF00u + 500);
}

TEST_F(AgentTimerTest, DeliverRunsBeforeEveryStep) {
    std::vector<uint32_t> order;
    struct Ctx {
        std::vector<uint32_t>* order;
        std::vector<uint32_t>* log;
    } ctx{&order, &log};
    queue.SetDeliver([](void* p) {
        auto* c = static_cast<Ctx*>(p);
        c->order->push_back(uint32_t(c->log->size()));
    }, &ctx);
    Add(1, 10);
    Add(2, 20);
    queue.Advance(30);
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(AgentTimerDeathTest, RepetitionGuard) {
    // After 3071 runs at one instant nothing new may be scheduled for it,
    // but a later time is still fine.
    // The first run comes as the clock reaches 100; 3072 more run at 100.
    TestTimer* looping = Add(1, 100);
    looping->onRun = [](TestTimer* t) {
        if (t->runs == 3073) {
            t->queue->Remove(t);
            t->SetTargetMs(t->queue->GetTime() + 1);
            t->queue->Insert(t);
        } else if (t->runs > 3073) {
            t->queue->Remove(t);
        }
    };
    queue.Advance(100);
    EXPECT_EQ(looping->runs, 3073u);
    EXPECT_EQ(queue.GetTime(), 100u);
    queue.Advance(1);
    EXPECT_EQ(looping->runs, 3074u);

    TestTimer* again = Add(2, 200);
    again->onRun = [](TestTimer* t) {
        if (t->runs == 3073) {
            t->queue->Remove(t);
            t->queue->Insert(t);  // the same instant again
        }
    };
    EXPECT_DEATH(queue.Advance(100), "m_errorRepsAtTime");
    // A timer that never moves is a loop: fatal at 4096 runs.
    again->onRun = nullptr;
    again->stay  = true;
    EXPECT_DEATH(queue.Advance(100), "repsAtTime < 0x1000");
}

// Many elements due at one instant are no loop: each runs once, and the owner
// hears once that the instant was crowded.
TEST_F(AgentTimerTest, ManyElementsAtOneInstantEachRunOnce) {
    static std::vector<uint32_t> crowded;
    crowded.clear();
    queue.SetCrowded([](void*, uint32_t time) { crowded.push_back(time); }, nullptr);
    for (uint32_t key = 1; key <= 5000; ++key)
        Add(key, 63);
    queue.Advance(63);
    ASSERT_EQ(log.size(), 5000u);
    EXPECT_EQ(log.front(), 1u);
    EXPECT_EQ(log.back(), 5000u);
    EXPECT_EQ(crowded, (std::vector<uint32_t>{63}));
    EXPECT_EQ(queue.Count(), 0u);
    // Each may still be scheduled again at that instant.
    Add(1, 63);
    queue.Advance(0);
    EXPECT_EQ(log.size(), 5001u);
}

TEST_F(AgentTimerDeathTest, NestedAdvanceIsAFault) {
    TestTimer* t = Add(1, 10);
    t->onRun = [](TestTimer* self) { self->queue->Advance(1); };
    EXPECT_DEATH(queue.Advance(10), "!m_advancing");
    queue.Remove(t);
}

} // namespace
