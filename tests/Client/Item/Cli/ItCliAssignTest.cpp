// Item timers on the sync world's clock: due times, order, replacement,
// the server's clock set near 2^32, and the durations the server can send.
#include "Client/Item/Cli/ItCliAssign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Client/Item/Cli/ItemMsgFixture.h"
#include "Engine/Agent/Agent.h"

namespace {

using AssignIds = std::vector<uint32_t>;

// Sends timer messages and moves the sync clock by hand, so expiry happens only when a test calls
// Advance.
class ItCliAssignTest : public ItemMsgTest {
protected:
    // A failed ASSERT here leaves only this helper; the calling test carries on with the clock not
    // moved as expected.
    static void Advance(uint32_t ms) { ASSERT_TRUE(AgentMsgTime(ms)); }
    // A message slot carries a 32-bit word, so the duration travels as the float's bit pattern,
    // not as a converted integer.
    void Assign(ItemId id, float seconds, uint32_t kind = 7) { Recv({309, id, kind, FloatBits(seconds)}); }
    // The item must have a record, since the pointer is used without a check.
    static bool Assigned(ItemId id) { return Rec(id)->IsAssigned(); }
};

// Records the order of its entries' expiry.
class AssignProbe : public ItemTimer {
public:
    AssignProbe() : ItemTimer(1) {}
    ~AssignProbe() override = default;
    AssignIds expired, cancelled;

protected:
    void Expire(uint32_t argument, uint32_t) override { expired.push_back(argument); }
    void Cancel(uint32_t argument, uint32_t) override { cancelled.push_back(argument); }
};

TEST_F(ItCliAssignTest, AnAssignmentIsDueItsDurationAfterTheSyncTime) {
    NewItem(100);
    // Moves the clock first, so that a due time computed without the current sync time would not
    // match.
    Advance(1234);
    Assign(100, 2.5f);
    ASSERT_TRUE(Assigned(100));
    const ItemClient::ItemCliTimer* timer = ItemCliFindTimer(100);
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->m_kind, 7u);
    ASSERT_EQ(timer->Entries().size(), 1u);
    EXPECT_EQ(timer->Entries().front().due, AgentGetSyncTime() + 2500);
    // 2499 ms leaves the timer one short of its 2500; the next single millisecond reaches the due
    // time, which already counts as expired.
    Advance(2499);
    EXPECT_TRUE(Assigned(100));
    Advance(1);
    EXPECT_FALSE(Assigned(100));
    EXPECT_FALSE(ItemCliFindTimer(100));
}

TEST_F(ItCliAssignTest, EqualDueTimesPutTheNewerEntryFirst) {
    auto* probe = new AssignProbe;
    probe->Start(1, 500, 0);
    probe->Start(2, 500, 0);
    // Entries are kept by due time: 1 and 2 tie at 500 and the newer goes in front, then 3 at 200
    // goes before both.
    probe->Start(3, 200, 0);
    AssignIds order;
    for (const auto& entry : probe->Entries())
        order.push_back(entry.argument);
    EXPECT_EQ(order, (AssignIds{3, 2, 1}));
    Advance(500);
    EXPECT_EQ(probe->expired, (AssignIds{3, 2, 1}));
    probe->Start(4, 100, 0);
    // Stopping an entry early ends in Cancel and not Expire, so 4 never reaches the expired list.
    probe->Stop(4);
    EXPECT_EQ(probe->cancelled, (AssignIds{4}));
    probe->Destroy();
}

TEST_F(ItCliAssignTest, ReassigningReplacesTheTimer) {
    NewItem(100);
    Assign(100, 10.0f, 1);
    Assign(100, 1.0f, 2);
    ASSERT_EQ(ItemCliFindTimer(100)->Entries().size(), 1u);
    EXPECT_EQ(ItemCliFindTimer(100)->m_kind, 2u);
    Advance(1000);
    EXPECT_FALSE(Assigned(100));
    Assign(100, 20.0f);
    // The clock is now at 10500, past the first timer's 10000, while the current one is due at
    // 1000 + 20000 = 21000.
    Advance(9500);  // where the first timer would have ended
    EXPECT_TRUE(Assigned(100));
    Recv({345, 100, 3});
    EXPECT_FALSE(Assigned(100));
    EXPECT_FALSE(ItemCliFindTimer(100));
}

TEST_F(ItCliAssignTest, TimersExpireAcrossTheClocksWrap) {
    NewItem(100);
    NewItem(101);
    // This is 4096 ms before the wrap. Item 101 is due before it, while item 100's due time wraps
    // round to 10000 - 4096 = 5904, a smaller number than the current time.
    ASSERT_TRUE(AgentMsgClockSet(0xFFFFF000));
    Assign(100, 10.0f);  // due past 2^32
    Assign(101, 2.0f);
    EXPECT_EQ(ItemCliFindTimer(100)->Entries().front().due, 0xFFFFF000u + 10000);
    Advance(2000);
    EXPECT_FALSE(Assigned(101));
    EXPECT_TRUE(Assigned(100));
    Advance(7999);
    EXPECT_TRUE(Assigned(100));
    Advance(1);
    EXPECT_FALSE(Assigned(100));
    // A clock set while a timer runs keeps its remaining delay.
    Assign(100, 5.0f);
    Advance(1000);
    ASSERT_TRUE(AgentMsgClockSet(0xFFFFFF00));
    // 1000 of the 5000 ms had passed before the clock was set, so 4000 remain, and they too run
    // across the wrap.
    Advance(3999);
    EXPECT_TRUE(Assigned(100));
    Advance(1);
    EXPECT_FALSE(Assigned(100));
}

TEST_F(ItCliAssignTest, DurationsTheServerCanSendAreBounded) {
    struct Case {
        float    seconds;
        uint32_t ms;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Negative values, NaN and both infinities give 0, and 0.4 ms is cut to 0. A finite value that
    // is too large is held at 0x7fffffff instead.
    for (const Case& c : {Case{2.5f, 2500}, Case{0.0004f, 0}, Case{-1.0f, 0}, Case{-0.0f, 0}, Case{nan, 0},
                          Case{-inf, 0}, Case{inf, 0}, Case{3e9f, 0x7fffffff}, Case{1000.0f, 1000000}})
        EXPECT_EQ(ItemCliTimerDurationMs(c.seconds), c.ms) << c.seconds;
    NewItem(100);
    Assign(100, nan);
    EXPECT_FALSE(Assigned(100));  // expired at once
    Assign(100, 1e30f);
    EXPECT_TRUE(Assigned(100));
    Advance(60000);
    EXPECT_TRUE(Assigned(100));
}

TEST_F(ItCliAssignTest, TimersOfItemsWithoutDetailOrOfUnknownItemsAreDropped) {
    Describe(100);
    // The counter runs on, so the test compares against its value here: one drop for an item
    // without detail and two for the unknown 555.
    const uint32_t dropped = ItemCliGetDroppedCount();
    Assign(100, 1.0f);
    Assign(555, 1.0f);
    Recv({345, 555, 0});
    EXPECT_EQ(ItemCliGetDroppedCount(), dropped + 3);
    EXPECT_FALSE(Assigned(100));
    // Destroying an assigned item ends its timer.
    Detail(100);
    Assign(100, 1.0f);
    Recv({349, 0, 100});
    EXPECT_FALSE(ItemCliFindTimer(100));
    // Runs past the due time of the ended timer, which must not fire for a record that no longer
    // exists.
    Advance(2000);
}

} // namespace
