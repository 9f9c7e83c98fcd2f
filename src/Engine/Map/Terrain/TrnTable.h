// Tables of the canonical chunk frame (32 x 32 tiles, 33 x 33 vertex
// positions, x right and y down), built once before any terrain exists and
// constant afterwards: the box quadtree, the triangle binary tree, the
// numbering of vertices, and the lookup tables of the texture encoders.
//
// Boxes: box 0 is the chunk; the children of box b are 4b + 1 (top-left),
// 4b + 2 (top-right), 4b + 3 (bottom-left) and 4b + 4 (bottom-right).
// Triangle nodes: node (a, b, c) has its right angle at a and its base from b
// to c; nodes 0 and 1 cut the chunk along its top-right to bottom-left
// diagonal, and the children of node k are 2k + 2 and 2k + 3. A box of n
// tiles uses the first 4n^2 - 2 nodes with coordinates divided by 32 / n.
#pragma once
#include <bit>
#include <cstdint>

#include "Engine/Map/Terrain/TrnTypes.h"

constexpr uint32_t TRN_BOXES          = 1365;
constexpr uint32_t TRN_SPLIT_BOXES    = 341;  // boxes of 2 tiles or more
constexpr uint32_t TRN_BOX_LEVELS     = CHUNK_SIZE_LOG2 + 1;
constexpr uint32_t TRN_TRI_NODES      = 4094;
constexpr uint32_t TRN_TRI_PARENTS    = 2046;  // nodes above the last level
constexpr uint32_t TRN_TRI_DEPTHS     = 11;    // depth 10 is half tiles
constexpr uint32_t TRN_VERTS          = CHUNK_VERTS * CHUNK_VERTS;
constexpr uint32_t TRN_EDGES          = 4;  // left, right, up, down, as the chunk directions
constexpr uint32_t TRN_ALPHA_STEPS    = 256;
constexpr uint32_t TRN_BLEND_ENTRIES  = 440;
constexpr uint32_t TRN_BLEND_TABLES   = 3;

// Edge mask bits of a box on the chunk's border.
constexpr uint32_t TRN_EDGE_MASK_LEFT   = 1;
constexpr uint32_t TRN_EDGE_MASK_RIGHT  = 2;
constexpr uint32_t TRN_EDGE_MASK_TOP    = 4;
constexpr uint32_t TRN_EDGE_MASK_BOTTOM = 8;

// Orientation codes of a triangle node: at even depths the corner of its
// square that holds the right angle, at odd depths the side that holds the base.
enum TrnTriOrientation : uint8_t {
    TRN_TRI_APEX_TOP_LEFT     = 0,
    TRN_TRI_APEX_BOTTOM_RIGHT = 1,
    TRN_TRI_APEX_BOTTOM_LEFT  = 2,
    TRN_TRI_APEX_TOP_RIGHT    = 3,
    TRN_TRI_BASE_LEFT         = 4,
    TRN_TRI_BASE_TOP          = 5,
    TRN_TRI_BASE_RIGHT        = 6,
    TRN_TRI_BASE_BOTTOM       = 7,
};

struct TrnTables {
    // Boxes.
    uint32_t boxSize[TRN_BOXES];
    TrnCoord boxCorner[TRN_BOXES];
    // The box of the same size across each edge, coordinates taken modulo 32;
    // crossing is 1 when that box lies in the neighbouring chunk.
    uint32_t boxAdjacent[TRN_EDGES][TRN_BOXES];
    uint32_t boxCrossing[TRN_EDGES][TRN_BOXES];
    uint32_t boxEdgeMask[TRN_BOXES];
    // Where the box's triangle tree starts in a box map's triangle bits.
    uint32_t boxBitOffset[TRN_BOXES];
    // The two nodes that together cover the box's square; the one with its
    // right angle on the square's left side first.
    uint32_t boxCover[TRN_BOXES][2];
    // Leaf order: the children of p are visited from 4p + 1 + boxFirstChild[p]
    // through boxNext, a path through the chunk with no jumps.
    uint8_t  boxFirstChild[TRN_SPLIT_BOXES];
    uint32_t boxNext[TRN_BOXES];

    // Triangle nodes.
    // The node of the same depth sharing the base; across the chunk's border,
    // the node with the same base moved by 32 (the same node of the next box).
    uint32_t triBaseNeighbor[TRN_TRI_NODES];
    uint8_t  triBoundary[TRN_TRI_NODES];  // an edge lies on the square's border
    uint32_t triSize[TRN_TRI_NODES];      // 32 >> (depth / 2)
    uint8_t  triOrientation[TRN_TRI_NODES];
    TrnCoord triBoxCorner[TRN_TRI_NODES];  // of the smallest aligned box holding the node
    uint32_t triVerts[TRN_TRI_NODES][3];   // vertex numbers of a, b, c

    // Vertices, numbered in the order the tree first uses them, so that a
    // coarse triangulation uses a short range of numbers.
    TrnCoord vertPos[TRN_VERTS];
    uint32_t vertOrder[TRN_VERTS];  // y * 33 + x -> vertex number

    // Texture coordinates of the 33 vertex columns (or rows) of a chunk.
    float texCoord[CHUNK_VERTS];

    // Light-map encoder: 0x70000 / i, 0 for i = 0.
    uint32_t alphaStep[TRN_ALPHA_STEPS];
    // Colour blending: four equal 16-bit lanes per entry.
    uint64_t blend[TRN_BLEND_TABLES][TRN_BLEND_ENTRIES];
};

// Builds the tables; later calls do nothing. Needs no graphics device.
void TrnTableInit();
bool TrnTableIsBuilt();

// Valid after TrnTableInit.
extern const TrnTables& g_trnTables;

// Nodes 0 and 1 have depth 0; depth d holds nodes 2^(d+1) - 2 .. 2^(d+2) - 3.
inline uint32_t TrnTriDepth(uint32_t node) {
    return uint32_t(std::bit_width(node + 2)) - 2;
}
