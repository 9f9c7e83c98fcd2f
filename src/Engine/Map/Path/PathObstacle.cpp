/*
 * Sorts round obstacles into a grid of square cells over the map rectangle, turns that grid into
 * bytes and back, and answers point and sweep queries on it. Cells are stored row by row, with row
 * 0 at the greatest y, and each cell refers to a run in one shared obstacle array. An obstacle
 * that reaches into several cells is stored once in each, so a query need only look at the cells
 * it passes. The grid does not hold its rectangle: queries must be given the one it was built
 * with. The obstacle array must not be resized once the cells point into it.
 */
#include "Engine/Map/Path/PathObstacle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Map/MsChunk.h"

namespace {

// The widths of record 13.
constexpr uint32_t CELL_MAX_OBSTACLES = 255;
// The largest value of a 16-bit field, in which the obstacle count and each cell's first index are
// written; a cell's own count gets 8 bits.
constexpr uint32_t GRID_MAX_OBSTACLES = 65535;
// Far beyond any map; a bound on what a broken rectangle can allocate.
constexpr uint32_t MAX_CELLS = 1u << 20;

using BuildCell = std::vector<PathObstacle>;

// Enters the obstacle in each cell touched by its bounding square, widened by the margin and
// clipped to the rectangle. The margin only affects the choice of cells; the stored radius stays
// as given.
void AddObstacle(const GridRect& rect, uint32_t cellsX, uint32_t cellsY, float px, float py,
                 float r, std::vector<BuildCell>* cells) {
    float xmin = std::max(px - r - PATH_OBSTACLE_MARGIN, rect.x0);
    float xmax = std::min(px + r + PATH_OBSTACLE_MARGIN, rect.x1);
    float ymin = std::max(py - r - PATH_OBSTACLE_MARGIN, rect.y0);
    float ymax = std::min(py + r + PATH_OBSTACLE_MARGIN, rect.y1);
    if (!(xmin <= xmax && ymin <= ymax)) {
        LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__,
                    "Path: obstacle at (%f, %f) lies outside the map and is skipped", px, py);
        return;
    }
    // A square that merely touches the border has no area inside and is dropped without a message.
    if (xmin == xmax || ymin == ymax)
        return;
    // Rows count downwards from y1, so ymax gives the first row. With cells of 1024, a square from
    // 1000 to 2100 below y1 covers rows 0 to 2, the end row 3 being excluded.
    uint32_t rowFirst = MathFloorUnsigned((rect.y1 - ymax) / PATH_OBSTACLE_CELL_SIZE);
    uint32_t rowEnd   = std::min(MathCeilUnsigned((rect.y1 - ymin) / PATH_OBSTACLE_CELL_SIZE), cellsY);
    uint32_t colFirst = MathFloorUnsigned((xmin - rect.x0) / PATH_OBSTACLE_CELL_SIZE);
    uint32_t colEnd   = std::min(MathCeilUnsigned((xmax - rect.x0) / PATH_OBSTACLE_CELL_SIZE), cellsX);
    for (uint32_t row = rowFirst; row < rowEnd; ++row)
        for (uint32_t col = colFirst; col < colEnd; ++col)
            (*cells)[size_t(row) * cellsX + col].push_back({px, py, r});
}

}  // namespace

