/*
 * Keeps a rectangle of chunks around a moving focus point and works through their build, light,
 * decimation and texture tasks on a budget. A new focus in another half-chunk cell starts a
 * generation, which is the key given to tasks queued from then on; another chunk also moves the
 * active rectangle, creating and destroying chunks. Queued flags on a chunk record which tasks
 * wait for it, so flag and queue must change together. The task loop steps the head task of the
 * active type, and finished textures wait on the install list until the task key changes.
 */
#include <algorithm>
#include <cmath>

#include "Engine/Map/Vis/MapVis.h"
#include "Engine/Map/Terrain/TrnChunkLod.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnUpdateGeo.h"

// The three tasks QueueChunkTasks hands out together. Light is kept apart because it is queued
// just when a caller asks for it.
constexpr uint32_t CHUNK_QUEUED_FLAGS = CHUNK_FLAG_BUILD_QUEUED | CHUNK_FLAG_PREDECIMATE_QUEUED |
                                        CHUNK_FLAG_TEXTURE_QUEUED;
// Covers the four task types withdrawn when a chunk is deactivated.
constexpr uint32_t CHUNK_ALL_QUEUED_FLAGS = CHUNK_QUEUED_FLAGS | CHUNK_FLAG_LIGHT_QUEUED;

// The four chunks around the chunk corner nearest to a point, by the point's
// quadrant of its chunk (left-top, right-top, left-bottom, right-bottom).
static const int32_t s_cornerChunks[4][4][2] = {
    {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}},
    {{0, -1}, {1, -1}, {0, 0}, {1, 0}},
    {{-1, 0}, {0, 0}, {-1, 1}, {0, 1}},
    {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
};

// floor(offset / size) as a cell index. Far-off points are pinned well
// outside any grid so that the conversion stays defined.
static int32_t CellOf(float offset, float size) {
    // Floor rather than a plain cast keeps negative offsets apart: -10 units gives cell -1, where
    // truncation would merge it with cell 0.
    float cell = std::floor(offset / size);
    // The bound is 2 to the 30th, which a float holds exactly and which leaves room in 32 bits for
    // small additions.
    return int32_t(std::clamp(cell, -1073741824.0f, 1073741824.0f));
}

// Upper edges are exclusive, so an x of 0xFFFFFFFF lies in no rectangle; the deactivation code
// relies on this to mark a coordinate as naming no chunk.
static bool InRect(const TrnRect& rect, uint32_t x, uint32_t y) {
    return x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1;
}

// Half-open overlap: {0,0,4,4} with {2,1,6,3} gives {2,1,4,3}. Disjoint or merely touching
// rectangles give all zeros instead of an inverted rectangle.
static TrnRect Intersect(const TrnRect& a, const TrnRect& b) {
    TrnRect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    if (r.x1 <= r.x0 || r.y1 <= r.y0)
        return TrnRect{0, 0, 0, 0};
    return r;
}

// Callers first check that no build is queued for the chunk. Decimation is left to them too, since
// one such task serves a whole batch of chunks.
static void QueueChunkTasks(CTerrain* terrain, TerrainChunk* chunk, TrnCoord coord) {
    uint32_t key = terrain->update.generation;
    chunk->FlagSet(CHUNK_QUEUED_FLAGS);
    TaskQueueChunk(&terrain->taskMgr, TASK_BUILD, key, coord);
    TaskQueueChunk(&terrain->taskMgr, TASK_PREDECIMATE, key, coord);
    TaskQueueChunk(&terrain->taskMgr, TASK_TEXTURE, key, coord);
}

// ---------------------------------------------------------------------------
// Focus and the active rectangle

