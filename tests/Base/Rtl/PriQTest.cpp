/*
 * Runs an intrusive priority queue through wrap-around, removal, misuse, composite keys and long
 * random runs. The queue is a binary heap of pointers to entries; each entry embeds a link, found
 * by the byte offset given to the queue's constructor, that holds its priority, heap position and
 * owner. An entry can therefore be taken from the middle by its own index. The tests set the
 * priority before adding, since the entry's place depends on it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <queue>
#include <random>
#include <set>
#include <vector>

#include "Base/Rtl/PriQ.h"

namespace {

struct Node {
    uint32_t  id = 0;
    TPriQLink link;
};

using Queue = TPriQ<Node>;

// Every entry's link knows its place, and no parent comes after its children.
void CheckHeap(const Queue& q) {
    for (uint32_t i = 0; i < q.Count(); ++i) {
        ASSERT_EQ(q[i]->link.m_index, i);
        ASSERT_EQ(q[i]->link.m_owner, &q);
        if (i) {
            // The parent of position i is (i - 1) / 2, so 1 and 2 are both checked against 0.
            // Position 0 has no parent and is skipped.
            ASSERT_FALSE(PriQBefore(q[i]->link.m_priority, q[(i - 1) / 2]->link.m_priority));
        }
    }
}

}  // namespace

TEST(PriQ, WrapAroundAndRemovals) {
    Queue q(offsetof(Node, link));
    Node  a, b;
    a.link.m_priority = 0x00000010;
    b.link.m_priority = 0xFFFFFFF0;  // 32 ms earlier, across the wrap
    q.PriQAdd(&a);
    q.PriQAdd(&b);
    // A plain unsigned comparison would put a on top, as 0x10 is the smaller number.
    EXPECT_EQ(q.PriQTop(), &b);
    // Removing the last position only shrinks the heap.
    uint32_t last = q.Count() - 1;
    // The pointer is taken before the removal, because position last no longer exists afterwards.
    Node*    tail = q[last];
    q.PriQRemove(last);
    EXPECT_FALSE(tail->link.IsLinked());
    EXPECT_EQ(q.Count(), 1u);
    // Removing position 0 of a one-entry heap empties it.
    q.PriQRemove(0);
    EXPECT_EQ(q.PriQTop(), nullptr);
    {
        Node c;
        c.link.m_priority = 5;
        q.PriQAdd(&a);
        q.PriQAdd(&c);
        EXPECT_EQ(q.PriQTop(), &c);
    }  // destroyed while queued: it leaves the queue
    EXPECT_EQ(q.Count(), 1u);
    EXPECT_EQ(q.PriQTop(), &a);
    q.PriQClear();
    EXPECT_FALSE(a.link.IsLinked());
    EXPECT_EQ(q.Count(), 0u);
}

TEST(PriQDeathTest, Misuse) {
    // The second queue is default-constructed and never told where the link lies, so adding to it
    // must be fatal.
    Queue q(offsetof(Node, link)), unset;
    Node  a;
    q.PriQAdd(&a);
    EXPECT_DEATH(q.PriQAdd(&a), "!priority->IsLinked\\(\\)");
    Node b;
    EXPECT_DEATH(unset.PriQAdd(&b), "m_linkOffset != LINK_OFFSET_UNINIT");
}

namespace {

// A time and then a sequence number, to keep first-in-first-out among equal times.
struct TimerKey {
    uint32_t time, sequence;
};
using TimerLink = TPriQLinkOf<TimerKey>;
struct ByTimeThenSequence {
    // Both parts go through PriQBefore, so the time and the sequence number may each wrap. The
    // sequence decides only when the times are equal.
    static bool Before(const TimerLink& a, const TimerLink& b) {
        if (a.m_priority.time != b.m_priority.time)
            return PriQBefore(a.m_priority.time, b.m_priority.time);
        return PriQBefore(a.m_priority.sequence, b.m_priority.sequence);
    }
};
struct Timer {
    TimerLink link;
};

}  // namespace

TEST(PriQ, CompositeKeyKeepsArrivalOrder) {
    TPriQ<Timer, TimerLink, ByTimeThenSequence> q(offsetof(Timer, link));
    Timer                                       timers[20];
    for (uint32_t i = 0; i < 20; ++i)
        timers[i].link.m_priority = {i % 3 == 0 ? 100u : 150u, i};
    // 7 and 20 share no factor, so this adds each timer once in the order 0, 7, 14, 1, 8 and so
    // on. The popped order must then come from the key and not from the order of adding.
    for (uint32_t i = 0; i < 20; ++i)
        q.PriQAdd(&timers[(i * 7) % 20]);
    std::vector<uint32_t> popped;
    while (Timer* t = q.PriQPop())
        popped.push_back(uint32_t(t - timers));
    std::vector<uint32_t> expect;
    for (uint32_t pass : {0u, 1u})
        for (uint32_t i = 0; i < 20; ++i)
            if ((i % 3 == 0) == (pass == 0))
                expect.push_back(i);
    EXPECT_EQ(popped, expect);
}

// Push and pop against std::priority_queue, then arbitrary removals against a
// multiset; priorities sit just below the 32-bit wrap.
TEST(PriQ, MatchesStandardQueuesOnRandomOperations) {
    constexpr uint32_t kNodes = 4000;
    // Offsets from 65536 up wrap to small priorities: 0xFFFF0000 + 65536 is 0. The reference
    // containers hold the unwrapped offsets, which subtracting kBase gives back.
    constexpr uint32_t kBase  = 0xFFFF0000;
    std::mt19937       rng(23);
    auto               nodes = std::make_unique<Node[]>(kNodes);
    Queue              q(offsetof(Node, link));
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<uint32_t>> ref;
    std::vector<Node*>                                                          idle;
    for (uint32_t i = 0; i < kNodes; ++i) {
        nodes[i].id = i;
        idle.push_back(&nodes[i]);
    }
    for (int op = 0; op < 100000; ++op) {
        if (!idle.empty() && (rng() % 2 || ref.empty())) {
            Node*    n      = idle.back();
            uint32_t offset = rng() % 100000;
            idle.pop_back();
            n->link.m_priority = kBase + offset;
            q.PriQAdd(n);
            ref.push(offset);
        } else {
            Node* top = q.PriQPop();
            ASSERT_NE(top, nullptr);
            ASSERT_EQ(top->link.m_priority - kBase, ref.top()) << "op " << op;
            ASSERT_FALSE(top->link.IsLinked());
            ref.pop();
            idle.push_back(top);
        }
        ASSERT_EQ(q.Count(), ref.size());
        if (op % 997 == 0)
            CheckHeap(q);
    }

    // The second run starts from the entries the first one left queued.
    std::multiset<uint32_t> set;
    for (uint32_t i = 0; i < q.Count(); ++i)
        set.insert(q[i]->link.m_priority - kBase);
    for (int op = 0; op < 100000; ++op) {
        uint32_t choice = rng() % 3;
        if (choice == 0 && !idle.empty()) {
            Node* n            = idle.back();
            idle.pop_back();
            n->link.m_priority = kBase + rng() % 100000;
            q.PriQAdd(n);
            set.insert(n->link.m_priority - kBase);
        } else if (q.Count()) {
            Node* n = choice == 1 ? q.PriQTop() : &nodes[rng() % kNodes];
            if (!n->link.IsLinked())
                continue;
            ASSERT_EQ(q.PriQTop()->link.m_priority - kBase, *set.begin());
            // Erasing through find drops a single entry; erasing by value would drop all equal
            // priorities and the counts would part.
            set.erase(set.find(n->link.m_priority - kBase));
            q.PriQRemove(n->link.m_index);
            idle.push_back(n);
        }
        ASSERT_EQ(q.Count(), set.size());
        if (op % 997 == 0)
            CheckHeap(q);
    }
    CheckHeap(q);
}