// Gathers the obstacles per cell first, because the run lengths are unknown until all are placed,
// then packs the runs into one array. Within a cell the order of the placements is kept, so it
// also decides the written bytes.
void PathObstacleBuild(const GridRect& rect, const PathObstaclePlacement placements[],
                       uint32_t count, PathObstacleGrid* grid) {
    // The rectangle comes from the map file: a broken one gets no grid.
    if (!std::isfinite(rect.x0) || !std::isfinite(rect.x1) || !std::isfinite(rect.y0) ||
        !std::isfinite(rect.y1) || !(rect.x0 < rect.x1) || !(rect.y0 < rect.y1) ||
        double(rect.x1 - rect.x0) * double(rect.y1 - rect.y0) >
            double(MAX_CELLS) * PATH_OBSTACLE_CELL_SIZE * PATH_OBSTACLE_CELL_SIZE ||
        rect.x1 - rect.x0 > 65535 * PATH_OBSTACLE_CELL_SIZE ||
        rect.y1 - rect.y0 > 65535 * PATH_OBSTACLE_CELL_SIZE) {
        LogMsg(LOG_ERROR, "Path: map rectangle (%f, %f, %f, %f) gets no obstacle grid", rect.x0,
               rect.y0, rect.x1, rect.y1);
        *grid = PathObstacleGrid();
        return;
    }
    // Rounded up, so a side of 2500 gets three cells, the last covering only 452 units. The
    // partial cells lie at the x1 and y0 sides.
    grid->cellsX = MathCeilUnsigned((rect.x1 - rect.x0) / PATH_OBSTACLE_CELL_SIZE);
    grid->cellsY = MathCeilUnsigned((rect.y1 - rect.y0) / PATH_OBSTACLE_CELL_SIZE);
    std::vector<BuildCell> cells(size_t(grid->cellsX) * grid->cellsY);
    for (uint32_t i = 0; i < count; ++i) {
        const PathObstaclePlacement& p = placements[i];
        if (p.radius == 0)
            continue;
        // The negated comparison catches NaN as well as negative radii. A radius of zero was
        // already passed over silently above.
        if (!(p.radius > 0) || !std::isfinite(p.radius) || !std::isfinite(p.position.x) ||
            !std::isfinite(p.position.y)) {
            LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__,
                        "Path: obstacle with radius %f at (%f, %f) is skipped", p.radius,
                        p.position.x, p.position.y);
            continue;
        }
        AddObstacle(rect, grid->cellsX, grid->cellsY, p.position.x, p.position.y, p.radius, &cells);
    }
    size_t total = 0;
    bool   full  = false;
    for (const BuildCell& cell : cells) {
        // Counts stored copies, so an obstacle in four cells adds four.
        total += cell.size();
        full |= cell.size() > CELL_MAX_OBSTACLES;
    }
    // Written as they stand all the same: the server sums these exact bytes.
    if (full || total > GRID_MAX_OBSTACLES)
        LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__,
                    "Path: obstacle grid overflows its record (%u obstacles)", unsigned(total));
    // Both arrays get their final size before any pointer into the obstacles is taken.
    grid->cells.SetCount(uint32_t(cells.size()));
    grid->obstacles.SetCount(uint32_t(total));
    PathObstacle* next = grid->obstacles.Ptr();
    for (size_t i = 0; i < cells.size(); ++i) {
        // An empty cell still gets a pointer, to where the next run starts, so that its written
        // index stays within 0 to the total.
        grid->cells[uint32_t(i)] = {uint32_t(cells[i].size()), next};
        for (const PathObstacle& o : cells[i])
            *next++ = o;
    }
}

// Writes three 16-bit values, then 3 bytes per cell, then 12 bytes per obstacle, the layout
// PathObstacleRead expects.
void PathObstacleWrite(const PathObstacleGrid& grid, TArray<uint8_t>* buffer) {
    MsChunkWriteU16(buffer, grid.cellsX);
    MsChunkWriteU16(buffer, grid.cellsY);
    MsChunkWriteU16(buffer, grid.obstacles.Count());
    for (const PathObstacleCell& cell : grid.cells) {
        buffer->Add(uint8_t(cell.count));
        // The pointer is stored as an index into the shared array, from which the reader rebuilds
        // it.
        MsChunkWriteU16(buffer, uint32_t(cell.first - grid.obstacles.Ptr()));
    }
    for (const PathObstacle& o : grid.obstacles) {
        MsChunkWriteF32(buffer, o.x);
        MsChunkWriteF32(buffer, o.y);
        MsChunkWriteF32(buffer, o.radius);
    }
}

// The caller's cursor moves only on success. A bad cell range returns false with the grid already
// partly filled, so its contents must not be used then.
bool PathObstacleRead(const uint8_t** cursor, const uint8_t* end, PathObstacleGrid* grid) {
    MsChunkCursor r{*cursor, end};
    if (r.Left() < 6)
        return false;
    uint32_t cellsX = r.U16(), cellsY = r.U16(), count = r.U16();
    uint64_t cellCount = uint64_t(cellsX) * cellsY;
    // Checked before the arrays are sized, in 64 bits because the product of two 16-bit sides
    // times 3 can exceed 32. A grid of 2 by 3 cells with 4 obstacles needs 18 + 48 = 66 bytes.
    if (cellCount * 3 + uint64_t(count) * 12 > r.Left())
        return false;
    grid->cellsX = cellsX;
    grid->cellsY = cellsY;
    grid->cells.SetCount(uint32_t(cellCount));
    grid->obstacles.SetCount(count);
    for (PathObstacleCell& cell : grid->cells) {
        uint32_t n = r.U8(), first = r.U16();
        // An empty run may start at count itself, as trailing empty cells do.
        if (first + n > count)
            return false;
        cell = {n, grid->obstacles.Ptr() + first};
    }
    // Braced initialisers are evaluated from left to right, so the fields are read in file order.
    for (PathObstacle& o : grid->obstacles)
        o = {r.F32(), r.F32(), r.F32()};
    *cursor = r.p;
    return true;
}

