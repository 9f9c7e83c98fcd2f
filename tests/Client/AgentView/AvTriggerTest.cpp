// The trigger queue: its edge cases, and a long random run of creations,
// cancellations (some from inside a delivery), new due times and updates
// checked against a plain ordered map that fires the same triggers in due
// order.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvTrigger.h"

using IAgentView::CTrigger;

namespace {

// Values in the order their triggers were delivered. The handlers are plain functions given just
// the trigger, so they report through this global, and SetUp empties it for each test.
std::vector<uint32_t> g_trigFired;
CTrigger*             g_trigMade;  // made by a delivery

void TrigRecord(CTrigger* t) {
    g_trigFired.push_back(t->m_value);
}

// Delay zero makes the new trigger due at the current clock, and its value is one higher, so a
// delivery of 10 should be followed by 11.
void TrigMakeAnother(CTrigger* t) {
    g_trigFired.push_back(t->m_value);
    g_trigMade = AvTriggerCreateCallback(1, 0, TrigRecord, t->m_value + 1, nullptr);
}

// Reads the value before cancelling, since the trigger may not be touched afterwards.
void TrigCancelSelf(CTrigger* t) {
    g_trigFired.push_back(t->m_value);
    AvTriggerCancel(t);
}

class AvTriggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_trigFired.clear();
        AvTriggerResetClock();
    }
    void TearDown() override {
        AvTriggerClear();
        AvTriggerResetClock();
    }
};

TEST_F(AvTriggerTest, DelayZeroFiresInTheNextUpdateOrInTheSameOneFromAHandler) {
    AvTriggerCreateCallback(1, 0, TrigMakeAnother, 10, nullptr);
    EXPECT_TRUE(g_trigFired.empty()) << "creation does not fire";
    AvTriggerUpdate(0.016f);
    EXPECT_EQ(g_trigFired, (std::vector<uint32_t>{10, 11})) << "made during the update: fired in it";
    EXPECT_EQ(AvTriggerPendingCount(), 0u);
}

TEST_F(AvTriggerTest, AgentTriggerWithoutAViewIsFreedWithoutEffect) {
    AvTriggerCreate(3, 0.5f, 0x35E6AE29, nullptr, 77);
    AvTriggerUpdate(0.25f);
    EXPECT_EQ(AvTriggerPendingCount(), 1u);
    // 0.25 + 0.25 is exactly 0.5 in binary, so the clock lands on the due time itself: a trigger
    // due exactly now counts as due.
    AvTriggerUpdate(0.25f);
    EXPECT_EQ(AvTriggerPendingCount(), 0u);
}

TEST_F(AvTriggerTest, CancellingFromItsOwnDeliveryFreesItOnce) {
    CTrigger* t = AvTriggerCreateCallback(2, 0.1f, TrigCancelSelf, 5, nullptr);
    (void)t;
    AvTriggerUpdate(0.2f);
    EXPECT_EQ(g_trigFired, (std::vector<uint32_t>{5}));
    EXPECT_EQ(AvTriggerPendingCount(), 0u);
    // AddressSanitizer reports the double free this guards against.
}

TEST_F(AvTriggerTest, FireDeliversAtOnceAndCancelFrees) {
    CTrigger* a = AvTriggerCreateCallback(4, 100, TrigRecord, 1, nullptr);
    CTrigger* b = AvTriggerCreateCallback(4, 100, TrigRecord, 2, nullptr);
    AvTriggerFire(a);
    AvTriggerCancel(b);
    EXPECT_EQ(g_trigFired, (std::vector<uint32_t>{1}));
    EXPECT_EQ(AvTriggerPendingCount(), 0u);
    // Runs the clock far past both due times of 100; a trigger still queued after the fire or the
    // cancel would add a second entry.
    AvTriggerUpdate(1000);
    EXPECT_EQ(g_trigFired.size(), 1u);
}

TEST_F(AvTriggerTest, FlushTableFiresTheListedTypes) {
    const std::set<uint32_t> fires = {1, 2, 3, 4, 5, 6, 7, 8, 13, 14, 15, 16, 18, 19, 21};
    for (uint32_t type = 0; type < 24; ++type)
        EXPECT_EQ(AvTriggerFiresOnFlush(type), fires.count(type) == 1) << type;
}

// ---- The random run ----

