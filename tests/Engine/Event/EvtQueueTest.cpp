#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Engine/Event/EvtQueue.h"

namespace {

class EvtQueueFixture : public ::testing::Test {
protected:
    void SetUp() override { EvtQueueInit(&m_queue, EVT_QUEUE_MARK_SOURCE); }
    void TearDown() override { EvtQueueDestroy(&m_queue); }

    // Records with copies of their bodies: a read block goes back to the
    // queue for reuse at once.
    struct Record : EvtQueueRecord {
        std::vector<uint8_t> body;
    };
    std::vector<Record> Drain() {
        std::vector<Record> records;
        EvtQueueReader reader;
        EvtQueueReaderAttach(&reader, &m_queue);
        Record r;
        while (EvtQueueReaderNext(&reader, &r)) {
            r.body.assign(r.data, r.data + r.bytes);
            r.data = r.body.data();
            records.push_back(r);
            records.back().data = records.back().body.data();
        }
        EvtQueueReaderDetach(&reader);
        return records;
    }
    EvtQueueBlock* FirstBlock() { return m_queue.pending.Head(); }

    EvtQueue m_queue;
};

}  // namespace

// The bytes of a block: header {id | source, bytes}, body, padding to 4.
TEST_F(EvtQueueFixture, RecordLayout) {
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    const uint8_t two[2] = {9, 8};
    EXPECT_EQ(EvtQueuePush(&m_queue, EVENT_KEY_DOWN, 5, five, 0, nullptr, false), 1u);
    EXPECT_EQ(EvtQueuePush(&m_queue, EVENT_CHAR, 0, nullptr, 2, two, true), 1u);
    EXPECT_EQ(EvtQueuePushMarked(&m_queue, EVENT_FOCUS_LOST, 0, nullptr), 1u);
    uint32_t work = 0xAABBCCDD;
    EXPECT_EQ(EvtQueuePushWork(&m_queue, 0x11, 0x22, &work, 4), 1u);

    const uint8_t expect[] = {
        26, 0x00, 5, 0, 1, 2, 3, 4, 5, 0, 0, 0,  // key down, no source, padded to 12
        3, 0x80, 2, 0, 9, 8, 0, 0,                // char with the source flag
        28, 0x80, 0, 0,                           // the queue marks its records
        36, 0x80, 16, 0,                          // posted work: code, source, bytes, data
        0x11, 0, 0, 0, 0x22, 0, 0, 0, 4, 0, 0, 0, 0xDD, 0xCC, 0xBB, 0xAA,
    };
    EvtQueueBlock* block = FirstBlock();
    ASSERT_EQ(uint32_t(block->term - block->Data()), sizeof(expect));
    EXPECT_EQ(std::memcmp(block->Data(), expect, sizeof(expect)), 0);
    EXPECT_EQ(block->dataSize, EVT_QUEUE_BLOCK_BYTES);
    EXPECT_EQ(EvtQueuePendingBytes(&m_queue), sizeof(expect));

    std::vector<Record> records = Drain();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].id, uint32_t(EVENT_KEY_DOWN));
    EXPECT_FALSE(records[0].source);
    EXPECT_EQ(records[0].bytes, 5u);
    EXPECT_EQ(records[1].id, uint32_t(EVENT_CHAR));
    EXPECT_TRUE(records[1].source);
    EXPECT_EQ(records[3].bytes, 16u);
    EXPECT_TRUE(EvtQueueIsEmpty(&m_queue));
}

// Named for death tests: GoogleTest runs them first, their children forked.
using EvtQueueFixtureDeathTest = EvtQueueFixture;

TEST_F(EvtQueueFixtureDeathTest, BlockSizesAndLimits) {
    std::vector<uint8_t> big(70000, 0x5A);
    // 12 + 10000 bytes of posted work and the header take a block of 10240.
    EXPECT_EQ(EvtQueuePushWork(&m_queue, 1, 2, big.data(), 10000), 1u);
    EXPECT_EQ(FirstBlock()->dataSize, 10240u);
    // The largest body that the 16-bit size holds, and one byte more.
    EXPECT_EQ(EvtQueuePushWork(&m_queue, 1, 2, big.data(), EVT_POST_MAX_BYTES), 1u);
    EXPECT_EQ(EvtQueuePushWork(&m_queue, 1, 2, big.data(), EVT_POST_MAX_BYTES + 1), 0u);
    EXPECT_EQ(EvtQueuePush(&m_queue, EVENT_CHAR, 0xFFFF, big.data(), 1, big.data(), false), 0u);
    EXPECT_DEATH(EvtQueuePush(&m_queue, 0x8000, 0, nullptr, 0, nullptr, false), "id < SOURCE_FLAG");
    EXPECT_DEATH(EvtQueuePush(&m_queue, 1, 4, nullptr, 0, nullptr, false), "!bytes \\|\\| data");

    std::vector<Record> records = Drain();
    ASSERT_EQ(records.size(), 2u);
    EvtPostedHdr hdr;
    std::memcpy(&hdr, records[1].data, sizeof(hdr));
    EXPECT_EQ(hdr.bytes, EVT_POST_MAX_BYTES);
    EXPECT_EQ(records[1].bytes, 0xFFFFu);
    EXPECT_EQ(records[1].data[0xFFFE], 0x5A);

    // Drained blocks are reused rather than allocated again.
    EvtQueuePushWork(&m_queue, 1, 2, big.data(), 100);
    EXPECT_EQ(EvtQueuePendingBytes(&m_queue), 4u + 12u + 100u);
}

