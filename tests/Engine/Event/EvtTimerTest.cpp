/*
 * Exercises the timer heap through its add, cancel and run calls on a hand-fed millisecond clock,
 * so nothing here waits in real time. Handlers append each timer's key and seconds to a global
 * list, and the tests compare that list after each run. The fixture empties the list and points
 * the global heap pointer at its own heap before a test, then destroys the heap's contents
 * afterwards. Handlers are plain functions, so they reach the heap and the current time through
 * globals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Engine/Event/EvtTimer.h"

namespace {

struct Fired {
    uint32_t key;
    float seconds;
};
std::vector<Fired> g_fired;
EvtTimerHeap* g_heap;
uint32_t g_now;

void TimerOnTimer(const EvtMsg& msg, const void* data) {
    EXPECT_EQ(msg.id, uint32_t(EVENT_TIMER));
    EXPECT_EQ(msg.bytes, 8u);
    const auto* payload = static_cast<const EvtTimerData*>(data);
    g_fired.push_back({payload->key, payload->seconds});
}
// Behaves the same but has its own address, so a cancel can match the key and still miss on the
// handler.
void OnTimerOther(const EvtMsg& msg, const void* data) { TimerOnTimer(msg, data); }
// Key 1 adds a zero-delay timer with key 2 and cancels key 3.
void OnTimerActs(const EvtMsg& msg, const void* data) {
    TimerOnTimer(msg, data);
    if (static_cast<const EvtTimerData*>(data)->key == 1) {
        // Due at the time of the run in progress, since RunAt stores that time in g_now first.
        EvtTimerHeapAdd(g_heap, g_now, 0.0f, OnTimerActs, 2);
        EvtTimerHeapCancel(g_heap, OnTimerActs, 3);
    }
}

class EvtTimerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_fired.clear();
        g_heap = &m_heap;
    }
    void TearDown() override { EvtTimerHeapDestroy(&m_heap); }
    void RunAt(uint32_t now) {
        g_now = now;
        EvtTimerHeapRun(&m_heap, now);
    }
    std::string Keys() const {
        std::string s;
        for (const Fired& f : g_fired)
            s += std::to_string(f.key) + " ";
        return s;
    }
    EvtTimerHeap m_heap;
};

}  // namespace

// The delay is cut to whole milliseconds, not rounded: 0.01f is slightly under 0.01, so its exact
// product is about 9.9999998 and gives 9. Negatives and NaN give 0, and huge values stop at
// 2147483000.
TEST(EvtTimerDelay, MillisecondsOfADelay) {
    struct Row {
        float seconds;
        uint32_t ms;
    } rows[] = {
        {0.0099f, 9}, {0.01f, 9}, {0.0f, 0}, {1.0f, 1000}, {2.5f, 2500}, {0.0005f, 0},
        {-1.0f, 0}, {-0.0f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 2147483000}, {1e30f, 2147483000},
        {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(EvtTimerDelayMs(row.seconds), row.ms) << row.seconds;
}

TEST_F(EvtTimerFixture, FiresOnceWhenDueWithSecondsOnTheGivenClock) {
    // 256 ms before the wrap, so key 7 falls due at 244 on the wrapped clock.
    const uint32_t start = 0xFFFFFF00;  // across the wrap of the millisecond clock
    EvtTimerHeapAdd(&m_heap, start, 0.5f, TimerOnTimer, 7);
    EvtTimerHeapAdd(&m_heap, start, 0.0f, TimerOnTimer, 8);
    EvtTimerHeapAdd(&m_heap, start + 100, 0.4f, TimerOnTimer, 9);  // same due as key 7
    RunAt(start);
    EXPECT_EQ(Keys(), "8 ");
    RunAt(start + 499);
    EXPECT_EQ(Keys(), "8 ");
    RunAt(start + 750);
    ASSERT_EQ(g_fired.size(), 3u);
    // Sorted because the order of timers with equal due times is not part of the check.
    std::vector<uint32_t> both{g_fired[1].key, g_fired[2].key};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<uint32_t>{7, 9}));
    // The seconds reported are the time since the add, not the delay asked for: key 9 was added
    // 100 ms late, so it gets 0.65.
    for (const Fired& f : g_fired)
        EXPECT_FLOAT_EQ(f.seconds, f.key == 8 ? 0.0f : f.key == 7 ? 0.75f : 0.65f);
    RunAt(start + 5000);
    EXPECT_EQ(g_fired.size(), 3u);
}

// Named for death tests: GoogleTest runs them first, their children forked.
using EvtTimerFixtureDeathTest = EvtTimerFixture;

TEST_F(EvtTimerFixtureDeathTest, CancelMatchesHandlerAndKey) {
    EvtTimerHeapAdd(&m_heap, 0, 1.0f, TimerOnTimer, 1);
    EvtTimerHeapAdd(&m_heap, 0, 1.0f, OnTimerOther, 1);
    EvtTimerHeapAdd(&m_heap, 0, 1.0f, TimerOnTimer, 2);
    EvtTimerHeapCancel(&m_heap, TimerOnTimer, 3);       // no such key
    EvtTimerHeapCancel(&m_heap, OnTimerOther, 2);  // no such pair
    EvtTimerHeapCancel(&m_heap, TimerOnTimer, 1);
    RunAt(1000);
    ASSERT_EQ(g_fired.size(), 2u);  // equal due times fire in heap order
    // Left are key 1 of OnTimerOther and key 2, in either order.
    EXPECT_EQ(g_fired[0].key + g_fired[1].key, 3u);
    EXPECT_DEATH(EvtTimerHeapAdd(&m_heap, 0, 1.0f, nullptr, 0), "handler");
}

TEST_F(EvtTimerFixture, HandlersAddAndCancelDuringARun) {
    EvtTimerHeapAdd(&m_heap, 0, 0.010f, OnTimerActs, 1);
    // Also due by 50, so only the cancel made by key 1 can keep it from firing.
    EvtTimerHeapAdd(&m_heap, 0, 0.020f, OnTimerActs, 3);
    RunAt(50);
    // Key 2, added with delay 0 by key 1, fires in the same run; key 3 was
    // cancelled before its turn.
    EXPECT_EQ(Keys(), "1 2 ");
    EXPECT_EQ(m_heap.Count(), 0u);
}

TEST_F(EvtTimerFixture, HeapKeepsOrderUnderChurn) {
    // Random delays and cancels; every surviving timer fires exactly once, in
    // the first run at or after its due time.
    std::vector<uint32_t> due(2000);
    std::vector<bool> cancelled(2000, false);
    uint32_t seed = 12345;
    for (uint32_t i = 0; i < 2000; ++i) {
        seed = seed * 1103515245 + 12345;
        due[i] = (seed >> 8) % 1000;
        // The extra 0.0001 s keeps the cut to milliseconds from losing one: 10 / 1000 alone would
        // give 9, while 0.0101 gives 10.
        EvtTimerHeapAdd(&m_heap, 0, float(due[i]) / 1000.0f + 0.0001f, TimerOnTimer, i);
        if (i % 3 == 0) {
            // i / 2 is never above i, so the timer has already been added; i = 9 cancels key 4.
            EvtTimerHeapCancel(&m_heap, TimerOnTimer, i / 2);
            cancelled[i / 2] = true;
        }
    }
    std::vector<int> firedAt(2000, -1);
    // The last run is at 1001, past the largest due time of 999.
    for (uint32_t now = 0; now <= 1001; now += 7) {
        size_t before = g_fired.size();
        RunAt(now);
        for (size_t f = before; f < g_fired.size(); ++f) {
            ASSERT_EQ(firedAt[g_fired[f].key], -1);
            firedAt[g_fired[f].key] = int(now);
        }
    }
    for (uint32_t i = 0; i < 2000; ++i) {
        if (cancelled[i]) {
            EXPECT_EQ(firedAt[i], -1) << i;
        } else {
            EXPECT_GE(firedAt[i], int(due[i])) << i;
            // Runs are 7 ms apart, so a timer due at 10 fires at 14, always less than 7 late.
            EXPECT_LT(firedAt[i], int(due[i]) + 7) << i;
        }
    }
}
