/*
 * Tests the reader and writer lock through its public calls and its status word, which holds the
 * reader count and the waiting flags and must return to 0 once everybody has left. Misuse is
 * checked in child processes, the queueing order with one writer and one reader, and mutual
 * exclusion with eight competing threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Base/Os/RwLock.h"
#include "Base/Os/Linux/LxTime.h"
#include "support/WaitUntil.h"

namespace {

TEST(CLock, ReadersShareWithoutWaiting) {
    CLock lock;
    lock.EnterRead();
    lock.EnterRead();
    EXPECT_EQ(lock.Status(), 2u);
    lock.LeaveRead();
    lock.LeaveRead();
    EXPECT_EQ(lock.Status(), 0u);
}

TEST(CLock, MisuseIsFatal) {
    // The threadsafe style runs each death test in a freshly executed copy of the program instead
    // of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CLock lock;
            lock.LeaveRead();
        },
        "CLock: reader not owned");
    // The lock goes out of scope with a reader still inside, and its destructor must refuse that.
    EXPECT_DEATH(
        {
            CLock lock;
            lock.EnterRead();
        },
        "!m_status");
    // The reader count stays inside its ten bits.
    EXPECT_DEATH(
        {
            static CLock lock;
            for (int i = 0; i < 1024; ++i)
                lock.EnterRead();
        },
        "readers < 1023");
}

TEST(CLock, WaitingWriterHoldsBackNewReaders) {
    CLock lock;
    lock.EnterRead();
    std::atomic<int> writerIn{0}, readerIn{0};
    std::thread writer([&] {
        lock.EnterWrite();
        writerIn = 1;
        // Held for a span on purpose: the queued reader must not come in during it.
        LxTimeSleep(20);
        EXPECT_EQ(readerIn.load(), 0);  // the queued reader waits for us
        writerIn = 2;
        lock.LeaveWrite();
    });
    // The second reader may start only after the writer is queued; otherwise it could simply share
    // the lock with the first.
    ASSERT_TRUE(WaitUntil([&] { return (lock.Status() & CLock::WRITERS_WAITING) != 0; }));
    std::thread reader([&] {
        lock.EnterRead();
        EXPECT_EQ(writerIn.load(), 2);
        readerIn = 1;
        lock.LeaveRead();
    });
    // Both waiters are now queued behind the read lock held here, so the release below decides who
    // goes first.
    ASSERT_TRUE(WaitUntil([&] { return (lock.Status() & CLock::READERS_WAITING) != 0; }));
    EXPECT_EQ(writerIn.load(), 0);
    lock.LeaveRead();  // the last reader lets the writer in
    writer.join();
    reader.join();
    EXPECT_EQ(readerIn.load(), 1);
    EXPECT_EQ(lock.Status(), 0u);
}

TEST(CLock, ReadersAndWritersExcludeEachOther) {
    CLock lock;
    // Two words that a writer changes together; readers must never see them differ.
    uint64_t a = 0, b = 0;
    // The counters are atomic, but a and b are plain on purpose: the lock alone must order access
    // to them.
    std::atomic<int> writers{0}, tornReads{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                lock.EnterWrite();
                // fetch_add returns the previous value, so anything but 0 means another writer is
                // inside.
                if (writers.fetch_add(1) != 0)
                    tornReads.fetch_add(1);
                ++a;
                ++b;
                writers.fetch_sub(1);
                lock.LeaveWrite();
            }
        });
    for (int r = 0; r < 5; ++r)
        threads.emplace_back([&] {
            for (int i = 0; i < 4000; ++i) {
                lock.EnterRead();
                if (writers.load() != 0 || a != b)
                    tornReads.fetch_add(1);
                lock.LeaveRead();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(tornReads.load(), 0);
    // Three writers with 2000 rounds each; a lost increment would leave the sum short.
    EXPECT_EQ(a, 6000u);
    EXPECT_EQ(lock.Status(), 0u);
}

}  // namespace
