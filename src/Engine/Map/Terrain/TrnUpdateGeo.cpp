/*
 * Builds the vertices of terrain chunks from the height map and brings the results into the models
 * that are drawn. TerrainBuildGeometry fills a vertex buffer and moves its task to phase 1,
 * TerrainInstallGeometry wraps that buffer in a geoset and queues the chunk, and ChunkInstallModel
 * swaps the pending geoset and material in. Chunk flags carry the state between these steps, so
 * their order matters. CTerrainUpdate holds the shared buffers: a low-detail scratch that is
 * reused and a high-detail buffer that is handed over. The code also picks detail levels, measures
 * boxes of terrain and makes edge markers.
 */
#include "Engine/Map/Terrain/TrnUpdateGeo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnPriv.h"

// Per texture quality: how far past a chunk's edge the nearest level reaches.
static const float s_distanceOffset[MAP_PREF_TEX_QUALITY_TERM] = {
    1535.69287109375f, 1535.69287109375f, 3071.69287109375f, 3071.69287109375f, 3071.69287109375f,
};

// Gives exactly 0 for a value inside the range, ends included; ChunkSelectDetail tests for that 0.
static float RangeDistance(float value, float lo, float hi) {
    if (value < lo)
        return lo - value;
    if (value > hi)
        return value - hi;
    return 0.0f;
}

