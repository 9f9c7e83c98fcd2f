// Footprints and the trail. Each footstep on the terrain leaves a print cut
// along the terrain's triangles so that it lies on the ground; prints are kept
// in square chunks of the world, one dynamic vertex set and one model each,
// and a full chunk recycles its oldest prints. The trail marks the own
// character's path on a coarse grid for the world map. Everything lives from
// AvFootprintInit to AvFootprintClear of one map (interactive thread).
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Path/PathPoint.h"

constexpr float    AV_FOOTPRINT_CHUNK_SIZE     = 3072.0f;
constexpr uint32_t AV_FOOTPRINT_MAX_CHUNKS     = 256;
constexpr uint32_t AV_FOOTPRINT_CHUNK_VERTICES = 512;
constexpr float    AV_FOOTPRINT_TILE_SIZE      = 96.0f;
constexpr float    AV_FOOTPRINT_TRAIL_CELL     = 1152.0f;
// Archive file ids of the print atlases (4 columns by 2 rows).
constexpr uint32_t AV_FOOTPRINT_TEXTURE_PLAIN = 87548;
constexpr uint32_t AV_FOOTPRINT_TEXTURE_BUMP  = 191423;

struct AvFootprintVertex {
    float x, y, z, u, v;
};

void AvFootprintInit();
void AvFootprintClear();
// ground: the agent's path position (plane 0 the terrain); foot: the point
// the print centres on; facing: horizontal direction; kind 0..3 (odd kinds
// mirrored, 0 and 1 the right half of the atlas).
void AvFootprintAdd(const PathPoint& ground, const Vec3& foot, const Vec2& facing, float scale, uint32_t kind);
// Appends the models of the 3 x 3 chunks around the camera.
void AvFootprintRender(float seconds, TArray<HGrModel>* renderList);
void AvFootprintVisit(float x, float y);
// The trail cells (row-major), null before init.
const uint16_t* AvGetFootprintState(uint32_t* cols, uint32_t* rows);

// ---- Test seams ----

// The print last built (vertices and chunk-based indices), kept until the next print.
const TArray<AvFootprintVertex>& AvFootprintTestVertices();
const TArray<uint16_t>&          AvFootprintTestIndices();
struct AvFootprintChunkInfo {
    HGrDynaset dynaset;
    HGrModel   model;
    uint32_t   prints;        // entries of the FIFO
    uint32_t   vertexCount;   // the ring size once full
    uint32_t   vertexIndex;
    uint32_t   freeVertices;
    uint32_t   indexCount;
};
bool     AvFootprintTestChunk(int32_t cellX, int32_t cellY, AvFootprintChunkInfo* info);
uint32_t AvFootprintTestChunkCount();
Vec3     AvFootprintTestLastPrint();
void     AvFootprintTestSetLastPrint(const Vec3& point);
// From the next init: 0 plain prints, 1 lit prints, -1 as the device allows.
void AvFootprintTestForceMode(int mode);
bool AvFootprintTestBumpMode();
