// Terrain chunks: 32 x 32 tiles each, existing only inside the active
// rectangle. The chunk manager keeps the grid of chunk pointers and a recycle
// list, so that records, their peak blocks and their box-map blocks are made
// once and reused while the terrain lives.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Map/Terrain/TrnChunkBox.h"
#include "Engine/Map/Terrain/TrnTypes.h"

enum TerrainDirection : uint32_t {
    DIRECTION_LEFT  = 0,  // x - 1
    DIRECTION_RIGHT = 1,  // x + 1
    DIRECTION_UP    = 2,  // y - 1, towards the top edge
    DIRECTION_DOWN  = 3,  // y + 1
    DIRECTIONS      = 4,
};

constexpr uint32_t CHUNK_FLAG_UPGRADE_PENDING        = 0x1;
constexpr uint32_t CHUNK_FLAG_AWAITING_TRIANGULATION = 0x2;
constexpr uint32_t CHUNK_FLAG_AWAITING_MODELING      = 0x4;
constexpr uint32_t CHUNK_FLAG_AWAITING_INSTALL       = 0x8;
constexpr uint32_t CHUNK_FLAG_BUILT                  = 0x10;
constexpr uint32_t CHUNK_FLAG_GEOMETRY_READY         = 0x20;
constexpr uint32_t CHUNK_FLAG_LIGHTING               = 0x40;
constexpr uint32_t CHUNK_FLAG_TEXTURING              = 0x80;
constexpr uint32_t CHUNK_FLAG_DESTROYED              = 0x100;
constexpr uint32_t CHUNK_FLAG_HEIGHTS_CHANGED        = 0x200;
constexpr uint32_t CHUNK_FLAG_MODEL_HIGH             = 0x400;
constexpr uint32_t CHUNK_FLAG_UNTRIANGULATED         = 0x800;
constexpr uint32_t CHUNK_FLAG_NEW_GEOMETRY           = 0x1000;
constexpr uint32_t CHUNK_FLAG_HIGH_DETAIL            = 0x2000;
constexpr uint32_t CHUNK_FLAG_NEAREST                = 0x4000;
constexpr uint32_t CHUNK_FLAG_GEOSET_HIGH            = 0x8000;
constexpr uint32_t CHUNK_FLAG_MATERIAL_HIGH          = 0x10000;
constexpr uint32_t CHUNK_FLAG_BUILD_QUEUED           = 0x20000;
constexpr uint32_t CHUNK_FLAG_LIGHT_QUEUED           = 0x40000;
constexpr uint32_t CHUNK_FLAG_PREDECIMATE_QUEUED     = 0x80000;
constexpr uint32_t CHUNK_FLAG_TEXTURE_QUEUED         = 0x100000;

constexpr uint32_t CHUNK_FLAGS_AT_RESET = CHUNK_FLAG_HEIGHTS_CHANGED | CHUNK_FLAG_UNTRIANGULATED;

// Boxes that can be split (Part of the quadtree above single tiles).
constexpr uint32_t CHUNK_SPLIT_BOXES = 341;
constexpr uint32_t CHUNK_PEAK_BYTES  = CHUNK_SPLIT_BOXES * 3;  // 341 u16 peaks, 341 error bytes

struct TrnSplitNode;
struct TrnSplitList {
    uint32_t      count = 0;
    TrnSplitNode* head  = nullptr;
};

struct TerrainChunk {
    uint32_t      x = 0, y = 0;
    Vec2          origin{};  // top-left corner
    TerrainChunk* neighbours[DIRECTIONS] = {};
    float         detailDistance         = 0;
    float         cornerHeights[4]       = {};  // top-left, top-right, bottom-left, bottom-right
    uint8_t*      m_errorField           = nullptr;
    uint32_t      indexCount             = 0;
    uint32_t      vertexRange            = 0;
    uint16_t*     indexArray             = nullptr;
    uint8_t*      m_peakField            = nullptr;
    float         heightMax = 0, heightMin = 0;
    TrnChunkBox   boxA, boxB;
    TrnChunkBox*  boxCurrent     = nullptr;
    uint32_t      flags          = 0;
    int32_t       distanceLevel  = -1;
    int32_t       textureLevel   = -1;
    uint32_t      triangleCount  = 0;
    TrnSplitList  splitLists[DIRECTIONS];
    uint8_t       edgeBits          = 0;
    uint8_t       m_splitsToBeSent  = 0;
    HGrGeoset     geoset            = nullptr;
    HGrGeoset     pendingGeoset     = nullptr;
    HGrMaterial   material          = nullptr;
    HGrMaterial   pendingMaterial   = nullptr;
    HGrModel      model             = nullptr;
    HGrTexture    texture           = nullptr;
    HGrModel      markerModel       = nullptr;
    TLink         recycleLink;

