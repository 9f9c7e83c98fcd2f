// The terrain's work queues: one first-in first-out queue per task type, keyed
// by the generation at queuing. All tasks of the lowest key run type by type
// (build, predecimate, decimate, light, texture) before any task of a later
// key, so one generation runs as a pipeline over every chunk.
#pragma once
#include <cstdint>

#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"
#include "Engine/Map/Terrain/TrnTypes.h"

enum TerrainTaskType : uint32_t {
    TASK_BUILD       = 0,
    TASK_PREDECIMATE = 1,
    TASK_DECIMATE    = 2,
    TASK_LIGHT       = 3,
    TASK_TEXTURE     = 4,
    TASK_NONE        = 5,
    TASKS            = 5,
};

namespace ITerrain {

struct Task {
    uint32_t key;  // the generation at queuing
    TLink    link;
};

struct ChunkTask : Task {
    TrnCoord chunk;
};

struct BuildTask : ChunkTask {
    uint32_t phase;  // 0 model, 1 install
};

struct PredecimateTask : ChunkTask {};

struct DecimateTask : Task {
    uint32_t phase;  // 0, 1, 2
};

struct LightTask : ChunkTask {};

struct TextureTask : ChunkTask {
    uint32_t phase;  // 0..5
    uint32_t state;  // kept by the texture steps between runs
};

}  // namespace ITerrain

struct TerrainTaskQueue {
    TerrainTaskQueue();
    TList<ITerrain::Task> m_queue;
    uint32_t              count   = 0;
    uint32_t              headKey = 0;  // key of the head task, 0 when empty
};

// The task loop reads the head of the active type's queue directly and
// changes its phase and state in place.
struct CTerrainTaskMgr {
    CTerrainTaskMgr();
    ~CTerrainTaskMgr();
    CTerrainTaskMgr(const CTerrainTaskMgr&)            = delete;
    CTerrainTaskMgr& operator=(const CTerrainTaskMgr&) = delete;

    TerrainTaskQueue m_queues[TASKS];
    BlockPool        m_pools[TASKS];
    uint32_t         m_currentKey = 0;  // 0 when nothing is queued
    uint32_t         m_activeTask = TASK_NONE;
    uint32_t         m_total      = 0;
};

// Types TASK_BUILD, TASK_PREDECIMATE, TASK_LIGHT and TASK_TEXTURE.
void TaskQueueChunk(CTerrainTaskMgr* mgr, uint32_t taskType, uint32_t key, TrnCoord chunk);
void TaskQueueDecimate(CTerrainTaskMgr* mgr, uint32_t taskType, uint32_t key);
// Selects the type to work on first when none is active.
uint32_t TaskCurrentKey(CTerrainTaskMgr* mgr);
void     TaskPopHead(CTerrainTaskMgr* mgr, uint32_t taskType);
// Removes every task of that type for the chunk.
void TaskWithdrawChunk(CTerrainTaskMgr* mgr, uint32_t taskType, TrnCoord chunk);

inline ITerrain::Task* TaskHead(const CTerrainTaskMgr* mgr, uint32_t taskType) {
    return mgr->m_queues[taskType].m_queue.Head();
}
inline ITerrain::Task* TaskNext(const CTerrainTaskMgr* mgr, uint32_t taskType, const ITerrain::Task* task) {
    return mgr->m_queues[taskType].m_queue.Next(task);
}
