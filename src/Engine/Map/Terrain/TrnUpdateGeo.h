// Chunk geometry: the detail class of a chunk, the build and install steps of
// the build task, and the models drawn. Until chunk meshes exist the steps keep
// the chunk's state but make no geometry.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/TrnTypes.h"

struct CTerrain;
struct CTerrainUpdate;
struct TerrainChunk;
namespace ITerrain {
struct BuildTask;
}

constexpr uint32_t CHUNK_DETAIL_CLASS_CHANGED = 0x1;
constexpr uint32_t CHUNK_DETAIL_LEVEL_CHANGED = 0x2;

uint32_t ChunkSelectDetail(TerrainChunk* chunk, CTerrain* terrain, const Vec3& focus);
void     TerrainBuildGeometry(CTerrainUpdate* update, CTerrain* terrain, ITerrain::BuildTask* task);
void     TerrainInstallGeometry(CTerrainUpdate* update, CTerrain* terrain, ITerrain::BuildTask* task);
void     TerrainLinkNeighbours(CTerrain* terrain, TrnCoord coord);
void     ChunkInstallModel(TerrainChunk* chunk, CTerrain* terrain);
void     ChunkUpdateEdgeMarkers(TerrainChunk* chunk, CTerrain* terrain);
// Puts the chunk in the install list unless it is there already.
void     TerrainQueueInstall(CTerrainUpdate* update, TerrainChunk* chunk);