    bool FlagTest(uint32_t mask) const { return (flags & mask) != 0; }
    void FlagSet(uint32_t mask) { flags |= mask; }
    void FlagClear(uint32_t mask) { flags &= ~mask; }
};

inline bool ChunkIsBuilt(const TerrainChunk* chunk) {
    return chunk->FlagTest(CHUNK_FLAG_BUILT);
}

class CChunkMgr {
public:
    explicit CChunkMgr(TrnCoord tileDims);
    ~CChunkMgr();
    CChunkMgr(const CChunkMgr&)            = delete;
    CChunkMgr& operator=(const CChunkMgr&) = delete;

    TrnChainPool           m_chainPool;  // m_chunkBuffer and its free node chain
    TerrainChunk**         m_chunks = nullptr;
    uint32_t               m_count  = 0;
    TrnCoord               m_gridDims;
    TList<TerrainChunk>    m_recycle;
    uint32_t               m_recordCount = 0;  // records ever made, for the recycling checks
};

// A row-major walk over a rectangle of the grid.
struct ChunkIter {
    uint32_t   x = 0, y = 0;
    uint32_t   rowEnd = 0;
    CChunkMgr* m_mgr  = nullptr;
    uint32_t   slot   = 0;
    uint32_t   width  = 0;
    uint32_t   x0 = 0, y1 = 0;

    bool Done() const { return y >= y1 || x >= rowEnd; }
    void Next();
};

TerrainChunk* ChunkGet(CChunkMgr* mgr, TrnCoord coord);
void          ChunkIterInit(CChunkMgr* mgr, const TrnRect& rect, ChunkIter* iter);
inline TerrainChunk* ChunkIterGet(const ChunkIter& iter) {
    return iter.m_mgr->m_chunks[iter.slot];
}
TerrainChunk* ChunkGetOrCreate(CChunkMgr* mgr, const ChunkIter& iter);
void          ChunkReset(TerrainChunk* chunk, CChunkMgr* mgr);
void          ChunkDestroy(CChunkMgr* mgr, const ChunkIter& iter);
void          ChunkRelease(TerrainChunk* chunk);
void          ChunkSetCoord(TerrainChunk* chunk, TrnCoord coord, const Rect& terrainRect);
void          ChunkSetCornerHeights(TerrainChunk* chunk, float topLeft, float topRight, float bottomLeft,
                                    float bottomRight);
// Each keeps its own duplicate of the handle, closing the previous pending one.
void          ChunkSetGeoset(TerrainChunk* chunk, HGrGeoset geoset);
void          ChunkSetMaterial(TerrainChunk* chunk, HGrMaterial material);
void          ChunkSetTexture(TerrainChunk* chunk, HGrTexture texture);
// Two triangles over four vertices of their own per tile.
constexpr uint32_t CHUNK_QUAD_INDICES = 6144;
void          ChunkFillQuadIndices(uint16_t indices[CHUNK_QUAD_INDICES]);

// Module-wide scratch stores for the queries' temporary results. The queries
// are not re-entrant: taking a store that is taken is fatal.
constexpr uint32_t CHUNK_SCRATCH_SLOTS = 4;
constexpr uint32_t CHUNK_SCRATCH_BYTES = 16376;
void* ChunkScratchAlloc(uint32_t index);
void* ChunkScratchGet(uint32_t index);
void  ChunkScratchFree(uint32_t index);