void TerrainSetFocus(CTerrain* terrain, const Vec3& focus, const Vec3& eye, int run) {
    // A focus with a NaN or infinity is dropped whole and the previous one stays in force; NaN
    // would pass through the clamp in CellOf and make the integer conversion undefined.
    if (!std::isfinite(focus.x) || !std::isfinite(focus.y) || !std::isfinite(focus.z))
        return;
    CTerrainUpdate* u = &terrain->update;
    // Columns count rightwards from the left edge and rows downwards from the top edge, hence the
    // opposite subtraction for y.
    int32_t col = CellOf(focus.x - terrain->rect.x0, TERRAIN_HALF_CHUNK_SIZE);
    int32_t row = CellOf(terrain->rect.y1 - focus.y, TERRAIN_HALF_CHUNK_SIZE);

    // A focus left of or above the terrain has no corner chunks to look at.
    u->flags &= ~TERRAIN_UPDATE_UPGRADE_PENDING;
    // The test also keeps the remainders below from going negative and indexing before the table.
    if (col >= 0 && row >= 0) {
        int32_t cx = col / 2, cy = row / 2;
        // For example, column 5 and row 2 lie in chunk (2,1), right-top quadrant 1, so chunks
        // (2,0), (3,0), (2,1) and (3,1) are looked at.
        const int32_t(*around)[2] = s_cornerChunks[col % 2 + 2 * (row % 2)];
        for (uint32_t i = 0; i < 4; ++i) {
            // Signed 64-bit values let a neighbour at -1 fail the range test as a negative number
            // before it is turned into an unsigned coordinate.
            int64_t x = int64_t(cx) + around[i][0], y = int64_t(cy) + around[i][1];
            if (x < 0 || y < 0 || x >= terrain->gridDims.x || y >= terrain->gridDims.y)
                continue;
            TerrainChunk* chunk = ChunkGet(&terrain->chunkMgr, TrnCoord{uint32_t(x), uint32_t(y)});
            if (chunk && chunk->FlagTest(CHUNK_FLAG_UPGRADE_PENDING)) {
                u->flags |= TERRAIN_UPDATE_UPGRADE_PENDING;
                break;
            }
        }
    }

    // u->focus still holds the previous focus here, so this is the distance moved since the last
    // accepted call, compared squared to save the root.
    float    dx = focus.x - u->focus.x, dy = focus.y - u->focus.y;
    uint32_t urgency;
    if (dx * dx + dy * dy > TERRAIN_HALF_CHUNK_SIZE * TERRAIN_HALF_CHUNK_SIZE)
        urgency = TERRAIN_URGENCY_JUMP;
    else if (u->flags & TERRAIN_UPDATE_UPGRADE_PENDING)
        urgency = TERRAIN_URGENCY_UPGRADE;
    else
        urgency = TERRAIN_URGENCY_NORMAL;
    // The flag was left by a call that moved the focus without running tasks. Its urgency may
    // still be unspent, so a calmer call must not lower it.
    if (u->flags & TERRAIN_UPDATE_KEEP_URGENCY) {
        u->flags &= ~TERRAIN_UPDATE_KEEP_URGENCY;
        u->urgency = std::max(urgency, u->urgency);
    } else {
        u->urgency = urgency;
    }
    if (!run)
        u->flags |= TERRAIN_UPDATE_KEEP_URGENCY;

    if (col != u->focusCellX || row != u->focusCellY) {
        // The generation has to grow before the active rectangle moves, because the tasks queued
        // there take it as their key.
        ++u->generation;
        u->focusCellX = col;
        u->focusCellY = row;
        // Computed afresh because halving the column rounds towards zero: column -1 would give
        // chunk 0, while the point is in chunk -1.
        int32_t cx = CellOf(focus.x - terrain->rect.x0, TERRAIN_CHUNK_SIZE);
        int32_t cy = CellOf(terrain->rect.y1 - focus.y, TERRAIN_CHUNK_SIZE);
        if (cx != u->focusChunkX || cy != u->focusChunkY) {
            u->focusChunkX = cx;
            u->focusChunkY = cy;
            TerrainSetActiveRect(terrain);
        }
        // Set on a half-chunk move even when the rectangle stays put, since the detail of chunks
        // already built is chosen from the focus.
        u->flags |= TERRAIN_UPDATE_REEVALUATE;
    }
    // Stored last, as the distance test above needs the old value.
    u->focus = focus;
    u->eye   = eye;
}

// The part of `from` outside `keep` (which lies inside it) as up to four
// rectangles: the columns left and right of keep over from's full height,
// then the rows above and below keep over keep's columns.
static uint32_t RectMinus(const TrnRect& from, const TrnRect& keep, TrnRect out[4]) {
    // The bands do not overlap, so no chunk is handled twice. From {0,0,5,5} keeping {1,1,5,5}
    // come {0,0,1,5} and {1,0,5,1}: 5 + 4 chunks, which is 25 - 16.
    uint32_t n = 0;
    if (from.x0 < keep.x0)
        out[n++] = TrnRect{from.x0, from.y0, keep.x0, from.y1};
    if (keep.x1 < from.x1)
        out[n++] = TrnRect{keep.x1, from.y0, from.x1, from.y1};
    if (from.y0 < keep.y0)
        out[n++] = TrnRect{keep.x0, from.y0, keep.x1, keep.y0};
    if (keep.y1 < from.y1)
        out[n++] = TrnRect{keep.x0, keep.y1, keep.x1, from.y1};
    return n;
}