struct TrigRef {
    // Must hold the same triggers as the queue: an entry goes when its trigger is cancelled or
    // delivered, so no stored pointer outlives its trigger.
    std::map<uint32_t, CTrigger*>  live;   // value -> trigger
    std::map<uint32_t, float>      dueOf;  // pending ones
    // Keeps its entries after firing, because the order check looks up due times that dueOf has
    // already dropped.
    std::map<uint32_t, float>      dueAt;  // every one made
    std::set<uint32_t>             cancelInDelivery;
};
TrigRef* g_trigRef;

void TrigRandomDelivery(CTrigger* t) {
    g_trigFired.push_back(t->m_value);
    TrigRef& r = *g_trigRef;
    // Dropped whether or not the handler cancels, as a delivered trigger is no longer pending
    // either way.
    r.live.erase(t->m_value);
    if (r.cancelInDelivery.count(t->m_value))
        AvTriggerCancel(t);
}

TEST_F(AvTriggerTest, RandomRunFiresWhatAReferenceQueueFires) {
    TrigRef ref;
    g_trigRef = &ref;
    // A fixed seed repeats the same sequence of operations, so a failing step number can be
    // reached again.
    RandomSeed(1234, 5678);
    uint32_t next  = 1;
    double   clock = 0;
    std::vector<uint32_t> expected;
    for (int step = 0; step < 4000; ++step) {
        // The upper bound is exclusive: 0 to 4 create, 5 and 6 cancel, 7 and 8 retime, 9 to 11
        // update. With nothing live, cancel and retime fall through to an update.
        uint32_t op = RandomInt(0, 12);
        if (op < 5) {
            float    delay = float(RandomInt(0, 200)) / 100.0f;
            uint32_t value = next++;
            CTrigger* t    = AvTriggerCreateCallback(RandomInt(0, 22), delay, TrigRandomDelivery, value, nullptr);
            ref.live[value]  = t;
            // With the clock at 1.5 and a delay of 0.25 the trigger is due at 1.75.
            ref.dueOf[value] = float(clock) + delay;
            ref.dueAt[value] = ref.dueOf[value];
            if (RandomInt(0, 8) == 0)
                ref.cancelInDelivery.insert(value);
        } else if (op < 7 && !ref.live.empty()) {
            auto it = ref.live.begin();
            std::advance(it, RandomInt(0, uint32_t(ref.live.size())));
            AvTriggerCancel(it->second);
            // Goes first, since the key is read through the iterator that the next line
            // invalidates.
            ref.dueOf.erase(it->first);
            ref.live.erase(it);
        } else if (op < 9 && !ref.live.empty()) {
            // Timed anew, sooner or later than it was.
            auto it = ref.live.begin();
            std::advance(it, RandomInt(0, uint32_t(ref.live.size())));
            const float delay = float(RandomInt(0, 200)) / 100.0f;
            AvTriggerRetime(it->second, delay);
            // Replaces the old due time, counted from the current clock and not from the creation.
            ref.dueOf[it->first] = float(clock) + delay;
            ref.dueAt[it->first] = ref.dueOf[it->first];
        } else {
            float seconds = float(RandomInt(0, 50)) / 100.0f;
            clock += seconds;
            // The reference: every live trigger due by now, by due time.
            std::multimap<float, uint32_t> byDue;
            // Due entries are only collected here and erased in the next loop, since erasing from
            // dueOf would invalidate this loop's iterator.
            for (const auto& [value, due] : ref.dueOf)
                if (double(due) <= clock)
                    byDue.emplace(due, value);
            std::vector<float> wantDue;
            for (const auto& [due, value] : byDue) {
                expected.push_back(value);
                wantDue.push_back(due);
                ref.dueOf.erase(value);
            }
            size_t before = g_trigFired.size();
            AvTriggerUpdate(seconds);
            // The counts must agree first, as the checks below compare equally long tails of the
            // two lists.
            ASSERT_EQ(g_trigFired.size() - before, wantDue.size()) << "step " << step;
            // In due order; equal due times in any order.
            for (size_t i = before + 1; i < g_trigFired.size(); ++i)
                ASSERT_LE(ref.dueAt[g_trigFired[i - 1]], ref.dueAt[g_trigFired[i]]) << "step " << step;
            // A multiset ignores order among equal due times but still shows a trigger delivered
            // twice.
            std::multiset<uint32_t> got(g_trigFired.begin() + long(before), g_trigFired.end());
            std::multiset<uint32_t> want(expected.end() - long(wantDue.size()), expected.end());
            ASSERT_EQ(got, want) << "step " << step;
        }
        ASSERT_EQ(AvTriggerPendingCount(), ref.live.size()) << "step " << step;
    }
    EXPECT_DOUBLE_EQ(AvTriggerGetClock(), clock);
    g_trigRef = nullptr;
}

} // namespace
