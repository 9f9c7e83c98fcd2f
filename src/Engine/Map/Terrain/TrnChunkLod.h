// Chunk level of detail. The predecimate task decides per chunk, from the
// distance to the focus and each box's error byte, which boxes of its quadtree
// are split; the generation's decimate task then triangulates every changed
// chunk (a binary triangle tree per leaf box, refined along every edge that
// meets finer boxes, across chunk edges through split messages, so that no
// crack opens), and builds the index sets that install hands to the geosets.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/TrnTypes.h"

struct CTerrain;
struct CTerrainUpdate;
struct TerrainChunk;
struct TrnSplitList;
struct TrnSplitMessage;

// Edge codes: the low four bits are the box edge mask bit.
constexpr uint32_t EDGE_VERTICAL   = 0x10;
constexpr uint32_t EDGE_HORIZONTAL = 0x20;
constexpr uint32_t EDGE_LEFT       = 0x11;
constexpr uint32_t EDGE_RIGHT      = 0x12;
constexpr uint32_t EDGE_TOP        = 0x24;
constexpr uint32_t EDGE_BOTTOM     = 0x28;

// A split record: a box of the neighbour's quadtree to split along the shared edge.
struct TrnSplitNode {
    uint32_t      box;
    TrnSplitNode* next;
};

float LodMetric(const Vec3& focus, const Vec3& corner);
void  ChunkMeasureBoxes(TerrainChunk* chunk, const Vec3& focus, uint32_t* edgeBits, bool* changed);
void  ChunkEvaluateLod(TerrainChunk* chunk, const Vec3& focus, CTerrainUpdate* update);
// False when the budget is too short for the next step of work.
bool  TerrainRunDecimate(CTerrainUpdate* update, CTerrain* terrain, int64_t* budget);

void ChunkTriangulate(TerrainChunk* chunk, TrnCoord gridSize, TArray<TrnCoord>* triangulationList,
                      TArray<TrnSplitMessage>* messages);
void ChunkApplySplits(TerrainChunk* sender, TerrainChunk* receiver, uint32_t direction, TrnCoord gridSize,
                      TArray<TrnSplitMessage>* messages);
void ChunkRequestSplits(TerrainChunk* chunk, TArray<TrnSplitMessage>* messages);
void ChunkBuildIndices(TerrainChunk* chunk);

// Returns a chunk's four split lists to the node pool (chunk release).
void ChunkFreeSplitLists(TerrainChunk* chunk);