// Places the rectangle around the focus chunk and creates or destroys just the difference from the
// old one, so chunks in both keep their geometry and queued tasks. An unchanged rectangle costs
// nothing.
void TerrainSetActiveRect(CTerrain* terrain) {
    CTerrainUpdate* u = &terrain->update;
    int64_t r = std::min<int64_t>(int64_t(u->radius) * s_prefs.detailFactor, TERRAIN_MAX_RADIUS);
    // Signed 64-bit arithmetic lets the rectangle hang over the edge before clipping. Focus chunk
    // 1 with radius 3 on a grid 10 wide spans -2 to 5 and is cut to 0 to 5, x1 being exclusive.
    int64_t x0 = std::max<int64_t>(int64_t(u->focusChunkX) - r, 0);
    int64_t y0 = std::max<int64_t>(int64_t(u->focusChunkY) - r, 0);
    int64_t x1 = std::min<int64_t>(int64_t(u->focusChunkX) + r + 1, terrain->gridDims.x);
    int64_t y1 = std::min<int64_t>(int64_t(u->focusChunkY) + r + 1, terrain->gridDims.y);
    TrnRect rect{0, 0, 0, 0};
    // A focus further outside the grid than the radius leaves nothing after clipping; the
    // rectangle stays all zeros and the old chunks are all deactivated.
    if (x0 < x1 && y0 < y1)
        rect = TrnRect{uint32_t(x0), uint32_t(y0), uint32_t(x1), uint32_t(y1)};
    TrnRect old = u->active;
    if (rect == old)
        return;

    // Exactly old minus new goes and new minus old comes, on every side.
    TrnRect both = Intersect(old, rect);
    // In both branches departing chunks go before new ones are created.
    if (both.Empty()) {
        if (!old.Empty())
            TerrainDeactivateChunks(terrain, old);
        if (!rect.Empty())
            TerrainActivateChunks(terrain, rect, 0);
    } else {
        TrnRect  bands[4];
        uint32_t n = RectMinus(old, both, bands);
        for (uint32_t i = 0; i < n; ++i)
            TerrainDeactivateChunks(terrain, bands[i]);
        n = RectMinus(rect, both, bands);
        for (uint32_t i = 0; i < n; ++i)
            TerrainActivateChunks(terrain, bands[i], 0);
    }
    // Until this point u->active still describes the old rectangle, also for the calls made above.
    u->active = rect;
}

// ---------------------------------------------------------------------------
// Queuing work

void TerrainActivateChunks(CTerrain* terrain, const TrnRect& rect, uint32_t flags) {
    // Creates missing chunks in the rectangle and queues a full build for those not already
    // waiting for one. The rebuild flags add to the mask: changed heights make the install phase
    // in RunBuild cost more, and light adds a task of its own.
    uint32_t mask = CHUNK_QUEUED_FLAGS;
    if (flags & TERRAIN_REBUILD_HEIGHTS)
        mask |= CHUNK_FLAG_HEIGHTS_CHANGED;
    if (flags & TERRAIN_REBUILD_LIGHT)
        mask |= CHUNK_FLAG_LIGHT_QUEUED;
    uint32_t key    = terrain->update.generation;
    bool     queued = false;
    ChunkIter it;
    for (ChunkIterInit(&terrain->chunkMgr, rect, &it); !it.Done(); it.Next()) {
        TerrainChunk* chunk = ChunkGetOrCreate(&terrain->chunkMgr, it);
        if (chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED))
            continue;
        TrnCoord coord{it.x, it.y};
        QueueChunkTasks(terrain, chunk, coord);
        chunk->FlagSet(mask);
        if (flags & TERRAIN_REBUILD_LIGHT)
            TaskQueueChunk(&terrain->taskMgr, TASK_LIGHT, key, coord);
        queued = true;
    }
    // One decimation task follows the whole batch, and none is queued if every chunk was passed
    // over.
    if (queued)
        TaskQueueDecimate(&terrain->taskMgr, TASK_DECIMATE, key);
}

// Unlike activation this creates no chunks and passes over those not yet built.
void TerrainRefreshChunks(CTerrain* terrain, const TrnRect& rect, uint32_t flags) {
    uint32_t key     = terrain->update.generation;
    bool     rebuilt = false;
    ChunkIter it;
    for (ChunkIterInit(&terrain->chunkMgr, rect, &it); !it.Done(); it.Next()) {
        TerrainChunk* chunk = ChunkIterGet(it);
        if (!chunk || !ChunkIsBuilt(chunk))
            continue;
        TrnCoord coord{it.x, it.y};
        if (flags & TERRAIN_REBUILD_LIGHT) {
            chunk->FlagSet(CHUNK_FLAG_LIGHT_QUEUED);
            TaskQueueChunk(&terrain->taskMgr, TASK_LIGHT, key, coord);
        }
        // Only high-detail chunks with no build waiting are rebuilt for changed heights. A
        // low-detail chunk given the same flag falls through to the branch below and gets at most
        // a new texture.
        if ((flags & TERRAIN_REBUILD_HEIGHTS) && chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL) &&
            !chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED)) {
            QueueChunkTasks(terrain, chunk, coord);
            rebuilt = true;
        } else if (!chunk->FlagTest(CHUNK_FLAG_TEXTURE_QUEUED)) {
            chunk->FlagSet(CHUNK_FLAG_TEXTURE_QUEUED);
            TaskQueueChunk(&terrain->taskMgr, TASK_TEXTURE, key, coord);
        }
    }
    if (rebuilt)
        TaskQueueDecimate(&terrain->taskMgr, TASK_DECIMATE, key);
}

