#include "Engine/Map/Terrain/TrnChunk.h"

#include <cstring>
#include <new>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Space.h"
#include "Engine/Map/Terrain/TrnChunkLod.h"

CChunkMgr::CChunkMgr(TrnCoord tileDims)
    : m_gridDims{tileDims.x / CHUNK_SIZE, tileDims.y / CHUNK_SIZE},
      m_recycle(offsetof(TerrainChunk, recycleLink)) {
    m_count  = m_gridDims.x * m_gridDims.y;
    m_chunks = static_cast<TerrainChunk**>(
        MemAlloc(sizeof(TerrainChunk*) * (m_count ? m_count : 1), MEM_FLAG_ZERO, __FILE__, __LINE__));
}

static void ChunkDelete(TerrainChunk* chunk) {
    ChunkRelease(chunk);
    ASSERTMSG(chunk->m_peakField, "m_peakField");
    MemFree(chunk->m_peakField);
    TrnChunkBoxFree(&chunk->boxA);
    TrnChunkBoxFree(&chunk->boxB);
    delete chunk;
}

CChunkMgr::~CChunkMgr() {
    for (uint32_t i = 0; i < m_count; ++i) {
        if (TerrainChunk* chunk = m_chunks[i]) {
            m_chunks[i] = nullptr;
            ChunkDelete(chunk);
        }
    }
    while (TerrainChunk* chunk = m_recycle.Head()) {
        m_recycle.Unlink(chunk);
        ChunkDelete(chunk);
    }
    MemFree(m_chunks);
}

TerrainChunk* ChunkGet(CChunkMgr* mgr, TrnCoord coord) {
    ASSERTMSG(coord.x < mgr->m_gridDims.x, "coord.x < m_gridDims.x");
    ASSERTMSG(coord.y < mgr->m_gridDims.y, "coord.y < m_gridDims.y");
    uint32_t index = coord.y * mgr->m_gridDims.x + coord.x;
    ASSERTMSG(index < mgr->m_count, "index < m_count");
    return mgr->m_chunks[index];
}

void ChunkIterInit(CChunkMgr* mgr, const TrnRect& rect, ChunkIter* iter) {
    ASSERTMSG(rect.x1 <= mgr->m_gridDims.x && rect.y1 <= mgr->m_gridDims.y,
              "rect.x1 <= m_mgr->m_gridDims.x && rect.y1 <= m_mgr->m_gridDims.y");
    ASSERTMSG(rect.x1 >= rect.x0 && rect.y1 >= rect.y0, "rect.x1 >= rect.x0 && rect.y1 >= rect.y0");
    iter->m_mgr  = mgr;
    iter->width  = mgr->m_gridDims.x;
    iter->x0     = rect.x0;
    iter->x      = rect.x0;
    iter->y      = rect.y0;
    iter->rowEnd = rect.x1;
    iter->y1     = rect.y1;
    iter->slot   = rect.y0 * iter->width + rect.x0;
}

void ChunkIter::Next() {
    ASSERTMSG(m_mgr, "m_mgr");
    if (++x < rowEnd) {
        ++slot;
        return;
    }
    x    = x0;
    slot = ++y * width + x0;
}

void ChunkReset(TerrainChunk* chunk, CChunkMgr* mgr) {
    chunk->x = chunk->y = 0;
    chunk->origin         = Vec2{0, 0};
    chunk->detailDistance = 0;
    for (uint32_t d = 0; d < DIRECTIONS; ++d) {
        chunk->neighbours[d] = nullptr;
        chunk->splitLists[d] = TrnSplitList();
    }
    std::memset(chunk->cornerHeights, 0, sizeof(chunk->cornerHeights));
    chunk->heightMax = chunk->heightMin = 0;
    chunk->indexCount  = 0;
    chunk->vertexRange = 0;
    chunk->indexArray  = nullptr;
    if (!chunk->m_peakField) {
        ASSERTMSG(!chunk->m_errorField, "!m_errorField");
        chunk->m_peakField =
            static_cast<uint8_t*>(MemAlloc(CHUNK_PEAK_BYTES, 0, __FILE__, __LINE__));
        chunk->m_errorField = chunk->m_peakField + CHUNK_SPLIT_BOXES * sizeof(uint16_t);
    }
    TrnChunkBoxClear(&chunk->boxA, &mgr->m_chainPool);
    TrnChunkBoxClear(&chunk->boxB, &mgr->m_chainPool);
    chunk->boxCurrent       = &chunk->boxA;
    chunk->flags            = CHUNK_FLAGS_AT_RESET;
    chunk->distanceLevel    = -1;
    chunk->textureLevel     = -1;
    chunk->triangleCount    = 0;
    chunk->edgeBits         = 0;
    chunk->m_splitsToBeSent = 0;
    chunk->geoset = chunk->pendingGeoset = nullptr;
    chunk->material = chunk->pendingMaterial = nullptr;
    chunk->model = chunk->markerModel = nullptr;
    chunk->texture = nullptr;
}

TerrainChunk* ChunkGetOrCreate(CChunkMgr* mgr, const ChunkIter& iter) {
    TerrainChunk*& slot = mgr->m_chunks[iter.slot];
    if (slot)
        return slot;
    TerrainChunk* chunk = mgr->m_recycle.Head();
    if (chunk) {
        ASSERTMSG(chunk->FlagTest(CHUNK_FLAG_DESTROYED), "chunk->FlagTest(CHUNK_FLAG_DESTROYED)");
        mgr->m_recycle.Unlink(chunk);
    } else {
        chunk = new TerrainChunk;
        TrnChunkBoxInit(&chunk->boxA);
        TrnChunkBoxInit(&chunk->boxB);
        ++mgr->m_recordCount;
    }
    ChunkReset(chunk, mgr);
    slot = chunk;
    return chunk;
}

