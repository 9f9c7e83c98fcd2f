// Invariants of a terrain between frames, shared by the update tests and the
// soak run: chunks exist exactly in the active rectangle, queue counts add
// up, every queued task and install entry names a live chunk, neighbour
// links are mutual, and chunk records are only made when none is recycled.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Engine/Map/Terrain/TrnPriv.h"

struct TrnRecordWatch {
    uint32_t peakLive = 0;
};

inline uint32_t TrnLiveChunks(const CTerrain& t) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < t.chunkMgr.m_count; ++i)
        n += t.chunkMgr.m_chunks[i] != nullptr;
    return n;
}

inline uint32_t TrnRecycled(const CTerrain& t) {
    uint32_t n = 0;
    for (TerrainChunk* c = t.chunkMgr.m_recycle.Head(); c; c = t.chunkMgr.m_recycle.Next(c)) {
        EXPECT_TRUE(c->FlagTest(CHUNK_FLAG_DESTROYED));
        EXPECT_FALSE(c->geoset || c->pendingGeoset || c->material || c->pendingMaterial || c->model ||
                     c->texture || c->markerModel);
        ++n;
    }
    return n;
}

inline TerrainChunk* TrnChunkAt(CTerrain& t, TrnCoord c) {
    return ChunkGet(&t.chunkMgr, c);
}

inline bool TrnHasTask(const CTerrain& t, uint32_t type, TrnCoord c) {
    for (ITerrain::Task* task = TaskHead(&t.taskMgr, type); task; task = TaskNext(&t.taskMgr, type, task))
        if (static_cast<ITerrain::ChunkTask*>(task)->chunk == c)
            return true;
    return false;
}

// Reports every broken invariant as a test failure.
inline void TrnCheckInvariants(CTerrain& t, TrnRecordWatch* watch = nullptr) {
    const TrnRect& a = t.update.active;
    // Per grid slot, a bit per task type queued for it.
    std::vector<uint8_t> tasks(size_t(t.gridDims.x) * t.gridDims.y);
    uint32_t total = 0;
    for (uint32_t type = 0; type < TASKS; ++type) {
        uint32_t n = 0;
        for (ITerrain::Task* task = TaskHead(&t.taskMgr, type); task; task = TaskNext(&t.taskMgr, type, task)) {
            ++n;
            if (type == TASK_DECIMATE)
                continue;
            TrnCoord c = static_cast<ITerrain::ChunkTask*>(task)->chunk;
            bool     live = a.Contains(c) && TrnChunkAt(t, c);
            EXPECT_TRUE(live) << "task " << type << " names " << c.x << "," << c.y;
            if (live)
                tasks[c.y * t.gridDims.x + c.x] |= uint8_t(1u << type);
        }
        EXPECT_EQ(n, t.taskMgr.m_queues[type].count) << type;
        total += n;
    }
    EXPECT_EQ(total, t.taskMgr.m_total);
    EXPECT_TRUE(a.x1 >= a.x0 && a.y1 >= a.y0 && a.x1 <= t.gridDims.x && a.y1 <= t.gridDims.y);
    for (uint32_t y = 0; y < t.gridDims.y; ++y) {
        for (uint32_t x = 0; x < t.gridDims.x; ++x) {
            TerrainChunk* c = TrnChunkAt(t, TrnCoord{x, y});
            EXPECT_EQ(c != nullptr, a.Contains(TrnCoord{x, y})) << "chunk " << x << "," << y;
            if (!c)
                continue;
            EXPECT_FALSE(c->FlagTest(CHUNK_FLAG_DESTROYED));
            uint8_t slotTasks = tasks[y * t.gridDims.x + x];
            // A queued flag always has its task behind it.
            const uint32_t queued[][2] = {{CHUNK_FLAG_BUILD_QUEUED, TASK_BUILD},
                                          {CHUNK_FLAG_TEXTURE_QUEUED, TASK_TEXTURE},
                                          {CHUNK_FLAG_LIGHT_QUEUED, TASK_LIGHT},
                                          {CHUNK_FLAG_PREDECIMATE_QUEUED, TASK_PREDECIMATE}};
            for (const auto& q : queued)
                EXPECT_TRUE(!c->FlagTest(q[0]) || (slotTasks >> q[1] & 1)) << x << "," << y;
            static const int dx[DIRECTIONS] = {-1, 1, 0, 0}, dy[DIRECTIONS] = {0, 0, -1, 1};
            for (uint32_t d = 0; d < DIRECTIONS; ++d) {
                TerrainChunk* n    = c->neighbours[d];
                uint32_t      nx   = x + dx[d], ny = y + dy[d];
                TerrainChunk* next = nx < t.gridDims.x && ny < t.gridDims.y ? TrnChunkAt(t, TrnCoord{nx, ny}) : nullptr;
                // Built neighbours always know each other.
                if (ChunkIsBuilt(c) && next && ChunkIsBuilt(next)) {
                    EXPECT_EQ(n, next) << x << "," << y << " towards " << d;
                }
                if (!n)
                    continue;
                EXPECT_EQ(n->x, x + dx[d]);
                EXPECT_EQ(n->y, y + dy[d]);
                EXPECT_EQ(TrnChunkAt(t, TrnCoord{n->x, n->y}), n);
                EXPECT_EQ(n->neighbours[d ^ 1], c);
            }
        }
    }
    for (const TrnCoord& c : t.update.installList) {
        TerrainChunk* chunk = a.Contains(c) ? TrnChunkAt(t, c) : nullptr;
        EXPECT_TRUE(chunk && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) << c.x << "," << c.y;
    }
    uint32_t live = TrnLiveChunks(t);
    EXPECT_EQ(t.chunkMgr.m_recordCount, live + TrnRecycled(t));
    if (watch) {
        // A record is made only when the recycle list is empty, so there are
        // never more records than chunks were ever alive at once.
        watch->peakLive = std::max(watch->peakLive, live);
        EXPECT_EQ(t.chunkMgr.m_recordCount, watch->peakLive);
    }
}