// Sorts the chunk into distance level 0 (nearest) to 3 and returns what changed. The larger of the
// two axis distances counts, so the levels form square rings around the focus. World y falls as
// grid y grows, which is why the chunk spans origin.y - TERRAIN_CHUNK_SIZE to origin.y.
uint32_t ChunkSelectDetail(TerrainChunk* chunk, CTerrain* terrain, const Vec3& focus) {
    float dx = RangeDistance(focus.x, chunk->origin.x, chunk->origin.x + TERRAIN_CHUNK_SIZE);
    float dy = RangeDistance(focus.y, chunk->origin.y - TERRAIN_CHUNK_SIZE, chunk->origin.y);
    float d  = std::max(dx, dy) * s_lodDistanceScale;
    chunk->detailDistance = d;

    int32_t quality = std::clamp(terrain->textures.quality, 0, int32_t(MAP_PREF_TEX_QUALITY_TERM) - 1);
    int32_t level   = 0;
    if (d != 0.0f) {
        // Up to the offset the level stays 0. Past it, half a chunk size gives ceil(0.5) = 1, one
        // and a half give 2, and more than two give 3. The cap is applied while the value is still
        // a float, so a huge distance cannot overflow the int conversion.
        float steps = std::ceil(std::max(0.0f, d - s_distanceOffset[quality]) / TERRAIN_CHUNK_SIZE);
        level       = int32_t(std::min(3.0f, steps));
    }
    int32_t oldLevel     = chunk->distanceLevel;
    chunk->distanceLevel = level;
    bool wasNearest      = chunk->FlagTest(CHUNK_FLAG_NEAREST);
    bool levelChanged    = level != oldLevel;

    // From quality 2 on, level 0 means high-detail geometry, so entering or leaving it is reported
    // as a class change, ahead of a level change. Lower qualities keep low geometry at level 0 too
    // and set just the NEAREST flag.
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

// Sets the pointers on both sides of a shared border in one call. A neighbour that isn't built yet
// is left alone, and makes the link itself when TerrainBuildGeometry first builds it.
void TerrainLinkNeighbours(CTerrain* terrain, TrnCoord coord) {
    // Opposite directions sit next to each other, so d ^ 1 turns one into the other: 0 and 1 swap,
    // 2 and 3 swap. Reordering the table would break that.
    static const int32_t step[DIRECTIONS][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    CChunkMgr*    mgr   = &terrain->chunkMgr;
    TerrainChunk* chunk = ChunkGet(mgr, coord);
    ASSERTMSG(chunk, "chunk");
    for (uint32_t d = 0; d < DIRECTIONS; ++d) {
        // Stepping off the low side wraps: 0 + uint32_t(-1) is 0xFFFFFFFF, which fails the test
        // against m_gridDims just as a step past the high side does.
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
        // A list that isn't empty on one side of the border sets the edge bit on the other side.
        // Both ways are checked, because the neighbour may have filled its list before this chunk
        // was linked.
        if (chunk->splitLists[d].count)
            other->edgeBits |= uint8_t(1u << opposite);
        if (other->splitLists[opposite].count)
            chunk->edgeBits |= uint8_t(1u << d);
    }
}

// The flag keeps a chunk from entering installList twice. ChunkInstallModel clears it, after which
// the chunk can be queued again.
void TerrainQueueInstall(CTerrainUpdate* update, TerrainChunk* chunk) {
    if (chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL))
        return;
    chunk->FlagSet(CHUNK_FLAG_AWAITING_INSTALL);
    update->installList.Add(TrnCoord{chunk->x, chunk->y});
}

static float TrnHeight(CTerrain* terrain, uint32_t x, uint32_t y) {
    return terrain->mapMgr.heights.At(x, y);
}

// Central differences, not normalised. The slope is (right - left) / (2 * TERRAIN_TILE_SIZE);
// doubling the whole vector removes that 2 and makes z -2, which points up because smaller heights
// are higher ground. Flat ground gives {0, 0, -2}. The y part is up - down because grid rows run
// against world y.
Vec3 TerrainSampleNormal(CTerrain* terrain, uint32_t x, uint32_t y) {
    float h     = TrnHeight(terrain, x, y);
    // At the map's border the sample's own height stands in for the missing neighbour, which keeps
    // the reads inside the height map. An x equal to adjDims.x is still a valid sample, the last
    // of its row.
    float right = x < terrain->adjDims.x ? TrnHeight(terrain, x + 1, y) : h;
    float left  = x > 0 ? TrnHeight(terrain, x - 1, y) : h;
    float up    = y > 0 ? TrnHeight(terrain, x, y - 1) : h;
    float down  = y < terrain->adjDims.y ? TrnHeight(terrain, x, y + 1) : h;
    return Vec3{(right - left) / TERRAIN_TILE_SIZE, (up - down) / TERRAIN_TILE_SIZE, -2.0f};
}

// Fills the shared scratch, or returns at once if lowOwner shows that it already holds this chunk.
// Whatever changes the data behind these vertices must therefore reset lowOwner, as
// TerrainBuildGeometry does for new heights.
void TerrainBuildLowGeometry(CTerrainUpdate* update, CTerrain* terrain, TrnCoord coord) {
    if (update->lowOwner == coord)
        return;
    TerrainChunk* chunk = ChunkGet(&terrain->chunkMgr, coord);
    auto*         out   = reinterpret_cast<TerrainLowVertex*>(update->lowVertices);
    const TrnTables& t  = g_trnTables;
    uint32_t x0 = coord.x * CHUNK_SIZE, y0 = coord.y * CHUNK_SIZE;
    for (uint32_t j = 0; j < CHUNK_VERTS; ++j) {
        for (uint32_t i = 0; i < CHUNK_VERTS; ++i) {
            // vertOrder turns a row-by-row grid position into the vertex number, so the buffer
            // isn't written in sequence. Index lists made for this geometry must use the same
            // numbering.
            TerrainLowVertex* v = &out[t.vertOrder[j * CHUNK_VERTS + i]];
            v->pos    = Vec3{chunk->origin.x + TERRAIN_TILE_SIZE * float(i), chunk->origin.y - TERRAIN_TILE_SIZE * float(j),
                             TrnHeight(terrain, x0 + i, y0 + j)};
            v->normal = TerrainSampleNormal(terrain, x0 + i, y0 + j);
            v->uv[0]  = t.texCoord[i];
            v->uv[1]  = t.texCoord[j];
        }
    }
    update->lowOwner = coord;
}

// Makes four separate vertices per tile, so that tiles meeting at a point can still carry
// different layer data there. The buffer belongs to update until TerrainInstallGeometry gives it
// to a geoset.
void TerrainBuildHighGeometry(CTerrainUpdate* update, CTerrain* terrain, TrnCoord coord) {
    TerrainChunk* chunk = ChunkGet(&terrain->chunkMgr, coord);
    // A buffer that phase 1 never took (phase 0 ran again) is not needed.
    MemFree(update->highVertices);
    auto* out = static_cast<TerrainHighVertex*>(
        MemAlloc(TERRAIN_HIGH_VERTICES * sizeof(TerrainHighVertex), MEM_FLAG_ZERO, __FILE__, __LINE__));
    update->highVertices = out;
    TerrainBuildCornerOrder(terrain, chunk);

    uint32_t x0 = coord.x * CHUNK_SIZE, y0 = coord.y * CHUNK_SIZE;
    // Worked out once per grid point, since up to four tiles of the chunk share a point.
    Vec3     normals[CHUNK_VERTS * CHUNK_VERTS];
    for (uint32_t j = 0; j < CHUNK_VERTS; ++j)
        for (uint32_t i = 0; i < CHUNK_VERTS; ++i)
            normals[j * CHUNK_VERTS + i] = TerrainSampleNormal(terrain, x0 + i, y0 + j);
    for (uint32_t j = 0; j < CHUNK_SIZE; ++j) {
        for (uint32_t i = 0; i < CHUNK_SIZE; ++i) {
            TerrainHighVertex* q = out + 4 * (j * CHUNK_SIZE + i);
            float x = chunk->origin.x + TERRAIN_TILE_SIZE * float(i), y = chunk->origin.y - TERRAIN_TILE_SIZE * float(j);
            for (uint32_t c = 0; c < 4; ++c) {
                // Bit 0 of c steps right and bit 1 steps down: 0 is top left, 1 top right, 2
                // bottom left and 3 bottom right.
                uint32_t dx = c & 1, dy = c >> 1;
                q[c].pos    = Vec3{x + TERRAIN_TILE_SIZE * float(dx), y - TERRAIN_TILE_SIZE * float(dy),
                                   TrnHeight(terrain, x0 + i + dx, y0 + j + dy)};
                q[c].normal = normals[(j + dy) * CHUNK_VERTS + i + dx];
                // Set 3 runs from 0 to 1 over the whole chunk: the last tile's right corner gets
                // (31 + 1) / 32 = 1.
                q[c].uv[3][0] = float(i + dx) / 32;
                q[c].uv[3][1] = float(j + dy) / 32;
            }
        }
    }
    TerrainBlendHiLayers(terrain, chunk, out);
}

// Phase 0 of a build task. It leaves HEIGHTS_CHANGED set, because TerrainInstallGeometry still
// needs that flag in phase 1 to redo the box errors and peaks.
void TerrainBuildGeometry(CTerrainUpdate* update, CTerrain* terrain, ITerrain::BuildTask* task) {
    TerrainChunk* chunk = ChunkGet(&terrain->chunkMgr, task->chunk);
    ASSERTMSG(chunk, "chunk");
    // First build of this chunk. The detail choice needs the chunk's origin, and it has to come
    // before the HIGH_DETAIL test below, which decides the geometry to build.
    if (!ChunkIsBuilt(chunk)) {
        ChunkSetCoord(chunk, task->chunk, terrain->rect);
        TerrainLinkNeighbours(terrain, task->chunk);
        uint32_t x = task->chunk.x * CHUNK_SIZE, y = task->chunk.y * CHUNK_SIZE;
        ChunkSetCornerHeights(chunk, TrnHeight(terrain, x, y), TrnHeight(terrain, x + CHUNK_SIZE, y),
                              TrnHeight(terrain, x, y + CHUNK_SIZE), TrnHeight(terrain, x + CHUNK_SIZE, y + CHUNK_SIZE));
        ChunkSelectDetail(chunk, terrain, update->focus);
        chunk->FlagSet(CHUNK_FLAG_BUILT);
    }
    // New heights make the scratch's copy of this chunk stale.
    if (chunk->FlagTest(CHUNK_FLAG_HEIGHTS_CHANGED) && update->lowOwner == task->chunk)
        update->lowOwner.x = 0xFFFFFFFF;
    if (chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL))
        TerrainBuildHighGeometry(update, terrain, task->chunk);
    else
        TerrainBuildLowGeometry(update, terrain, task->chunk);
    chunk->FlagClear(CHUNK_FLAG_BUILD_QUEUED);
    chunk->FlagSet(CHUNK_FLAG_GEOMETRY_READY);
    task->phase = 1;
}

