// CGridWalker visits, in order, the cells of a uniform grid that a ray or a
// segment crosses, so line queries look only at the cells along the line.
// The polygon tests of the same service serve regions given as corner lists.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

struct GridRect {
    float x0, y0, x1, y1;
};

struct GridEdge {
    Vec2 start;
    Vec2 vector;
};

struct CGridWalker {
    uint32_t limited = 0;
    uint32_t range[4] = {};  // x0, y0, x1, y1 when limited; x1, y1 exclusive
    float    remaining = 0;
    uint32_t columns = 0, rows = 0;
    GridRect grid = {};
    Vec2     position = {};
    Vec2     direction = {};
    uint32_t column = 0, row = 0;  // row 0 is the top row
    GridEdge edges[4] = {};        // top, bottom, left, right of the current cell
    float    cellWidth = 0, cellHeight = 0;
};

void     GridWalkInit(CGridWalker* walker, const GridRect& grid, uint32_t columns, uint32_t rows);
uint32_t GridWalkStartSegment(CGridWalker* walker, const Vec2& from, const Vec2& to);
uint32_t GridWalkStartRay(CGridWalker* walker, const Vec2& origin, const Vec2& direction,
                          const GridRect& clip);
uint32_t GridWalkStep(CGridWalker* walker);
void     GridWalkCellRect(const CGridWalker* walker, GridRect* out);

// The segment walk under the names the terrain's line queries use.
inline uint32_t GridWalkStart(CGridWalker* walker, const Vec2& from, const Vec2& to) {
    return GridWalkStartSegment(walker, from, to);
}
inline uint32_t GridWalkNext(CGridWalker* walker) {
    return GridWalkStep(walker);
}

using Polygon2d = TArray<Vec2>;

// 1 when the polygon winds around the point.
uint32_t PolyContainsPoint(const Vec2& point, const Polygon2d& polygon);
void     PolyCentroidRadius(const Polygon2d& polygon, Vec2* centre, float* radiusSq);
