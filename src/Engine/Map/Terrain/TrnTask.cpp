/*
 * Decides which terrain task runs next, with one queue and one record pool per task type. Queuing
 * only appends; a type is chosen when TaskCurrentKey finds none active, and the choice moves on
 * when a pop or a withdrawal uses up the active type's tasks of the current key. Each queue's
 * headKey mirrors its front task, so choosing compares head keys without walking the lists. Keys
 * must therefore never fall within a queue, since a lower key behind the head would go unseen.
 */
#include "Engine/Map/Terrain/TrnTask.h"

#include <cstddef>
#include <new>

#include "Base/Rtl/Assert.h"

namespace {

struct TaskClass {
    size_t      bytes;
    const char* typeName;
};

// Indexed by task type, so the rows must keep the order of TerrainTaskType; NewTask takes the
// block size from here for the record it constructs.
const TaskClass s_taskClasses[TASKS] = {
    {sizeof(ITerrain::BuildTask), "ITerrain::BuildTask"},
    {sizeof(ITerrain::PredecimateTask), "ITerrain::PredecimateTask"},
    {sizeof(ITerrain::DecimateTask), "ITerrain::DecimateTask"},
    {sizeof(ITerrain::LightTask), "ITerrain::LightTask"},
    {sizeof(ITerrain::TextureTask), "ITerrain::TextureTask"},
};

// TASK_DECIMATE lands in the default case along with invalid values, because its record has no
// chunk to fill in or compare.
bool IsChunkTask(uint32_t taskType) {
    switch (taskType) {
        case TASK_BUILD:
        case TASK_PREDECIMATE:
        case TASK_LIGHT:
        case TASK_TEXTURE:
            return true;
        default:
            NO_VALID_CASE(taskType);
            return false;
    }
}

// Value-initialised, so every phase and step state starts at 0.
ITerrain::Task* NewTask(CTerrainTaskMgr* mgr, uint32_t taskType, uint32_t key) {
    const TaskClass& cls   = s_taskClasses[taskType];
    void*            block = BlockPoolAlloc(&mgr->m_pools[taskType], cls.bytes, cls.typeName);
    ITerrain::Task* task;
    switch (taskType) {
        case TASK_BUILD:       task = new (block) ITerrain::BuildTask(); break;
        case TASK_PREDECIMATE: task = new (block) ITerrain::PredecimateTask(); break;
        case TASK_DECIMATE:    task = new (block) ITerrain::DecimateTask(); break;
        case TASK_LIGHT:       task = new (block) ITerrain::LightTask(); break;
        default:               task = new (block) ITerrain::TextureTask(); break;
    }
    task->key = key;
    return task;
}

void Append(CTerrainTaskMgr* mgr, uint32_t taskType, ITerrain::Task* task) {
    TerrainTaskQueue& q = mgr->m_queues[taskType];
    // A tail insert changes the head only when the queue was empty, so this test has to come
    // before the count goes up.
    if (!q.count)
        q.headKey = task->key;
    q.m_queue.InsertTail(task);
    ++q.count;
    ++mgr->m_total;
}

// Takes the task off its queue and returns its record to the pool.
void Remove(CTerrainTaskMgr* mgr, uint32_t taskType, ITerrain::Task* task) {
    TerrainTaskQueue& q = mgr->m_queues[taskType];
    q.m_queue.Unlink(task);
    --q.count;
    --mgr->m_total;
    // A withdrawn task may sit anywhere in the queue, so the head is read again rather than taken
    // to have moved.
    ITerrain::Task* head = q.m_queue.Head();
    q.headKey            = head ? head->key : 0;
    // The records hold nothing but the link to destroy.
    task->~Task();
    BlockPoolFree(&mgr->m_pools[taskType], task);
}

void SelectBest(CTerrainTaskMgr* mgr) {
    if (!mgr->m_total) {
        // m_activeTask stays as it is: Advance arrives here with TASK_NONE, which makes
        // TaskCurrentKey choose afresh once something is queued.
        mgr->m_currentKey = 0;
        return;
    }
    uint32_t best = TASK_NONE, bestKey = 0xFFFFFFFF;
    for (uint32_t t = 0; t < TASKS; ++t) {
        const TerrainTaskQueue& q = mgr->m_queues[t];
        // The strict comparison gives equal keys to the lower type: with heads build 7, light 5
        // and texture 5, light is chosen with key 5. Keys must stay below 0xFFFFFFFF, which could
        // not win here.
        if (q.count && q.headKey < bestKey) {
            best    = t;
            bestKey = q.headKey;
        }
    }
    ASSERTMSG(best != TASK_NONE, "bestTask != TASK_NONE");
    mgr->m_activeTask = best;
    mgr->m_currentKey = bestKey;
}

bool HasCurrentWork(const CTerrainTaskMgr* mgr, uint32_t taskType) {
    const TerrainTaskQueue& q = mgr->m_queues[taskType];
    return q.count && q.headKey == mgr->m_currentKey;
}

// The active type has no task of the current key left: the next type that has
// one takes over, and after the last type the lowest key left is chosen.
void Advance(CTerrainTaskMgr* mgr) {
    ASSERTMSG(mgr->m_activeTask < TASKS, "m_activeTask < TASKS");
    ++mgr->m_activeTask;
    // The bound is tested first because TASK_NONE equals TASKS, one past the last queue. With
    // current key 5, build used up and only light headed by a 5, the type goes from 0 to 3.
    while (mgr->m_activeTask < TASK_NONE && !HasCurrentWork(mgr, mgr->m_activeTask))
        ++mgr->m_activeTask;
    ASSERTMSG(mgr->m_activeTask <= TASK_NONE, "m_activeTask <= TASK_NONE");
    if (mgr->m_activeTask == TASK_NONE)
        SelectBest(mgr);
}

}  // namespace

