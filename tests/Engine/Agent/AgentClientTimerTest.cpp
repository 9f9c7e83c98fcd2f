// Client objects on the sync world's timer queue: they run at their due time
// on the sync clock, in key order among the agents' own events, and leave the
// queue when removed or destroyed.
#include <gtest/gtest.h>

#include <vector>

#include "AgentFixture.h"

namespace {

// Timers that log their own runs, and tests that compare the log with what they expect. Each test
// queues timers and steps the sync clock with time messages; the callback gets only the timer
// pointer, so it casts back and appends key and sync time to a list shared by all instances. The
// list outlives a test, so the fixture empties it during setup.
struct ClientTimer : CAgentTimer {
    explicit ClientTimer(uint32_t key) : CAgentTimer(key, Fire) {}
    static void Fire(CAgentTimer* timer) {
        auto* self = static_cast<ClientTimer*>(timer);
        s_fired.push_back({self->GetKey(), AgentGetSyncTime()});
        AgentTimerRemove(self);
    }
    struct Run {
        uint32_t key, at;
        bool     operator==(const Run&) const = default;
    };
    static inline std::vector<Run> s_fired;
};

class AgentClientTimer : public AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        ClientTimer::s_fired.clear();
    }
};

TEST_F(AgentClientTimer, RunsAtItsDueTimeOnTheSyncClockInKeyOrder) {
    ASSERT_TRUE(AgentMsgClockSet(0xFFFFFF00));
    ClientTimer late(1), early(9), tie(2);
    AgentTimerSet(&late, 0x00000100);   // across the wrap
    AgentTimerSet(&early, 0xFFFFFF80);
    AgentTimerSet(&tie, 0x00000100);
    EXPECT_TRUE(late.IsLinked());
    // The clock reaches 0xFFFFFF7F, one ms short of the earliest due time, so nothing may run yet.
    ASSERT_TRUE(AgentMsgTime(0x7F));
    EXPECT_TRUE(ClientTimer::s_fired.empty());
    // 0xFFFFFF7F + 0x200 wraps to 0x17F, past both due times. Key 9 still runs first because it is
    // due earlier; the key only decides the tie at 0x100.
    ASSERT_TRUE(AgentMsgTime(0x200));
    const std::vector<ClientTimer::Run> want = {{9, 0xFFFFFF80}, {1, 0x100}, {2, 0x100}};
    EXPECT_EQ(ClientTimer::s_fired, want);
    EXPECT_FALSE(late.IsLinked());
    EXPECT_EQ(AgentCheckWorld(AgentContextGet(), WORLD_SYNC), nullptr);
}

TEST_F(AgentClientTimer, SettingAgainMovesItAndRemovingOrDestroyingTakesItOut) {
    Create(1, {100, 100});
    ClientTimer moved(5), removed(6);
    AgentTimerSet(&moved, 1000);
    AgentTimerSet(&moved, 300);
    AgentTimerSet(&removed, 200);
    AgentTimerRemove(&removed);
    AgentTimerRemove(&removed);  // unqueued: nothing
    {
        // Leaves scope while still queued for 250, so its destruction must unlink it before the
        // clock passes that time.
        ClientTimer gone(7);
        AgentTimerSet(&gone, 250);
    }
    ASSERT_TRUE(AgentMsgTime(2000));
    const std::vector<ClientTimer::Run> want = {{5, 300}};
    EXPECT_EQ(ClientTimer::s_fired, want);
    EXPECT_EQ(AgentCheckWorld(AgentContextGet(), WORLD_SYNC), nullptr);
}

TEST_F(AgentClientTimer, ADueTimeAlreadyPassedRunsAtTheCurrentInstant) {
    ASSERT_TRUE(AgentMsgTime(1000));
    ClientTimer t(3);
    AgentTimerSet(&t, 400);
    EXPECT_EQ(t.GetTargetMs(), 1000u);
    // A step of zero ms still runs what is due at the current instant.
    ASSERT_TRUE(AgentMsgTime(0));
    const std::vector<ClientTimer::Run> want = {{3, 1000}};
    EXPECT_EQ(ClientTimer::s_fired, want);
}

} // namespace