// Chunks exist only in the active rectangle, so work for a rectangle is
// limited to its part inside it.
void TerrainRefreshRect(CTerrain* terrain, const TrnRect& rect, uint32_t flags) {
    TerrainAssertClient(terrain);
    // The new generation starts before anything is queued, so this request's tasks carry a key of
    // their own.
    ++terrain->update.generation;
    TrnRect part = Intersect(rect, terrain->update.active);
    if (!part.Empty())
        TerrainRefreshChunks(terrain, part, flags);
}

void TerrainRebuildRect(CTerrain* terrain, const TrnRect& rect, uint32_t flags) {
    TerrainAssertClient(terrain);
    CTerrainUpdate* u = &terrain->update;
    ++u->generation;
    TrnRect part = Intersect(rect, u->active);
    if (part.Empty())
        return;
    TerrainActivateChunks(terrain, part, flags);
    // The chunks right of the rectangle share its edge normals.
    if (rect.x1 < u->active.x1) {
        // Two chunk columns, cut to the active rectangle: rebuilding {2,2,4,4} inside {0,0,10,10}
        // refreshes {4,2,6,4}.
        TrnRect strip{std::max(u->active.x0, rect.x1), std::max(u->active.y0, rect.y0),
                      std::min(rect.x1 + 2, u->active.x1), std::min(rect.y1, u->active.y1)};
        if (!strip.Empty())
            TerrainRefreshChunks(terrain, strip, TERRAIN_REBUILD_HEIGHTS);
    }
}

// Chooses detail again for the built chunks in the active rectangle and queues what the choice
// calls for. A change of class needs new geometry and texture, a change of level a new texture
// alone.
void TerrainReevaluateDetail(CTerrain* terrain) {
    CTerrainUpdate* u = &terrain->update;
    u->flags &= ~TERRAIN_UPDATE_REEVALUATE;
    uint32_t key    = u->generation;
    bool     looked = false;
    ChunkIter it;
    for (ChunkIterInit(&terrain->chunkMgr, u->active, &it); !it.Done(); it.Next()) {
        TerrainChunk* chunk = ChunkIterGet(it);
        if (!chunk || !ChunkIsBuilt(chunk))
            continue;
        TrnCoord coord{it.x, it.y};
        looked          = true;
        uint32_t result = ChunkSelectDetail(chunk, terrain, u->focus);
        if ((result & CHUNK_DETAIL_CLASS_CHANGED) && !chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED)) {
            chunk->FlagSet(CHUNK_FLAG_BUILD_QUEUED | CHUNK_FLAG_TEXTURE_QUEUED);
            TaskQueueChunk(&terrain->taskMgr, TASK_BUILD, key, coord);
            TaskQueueChunk(&terrain->taskMgr, TASK_TEXTURE, key, coord);
        } else if ((result & CHUNK_DETAIL_LEVEL_CHANGED) && !chunk->FlagTest(CHUNK_FLAG_TEXTURE_QUEUED)) {
            chunk->FlagSet(CHUNK_FLAG_TEXTURE_QUEUED);
            TaskQueueChunk(&terrain->taskMgr, TASK_TEXTURE, key, coord);
        }
        // Queued even when the detail stayed the same, because RunPredecimate evaluates the chunk
        // against the current focus.
        if (!chunk->FlagTest(CHUNK_FLAG_PREDECIMATE_QUEUED)) {
            chunk->FlagSet(CHUNK_FLAG_PREDECIMATE_QUEUED);
            TaskQueueChunk(&terrain->taskMgr, TASK_PREDECIMATE, key, coord);
        }
    }
    if (looked)
        TaskQueueDecimate(&terrain->taskMgr, TASK_DECIMATE, key);
}

// ---------------------------------------------------------------------------
// Deactivation