// Box b's samples as offsets from its top-left corner in world units.
static void BoxSample(CTerrain* terrain, uint32_t x0, uint32_t y0, uint32_t i, uint32_t j, Vec3* p) {
    *p = Vec3{TERRAIN_TILE_SIZE * float(i), -TERRAIN_TILE_SIZE * float(j), TrnHeight(terrain, x0 + i, y0 + j)};
}

// Measures how badly two flat triangles would stand in for the ground in a box. The triangles meet
// along the diagonal from top right to bottom left, and the four corners lie on them, so a box of
// even slope scores about 0.
void TerrainComputeBoxErrors(CTerrain* terrain, TerrainChunk* chunk) {
    const TrnTables& t  = g_trnTables;
    uint32_t         cx = chunk->x * CHUNK_SIZE, cy = chunk->y * CHUNK_SIZE;
    for (uint32_t box = 0; box < TRN_SPLIT_BOXES; ++box) {
        uint32_t n  = t.boxSize[box];
        uint32_t x0 = cx + t.boxCorner[box].x, y0 = cy + t.boxCorner[box].y;
        Vec3     tl, tr, bl, br;
        BoxSample(terrain, x0, y0, 0, 0, &tl);
        BoxSample(terrain, x0, y0, n, 0, &tr);
        BoxSample(terrain, x0, y0, 0, n, &bl);
        BoxSample(terrain, x0, y0, n, n, &br);
        Plane  upper = MathPlaneFromPoints(tl, tr, bl);
        Plane  lower = MathPlaneFromPoints(tr, bl, br);
        double sum   = 0;
        for (uint32_t j = 0; j <= n; ++j) {
            for (uint32_t i = 0; i <= n; ++i) {
                Vec3 p;
                BoxSample(terrain, x0, y0, i, j, &p);
                // Samples on the diagonal count with the upper triangle: for n = 2 the middle one
                // has i + j = 2. Both planes contain the diagonal, so the choice there makes no
                // real difference.
                const Plane& q = i + j <= n ? upper : lower;
                double       d = double(q.nx) * p.x + double(q.ny) * p.y + double(q.nz) * p.z + q.d;
                sum += d * d;
            }
        }
        // The root of the squared sum is scaled by 4 over the number of samples. With n = 2 and a
        // single sample where d is 18, this gives 4 * 18 / 9 = 8.
        double error = 4 * std::sqrt(sum) / double((n + 1) * (n + 1));
        // Steep boxes go past a byte: they saturate rather than wrap.
        chunk->m_errorField[box] = !(error < 255) ? uint8_t(255) : uint8_t(std::lround(error));
    }
}

