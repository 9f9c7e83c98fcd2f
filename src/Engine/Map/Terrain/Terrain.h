// The client terrain of the loaded map, as the world map drives it: created
// at map load, given preferences and a work budget, updated once per frame
// with the point the view is centred on, asked for the models to draw, and
// freed with the map. All terrain work runs inside these calls, a slice per
// frame; nothing here is re-entrant or thread-safe.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Terrain/TrnTypes.h"

struct CTerrain;
struct CTerrainUpdate;

constexpr uint32_t TERRAIN_TYPE_CLIENT = 0;

// Create flags.
constexpr uint32_t TERRAIN_FLAG_SEA_LEVEL     = 0x1;   // altitude 0 is a solid level
constexpr uint32_t TERRAIN_FLAG_SHINE_DEP     = 0x8;   // the dependency list starts with the shine texture
constexpr uint32_t TERRAIN_FLAG_ALT_MATERIALS = 0x20;

constexpr uint32_t TERRAIN_MAX_TILES = 4096;  // per side

// Preferences shared by every terrain.
constexpr uint32_t MAP_PREF_REFLECTIONS      = 1;
constexpr uint32_t MAP_PREF_TEX_QUALITY      = 2;
constexpr uint32_t MAP_PREF_REFLECTIONS_TERM = 4;
constexpr uint32_t MAP_PREF_TEX_QUALITY_TERM = 5;

constexpr uint32_t MAP_TERRAIN_BUDGETS = 3;

// Rebuild and refresh flags.
constexpr uint32_t TERRAIN_REBUILD_HEIGHTS = 0x1;
constexpr uint32_t TERRAIN_REBUILD_LIGHT   = 0x2;

// The terrain's size in tiles for a map rectangle: per axis the extent in
// tiles, 0 taken as 64, raised to a multiple of 32. A negative or non-finite
// extent, or more than 4096 tiles on an axis, is refused with one Error line.
bool      TerrainCalcDims(const Rect& mapRect, TrnCoord* adjDims);
// Null (after the Error line of TerrainCalcDims) for a refused rectangle.
CTerrain* TerrainCreate(const Rect& mapRect, uint32_t flags);
void      TerrainFree(CTerrain* terrain);

uint32_t TerrainPrefGet(uint32_t pref);
void     TerrainPrefSet(uint32_t pref, uint32_t value);
void     TerrainPrefsApply(CTerrain* terrain);
void     TerrainSetBudget(CTerrain* terrain, uint32_t budget);
void     TerrainEnableTasks(CTerrain* terrain, bool enable);
void     TerrainSetDetailFactor(uint32_t factor);
// terrain may be null: the factor is module-wide.
void     TerrainSetLodDistanceFactor(CTerrain* terrain, float factor);
void     TerrainSetRadius(CTerrainUpdate* update, float distance);
void     TerrainToggleEdgeMarkers(CTerrain* terrain);

void TerrainUpdate(CTerrain* terrain, const Vec3& focus, const Vec3& eye, int run);
void TerrainGetRenderModels(CTerrain* terrain, uint32_t viewIndex, TArray<HGrModel>* models);

void TerrainRebuildRect(CTerrain* terrain, const TrnRect& rect, uint32_t flags);
void TerrainRefreshRect(CTerrain* terrain, const TrnRect& rect, uint32_t flags);
void TerrainFlushTasks(CTerrain* terrain);
// Runs the terrain's work until the chunk is triangulated, the chunk is not
// in the active rectangle, or a run makes no progress.
void TerrainWaitChunk(CTerrain* terrain, TrnCoord chunk, uint32_t budget);

#include "Engine/Map/Terrain/TrnQuery.h"
