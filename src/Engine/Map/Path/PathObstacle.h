// Circular obstacles (the blocking footprints of the ground cover) in a grid
// of 1024-unit cells over the map rectangle, so that a point test reads one
// cell and a ray query stops at the first cell with a hit.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Services/GridWalker.h"

constexpr float PATH_OBSTACLE_CELL_SIZE = 1024.0f;
// Obstacles are registered this far beyond their radius in every cell.
constexpr float PATH_OBSTACLE_MARGIN = 100.0f;

struct PathObstacle {
    float x, y, radius;
};

struct PathObstacleCell {
    uint32_t      count;
    PathObstacle* first;
};

struct PathObstacleGrid {
    uint32_t                 cellsX = 0, cellsY = 0;
    TArray<PathObstacleCell> cells;  // row-major, row 0 along the rectangle's top
    TArray<PathObstacle>     obstacles;
};

struct PathObstaclePlacement {
    Vec2  position;
    float radius;
};

// Every placement with a radius other than 0 becomes an obstacle in each cell
// its box (radius plus the margin) reaches.
void PathObstacleBuild(const GridRect& rect, const PathObstaclePlacement placements[],
                       uint32_t count, PathObstacleGrid* grid);
// Record 13's payload, exactly as the server sums it.
void PathObstacleWrite(const PathObstacleGrid& grid, TArray<uint8_t>* buffer);
// False when the payload is short or a cell names obstacles beyond the list.
bool PathObstacleRead(const uint8_t** cursor, const uint8_t* end, PathObstacleGrid* grid);

// True strictly inside some obstacle.
bool PathObstacleIsPointInside(const PathObstacleGrid& grid, const GridRect& rect, Vec2 point);
// The fraction of the motion at which a circle of extraRadius moving from
// origin first touches an obstacle, +infinity when none; 0 when it starts inside.
float PathObstacleFindHit(const PathObstacleGrid& grid, const GridRect& rect, Vec2 origin,
                          Vec2 motion, float extraRadius, const GridRect& clip, Vec2* outCentre,
                          float* outRadius);
