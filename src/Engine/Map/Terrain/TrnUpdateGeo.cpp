#include "Engine/Map/Terrain/TrnUpdateGeo.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Handle.h"
#include "Engine/Map/Terrain/TrnPriv.h"

// Per texture quality: how far past a chunk's edge the nearest level reaches.
static const float s_distanceOffset[MAP_PREF_TEX_QUALITY_TERM] = {
    1535.69287109375f, 1535.69287109375f, 3071.69287109375f, 3071.69287109375f, 3071.69287109375f,
};

static float RangeDistance(float value, float lo, float hi) {
    if (value < lo)
        return lo - value;
    if (value > hi)
        return value - hi;
    return 0.0f;
}

uint32_t ChunkSelectDetail(TerrainChunk* chunk, CTerrain* terrain, const Vec3& focus) {
    float dx = RangeDistance(focus.x, chunk->origin.x, chunk->origin.x + TERRAIN_CHUNK_SIZE);
    float dy = RangeDistance(focus.y, chunk->origin.y - TERRAIN_CHUNK_SIZE, chunk->origin.y);
    float d  = std::max(dx, dy) * s_lodDistanceScale;
    chunk->detailDistance = d;

    int32_t quality = std::clamp(terrain->textures.quality, 0, int32_t(MAP_PREF_TEX_QUALITY_TERM) - 1);
    int32_t level   = 0;
    if (d != 0.0f) {
        float steps = std::ceil(std::max(0.0f, d - s_distanceOffset[quality]) / TERRAIN_CHUNK_SIZE);
        level       = int32_t(std::min(3.0f, steps));
    }
    int32_t oldLevel     = chunk->distanceLevel;
    chunk->distanceLevel = level;
    bool wasNearest      = chunk->FlagTest(CHUNK_FLAG_NEAREST);
    bool levelChanged    = level != oldLevel;

    if (quality >= 2) {
        if (level == 0) {
            if (!chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL))
                chunk->FlagSet(CHUNK_FLAG_UPGRADE_PENDING);
            chunk->FlagSet(CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_NEAREST);
            return wasNearest ? 0 : CHUNK_DETAIL_CLASS_CHANGED;
        }
        chunk->FlagClear(CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_NEAREST | CHUNK_FLAG_UPGRADE_PENDING);
        if (wasNearest)
            return CHUNK_DETAIL_CLASS_CHANGED;
        return levelChanged ? CHUNK_DETAIL_LEVEL_CHANGED : 0;
    }
    chunk->FlagClear(CHUNK_FLAG_HIGH_DETAIL | CHUNK_FLAG_NEAREST | CHUNK_FLAG_UPGRADE_PENDING);
    if (level == 0)
        chunk->FlagSet(CHUNK_FLAG_NEAREST);
    return levelChanged ? CHUNK_DETAIL_LEVEL_CHANGED : 0;
}

void TerrainLinkNeighbours(CTerrain* terrain, TrnCoord coord) {
    static const int32_t step[DIRECTIONS][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    CChunkMgr*    mgr   = &terrain->chunkMgr;
    TerrainChunk* chunk = ChunkGet(mgr, coord);
    ASSERTMSG(chunk, "chunk");
    for (uint32_t d = 0; d < DIRECTIONS; ++d) {
        uint32_t      nx = coord.x + uint32_t(step[d][0]), ny = coord.y + uint32_t(step[d][1]);
        TerrainChunk* other = nullptr;
        if (nx < mgr->m_gridDims.x && ny < mgr->m_gridDims.y)
            other = ChunkGet(mgr, TrnCoord{nx, ny});
        if (!other || !ChunkIsBuilt(other)) {
            chunk->neighbours[d] = nullptr;
            continue;
        }
        uint32_t opposite          = d ^ 1;
        chunk->neighbours[d]       = other;
        other->neighbours[opposite] = chunk;
        if (chunk->splitLists[d].count)
            other->edgeBits |= uint8_t(1u << opposite);
        if (other->splitLists[opposite].count)
            chunk->edgeBits |= uint8_t(1u << d);
    }
}

void TerrainQueueInstall(CTerrainUpdate* update, TerrainChunk* chunk) {
    if (chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL))
        return;
    chunk->FlagSet(CHUNK_FLAG_AWAITING_INSTALL);
    update->installList.Add(TrnCoord{chunk->x, chunk->y});
}

void TerrainBuildGeometry(CTerrainUpdate* update, CTerrain* terrain, ITerrain::BuildTask* task) {
    TerrainChunk* chunk = ChunkGet(&terrain->chunkMgr, task->chunk);
    ASSERTMSG(chunk, "chunk");
    if (!ChunkIsBuilt(chunk)) {
        ChunkSetCoord(chunk, task->chunk, terrain->rect);
        TerrainLinkNeighbours(terrain, task->chunk);
        TrnBlockGrid<float>& h = terrain->mapMgr.heights;
        uint32_t             x = task->chunk.x * CHUNK_SIZE, y = task->chunk.y * CHUNK_SIZE;
        ChunkSetCornerHeights(chunk, h.At(x, y), h.At(x + CHUNK_SIZE, y), h.At(x, y + CHUNK_SIZE),
                              h.At(x + CHUNK_SIZE, y + CHUNK_SIZE));
        ChunkSelectDetail(chunk, terrain, update->focus);
        chunk->FlagSet(CHUNK_FLAG_BUILT);
    }
    chunk->FlagClear(CHUNK_FLAG_BUILD_QUEUED);
    chunk->FlagSet(CHUNK_FLAG_GEOMETRY_READY);
    task->phase = 1;
}

void TerrainInstallGeometry(CTerrainUpdate* update, CTerrain* terrain, ITerrain::BuildTask* task) {
    TerrainChunk* chunk = ChunkGet(&terrain->chunkMgr, task->chunk);
    ASSERTMSG(chunk, "chunk");
    chunk->FlagClear(CHUNK_FLAG_HEIGHTS_CHANGED | CHUNK_FLAG_GEOMETRY_READY);
    chunk->FlagSet(CHUNK_FLAG_NEW_GEOMETRY);
    TerrainQueueInstall(update, chunk);
    TaskPopHead(&terrain->taskMgr, TASK_BUILD);
}

void ChunkInstallModel(TerrainChunk* chunk, CTerrain*) {
    ASSERTMSG(ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL),
              "ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)");
    chunk->FlagClear(CHUNK_FLAG_AWAITING_INSTALL | CHUNK_FLAG_UPGRADE_PENDING);
}

void ChunkUpdateEdgeMarkers(TerrainChunk* chunk, CTerrain* terrain) {
    if (!terrain->edgeMarkers) {
        HandleCloseOpt(HandleRecOf(chunk->markerModel));
        chunk->markerModel = nullptr;
    }
}
