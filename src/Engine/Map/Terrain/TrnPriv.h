// The terrain object and its update state, for the terrain's own modules.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnTask.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTypes.h"

constexpr float    TERRAIN_HALF_CHUNK_SIZE = TERRAIN_CHUNK_SIZE / 2;
constexpr uint32_t TERRAIN_MAX_RADIUS      = 12;

// Update flags.
constexpr uint32_t TERRAIN_UPDATE_UPGRADE_PENDING = 0x1;  // next to the focus
constexpr uint32_t TERRAIN_UPDATE_SUSPENDED       = 0x2;
constexpr uint32_t TERRAIN_UPDATE_REEVALUATE      = 0x4;
constexpr uint32_t TERRAIN_UPDATE_KEEP_URGENCY    = 0x8;

constexpr uint32_t TERRAIN_URGENCY_NORMAL  = 3;
constexpr uint32_t TERRAIN_URGENCY_UPGRADE = 10;
constexpr uint32_t TERRAIN_URGENCY_JUMP    = 5000;

constexpr uint32_t TERRAIN_NO_KEY   = 0xFFFFFFFF;
constexpr int32_t  TERRAIN_NO_CELL  = INT32_MIN;

struct TrnSplitMessage {
    uint32_t x, y, direction;
};

constexpr uint32_t TERRAIN_LOW_VERTEX_BYTES = 32;

struct CTerrainUpdate {
    CTerrainUpdate();
    ~CTerrainUpdate();
    CTerrainUpdate(const CTerrainUpdate&)            = delete;
    CTerrainUpdate& operator=(const CTerrainUpdate&) = delete;

    uint32_t lastKey = TERRAIN_NO_KEY;
    TrnRect  active{0, 0, 0, 0};
    uint32_t generation  = 0;
    uint32_t urgency     = TERRAIN_URGENCY_NORMAL;
    uint32_t budgetLevel = 3;
    TrnCoord lowOwner{0xFFFFFFFF, 0xFFFFFFFF};
    Vec3     focus{-50000.0f, 50000.0f, 0.0f};
    Vec3     eye{0, 0, 0};
    int32_t  focusChunkX = TERRAIN_NO_CELL, focusChunkY = TERRAIN_NO_CELL;
    int32_t  focusCellX = TERRAIN_NO_CELL, focusCellY = TERRAIN_NO_CELL;
    uint32_t flags = 0;
    uint32_t decimateModelIndex = 0, decimateSplitIndex = 0, decimateTriangulateIndex = 0;
    TArray<TrnCoord>        installList{32};
    TArray<TrnCoord>        modelList{32};
    TArray<TrnSplitMessage> splitMessages{21};
    TArray<TrnCoord>        triangulationList{32};
    uint8_t*                lowVertices = nullptr;  // 33 x 33 low-detail vertices
    void*                   highVertices = nullptr;
    uint32_t                radius       = 8;  // round(25000 / 3072)
};

struct CTerrain {
    CTerrain(TrnCoord dims, uint32_t createFlags, const Rect& terrainRect);
    ~CTerrain();
    CTerrain(const CTerrain&)            = delete;
    CTerrain& operator=(const CTerrain&) = delete;

    uint32_t          type = TERRAIN_TYPE_CLIENT;
    TrnCoord          adjDims;
    TrnCoord          gridDims;
    uint32_t          flags;
    Rect              rect;
    TerrainMapData    mapMgr;
    uint32_t          edgeMarkers = 0;
    CChunkMgr         chunkMgr;
    CTerrainTaskMgr   taskMgr;
    TerrainTextureSet textures;
    CTerrainUpdate    update;
};

struct TerrainPrefs {
    uint32_t texQuality   = 2;
    uint32_t reflections  = 1;
    uint32_t detailFactor = 1;
};
extern TerrainPrefs s_prefs;
extern float        s_lodDistanceScale;

void TerrainAssertClient(const CTerrain* terrain);
// The terrain object for dims over a map rectangle, anchored at its left and
// top edges, with preferences applied; its grids are left for the caller.
CTerrain* TerrainNew(TrnCoord dims, uint32_t flags, const Rect& mapRect);

// What one run of the task loop did.
struct TerrainRunResult {
    uint32_t steps;   // steps that paid their cost
    int64_t  budget;  // work units left
};

// The work units of one run (override in thousands, 0 for the terrain's
// own), decaying the urgency; 0 when suspended.
int64_t          TerrainTakeBudget(CTerrain* terrain, uint32_t budgetOverride);
TerrainRunResult TerrainRunTasks(CTerrain* terrain, uint32_t budgetOverride);
TerrainRunResult TerrainRunTaskLoop(CTerrain* terrain, int64_t budget);

void TerrainSetFocus(CTerrain* terrain, const Vec3& focus, const Vec3& eye, int run);
void TerrainSetActiveRect(CTerrain* terrain);
void TerrainActivateChunks(CTerrain* terrain, const TrnRect& rect, uint32_t flags);
void TerrainDeactivateChunks(CTerrain* terrain, const TrnRect& rect);
void TerrainRefreshChunks(CTerrain* terrain, const TrnRect& rect, uint32_t flags);
void TerrainReevaluateDetail(CTerrain* terrain);
void TerrainFinishDecimate(CTerrain* terrain);