// A box's entry is a vertex number in two bytes. Copying it with memcpy means the field needs no
// 2-byte alignment.
static uint16_t PeakGet(const TerrainChunk* chunk, uint32_t box) {
    uint16_t v;
    std::memcpy(&v, chunk->m_peakField + 2 * box, 2);
    return v;
}

static void PeakSet(TerrainChunk* chunk, uint32_t box, uint16_t v) {
    std::memcpy(chunk->m_peakField + 2 * box, &v, 2);
}

// Finds the highest point of each box, which is the one with the smallest height value, and stores
// its vertex number. The boxes form a tree in which the children of box b are 4b + 1 to 4b + 4, so
// the larger boxes are derived from the smaller ones. On a tie the first point found stays.
void TerrainComputeBoxPeaks(CTerrain* terrain, TerrainChunk* chunk) {
    const TrnTables& t  = g_trnTables;
    uint32_t         cx = chunk->x * CHUNK_SIZE, cy = chunk->y * CHUNK_SIZE;
    // Needs vertPos to be the exact inverse of vertOrder, as the vertex numbers compared here come
    // from that table.
    auto heightOf = [&](uint32_t vertex) {
        TrnCoord p = t.vertPos[vertex];
        return TrnHeight(terrain, cx + p.x, cy + p.y);
    };
    // The levels above hold 1 + 4 + 16 + 64 = 85 boxes, so the two-tile boxes start at index 85.
    // They have no children and are searched sample by sample, 3 by 3 with the borders.
    constexpr uint32_t FIRST_TWO_TILE_BOX = 85;
    for (uint32_t box = FIRST_TWO_TILE_BOX; box < TRN_SPLIT_BOXES; ++box) {
        TrnCoord c    = t.boxCorner[box];
        uint32_t best = t.vertOrder[c.y * CHUNK_VERTS + c.x];
        for (uint32_t j = 0; j <= 2; ++j) {
            for (uint32_t i = 0; i <= 2; ++i) {
                uint32_t v = t.vertOrder[(c.y + j) * CHUNK_VERTS + c.x + i];
                if (heightOf(v) < heightOf(best))
                    best = v;
            }
        }
        PeakSet(chunk, box, uint16_t(best));
    }
    // Runs from box 84 down to 0, so that children are done before their parent reads them: box 21
    // takes the best of 85 to 88, and box 5 later takes the best of 21 to 24.
    for (uint32_t box = FIRST_TWO_TILE_BOX; box-- > 0;) {
        uint16_t best = PeakGet(chunk, 4 * box + 1);
        for (uint32_t c = 4 * box + 2; c <= 4 * box + 4; ++c)
            if (heightOf(PeakGet(chunk, c)) < heightOf(best))
                best = PeakGet(chunk, c);
        PeakSet(chunk, box, best);
    }
    float lo = TrnHeight(terrain, cx, cy), hi = lo;
    for (uint32_t j = 0; j < CHUNK_VERTS; ++j) {
        for (uint32_t i = 0; i < CHUNK_VERTS; ++i) {
            float h = TrnHeight(terrain, cx + i, cy + j);
            lo      = std::min(lo, h);
            hi      = std::max(hi, h);
        }
    }
    // Since smaller values are higher ground, heightMin belongs to the chunk's highest point.
    chunk->heightMin = lo;
    chunk->heightMax = hi;
}