void ChunkDestroy(CChunkMgr* mgr, const ChunkIter& iter) {
    TerrainChunk*& slot  = mgr->m_chunks[iter.slot];
    TerrainChunk*  chunk = slot;
    ASSERTMSG(chunk, "chunk");
    ChunkRelease(chunk);
    ASSERTMSG(mgr->m_recycle.LinkOffset() != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
    ASSERTMSG(!chunk->recycleLink.IsLinked(), "node != existingNode");
    mgr->m_recycle.InsertTail(chunk);
    slot = nullptr;
}

template <class H>
static void ChunkCloseHandle(H* handle) {
    HandleCloseOpt(HandleRecOf(*handle));
    *handle = nullptr;
}

void ChunkRelease(TerrainChunk* chunk) {
    ChunkCloseHandle(&chunk->geoset);
    ChunkCloseHandle(&chunk->pendingGeoset);
    ChunkCloseHandle(&chunk->material);
    ChunkCloseHandle(&chunk->pendingMaterial);
    ChunkCloseHandle(&chunk->model);
    ChunkCloseHandle(&chunk->markerModel);
    ChunkCloseHandle(&chunk->texture);
    MemFree(chunk->indexArray);
    chunk->indexArray = nullptr;
    chunk->indexCount = 0;
    TrnChunkBoxReleaseChain(&chunk->boxA);
    TrnChunkBoxReleaseChain(&chunk->boxB);
    ChunkFreeSplitLists(chunk);
    chunk->FlagSet(CHUNK_FLAG_DESTROYED);
}

void ChunkSetCoord(TerrainChunk* chunk, TrnCoord coord, const Rect& terrainRect) {
    ASSERTMSG(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    chunk->x        = coord.x;
    chunk->y        = coord.y;
    chunk->origin.x = terrainRect.x0 + TERRAIN_CHUNK_SIZE * float(coord.x);
    chunk->origin.y = terrainRect.y1 - TERRAIN_CHUNK_SIZE * float(coord.y);
}

void ChunkSetCornerHeights(TerrainChunk* chunk, float topLeft, float topRight, float bottomLeft,
                           float bottomRight) {
    chunk->cornerHeights[0] = topLeft;
    chunk->cornerHeights[1] = topRight;
    chunk->cornerHeights[2] = bottomLeft;
    chunk->cornerHeights[3] = bottomRight;
}

template <class H>
static void ChunkSetPending(TerrainChunk* chunk, H* pending, H handle) {
    ASSERTMSG(!chunk->FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    HandleCloseOpt(HandleRecOf(*pending));
    *pending = handle ? reinterpret_cast<H>(HandleDuplicate(HandleRecOf(handle))) : nullptr;
}

static void ChunkCopyDetailClass(TerrainChunk* chunk, uint32_t flag) {
    if (chunk->FlagTest(CHUNK_FLAG_HIGH_DETAIL))
        chunk->FlagSet(flag);
    else
        chunk->FlagClear(flag);
}

void ChunkSetGeoset(TerrainChunk* chunk, HGrGeoset geoset) {
    ChunkSetPending(chunk, &chunk->pendingGeoset, geoset);
    ChunkCopyDetailClass(chunk, CHUNK_FLAG_GEOSET_HIGH);
}

void ChunkSetMaterial(TerrainChunk* chunk, HGrMaterial material) {
    ChunkSetPending(chunk, &chunk->pendingMaterial, material);
    ChunkCopyDetailClass(chunk, CHUNK_FLAG_MATERIAL_HIGH);
}

void ChunkSetTexture(TerrainChunk* chunk, HGrTexture texture) {
    ChunkSetPending(chunk, &chunk->texture, texture);
}

void ChunkFillQuadIndices(uint16_t indices[CHUNK_QUAD_INDICES]) {
    for (uint32_t k = 0; k < CHUNK_QUAD_INDICES / 6; ++k) {
        uint16_t  v = uint16_t(4 * k);
        uint16_t* q = indices + 6 * k;
        q[0] = v;
        q[1] = uint16_t(v + 1);
        q[2] = uint16_t(v + 2);
        q[3] = uint16_t(v + 2);
        q[4] = uint16_t(v + 1);
        q[5] = uint16_t(v + 3);
    }
}

static void* s_stack[CHUNK_SCRATCH_SLOTS];

void* ChunkScratchAlloc(uint32_t index) {
    ASSERTMSG(index < CHUNK_SCRATCH_SLOTS, "index < arrsize(s_stack)");
    ASSERTMSG(!s_stack[index], "!s_stack[index]");
    s_stack[index] = SpaceAlloc(CHUNK_SCRATCH_BYTES, false);
    return s_stack[index];
}

void* ChunkScratchGet(uint32_t index) {
    ASSERTMSG(index < CHUNK_SCRATCH_SLOTS, "index < arrsize(s_stack)");
    ASSERTMSG(s_stack[index], "s_stack[index]");
    return s_stack[index];
}

void ChunkScratchFree(uint32_t index) {
    ASSERTMSG(index < CHUNK_SCRATCH_SLOTS, "index < arrsize(s_stack)");
    ASSERTMSG(s_stack[index], "s_stack[index]");
    SpaceFree(s_stack[index]);
    s_stack[index] = nullptr;
}
