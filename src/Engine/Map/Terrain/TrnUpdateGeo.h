// Chunk geometry: the detail class of a chunk, the build and install steps of
// the build task, the meshes that install swaps into the chunks' models, and
// readers of the installed meshes for the queries and tests.
//
// A chunk draws either a low-detail mesh (1089 shared vertices in the vertex
// order of the triangle tables, indexed by the level of detail) or a
// high-detail mesh (four vertices per tile, drawn in full). The texture set
// hands each chunk its material through ChunkSetMaterial and queues the chunk
// for install; ChunkInstallModel swaps a pending geoset or material in only
// once its partner of the same class is there.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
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

constexpr uint32_t TERRAIN_LOW_FVF         = 0x105;  // position, normal, one texture set
constexpr uint32_t TERRAIN_HIGH_FVF        = 0xF05;  // position, normal, four texture sets
constexpr uint32_t TERRAIN_LOW_VERTICES    = CHUNK_VERTS * CHUNK_VERTS;
constexpr uint32_t TERRAIN_HIGH_VERTICES   = 4 * CHUNK_SIZE * CHUNK_SIZE;
constexpr uint32_t TERRAIN_MODEL_RENDER_GROUP = 5;

struct TerrainLowVertex {
    Vec3  pos;
    Vec3  normal;
    float uv[2];
};
static_assert(sizeof(TerrainLowVertex) == 32);

// Sets 0..2 address the tile layers, set 3 the chunk (0..1).
struct TerrainHighVertex {
    Vec3  pos;
    Vec3  normal;
    float uv[4][2];
};
static_assert(sizeof(TerrainHighVertex) == 56);

uint32_t ChunkSelectDetail(TerrainChunk* chunk, CTerrain* terrain, const Vec3& focus);
void     TerrainBuildGeometry(CTerrainUpdate* update, CTerrain* terrain, ITerrain::BuildTask* task);
void     TerrainInstallGeometry(CTerrainUpdate* update, CTerrain* terrain, ITerrain::BuildTask* task);
void     TerrainLinkNeighbours(CTerrain* terrain, TrnCoord coord);
void     TerrainBuildLowGeometry(CTerrainUpdate* update, CTerrain* terrain, TrnCoord coord);
void     TerrainBuildHighGeometry(CTerrainUpdate* update, CTerrain* terrain, TrnCoord coord);
// The un-normalised normal of a sample (tile column x, row y); one-sided at
// the terrain's edges.
Vec3     TerrainSampleNormal(CTerrain* terrain, uint32_t x, uint32_t y);
void     TerrainComputeBoxErrors(CTerrain* terrain, TerrainChunk* chunk);
void     TerrainComputeBoxPeaks(CTerrain* terrain, TerrainChunk* chunk);
void     ChunkInstallModel(TerrainChunk* chunk, CTerrain* terrain);
void     ChunkUpdateEdgeMarkers(TerrainChunk* chunk, CTerrain* terrain);
// Puts the chunk in the install list unless it is there already.
void     TerrainQueueInstall(CTerrainUpdate* update, TerrainChunk* chunk);

// Writes texture sets 0..2 of a high-detail chunk's vertices from its tiles.
void TerrainBlendHiLayers(CTerrain* terrain, TerrainChunk* chunk, TerrainHighVertex* vertices);

// The installed mesh of a chunk, as drawn.
struct TrnChunkMesh {
    const uint8_t*  vertices     = nullptr;  // position (3 floats, world units) first in each vertex
    uint32_t        vertexCount  = 0;
    uint32_t        vertexStride = 0;
    const uint16_t* indices      = nullptr;  // triangle list
    uint32_t        indexCount   = 0;
    bool            high         = false;
};
// False when the chunk has no installed geoset.
bool ChunkGetInstalledMesh(const TerrainChunk* chunk, TrnChunkMesh* mesh);
// Appends three world positions per installed triangle.
void ChunkCollectTriangles(const TerrainChunk* chunk, TArray<Vec3>* out);