TEST_F(EvtQueueFixture, QuitClosesTheQueue) {
    EXPECT_EQ(EvtQueuePushMarked(&m_queue, EVENT_TICK, 0, nullptr), 1u);
    EXPECT_EQ(EvtQueuePushMarked(&m_queue, EVENT_QUIT, 0, nullptr), 1u);
    EXPECT_EQ(EvtQueueFlags(&m_queue) & EVT_QUEUE_CLOSED, EVT_QUEUE_CLOSED);
    EXPECT_EQ(EvtQueuePushMarked(&m_queue, EVENT_TICK, 0, nullptr), 0u);
    EXPECT_EQ(EvtQueuePushWork(&m_queue, 1, 1, nullptr, 0), 0u);
    std::vector<Record> records = Drain();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].id, uint32_t(EVENT_QUIT));
}

TEST_F(EvtQueueFixture, ReaderThatStopsEarlyLeavesTheRestFirst) {
    for (uint32_t i = 0; i < 3000; ++i)  // spans several blocks
        EvtQueuePushWork(&m_queue, i, 0, nullptr, 0);
    EvtQueueReader reader;
    EvtQueueReaderAttach(&reader, &m_queue);
    EvtQueuePushWork(&m_queue, 99999, 0, nullptr, 0);  // posted during the drain
    EvtQueueRecord r;
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(EvtQueueReaderNext(&reader, &r));
    ASSERT_TRUE(EvtQueueReaderNext(&reader, &r));
    EvtQueueReaderPushBack(&reader, r);  // record 1000 is read again next time
    EvtQueueReaderDetach(&reader);

    std::vector<Record> rest = Drain();
    ASSERT_EQ(rest.size(), 2001u);
    for (uint32_t i = 0; i < rest.size(); ++i) {
        EvtPostedHdr hdr;
        std::memcpy(&hdr, rest[i].data, sizeof(hdr));
        ASSERT_EQ(hdr.code, i < 2000 ? 1000 + i : 99999u);
    }
}

// A look at the pending records sees what the next drain takes, in its order,
// and takes none of it: across blocks and behind a drain that stopped early.
TEST_F(EvtQueueFixture, VisitSeesThePendingRecordsAndLeavesThem) {
    for (uint32_t i = 0; i < 1500; ++i)  // spans blocks; bodies of 0 to 6 bytes
        EvtQueuePushWork(&m_queue, i, i % 7, "abcdef", i % 7);
    EvtQueueReader reader;
    EvtQueueReaderAttach(&reader, &m_queue);
    EvtQueueRecord r;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(EvtQueueReaderNext(&reader, &r));
    EvtQueueReaderDetach(&reader);

    std::vector<std::vector<uint8_t>> seen;
    EvtQueueVisit(
        &m_queue,
        [](void* user, const EvtQueueRecord& record) {
            ASSERT_EQ(record.id, uint32_t(EVENT_POSTED));
            static_cast<std::vector<std::vector<uint8_t>>*>(user)->emplace_back(record.data,
                                                                                record.data + record.bytes);
        },
        &seen);
    std::vector<Record> drained = Drain();
    ASSERT_EQ(seen.size(), 1400u);
    ASSERT_EQ(drained.size(), seen.size());
    for (uint32_t i = 0; i < seen.size(); ++i) {
        ASSERT_EQ(seen[i], drained[i].body) << i;
        EvtPostedHdr hdr;
        std::memcpy(&hdr, seen[i].data(), sizeof(hdr));
        ASSERT_EQ(hdr.code, 100 + i);
        ASSERT_EQ(hdr.bytes, (100 + i) % 7);
    }
    EvtQueueVisit(&m_queue, [](void*, const EvtQueueRecord&) { FAIL() << "a drained queue is empty"; }, nullptr);
}

TEST_F(EvtQueueFixture, ManyThreadsPostEveryRecordOnce) {
    constexpr uint32_t kThreads = 4, kEach = 20000;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (uint32_t i = 0; i < kEach; ++i)
                ASSERT_EQ(EvtQueuePushWork(&m_queue, i, t, &i, sizeof(i)), 1u);
        });
    go = true;
    std::vector<uint32_t> next(kThreads, 0);
    uint32_t total = 0;
    while (total < kThreads * kEach) {
        for (const Record& r : Drain()) {
            EvtPostedHdr hdr;
            std::memcpy(&hdr, r.data, sizeof(hdr));
            ASSERT_LT(hdr.source, kThreads);
            ASSERT_EQ(hdr.code, next[hdr.source]++);  // in order per thread
            ++total;
        }
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_TRUE(EvtQueueIsEmpty(&m_queue));
}
