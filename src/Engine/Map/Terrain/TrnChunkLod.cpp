#include "Engine/Map/Terrain/TrnChunkLod.h"

#include "Engine/Map/Terrain/TrnPriv.h"

void ChunkEvaluateLod(TerrainChunk*, const Vec3&, CTerrainUpdate*) {}

bool TerrainRunDecimate(CTerrainUpdate* update, CTerrain* terrain, int64_t*) {
    ASSERTMSG(TaskHead(&terrain->taskMgr, TASK_DECIMATE), "task");
    update->triangulationList.SetCount(0);
    update->modelList.SetCount(0);
    update->splitMessages.SetCount(0);
    update->decimateTriangulateIndex = update->decimateSplitIndex = update->decimateModelIndex = 0;
    TaskPopHead(&terrain->taskMgr, TASK_DECIMATE);
    return true;
}