// Phase 1 of a build task. HIGH_DETAIL must be as it was in phase 0, because it decides which of
// the two buffers is read. The task must also be at the head of the build queue, as the head is
// what gets popped at the end.
void TerrainInstallGeometry(CTerrainUpdate* update, CTerrain* terrain, ITerrain::BuildTask* task) {
    TerrainChunk* chunk = ChunkGet(&terrain->chunkMgr, task->chunk);
    ASSERTMSG(chunk, "chunk");
    if (chunk->FlagTest(CHUNK_FLAG_HEIGHTS_CHANGED)) {
        TerrainComputeBoxErrors(terrain, chunk);
        TerrainComputeBoxPeaks(terrain, chunk);
        chunk->FlagClear(CHUNK_FLAG_HEIGHTS_CHANGED);
    }
    HGrGeoset geoset;
    if (chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL)) {
        ASSERTMSG(update->highVertices, "vertex");
        auto* indices = static_cast<uint16_t*>(MemAlloc(CHUNK_QUAD_INDICES * sizeof(uint16_t), 0, __FILE__, __LINE__));
        ChunkFillQuadIndices(indices);
        geoset = GrGeosetCreate(TERRAIN_HIGH_VERTICES, TERRAIN_HIGH_FVF, update->highVertices, CHUNK_QUAD_INDICES,
                                indices, GR_GEOSET_OWN_INDICES | GR_GEOSET_OWN_VERTICES);
        // The geoset now owns the buffer. Without this reset the next TerrainBuildHighGeometry
        // would free it while it is in use.
        update->highVertices = nullptr;
    } else {
        // Low geometry starts without triangles; ChunkInstallModel sets them from indexArray. No
        // ownership flag is passed, because the scratch stays with update for other chunks.
        geoset = GrGeosetCreate(TERRAIN_LOW_VERTICES, TERRAIN_LOW_FVF, update->lowVertices, 0, nullptr, 0);
    }
    ChunkSetGeoset(chunk, geoset);
    // Drops the reference from creation, leaving the chunk with the one it holds itself.
    HandleCloseOpt(HandleRecOf(geoset));
    chunk->FlagClear(CHUNK_FLAG_GEOMETRY_READY);
    chunk->FlagSet(CHUNK_FLAG_NEW_GEOMETRY);
    TerrainQueueInstall(update, chunk);
    TaskPopHead(&terrain->taskMgr, TASK_BUILD);
}

// Clears the caller's field as well, so that a closed handle can't be used or closed again.
template <class H>
static void CloseHandle(H* handle) {
    HandleCloseOpt(HandleRecOf(*handle));
    *handle = nullptr;
}

