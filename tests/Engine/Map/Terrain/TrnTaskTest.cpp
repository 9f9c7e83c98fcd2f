#include <gtest/gtest.h>

#include <string>

#include "Engine/Map/Terrain/TrnTask.h"

namespace {

const char TYPE_LETTER[] = "BPDLT";

std::string Describe(uint32_t type, const ITerrain::Task* task) {
    std::string s(1, TYPE_LETTER[type]);
    s += std::to_string(task->key);
    if (type != TASK_DECIMATE)
        s += ":" + std::to_string(static_cast<const ITerrain::ChunkTask*>(task)->chunk.x);
    return s;
}

// Runs tasks the way the terrain's loop does: the key first, then the head of
// the active type, until the given number of pops or nothing is left.
std::string RunTasks(CTerrainTaskMgr* mgr, uint32_t pops = ~0u) {
    std::string order;
    for (; pops && mgr->m_total; --pops) {
        uint32_t key  = TaskCurrentKey(mgr);
        uint32_t type = mgr->m_activeTask;
        EXPECT_LT(type, uint32_t(TASKS));
        ITerrain::Task* head = TaskHead(mgr, type);
        EXPECT_EQ(head->key, key);
        order += (order.empty() ? "" : " ") + Describe(type, head);
        TaskPopHead(mgr, type);
    }
    return order;
}

void CheckCounts(const CTerrainTaskMgr& mgr) {
    uint32_t total = 0;
    for (uint32_t t = 0; t < TASKS; ++t) {
        uint32_t n = 0;
        for (ITerrain::Task* task = TaskHead(&mgr, t); task; task = TaskNext(&mgr, t, task))
            ++n;
        EXPECT_EQ(n, mgr.m_queues[t].count) << t;
        const ITerrain::Task* head = TaskHead(&mgr, t);
        EXPECT_EQ(mgr.m_queues[t].headKey, head ? head->key : 0u) << t;
        total += n;
    }
    EXPECT_EQ(total, mgr.m_total);
}

TEST(TrnTask, LowestKeyFirstThenTypeOrder) {
    CTerrainTaskMgr mgr;
    EXPECT_EQ(TaskCurrentKey(&mgr), 0u);
    TaskQueueChunk(&mgr, TASK_BUILD, 7, {0, 0});
    TaskQueueChunk(&mgr, TASK_BUILD, 7, {1, 0});
    TaskQueueChunk(&mgr, TASK_TEXTURE, 7, {0, 0});
    TaskQueueChunk(&mgr, TASK_PREDECIMATE, 6, {2, 0});
    CheckCounts(mgr);
    EXPECT_EQ(RunTasks(&mgr), "P6:2 B7:0 B7:1 T7:0");
    EXPECT_EQ(TaskCurrentKey(&mgr), 0u);
    EXPECT_EQ(mgr.m_activeTask, uint32_t(TASK_NONE));
    CheckCounts(mgr);
}

TEST(TrnTask, OneGenerationRunsAsAPipeline) {
    CTerrainTaskMgr mgr;
    for (uint32_t x = 0; x < 2; ++x) {
        TaskQueueChunk(&mgr, TASK_TEXTURE, 1, {x, 0});
        TaskQueueChunk(&mgr, TASK_LIGHT, 1, {x, 0});
        TaskQueueChunk(&mgr, TASK_PREDECIMATE, 1, {x, 0});
        TaskQueueChunk(&mgr, TASK_BUILD, 1, {x, 0});
    }
    TaskQueueDecimate(&mgr, TASK_DECIMATE, 1);
    EXPECT_EQ(RunTasks(&mgr), "B1:0 B1:1 P1:0 P1:1 D1 L1:0 L1:1 T1:0 T1:1");
}

TEST(TrnTask, LateWorkOfAPassedTypeWaitsForTheLowestHeadKey) {
    CTerrainTaskMgr mgr;
    TaskQueueChunk(&mgr, TASK_BUILD, 1, {0, 0});
    TaskQueueChunk(&mgr, TASK_TEXTURE, 1, {0, 0});
    TaskQueueChunk(&mgr, TASK_TEXTURE, 1, {1, 0});
    EXPECT_EQ(RunTasks(&mgr, 2), "B1:0 T1:0");
    // Build has been passed for key 1: its new task waits until texture is
    // done with key 1, then goes before the key-2 work for its older key.
    TaskQueueChunk(&mgr, TASK_BUILD, 1, {5, 0});
    TaskQueueChunk(&mgr, TASK_PREDECIMATE, 2, {6, 0});
    TaskQueueChunk(&mgr, TASK_BUILD, 2, {7, 0});
    EXPECT_EQ(mgr.m_activeTask, uint32_t(TASK_TEXTURE));
    EXPECT_EQ(RunTasks(&mgr), "T1:1 B1:5 B2:7 P2:6");
}

TEST(TrnTask, EqualHeadKeysGoToTheLowerType) {
    CTerrainTaskMgr mgr;
    TaskQueueChunk(&mgr, TASK_TEXTURE, 3, {1, 0});
    TaskQueueChunk(&mgr, TASK_LIGHT, 3, {2, 0});
    TaskQueueChunk(&mgr, TASK_TEXTURE, 4, {3, 0});
    TaskQueueDecimate(&mgr, TASK_DECIMATE, 3);
    EXPECT_EQ(TaskCurrentKey(&mgr), 3u);
    EXPECT_EQ(mgr.m_activeTask, uint32_t(TASK_DECIMATE));
    EXPECT_EQ(RunTasks(&mgr), "D3 L3:2 T3:1 T4:3");
}

TEST(TrnTask, WithdrawalRemovesEveryMatchAndMovesTheActiveType) {
    CTerrainTaskMgr mgr;
    TaskQueueChunk(&mgr, TASK_BUILD, 5, {1, 1});
    TaskQueueChunk(&mgr, TASK_BUILD, 5, {2, 1});
    TaskQueueChunk(&mgr, TASK_BUILD, 5, {1, 1});
    TaskQueueChunk(&mgr, TASK_LIGHT, 5, {1, 1});
    TaskQueueChunk(&mgr, TASK_TEXTURE, 5, {2, 1});
    TaskQueueChunk(&mgr, TASK_TEXTURE, 6, {1, 1});
    EXPECT_EQ(TaskCurrentKey(&mgr), 5u);
    EXPECT_EQ(mgr.m_activeTask, uint32_t(TASK_BUILD));

    // A type that is not active: the selection stays.
    TaskWithdrawChunk(&mgr, TASK_LIGHT, {1, 1});
    EXPECT_EQ(mgr.m_activeTask, uint32_t(TASK_BUILD));
    // The row matters as well as the column.
    TaskWithdrawChunk(&mgr, TASK_BUILD, {1, 2});
    EXPECT_EQ(mgr.m_queues[TASK_BUILD].count, 3u);

    TaskWithdrawChunk(&mgr, TASK_BUILD, {1, 1});
    EXPECT_EQ(mgr.m_queues[TASK_BUILD].count, 1u);
    EXPECT_EQ(mgr.m_activeTask, uint32_t(TASK_BUILD));
    CheckCounts(mgr);

    // The last build of key 5: the next type with a key-5 task takes over.
    TaskWithdrawChunk(&mgr, TASK_BUILD, {2, 1});
    EXPECT_EQ(mgr.m_activeTask, uint32_t(TASK_TEXTURE));
    EXPECT_EQ(TaskCurrentKey(&mgr), 5u);

    // Texture's head moves to key 6: nothing of key 5 is left, so key 6 is chosen.
    TaskWithdrawChunk(&mgr, TASK_TEXTURE, {2, 1});
    EXPECT_EQ(mgr.m_activeTask, uint32_t(TASK_TEXTURE));
    EXPECT_EQ(TaskCurrentKey(&mgr), 6u);
    CheckCounts(mgr);

    TaskWithdrawChunk(&mgr, TASK_TEXTURE, {1, 1});
    EXPECT_EQ(mgr.m_total, 0u);
    EXPECT_EQ(mgr.m_activeTask, uint32_t(TASK_NONE));
    EXPECT_EQ(TaskCurrentKey(&mgr), 0u);
}

TEST(TrnTask, NewRecordsStartAtPhaseZeroAndComeFromThePool) {
    CTerrainTaskMgr mgr;
    TaskQueueChunk(&mgr, TASK_TEXTURE, 1, {3, 4});
    auto* first  = static_cast<ITerrain::TextureTask*>(TaskHead(&mgr, TASK_TEXTURE));
    first->phase = 5;
    first->state = 0x1234;
    EXPECT_EQ(TaskCurrentKey(&mgr), 1u);
    TaskPopHead(&mgr, TASK_TEXTURE);
    TaskQueueChunk(&mgr, TASK_TEXTURE, 2, {3, 4});
    auto* again = static_cast<ITerrain::TextureTask*>(TaskHead(&mgr, TASK_TEXTURE));
    EXPECT_EQ(again, first);  // the freed record comes back
    EXPECT_EQ(again->phase, 0u);
    EXPECT_EQ(again->state, 0u);
    EXPECT_EQ(again->key, 2u);
    EXPECT_EQ(again->chunk, (TrnCoord{3, 4}));
    // Destroying the manager with work queued frees it (checked by the sanitizer).
    TaskQueueChunk(&mgr, TASK_BUILD, 2, {0, 0});
    TaskQueueDecimate(&mgr, TASK_DECIMATE, 2);
}

TEST(TrnTask, PoppingAnotherTypeKeepsTheActiveOne) {
    CTerrainTaskMgr mgr;
    TaskQueueChunk(&mgr, TASK_BUILD, 1, {0, 0});
    TaskQueueChunk(&mgr, TASK_BUILD, 1, {1, 0});
    TaskQueueDecimate(&mgr, TASK_DECIMATE, 1);
    EXPECT_EQ(TaskCurrentKey(&mgr), 1u);
    TaskPopHead(&mgr, TASK_DECIMATE);  // a decimate finished ahead of its turn
    EXPECT_EQ(mgr.m_activeTask, uint32_t(TASK_BUILD));
    TaskPopHead(&mgr, TASK_LIGHT);  // an empty queue: nothing happens
    EXPECT_EQ(RunTasks(&mgr), "B1:0 B1:1");
}

TEST(TrnTaskDeathTest, WrongTypes) {
    CTerrainTaskMgr mgr;
    EXPECT_DEATH(TaskQueueChunk(&mgr, TASK_DECIMATE, 1, {0, 0}),
                 "No valid case for switch variable 'taskType'");
    EXPECT_DEATH(TaskQueueChunk(&mgr, TASK_NONE, 1, {0, 0}), "No valid case for switch variable 'taskType'");
    EXPECT_DEATH(TaskWithdrawChunk(&mgr, TASK_DECIMATE, {0, 0}), "No valid case for switch variable 'taskType'");
    EXPECT_DEATH(TaskQueueDecimate(&mgr, TASK_BUILD, 1), "taskType == TASK_DECIMATE");
}

}  // namespace