// One cell is enough, since the build entered each obstacle in all cells its square reaches.
// Points on the rectangle's border count as outside.
bool PathObstacleIsPointInside(const PathObstacleGrid& grid, const GridRect& rect, Vec2 point) {
    if (!(rect.x0 < point.x && point.x < rect.x1 && rect.y0 < point.y && point.y < rect.y1))
        return false;
    uint32_t col = MathFloorUnsigned((point.x - rect.x0) / PATH_OBSTACLE_CELL_SIZE);
    uint32_t row = MathFloorUnsigned((rect.y1 - point.y) / PATH_OBSTACLE_CELL_SIZE);
    if (col >= grid.cellsX || row >= grid.cellsY)
        return false;
    const PathObstacleCell& cell = grid.cells[row * grid.cellsX + col];
    for (uint32_t i = 0; i < cell.count; ++i) {
        const PathObstacle& o  = cell.first[i];
        float               dx = o.x - point.x, dy = o.y - point.y;
        // A point exactly on the circle is not inside: radius 5 and offset (3, 4) compare 25 > 25.
        if (o.radius * o.radius > dx * dx + dy * dy)
            return true;
    }
    return false;
}

// Sweeps a circle of extraRadius from origin along motion and returns the fraction of motion at
// which it touches an obstacle, 0 if it already overlaps one it moves towards, or infinity for no
// hit.
float PathObstacleFindHit(const PathObstacleGrid& grid, const GridRect& rect, Vec2 origin,
                          Vec2 motion, float extraRadius, const GridRect& clip, Vec2* outCentre,
                          float* outRadius) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    *outCentre          = {INF, INF};
    *outRadius          = 0;
    // A zero motion would make lengthSq zero, by which t is divided.
    if ((motion.x == 0 && motion.y == 0) || grid.cells.Count() == 0)
        return INF;
    // The walker's cells split the rectangle evenly, as the server's movement
    // walks them; they are narrower than the grid's cells when a side is not
    // a multiple of 1024, and the agents' positions must match the server's.
    CGridWalker walker;
    GridWalkInit(&walker, rect, grid.cellsX, grid.cellsY);
    if (!GridWalkStartRay(&walker, origin, motion, clip))
        return INF;
    float lengthSq = motion.x * motion.x + motion.y * motion.y;
    float best     = INF;
    for (;;) {
        if (walker.column < grid.cellsX && walker.row < grid.cellsY) {
            const PathObstacleCell& cell = grid.cells[walker.row * grid.cellsX + walker.column];
            for (uint32_t i = 0; i < cell.count; ++i) {
                const PathObstacle& o = cell.first[i];
                Vec2  d = {origin.x - o.x, origin.y - o.y};
                float b = d.x * motion.x + d.y * motion.y;
                // The circle is not approaching this centre. Skipping it before the overlap test
                // lets a walker that already overlaps an obstacle move away.
                if (b >= 0)
                    continue;
                float R      = o.radius + extraRadius;
                float distSq = d.x * d.x + d.y * d.y;
                if (distSq < R * R) {
                    *outCentre = {o.x, o.y};
                    *outRadius = o.radius;
                    return 0;
                }
                float c    = distSq - R * R;
                // Solves |d + t * motion| = R for the earlier t. With motion (10, 0), d = (-8, 0)
                // and R = 3, b is -80, c is 55 and disc is 900, so t = (80 - 30) / 100 = 0.5. A
                // path that only grazes the circle has disc 0 and is no hit.
                float disc = b * b - lengthSq * c;
                if (!(disc > 0))
                    continue;
                float t = (-b - std::sqrt(disc)) / lengthSq;
                if (t < 0)
                    continue;
                if (t < best) {
                    best       = t;
                    *outCentre = {o.x, o.y};
                    *outRadius = o.radius;
                }
            }
        }
        // Tested after the whole cell, so its obstacles have all been compared; later cells are
        // not visited once one has given a hit.
        if (best != INF)
            return best;
        if (!GridWalkStep(&walker))
            return best;
    }
}