// Maps the chunk's 0 to 1 texture range onto its cell of a texture that spans the whole grid,
// moved back by 1/64 of a cell, which is half a tile. With 4 chunks across, chunk 2 gets a scale
// of 0.25 and a move of 0.5 - 0.25 / 64 = 0.49609375.
static void SetModelTextureTransform(TerrainChunk* chunk, CTerrain* terrain) {
    float gx = float(terrain->gridDims.x), gy = float(terrain->gridDims.y);
    Vec3  move{float(chunk->x) / gx - (1 / gx) / 64, float(chunk->y) / gy - (1 / gy) / 64, 0};
    Vec3  scale{1 / gx, 1 / gy, 0};
    GrTransPush(GR_TRANSFORM_TEXTURE);
    GrTransIdentity(GR_TRANSFORM_TEXTURE);
    GrTransTranslate(GR_TRANSFORM_TEXTURE, &move);
    GrTransScale(GR_TRANSFORM_TEXTURE, &scale);
    // In both lists: the overlay layer's transform 0 is read from the second.
    GrModelSetLayerTransform(chunk->model, 0);
    GrTransPop(GR_TRANSFORM_TEXTURE, 1);
}

// Moves the pending parts into the drawn model. A part of the same class, high or low, as the
// model is swapped in place. Otherwise a new model is needed, which takes a geoset and a material
// of one class; until both are there the old model stays and the early part keeps waiting.
void ChunkInstallModel(TerrainChunk* chunk, CTerrain* terrain) {
    ASSERTMSG(ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL),
              "ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)");
    bool modelHigh = chunk->FlagTest(CHUNK_FLAG_MODEL_HIGH);
    bool newModel  = false;
    if (chunk->pendingGeoset) {
        // The markers follow the old heights, so they are dropped here and ChunkUpdateEdgeMarkers
        // makes them anew.
        CloseHandle(&chunk->markerModel);
        if (chunk->model && chunk->FlagTest(CHUNK_FLAG_GEOSET_HIGH) == modelHigh) {
            CloseHandle(&chunk->geoset);
            chunk->geoset        = chunk->pendingGeoset;
            chunk->pendingGeoset = nullptr;
            GrModelSetSubmodelGeometry(chunk->model, 0, GrGeometryOf(chunk->geoset));
        } else {
            newModel = true;
        }
    }
    if (chunk->pendingMaterial) {
        if (chunk->model && chunk->FlagTest(CHUNK_FLAG_MATERIAL_HIGH) == modelHigh) {
            CloseHandle(&chunk->material);
            chunk->material        = chunk->pendingMaterial;
            chunk->pendingMaterial = nullptr;
            GrModelSetSubmodelMaterial(chunk->model, 0, chunk->material);
        } else {
            newModel = true;
        }
    }
    // newModel is worked out afresh on each call from what is still pending, so a part left over
    // from an earlier install is joined here once its partner arrives.
    if (newModel && chunk->pendingGeoset && chunk->pendingMaterial &&
        chunk->FlagTest(CHUNK_FLAG_GEOSET_HIGH) == chunk->FlagTest(CHUNK_FLAG_MATERIAL_HIGH)) {
        CloseHandle(&chunk->geoset);
        CloseHandle(&chunk->material);
        CloseHandle(&chunk->model);
        chunk->geoset          = chunk->pendingGeoset;
        chunk->material        = chunk->pendingMaterial;
        chunk->pendingGeoset   = nullptr;
        chunk->pendingMaterial = nullptr;
        HGrGeometry geometry   = GrGeometryOf(chunk->geoset);
        chunk->model           = GrModelCreate(1, &geometry, &chunk->material, nullptr, nullptr);
        if (chunk->model) {
            // Vertex positions are already in world units, so the model gets an identity
            // transform.
            GrTransPush(GR_TRANSFORM_WORLD);
            GrTransIdentity(GR_TRANSFORM_WORLD);
            GrModelSetTransform(chunk->model, 0);
            GrTransPop(GR_TRANSFORM_WORLD, 1);
            GrModelSetRenderGroup(chunk->model, TERRAIN_MODEL_RENDER_GROUP);
        }
        if (chunk->FlagTest(CHUNK_FLAG_GEOSET_HIGH))
            chunk->FlagSet(CHUNK_FLAG_MODEL_HIGH);
        else
            chunk->FlagClear(CHUNK_FLAG_MODEL_HIGH);
    }
    if (chunk->indexArray) {
        // A low geoset that still waits for its material takes them, so that
        // it does not come in without triangles when the material arrives.
        HGrGeoset target = nullptr;
        if (chunk->pendingGeoset && !chunk->FlagTest(CHUNK_FLAG_GEOSET_HIGH))
            target = chunk->pendingGeoset;
        else if (!chunk->FlagTest(CHUNK_FLAG_MODEL_HIGH))
            target = chunk->geoset;
        // High geometry has its own fixed quad indices, so a triangle list meant for low geometry
        // is discarded. The array is either freed here or owned by the geoset afterwards; in both
        // cases the chunk must forget it.
        if (chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL) || !target) {
            MemFree(chunk->indexArray);
        } else {
            GrGeosetSetIndices(target, chunk->indexCount, chunk->indexArray, chunk->vertexRange,
                               GR_GEOSET_OWN_INDICES);
            chunk->triangleCount = chunk->indexCount / 3;
        }
        chunk->indexArray = nullptr;
        chunk->indexCount = 0;
    }
    chunk->FlagClear(CHUNK_FLAG_AWAITING_INSTALL | CHUNK_FLAG_UPGRADE_PENDING);
    if (chunk->model && terrain->textures.m_displayMode == 1)
        SetModelTextureTransform(chunk, terrain);
}