void TerrainFinishDecimate(CTerrain* terrain) {
    // Runs the decimation task at the head to its end, outside the caller's budget: each pass gets
    // a fresh 5,000,000 units. It stops once that task has left the head or another type becomes
    // active.
    CTerrainTaskMgr* mgr  = &terrain->taskMgr;
    ITerrain::Task*  head = TaskHead(mgr, TASK_DECIMATE);
    while (mgr->m_activeTask == TASK_DECIMATE && head && TaskHead(mgr, TASK_DECIMATE) == head) {
        int64_t budget = 5000000;
        TerrainRunDecimate(&terrain->update, terrain, &budget);
    }
}

// Releases the head task of a type when it is the chunk's: a chunk part-way
// through a multi-step task is at the head of that task's queue.
static void ReleaseHead(CTerrainTaskMgr* mgr, uint32_t type, TrnCoord coord) {
    auto* head = static_cast<ITerrain::ChunkTask*>(TaskHead(mgr, type));
    if (head && head->chunk == coord)
        TaskPopHead(mgr, type);
}

// The coordinate must be on the list; the caller checks the awaiting-install flag for that. The
// remaining entries keep their order.
static void InstallListRemove(CTerrainUpdate* u, TrnCoord coord) {
    TrnCoord* ptr  = u->installList.Ptr();
    TrnCoord* term = u->installList.Term();
    while (ptr != term && !(*ptr == coord))
        ++ptr;
    ASSERTMSG(ptr != term, "ptr != term");
    u->installList.DeleteOrdered(uint32_t(ptr - u->installList.Ptr()));
}

// Work shared between chunks is settled first. Then each chunk is taken out of the task queues,
// the install list and its neighbours' links before it is destroyed, so that none of these still
// refers to it.
void TerrainDeactivateChunks(CTerrain* terrain, const TrnRect& rect) {
    CTerrainUpdate*  u   = &terrain->update;
    CTerrainTaskMgr* mgr = &terrain->taskMgr;
    if (mgr->m_activeTask == TASK_DECIMATE)
        TerrainFinishDecimate(terrain);
    if (InRect(rect, u->lowOwner.x, u->lowOwner.y))
        u->lowOwner.x = 0xFFFFFFFF;
    TrnCoord& corner = terrain->textures.cornerOrderChunk;
    if (InRect(rect, corner.x, corner.y))
        corner.x = 0xFFFFFFFF;

    ChunkIter it;
    for (ChunkIterInit(&terrain->chunkMgr, rect, &it); !it.Done(); it.Next()) {
        TerrainChunk* chunk = ChunkIterGet(it);
        if (!chunk)
            continue;
        TrnCoord coord{it.x, it.y};
        if (chunk->FlagTest(CHUNK_FLAG_GEOMETRY_READY))
            ReleaseHead(mgr, TASK_BUILD, coord);
        if (chunk->FlagTest(CHUNK_FLAG_TEXTURING)) {
            // The texture work buffers belong to the terrain, not the chunk, so the half-done work
            // of this chunk has to go before another chunk's texture task begins.
            TerrainTexturesFreeWork(&terrain->textures);
            ReleaseHead(mgr, TASK_TEXTURE, coord);
        }
        TaskWithdrawChunk(mgr, TASK_BUILD, coord);
        TaskWithdrawChunk(mgr, TASK_PREDECIMATE, coord);
        TaskWithdrawChunk(mgr, TASK_LIGHT, coord);
        TaskWithdrawChunk(mgr, TASK_TEXTURE, coord);
        chunk->FlagClear(CHUNK_ALL_QUEUED_FLAGS);
        // A coordinate left on the list would make InstallAll look up a chunk that is gone.
        if (chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL))
            InstallListRemove(u, coord);
        for (uint32_t d = 0; d < DIRECTIONS; ++d) {
            TerrainChunk* other = chunk->neighbours[d];
            if (!other)
                continue;
            // Directions come in opposite pairs, 0 with 1 and 2 with 3, so d ^ 1 is the way back.
            // For d = 2 the neighbour loses link 3 and edge bit 3.
            other->neighbours[d ^ 1] = nullptr;
            other->edgeBits &= uint8_t(~(1u << (d ^ 1)));
        }
        ChunkDestroy(&terrain->chunkMgr, it);
    }
}

// ---------------------------------------------------------------------------
// The task loop

int64_t TerrainTakeBudget(CTerrain* terrain, uint32_t budgetOverride) {
    // An override replaces the level, and 5000 yields 5,000,000 units. Urgency is used up either
    // way: a jump drops to normal after one call, other urgencies sink by one per call.
    CTerrainUpdate* u     = &terrain->update;
    uint32_t        level = budgetOverride ? budgetOverride : std::max(u->budgetLevel, u->urgency);
    // Budget level 2 is 5,000,000 thousand units, past 32 bits.
    int64_t budget = int64_t(level) * 1000;
    if (u->urgency == TERRAIN_URGENCY_JUMP)
        u->urgency = TERRAIN_URGENCY_NORMAL;
    else if (u->urgency > TERRAIN_URGENCY_NORMAL)
        --u->urgency;
    return budget;
}

