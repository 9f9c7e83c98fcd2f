// The ground's walkable boundary from the terrain: 96-unit tiles of two
// triangles each are classified by slope, flooded outward from the start
// points, and the flooded area's outline is traced, simplified and handed to
// the build as segments. Also the rasterising of the ground path map back
// onto a tile grid.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathBsp.h"

constexpr float PATH_FLOOD_TILE = 96.0f;

enum PathFloodCellFlag : uint32_t {
    FLOOD_CLASS_MASK  = 3,  // 0 walkable, 1 blocked, 2 steep
    FLOOD_BLOCKED     = 1,
    FLOOD_STEEP       = 2,
    FLOOD_FLOODED     = 4,
    FLOOD_PORTAL      = 0x10,
    FLOOD_NEAR_PORTAL = 0x20,  // near a portal line or a start point
    FLOOD_TERMINATOR  = 0x40,  // closes a loop in a list of loops
};

struct PathFloodCell {
    float    slope;  // radians from the horizontal
    uint32_t flags;
};

// The flood grid: (Wv + 2) x (Hv + 2) tiles over the map rectangle grown by
// one tile, two cells per tile row by row, the outer ring blocked.
struct PathFloodGrid {
    uint32_t                   w = 0, h = 0;  // tiles
    double                     x0 = 0, y1 = 0;  // left and top edges
    std::vector<PathFloodCell> cells;
};

// Classifies the terrain and marks portal lines and start points; false (and
// an empty grid) when the terrain is smaller than 2 x 2 samples.
bool PathFloodSetup(uint32_t buildWord, const PathHeightGrid& terrain, double x0, double y1,
                    const Vec2* starts, uint32_t startCount, const Vec2* portalPoints,
                    uint32_t portalPointCount, PathFloodGrid* grid);

// Floods the set-up grid from each start point in turn (FLOOD_FLOODED).
void PathFloodFill(uint32_t buildWord, const Vec2* starts, uint32_t startCount,
                   PathFloodGrid* grid);

// A vertex of a traced loop, with the flags of the flooded cell beside it.
struct PathLoopVertex {
    float    x, y;
    uint32_t flags;
};

// The simplified loops of every start point's pass, each closed by a copy of
// its first vertex and then a terminator (0, 0, FLOOD_TERMINATOR).
void PathFloodLoops(uint32_t buildWord, const PathHeightGrid& terrain, double x0, double y1,
                    const Vec2* starts, uint32_t startCount, const Vec2* portalPoints,
                    uint32_t portalPointCount, std::vector<PathLoopVertex>* loops);

// Appends the ground's boundary segments (map 0, no portal) and shuffles the
// whole list with the fixed seed 0. Nothing without start points or terrain.
void PathFloodTerrain(uint32_t buildWord, const PathHeightGrid& terrain, double x0, double y1,
                      const Vec2* starts, uint32_t startCount, const Vec2* portalPoints,
                      uint32_t portalPointCount, std::vector<PathSegment>* segments);

// Sets to 0 every tile of the map (C x R tiles of 96 from the top-left
// corner, filled with 1 by the caller) that a trapezoid of the ground covers.
void PathFloodTileMap(const PathState* path, Vec2 corner, uint32_t columns, uint32_t rows,
                      uint8_t* tiles);
