#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Base/Os/Linux/LxTime.h"
#include "Base/Os/Linux/LxCompletion.h"
#include "Base/Os/Linux/LxSync.h"
#include "support/StepUntil.h"
#include "support/ThreadSleeps.h"

namespace {

void* Tag(uintptr_t n) {
    return reinterpret_cast<void*>(n);
}

TEST(LxCompletion, PacketsComeOutInArrivalOrderAndPollsDoNotWait) {
    LxCompletionQueue* q = LxCompletionCreate();
    LxCompletionPacket p;
    EXPECT_FALSE(LxCompletionWait(q, 0, &p));
    // More than the first ring holds, so the ring grows while wrapped.
    for (uintptr_t i = 1; i <= 40; ++i)
        LxCompletionPost(q, {Tag(i), Tag(i * 2), uint32_t(i)});
    for (uintptr_t i = 1; i <= 20; ++i) {
        ASSERT_TRUE(LxCompletionWait(q, 0, &p));
        EXPECT_EQ(p.key, Tag(i));
    }
    for (uintptr_t i = 41; i <= 200; ++i)
        LxCompletionPost(q, {Tag(i), Tag(i * 2), uint32_t(i)});
    for (uintptr_t i = 21; i <= 200; ++i) {
        ASSERT_TRUE(LxCompletionWait(q, LX_INFINITE, &p));
        EXPECT_EQ(p.key, Tag(i));
        EXPECT_EQ(p.overlapped, Tag(i * 2));
        EXPECT_EQ(p.bytes, i);
    }
    EXPECT_FALSE(LxCompletionWait(q, 0, &p));
    LxCompletionDestroy(q);
}

TEST(LxCompletion, TimedWaitEndsWithoutPacket) {
    LxCompletionQueue* q = LxCompletionCreate();
    LxCompletionPacket p;
    uint32_t start = LxTimeGetTickCount();
    EXPECT_FALSE(LxCompletionWait(q, 30, &p));
    EXPECT_GE(LxTimeGetTickCount() - start, 30u);
    // A packet posted after a timed-out wait is not lost.
    LxCompletionPost(q, {Tag(7), nullptr, 0});
    ASSERT_TRUE(LxCompletionWait(q, 0, &p));
    EXPECT_EQ(p.key, Tag(7));
    LxCompletionDestroy(q);
}

TEST(LxCompletion, ParkedWaiterIsHandedThePacket) {
    LxCompletionQueue* q = LxCompletionCreate();
    std::atomic<void*> got{nullptr};
    std::atomic<pid_t> tid{0};
    std::thread waiter([&] {
        tid = gettid();
        LxCompletionPacket p;
        if (LxCompletionWait(q, LX_INFINITE, &p))
            got = p.key;
    });
    // Posted once the waiter has spun and gone to sleep in the kernel.
    EXPECT_TRUE(StepUntil([] {}, [&] { return tid.load() != 0; }, "the waiter started"));
    EXPECT_TRUE(WaitForThreadSleepingIn(getpid(), tid.load(), {SYS_futex}));
    LxCompletionPost(q, {Tag(42), nullptr, 0});
    waiter.join();
    EXPECT_EQ(got.load(), Tag(42));
    LxCompletionDestroy(q);
}

TEST(LxCompletion, EveryPacketIsTakenExactlyOnceUnderContention) {
    constexpr int PRODUCERS = 4, CONSUMERS = 4, EACH = 20000;
    LxCompletionQueue* q = LxCompletionCreate();
    std::vector<std::atomic<uint8_t>> seen(PRODUCERS * EACH);
    std::atomic<int> taken{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < CONSUMERS; ++c)
        threads.emplace_back([&] {
            LxCompletionPacket p;
            // Short time-outs race posters against waiters giving up.
            while (taken.load() < PRODUCERS * EACH) {
                if (!LxCompletionWait(q, 1, &p))
                    continue;
                seen[reinterpret_cast<uintptr_t>(p.key) - 1].fetch_add(1);
                taken.fetch_add(1);
            }
        });
    for (int t = 0; t < PRODUCERS; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < EACH; ++i)
                LxCompletionPost(q, {Tag(uintptr_t(t * EACH + i + 1)), nullptr, 0});
        });
    for (auto& th : threads)
        th.join();
    for (auto& s : seen)
        ASSERT_EQ(s.load(), 1);
    LxCompletionPacket p;
    EXPECT_FALSE(LxCompletionWait(q, 0, &p));
    LxCompletionDestroy(q);
}