static TerrainChunk* TaskChunk(CTerrain* terrain, const ITerrain::ChunkTask* task) {
    return ChunkGet(&terrain->chunkMgr, task->chunk);
}

// Like the other steps here, returns false without touching the task when the budget cannot pay,
// so the same phase is tried again on a later run. The cost is taken before the work.
static bool RunBuild(CTerrain* terrain, int64_t* budget) {
    auto* task = static_cast<ITerrain::BuildTask*>(TaskHead(&terrain->taskMgr, TASK_BUILD));
    ASSERTMSG(task, "task");
    TerrainChunk* chunk = TaskChunk(terrain, task);
    ASSERTMSG(chunk, "chunk");
    bool    high = chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL);
    int64_t cost;
    switch (task->phase) {
        case 0:
            cost = high ? 1000 : 120;
            if (*budget < cost)
                return false;
            *budget -= cost;
            TerrainBuildGeometry(&terrain->update, terrain, task);
            return true;
        case 1:
            // Changed heights add 870 to the install at either detail: 1000 against 130, or 970
            // against 100.
            if (chunk->FlagTest(CHUNK_FLAG_HEIGHTS_CHANGED))
                cost = high ? 1000 : 970;
            else
                cost = high ? 130 : 100;
            if (*budget < cost)
                return false;
            *budget -= cost;
            TerrainInstallGeometry(&terrain->update, terrain, task);
            return true;
        default:
            NO_VALID_CASE(task->phase);
    }
}

static bool RunPredecimate(CTerrain* terrain, int64_t* budget) {
    auto* task = static_cast<ITerrain::PredecimateTask*>(TaskHead(&terrain->taskMgr, TASK_PREDECIMATE));
    ASSERTMSG(task, "task");
    if (*budget < 45)
        return false;
    *budget -= 45;
    // The task is paid for and popped even if its chunk is missing or unbuilt; otherwise it would
    // block the head of the queue.
    if (TerrainChunk* chunk = TaskChunk(terrain, task)) {
        if (ChunkIsBuilt(chunk))
            ChunkEvaluateLod(chunk, terrain->update.focus, &terrain->update);
        chunk->FlagClear(CHUNK_FLAG_PREDECIMATE_QUEUED);
    }
    TaskPopHead(&terrain->taskMgr, TASK_PREDECIMATE);
    return true;
}

static bool RunLight(CTerrain* terrain, int64_t* budget) {
    auto* task = static_cast<ITerrain::LightTask*>(TaskHead(&terrain->taskMgr, TASK_LIGHT));
    ASSERTMSG(task, "task");
    if (*budget < 1000)
        return false;
    *budget -= 1000;
    TerrainChunk* chunk = TaskChunk(terrain, task);
    if (chunk && ChunkIsBuilt(chunk)) {
        chunk->FlagClear(CHUNK_FLAG_LIGHT_QUEUED);
        chunk->FlagSet(CHUNK_FLAG_LIGHTING);
        // In vertex positions, with the far edge shared with the next chunk included: chunk (2,1)
        // covers x from 64 up to but not including 97, and y from 32 up to 65.
        uint32_t x = task->chunk.x * CHUNK_SIZE, y = task->chunk.y * CHUNK_SIZE;
        TerrainIntensityUpdateRect(terrain, TrnRect{x, y, x + CHUNK_VERTS, y + CHUNK_VERTS});
        chunk->FlagClear(CHUNK_FLAG_LIGHTING);
    }
    TaskPopHead(&terrain->taskMgr, TASK_LIGHT);
    return true;
}

