// What the terrain queries share: height reads, the disc footprint, the
// triangle geometry of a chunk's level-of-detail trees and the walk over a
// chunk's leaf boxes and their triangles.
#pragma once
#include <cmath>
#include <cstdint>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTable.h"

inline float TrnHeight(const CTerrain* terrain, uint32_t col, uint32_t row) {
    const TrnBlockGrid<float>& g = terrain->mapMgr.heights;
    const float* block = g.blocks[(row >> CHUNK_SIZE_LOG2) * g.blocksX + (col >> CHUNK_SIZE_LOG2)];
    return block[(row & (CHUNK_SIZE - 1)) * CHUNK_SIZE + (col & (CHUNK_SIZE - 1))];
}

inline bool TrnFinite(float a, float b) {
    return std::isfinite(a) && std::isfinite(b);
}

// The cells (x1 and y1 exclusive) and chunks a disc's bounding square covers.
struct TrnFootprint {
    uint32_t c0, r0, c1, r1;
    TrnRect  chunks;
};
// False when the square misses the terrain; r must be finite.
bool TrnCircleFootprint(const CTerrain* terrain, float x, float y, float r, TrnFootprint* out);

// Test flags of the altitude's triangle test.
constexpr uint32_t TRN_TEST_ALTITUDE = 0x1;
constexpr uint32_t TRN_TEST_NORMAL   = 0x2;

// Vertices relative to the disc's centre. 1 when the triangle touches the
// disc; then lowers *altitude to the triangle's highest point inside the disc
// and adds its unit normal to *normal, as the flags ask.
uint32_t TrnTriangleTest(const Vec3& a, const Vec3& b, const Vec3& c, float r, uint32_t flags, float* altitude,
                         Vec3* normal);
// 1 when any corner, or the centre, or an edge meets the disc (no outputs).
uint32_t TrnTriangleTouches(const Vec3& a, const Vec3& b, const Vec3& c, float r);

// Box and triangle bits of a box map.
inline bool TrnBoxExists(const TrnChunkBox* map, uint32_t box) {
    return !box || (map->m_boxMap[1 + ((box - 1) >> 3)] >> ((box - 1) & 7) & 1);
}
inline bool TrnBoxIsSplit(const TrnChunkBox* map, uint32_t box) {
    return box < TRN_SPLIT_BOXES && (map->m_boxMap[1 + (box >> 1)] >> ((box & 1) * 4) & 0xF);
}
// Only nodes below 2 s^2 - 2 of a box of s tiles have children.
inline bool TrnNodeIsSplit(const TrnChunkBox* map, uint32_t box, uint32_t node) {
    uint32_t s = g_trnTables.boxSize[box];
    if (node >= 2 * s * s - 2)
        return false;
    uint32_t bit = g_trnTables.boxBitOffset[box] + 2 * node + 2;
    return (map->m_triangles[bit >> 3] >> (bit & 7) & 3) != 0;
}

// Where a chunk lies: its column and row, its left and top edges.
struct TrnChunkFrame {
    uint32_t cx, cy;
    float    ox, oy;
};
inline TrnChunkFrame TrnFrameOf(const CTerrain* terrain, const TerrainChunk* chunk, uint32_t cx, uint32_t cy) {
    if (chunk)
        return {cx, cy, chunk->origin.x, chunk->origin.y};
    return {cx, cy, terrain->rect.x0 + TERRAIN_CHUNK_SIZE * float(cx), terrain->rect.y1 - TERRAIN_CHUNK_SIZE * float(cy)};
}

// The tile position inside the chunk of vertex k (0..2) of a node of a box.
inline TrnCoord TrnNodeTile(uint32_t box, uint32_t node, uint32_t k) {
    const TrnTables& t     = g_trnTables;
    uint32_t         shift = CHUNK_SIZE_LOG2 - uint32_t(std::countr_zero(t.boxSize[box]));
    TrnCoord         p     = t.vertPos[t.triVerts[node][k]];
    return {t.boxCorner[box].x + (p.x >> shift), t.boxCorner[box].y + (p.y >> shift)};
}
inline Vec3 TrnTileVertex(const CTerrain* terrain, const TrnChunkFrame& f, TrnCoord tile) {
    return {f.ox + TERRAIN_TILE_SIZE * float(tile.x), f.oy - TERRAIN_TILE_SIZE * float(tile.y),
            TrnHeight(terrain, CHUNK_SIZE * f.cx + tile.x, CHUNK_SIZE * f.cy + tile.y)};
}
inline void TrnNodeVertices(const CTerrain* terrain, const TrnChunkFrame& f, uint32_t box, uint32_t node, Vec3 out[3]) {
    for (uint32_t k = 0; k < 3; ++k)
        out[k] = TrnTileVertex(terrain, f, TrnNodeTile(box, node, k));
}

// Built and triangulated: its box map and peaks describe its surface.
inline bool TrnChunkHasLod(const TerrainChunk* chunk) {
    return chunk && ChunkIsBuilt(chunk) && !chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED) && chunk->boxCurrent;
}