// A source of events for the queue's poll: its wait ends when it is set, and
// an event it was given becomes a packet posted from inside the poll.
struct FakeSource {
    LxCompletionQueue*     queue = nullptr;
    LxEvent*               event = nullptr;
    std::atomic<int>       polls{0};
    std::atomic<uintptr_t> pending{0};
} s_source;

bool FakePoll(uint32_t timeoutMs) {
    s_source.polls++;
    LxEventWait(s_source.event, timeoutMs);
    if (uintptr_t tag = s_source.pending.exchange(0))
        LxCompletionPost(s_source.queue, {Tag(tag), Tag(tag), 0});
    return true;
}

void FakeInterrupt() {
    LxEventSet(s_source.event);
}

void WaitForPolls(int n) {
    ASSERT_TRUE(StepUntil([] {}, [n] { return s_source.polls.load() >= n; }, "the waiter in the poll"));
}

TEST(LxCompletion, AnIdleWaiterWaitsInThePollAndTakesWhatItPosts) {
    LxCompletionQueue* q = LxCompletionCreate();
    s_source.queue = q;
    s_source.event = LxEventCreate(false, false);
    const LxCompletionPoll poll = {FakePoll, FakeInterrupt};
    LxCompletionSetPoll(q, &poll);
    LxCompletionPacket p{};
    // An event of the source: the waiter in the poll takes its own packet.
    std::thread first([&] { EXPECT_TRUE(LxCompletionWait(q, LX_INFINITE, &p)); });
    WaitForPolls(1);
    s_source.pending = 7;
    LxEventSet(s_source.event);
    first.join();
    EXPECT_EQ(p.key, Tag(7));
    // A packet posted elsewhere while the only waiter is in the poll ends its wait.
    std::thread second([&] { EXPECT_TRUE(LxCompletionWait(q, LX_INFINITE, &p)); });
    WaitForPolls(2);
    LxCompletionPost(q, {Tag(9), Tag(9), 0});
    second.join();
    EXPECT_EQ(p.key, Tag(9));
    // A finite wait ends with the poll.
    EXPECT_FALSE(LxCompletionWait(q, 20, &p));
    LxCompletionSetPoll(q, nullptr);
    LxEventDestroy(s_source.event);
    LxCompletionDestroy(q);
}

TEST(LxSync, EventsAndSemaphores) {
    LxEvent* manual = LxEventCreate(true, false);
    EXPECT_FALSE(LxEventWait(manual, 0));
    LxEventSet(manual);
    EXPECT_TRUE(LxEventWait(manual, 0));
    EXPECT_TRUE(LxEventWait(manual, 0));  // stays set
    LxEventReset(manual);
    EXPECT_FALSE(LxEventWait(manual, 10));
    LxEventDestroy(manual);

    LxEvent* autoReset = LxEventCreate(false, true);
    EXPECT_TRUE(LxEventWait(autoReset, 0));
    EXPECT_FALSE(LxEventWait(autoReset, 0));  // taken by the first wait
    LxEventDestroy(autoReset);

    LxSemaphore* sem = LxSemaphoreCreate(0, 3);
    EXPECT_FALSE(LxSemaphoreWait(sem, 0));
    EXPECT_TRUE(LxSemaphoreRelease(sem, 3));
    EXPECT_FALSE(LxSemaphoreRelease(sem, 1));  // past the maximum
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(LxSemaphoreWait(sem, 0));
    EXPECT_FALSE(LxSemaphoreWait(sem, 0));
    LxSemaphoreDestroy(sem);
}

}  // namespace