// Takes one chunk's texture task through its phases, a step per call. The first phase costs
// nothing; the later ones draw on the budget and may return false to be resumed.
static bool TerrainRunTexture(CTerrain* terrain, int64_t* budget) {
    CTerrainTaskMgr* mgr  = &terrain->taskMgr;
    auto*            task = static_cast<ITerrain::TextureTask*>(TaskHead(mgr, TASK_TEXTURE));
    ASSERTMSG(task, "task");
    TerrainChunk* chunk = TaskChunk(terrain, task);
    switch (task->phase) {
        case 0:
            if (!chunk || !ChunkIsBuilt(chunk)) {
                TaskPopHead(mgr, TASK_TEXTURE);
                return true;
            }
            // The level is fixed for the whole task, because the last phase sizes its textures by
            // it, while distanceLevel may be chosen again meanwhile.
            chunk->textureLevel = chunk->distanceLevel;
            // Cleared at the start rather than the end, so that a detail change during texturing
            // can queue another texture task.
            chunk->FlagClear(CHUNK_FLAG_TEXTURE_QUEUED);
            chunk->FlagSet(CHUNK_FLAG_TEXTURING);
            TerrainBuildCornerOrder(terrain, chunk);
            task->phase = 1;
            return true;
        case 1:
            return TerrainShadowStep(terrain, task, budget);
        case 2:
            return TerrainLightStep(terrain, task, budget);
        case 3:
            return TerrainBlendLoStep(terrain, task, budget);
        case 4:
            return TerrainBlendLoMips(terrain, task, budget);
        case 5: {
            ASSERTMSG(chunk, "chunk");
            bool done = chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL)
                            ? TerrainTexturesFinishHigh(terrain, chunk, budget)
                            : TerrainTexturesFinishLow(terrain, chunk, budget);
            if (!done)
                return false;
            TerrainQueueInstall(&terrain->update, chunk);
            chunk->FlagClear(CHUNK_FLAG_TEXTURING);
            TaskPopHead(mgr, TASK_TEXTURE);
            return true;
        }
        default:
            NO_VALID_CASE(task->phase);
    }
}

// Installs the waiting models in one go. The loop calls it when the task key changes, so chunks
// finished under one key appear together.
static void InstallAll(CTerrain* terrain) {
    CTerrainUpdate* u = &terrain->update;
    for (const TrnCoord& coord : u->installList) {
        TerrainChunk* chunk = ChunkGet(&terrain->chunkMgr, coord);
        ASSERTMSG(chunk && ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL),
                  "ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)");
        ChunkInstallModel(chunk, terrain);
    }
    u->installList.SetCount(0);
}

// Returns the steps taken and the budget left over, which can be negative: a low-detail finish at
// level 0 costs 1300 but starts with 1000, leaving -300.
TerrainRunResult TerrainRunTaskLoop(CTerrain* terrain, int64_t budget) {
    CTerrainUpdate*  u   = &terrain->update;
    CTerrainTaskMgr* mgr = &terrain->taskMgr;
    TerrainRunResult result{0, budget};
    while (result.budget >= 1) {
        uint32_t key = TaskCurrentKey(mgr);
        // Finished chunks are installed before detail is chosen again, and the key is stored first
        // so that this happens once per change.
        if (key != u->lastKey) {
            InstallAll(terrain);
            u->lastKey = key;
            if (u->flags & TERRAIN_UPDATE_REEVALUATE)
                TerrainReevaluateDetail(terrain);
        }
        bool paid;
        switch (mgr->m_activeTask) {
            case TASK_BUILD:
                paid = RunBuild(terrain, &result.budget);
                break;
            case TASK_PREDECIMATE:
                paid = RunPredecimate(terrain, &result.budget);
                break;
            case TASK_DECIMATE:
                ASSERTMSG(TaskHead(mgr, TASK_DECIMATE), "task");
                paid = TerrainRunDecimate(u, terrain, &result.budget);
                break;
            case TASK_LIGHT:
                paid = RunLight(terrain, &result.budget);
                break;
            case TASK_TEXTURE:
                paid = TerrainRunTexture(terrain, &result.budget);
                break;
            case TASK_NONE:
                return result;
            default:
                NO_VALID_CASE(taskType);
        }
        if (!paid)
            break;
        ++result.steps;
        // With all queues empty the generation restarts at 0. lastKey is reset with it, or new
        // tasks reusing the last key would not count as a change and the installs would be held
        // back.
        if (!mgr->m_total) {
            u->generation = 0;
            u->lastKey    = TERRAIN_NO_KEY;
        }
    }
    return result;
}

TerrainRunResult TerrainRunTasks(CTerrain* terrain, uint32_t budgetOverride) {
    CTerrainUpdate* u = &terrain->update;
    if (u->flags & TERRAIN_UPDATE_SUSPENDED)
        return TerrainRunResult{0, 0};
    // Idle queues bring no key change from queued work, so a pending detail check is made here.
    // The early returns come before TerrainTakeBudget and so leave the urgency unspent.
    if (!terrain->taskMgr.m_total && (u->flags & TERRAIN_UPDATE_REEVALUATE)) {
        TerrainReevaluateDetail(terrain);
        if (!terrain->taskMgr.m_total)
            return TerrainRunResult{0, 0};
    }
    int64_t budget = TerrainTakeBudget(terrain, budgetOverride);
    if (budget <= 0)
        return TerrainRunResult{0, 0};
    return TerrainRunTaskLoop(terrain, budget);
}