// A ribbon along a line of 32 tile segments, 12 units to either side of it
// and raised 50: six positions and four triangles per segment.
static HGrGeoset MarkerStrip(CTerrain* terrain, const TerrainChunk* chunk, bool vertical, uint32_t offset) {
    constexpr uint32_t SEGMENTS = CHUNK_SIZE;
    Vec3               positions[6 * SEGMENTS];
    uint16_t           indices[12 * SEGMENTS];
    uint32_t           x0 = chunk->x * CHUNK_SIZE, y0 = chunk->y * CHUNK_SIZE;
    for (uint32_t k = 0; k < SEGMENTS; ++k) {
        // The points 0 and 1 lie on the ground along the line. The side points 2 to 5 have a z
        // that is 50 less, so the ribbon's cross-section is a V.
        Vec3* p = positions + 6 * k;
        for (uint32_t e = 0; e < 2; ++e) {
            uint32_t i = vertical ? offset : k + e, j = vertical ? k + e : offset;
            Vec3     at{chunk->origin.x + TERRAIN_TILE_SIZE * float(i), chunk->origin.y - TERRAIN_TILE_SIZE * float(j),
                        TrnHeight(terrain, x0 + i, y0 + j)};
            Vec3     across = vertical ? Vec3{12, 0, 0} : Vec3{0, 12, 0};
            p[e]     = at;
            p[2 + e] = Vec3{at.x + across.x, at.y + across.y, at.z - 50};
            p[4 + e] = Vec3{at.x - across.x, at.y - across.y, at.z - 50};
        }
        static const uint16_t quads[12] = {0, 1, 3, 0, 3, 2, 0, 4, 5, 0, 5, 1};
        // Segments share no points, so the indices move on by 6 per segment: the second starts
        // with 6, 7, 9.
        for (uint32_t q = 0; q < 12; ++q)
            indices[12 * k + q] = uint16_t(6 * k + quads[q]);
    }
    return GrGeosetCreate(6 * SEGMENTS, GR_FVF_POSITION, positions, 12 * SEGMENTS, indices, 0);
}

static HGrMaterial MarkerMaterial() {
    // One untextured stage drawing the submodel's colour, both faces.
    const HGrTexture none[1] = {nullptr};
    const uint32_t   bufOp[1] = {0}, count[1] = {1}, arg[1] = {0xC}, colorOp[1] = {0}, alphaOp[1] = {0};
    return GrMaterialCreatePasses(1, bufOp, count, 1, none, arg, colorOp, alphaOp, nullptr, nullptr, nullptr, 0xC0, 0);
}

