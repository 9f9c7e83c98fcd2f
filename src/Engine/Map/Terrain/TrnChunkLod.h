// Chunk level of detail: the predecimate evaluation of one chunk and the
// decimate task that triangulates and models a generation. Until the level of
// detail exists, evaluation changes nothing and the decimate task finishes at
// once without output.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"

struct CTerrain;
struct CTerrainUpdate;
struct TerrainChunk;

void ChunkEvaluateLod(TerrainChunk* chunk, const Vec3& focus, CTerrainUpdate* update);
// False when the budget is too short for the next step of work.
bool TerrainRunDecimate(CTerrainUpdate* update, CTerrain* terrain, int64_t* budget);