// Makes a single run with a large budget, so work beyond it stays queued, and a suspended terrain
// does nothing.
void TerrainFlushTasks(CTerrain* terrain) {
    TerrainAssertClient(terrain);
    if (terrain->taskMgr.m_total)
        TerrainRunTasks(terrain, 5000);
}

void TerrainWaitChunk(CTerrain* terrain, TrnCoord coord, uint32_t budget) {
    TerrainAssertClient(terrain);
    CTerrainUpdate* u     = &terrain->update;
    uint32_t        saved = u->flags & TERRAIN_UPDATE_SUSPENDED;
    // Suspension is lifted for the wait, since TerrainRunTasks would otherwise return without a
    // step and the wait would end at once.
    u->flags &= ~TERRAIN_UPDATE_SUSPENDED;
    if (u->urgency == TERRAIN_URGENCY_JUMP) {
        TerrainRunTasks(terrain, 5000);
    } else {
        // No task may ever triangulate the chunk: stop when a run does nothing.
        while (InRect(u->active, coord.x, coord.y)) {
            TerrainChunk* chunk = ChunkGet(&terrain->chunkMgr, coord);
            if (!chunk || !chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED))
                break;
            if (!TerrainRunTasks(terrain, budget).steps)
                break;
        }
    }
    // Restores the suspended bit alone; other flags may have changed during the runs and must keep
    // their new values.
    u->flags = (u->flags & ~TERRAIN_UPDATE_SUSPENDED) | saved;
}

// The focus comes first because it sets the urgency and queues the work the run then pays for.
void TerrainUpdate(CTerrain* terrain, const Vec3& focus, const Vec3& eye, int run) {
    TerrainAssertClient(terrain);
    TerrainSetFocus(terrain, focus, eye, run);
    if (run)
        TerrainRunTasks(terrain, 0);
}

// ---------------------------------------------------------------------------
// Render models

void TerrainGetRenderModels(CTerrain* terrain, uint32_t viewIndex, TArray<HGrModel>* models) {
    // Appends to the caller's array without clearing it, leaving out chunks that are unbuilt or
    // not marked visible.
    TerrainAssertClient(terrain);
    ASSERTMSG(models, "models");
    const TrnRect& rect = terrain->update.active;
    ASSERTMSG(rect.x1 >= rect.x0 && rect.y1 >= rect.y0, "MathRectIsValid(rect)");
    if (rect.Empty())
        return;
    // Room for the most a chunk can add, its model and its marker model: 50 more entries for 5 x 5
    // chunks.
    models->Reserve(models->Count() + 2 * (rect.x1 - rect.x0) * (rect.y1 - rect.y0));
    // One word per row at the chunk level: bit x of row y is the chunk
    // (window x + x, window y + y); before the window is first placed every
    // bit is set, and it is read around the terrain's own focus.
    constexpr uint32_t CHUNK_LEVEL = MAP_VIS_MIP_LEVELS - 1;
    constexpr int64_t  CHUNK_ROWS  = MAP_CY >> CHUNK_LEVEL;
    (void)viewIndex;
    const uint32_t* rows = MapVisGetLevel(MAP_VIS_VIEW, CHUNK_LEVEL, nullptr);
    int32_t         windowX, windowY;
    int64_t         wx, wy;
    if (MapVisGetWindowChunk(&windowX, &windowY)) {
        wx = windowX, wy = windowY;
    } else {
        // This puts the focus chunk at bit CAMERA_CHUNK_X of row CAMERA_CHUNK_Y.
        wx = int64_t(terrain->update.focusChunkX) - CAMERA_CHUNK_X;
        wy = int64_t(terrain->update.focusChunkY) - CAMERA_CHUNK_Y;
    }
    ChunkIter it;
    for (ChunkIterInit(&terrain->chunkMgr, rect, &it); !it.Done(); it.Next()) {
        int64_t row = int64_t(it.y) - wy;
        int64_t bit = int64_t(it.x) - wx;
        // The range tests must precede the lookup, as a negative row would read outside the array
        // and a negative shift is undefined. With the window at row 10, chunk row 12 reads word 2.
        if (row < 0 || row >= CHUNK_ROWS || bit < 0 || bit >= CHUNK_ROWS || !(rows[row] >> bit & 1))
            continue;
        TerrainChunk* chunk = ChunkIterGet(it);
        if (!chunk || !ChunkIsBuilt(chunk))
            continue;
        // Done before the marker model is read, so that the list gets the markers as updated for
        // this call.
        ChunkUpdateEdgeMarkers(chunk, terrain);
        if (chunk->model)
            models->Add(chunk->model);
        if (chunk->markerModel)
            models->Add(chunk->markerModel);
    }
}