// Makes the marker model once and keeps it until the markers are turned off or ChunkInstallModel
// drops it for new geometry. A chunk draws its top and left edges; the other two are drawn by the
// chunks below and to the right.
void ChunkUpdateEdgeMarkers(TerrainChunk* chunk, CTerrain* terrain) {
    if (!terrain->edgeMarkers) {
        CloseHandle(&chunk->markerModel);
        return;
    }
    if (chunk->markerModel)
        return;
    constexpr uint32_t EDGE_COLOR = 0x6000FF00, MIDDLE_COLOR = 0x600F0FFF;
    TrnCoord           grid = terrain->gridDims;
    HGrGeoset          strips[4];
    uint32_t           colors[4];
    uint32_t           count = 0;
    strips[count]   = MarkerStrip(terrain, chunk, false, 0);
    colors[count++] = EDGE_COLOR;
    strips[count]   = MarkerStrip(terrain, chunk, true, 0);
    colors[count++] = EDGE_COLOR;
    bool innerRow = chunk->y > 0 && chunk->y + 1 < grid.y, innerColumn = chunk->x > 0 && chunk->x + 1 < grid.x;
    // Middle lines go on the ring of chunks one step in from the map's border. In an 8 by 8 grid,
    // chunk (1, 3) gets the vertical one, (1, 1) gets both, and (0, 3) gets none. Four strips are
    // therefore the most, which is what the arrays hold.
    if (innerRow && (chunk->x == 1 || chunk->x + 2 == grid.x)) {
        strips[count]   = MarkerStrip(terrain, chunk, true, CHUNK_SIZE / 2);
        colors[count++] = MIDDLE_COLOR;
    }
    if (innerColumn && (chunk->y == 1 || chunk->y + 2 == grid.y)) {
        strips[count]   = MarkerStrip(terrain, chunk, false, CHUNK_SIZE / 2);
        colors[count++] = MIDDLE_COLOR;
    }
    HGrMaterial material = MarkerMaterial();
    HGrGeometry geometry[4];
    HGrMaterial materials[4];
    bool        made = material != nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        geometry[i]  = GrGeometryOf(strips[i]);
        materials[i] = material;
        // One failed strip or a missing material means no model at all, and markerModel stays
        // null, so a later call tries again.
        made         = made && strips[i];
    }
    if (made) {
        chunk->markerModel = GrModelCreate(count, geometry, materials, nullptr, colors);
        if (chunk->markerModel) {
            GrTransPush(GR_TRANSFORM_WORLD);
            GrTransIdentity(GR_TRANSFORM_WORLD);
            GrModelSetTransform(chunk->markerModel, 0);
            GrTransPop(GR_TRANSFORM_WORLD, 1);
        }
    }
    // The references from creation are released whether or not a model was made.
    for (uint32_t i = 0; i < count; ++i)
        HandleCloseOpt(HandleRecOf(strips[i]));
    HandleCloseOpt(HandleRecOf(material));
}

// Describes the installed geoset, not a pending one. The pointers lead into the geoset's own data,
// so they must not be kept beyond a change of geoset or indices. On false, mesh is left untouched.
bool ChunkGetInstalledMesh(const TerrainChunk* chunk, TrnChunkMesh* mesh) {
    if (!chunk->geoset)
        return false;
    const CIGrGeoset* g = IGrGeosetFromHandle(chunk->geoset);
    if (!g || !g->m_data)
        return false;
    const CIGrGeosetData* d = g->m_data;
    mesh->vertices     = d->m_vertices;
    mesh->vertexCount  = d->m_vertexCount;
    mesh->vertexStride = d->m_vertexSize;
    mesh->indices      = d->m_index;
    mesh->indexCount   = d->m_indexCount;
    mesh->high         = chunk->FlagTest(CHUNK_FLAG_MODEL_HIGH);
    return true;
}

// Appends three positions per triangle without clearing out first. Both vertex formats must begin
// with the position, since it is read from the start of each vertex.
void ChunkCollectTriangles(const TerrainChunk* chunk, TArray<Vec3>* out) {
    TrnChunkMesh mesh;
    if (!ChunkGetInstalledMesh(chunk, &mesh))
        return;
    // The bound skips an incomplete last triangle: 7 indices give two triangles.
    for (uint32_t i = 0; i + 2 < mesh.indexCount; i += 3) {
        for (uint32_t k = 0; k < 3; ++k) {
            Vec3 p;
            std::memcpy(&p, mesh.vertices + size_t(mesh.indices[i + k]) * mesh.vertexStride, sizeof(p));
            out->Add(p);
        }
    }
}