TerrainTaskQueue::TerrainTaskQueue() : m_queue(offsetof(ITerrain::Task, link)) {}

CTerrainTaskMgr::CTerrainTaskMgr() {
    for (BlockPool& pool : m_pools)
        BlockPoolInit(&pool);
}

CTerrainTaskMgr::~CTerrainTaskMgr() {
    for (uint32_t t = 0; t < TASKS; ++t) {
        // The records go back before their pools are destroyed below; each Remove brings up a new
        // head until the queue is empty.
        while (ITerrain::Task* task = m_queues[t].m_queue.Head())
            Remove(this, t, task);
    }
    for (uint32_t t = 0; t < TASKS; ++t) {
        BlockPoolDestroy(&m_pools[t]);
        ASSERTMSG(!m_queues[t].m_queue.Head(), "!m_queue.Head()");
    }
}

void TaskQueueChunk(CTerrainTaskMgr* mgr, uint32_t taskType, uint32_t key, TrnCoord chunk) {
    IsChunkTask(taskType);
    auto* task  = static_cast<ITerrain::ChunkTask*>(NewTask(mgr, taskType, key));
    task->chunk = chunk;
    Append(mgr, taskType, task);
}

void TaskQueueDecimate(CTerrainTaskMgr* mgr, uint32_t taskType, uint32_t key) {
    ASSERTMSG(taskType == TASK_DECIMATE, "taskType == TASK_DECIMATE");
    Append(mgr, taskType, NewTask(mgr, taskType, key));
}

uint32_t TaskCurrentKey(CTerrainTaskMgr* mgr) {
    if (mgr->m_total && mgr->m_activeTask == TASK_NONE)
        SelectBest(mgr);
    return mgr->m_currentKey;
}

void TaskPopHead(CTerrainTaskMgr* mgr, uint32_t taskType) {
    ASSERTMSG(taskType < TASKS, "taskType < TASKS");
    ITerrain::Task* head = mgr->m_queues[taskType].m_queue.Head();
    if (!head)
        return;
    Remove(mgr, taskType, head);
    // Only the active type steps the selection on; popping another type (a
    // task finished early) must not skip the active one's remaining work.
    if (taskType == mgr->m_activeTask && !HasCurrentWork(mgr, taskType))
        Advance(mgr);
}

void TaskWithdrawChunk(CTerrainTaskMgr* mgr, uint32_t taskType, TrnCoord chunk) {
    IsChunkTask(taskType);
    TerrainTaskQueue& q = mgr->m_queues[taskType];
    for (ITerrain::Task* task = q.m_queue.Head(); task;) {
        // Fetched before Remove, which destroys the record together with its link.
        ITerrain::Task* next = q.m_queue.Next(task);
        if (static_cast<ITerrain::ChunkTask*>(task)->chunk == chunk)
            Remove(mgr, taskType, task);
        task = next;
    }
    // One check after the loop is enough, however many tasks went. With no type active the first
    // comparison fails, so HasCurrentWork is not asked about an index past the queues.
    if (taskType == mgr->m_activeTask && !HasCurrentWork(mgr, taskType))
        Advance(mgr);
}