// The chunk record whose level-of-detail triangles stand for the chunk's
// surface, after running the terrain's work for it: null when the chunk has
// none or is not triangulated yet (its triangle bits mean nothing then).
TerrainChunk* TrnTriangulatedChunk(CTerrain* terrain, uint32_t cx, uint32_t cy);

// TerrainQueryAltitudeLod of a disc of radius 1 at (x, y) that lies wholly
// inside the leaf triangle (box, node) of the chunk's drawn surface, a unit
// or more from each of its edges: that triangle alone answers, and the walk
// over the chunk's boxes would find no other.
float TrnLodAltitudeInside(const CTerrain* terrain, const TrnChunkFrame& f, uint32_t box, uint32_t node, float x,
                           float y);

// The same for a chunk without drawn surface (the grid's triangles): false
// unless (x, y) lies margin (at least 2) or more inside one grid triangle;
// a null altitude only asks whether it does.
bool TrnGridAltitudeInside(const CTerrain* terrain, float x, float y, float margin, float* altitude);
// The height of the grid triangle under (x, y) at that very point (the
// queries above take the highest point of a disc of radius 1 at least);
// false beside the grid.
bool TrnGridHeightAt(const CTerrain* terrain, float x, float y, float* altitude);

enum TrnBoxVerdict : uint32_t {
    TRN_BOX_FAIL,
    TRN_BOX_PASS,
    TRN_BOX_SETTLED,  // answered whole: neither split nor listed
};

// The walk over a chunk's current box map: boxes that pass the box test go
// down to their leaves, whose triangle trees are walked with the triangle
// test (inner nodes with leaf == false). Returns 1 when a leaf triangle
// passed or a box settled. stack holds 4 + 3 x 5 boxes or 2 + 11 nodes;
// leaves up to 1024 boxes.
template <class BoxTest, class TriTest>
uint32_t TrnChunkWalk(const TrnChunkBox* map, uint32_t* stack, uint16_t* leaves, BoxTest&& boxTest,
                      TriTest&& triTest) {
    uint32_t result = 0, leafCount = 0;
    if (!TrnBoxExists(map, 1) && !TrnBoxExists(map, 2) && !TrnBoxExists(map, 3) && !TrnBoxExists(map, 4)) {
        leaves[leafCount++] = 0;
    } else {
        uint32_t top = 0;
        for (uint32_t b = 4; b >= 1; --b)
            stack[top++] = b;
        while (top) {
            uint32_t      box     = stack[--top];
            TrnBoxVerdict verdict = boxTest(box);
            if (verdict == TRN_BOX_FAIL)
                continue;
            if (verdict == TRN_BOX_SETTLED) {
                // The box's answer came from its peak: it still touches the disc.
                result = 1;
                continue;
            }
            if (TrnBoxIsSplit(map, box)) {
                for (uint32_t c = 4; c >= 1; --c)
                    stack[top++] = 4 * box + c;
            } else {
                leaves[leafCount++] = uint16_t(box);
            }
        }
    }
    for (uint32_t i = 0; i < leafCount; ++i) {
        uint32_t box = leaves[i], top = 0;
        stack[top++] = 1;
        stack[top++] = 0;
        while (top) {
            uint32_t node  = stack[--top];
            bool     inner = TrnNodeIsSplit(map, box, node);
            if (!triTest(box, node, !inner))
                continue;
            if (inner) {
                stack[top++] = 2 * node + 3;
                stack[top++] = 2 * node + 2;
            } else {
                result = 1;
            }
        }
    }
    return result;
}

// The box's corners relative to a point: left, top, right, bottom.
struct TrnBoxEdges {
    float left, top, right, bottom;
};
inline TrnBoxEdges TrnBoxEdgesOf(const TrnChunkFrame& f, uint32_t box, float x, float y) {
    const TrnTables& t = g_trnTables;
    float left = f.ox + TERRAIN_TILE_SIZE * float(t.boxCorner[box].x) - x;
    float top  = f.oy - TERRAIN_TILE_SIZE * float(t.boxCorner[box].y) - y;
    float size = TERRAIN_TILE_SIZE * float(t.boxSize[box]);
    return {left, top, left + size, top - size};
}
// The box meets the square [-r, r]^2.
inline bool TrnBoxMeetsSquare(const TrnBoxEdges& e, float r) {
    return std::fmax(-r, e.left) < std::fmin(r, e.right) && std::fmax(-r, e.bottom) < std::fmin(r, e.top);
}

// The most triangles the surface line visits in one chunk (1000); tests
// lower it to reach the limit.
void TrnQuerySetLineStepLimit(uint32_t steps);
// Tests: the surface line and its below test without their shortcuts (the
// full box searches, every edge's quotients, every leaf's bounds).
void TrnQuerySetLineShortcuts(bool use);
// The segment and ray tests pass by the parts of the segment that the block
// height bounds rule out (on by default); tests turn it off to compare.
void TrnQuerySetBlockBounds(bool use);

// The overlay vertex list and the line scratch, module-wide.
TArray<Vec3>* TrnQueryLineScratch();
TArray<Vec3>* TrnQueryGeoScratch();
