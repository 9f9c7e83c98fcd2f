/*
 * Steps through the cells of a uniform grid along a line, and tests points against polygons.
 * GridWalkInit must come first, since both starts divide by the cell sizes it sets. A start puts
 * the walker in its first cell, and each step then crosses one edge into a neighbour. Position,
 * remaining length, cell numbers and the four cell edges all live in the walker and must move
 * together. A result of 0 ends the walk, so stepping makes sense only after a start or step that
 * gave 1.
 */
#include "Engine/Services/GridWalker.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Base/Rtl/Assert.h"

namespace {

enum Edge : uint32_t { EDGE_TOP, EDGE_BOTTOM, EDGE_LEFT, EDGE_RIGHT };

void SetEdges(GridEdge edges[4], const GridRect& r) {
    float w = r.x1 - r.x0, h = r.y1 - r.y0;
    edges[EDGE_TOP]    = {{r.x0, r.y1}, {w, 0}};
    edges[EDGE_BOTTOM] = {{r.x1, r.y0}, {-w, 0}};
    edges[EDGE_LEFT]   = {{r.x0, r.y0}, {0, h}};
    edges[EDGE_RIGHT]  = {{r.x1, r.y1}, {0, -h}};
}

// Where the walk's line meets an edge within the edge and within the length
// still to go; parallel lines never meet.
bool Meets(const CGridWalker* w, const GridEdge& edge, float* t) {
    float s;
    if (!MathLineIntersect2d(w->position, w->direction, edge.start, edge.vector, t, &s))
        return false;
    return s >= 0 && s <= 1 && *t >= 0 && *t <= w->remaining;
}

void Advance(CGridWalker* w, float t) {
    w->position.x += w->direction.x * t;
    w->position.y += w->direction.y * t;
    w->remaining -= t;
}

// Shifts the stored edges by one cell instead of rebuilding them, so the shift must match the
// change of row or column made beside it.
void MoveEdges(CGridWalker* w, float dx, float dy) {
    for (GridEdge& e : w->edges) {
        e.start.x += dx;
        e.start.y += dy;
    }
}

// Cell numbers are unsigned, so a step left from column 0 or up from row 0 wraps to 0xFFFFFFFF and
// fails the upper bound. That is why no test for negative numbers is needed.
bool InRange(const CGridWalker* w) {
    if (w->limited)
        return w->column >= w->range[0] && w->column < w->range[2] && w->row >= w->range[1] &&
               w->row < w->range[3];
    return w->column < w->columns && w->row < w->rows;
}

// Finds the cell the walk begins in. A start outside the grid is first moved along the line to the
// nearest crossing of the grid's outline, which also uses up part of the remaining length; if
// there is no crossing, the result is 0.
uint32_t FirstCell(CGridWalker* w) {
    const GridRect& g = w->grid;
    Vec2 p = w->position;
    bool inside = p.x >= g.x0 && p.x < g.x1 && p.y >= g.y0 && p.y < g.y1;
    if (!inside) {
        if (w->direction.x == 0 && w->direction.y == 0)
            return 0;
        GridEdge outline[4];
        SetEdges(outline, g);
        float best = std::numeric_limits<float>::infinity();
        for (const GridEdge& edge : outline) {
            float t;
            if (Meets(w, edge, &t) && t < best)
                best = t;
        }
        if (best == std::numeric_limits<float>::infinity())
            return 0;
        Advance(w, best);
    }
    // Rounding in the advance can leave the point just outside, and a negative quotient must not
    // be converted to unsigned. The far border also needs the cap below: on a grid from 0 to 100
    // with 10 columns, x = 100 gives column 10, which becomes 9.
    float x = std::fmin(std::fmax(w->position.x, g.x0), g.x1);
    float y = std::fmin(std::fmax(w->position.y, g.y0), g.y1);
    w->column = std::min(uint32_t(std::floor((x - g.x0) / w->cellWidth)), w->columns - 1);
    w->row    = std::min(uint32_t(std::floor((g.y1 - y) / w->cellHeight)), w->rows - 1);
    if (w->limited && !InRange(w))
        return 0;
    GridRect cell;
    GridWalkCellRect(w, &cell);
    SetEdges(w->edges, cell);
    return 1;
}

// Converting a float outside the range of uint32_t is undefined, so NaN and negatives become 0 and
// large values stop at 0xFFFFFF00, the largest float below 2^32.
uint32_t ClampCell(float v) {
    return v <= 0 || std::isnan(v) ? 0u : v >= 4294967040.0f ? 0xFFFFFF00u : uint32_t(v);
}

} // namespace

void GridWalkInit(CGridWalker* walker, const GridRect& grid, uint32_t columns, uint32_t rows) {
    ASSERT(columns && rows);
    walker->limited    = 0;
    walker->grid       = grid;
    walker->columns    = columns;
    walker->rows       = rows;
    walker->cellWidth  = (grid.x1 - grid.x0) / float(columns);
    walker->cellHeight = (grid.y1 - grid.y0) / float(rows);
}

uint32_t GridWalkStartSegment(CGridWalker* walker, const Vec2& from, const Vec2& to) {
    // A segment walks the whole grid, whatever range an earlier ray used.
    walker->limited = 0;
    Vec2  d      = {to.x - from.x, to.y - from.y};
    float length = std::sqrt(d.x * d.x + d.y * d.y);
    if (length > 0) {
        walker->direction = {d.x / length, d.y / length};
        walker->remaining = length;
    } else {
        // A segment of no length still finds the cell it lies in, and the first step then returns
        // 0 because no direction is set.
        walker->direction = {0, 0};
        walker->remaining = 0;
    }
    walker->position = from;
    return FirstCell(walker);
}

uint32_t GridWalkStartRay(CGridWalker* walker, const Vec2& origin, const Vec2& direction,
                          const GridRect& clip) {
    const GridRect& g = walker->grid;
    walker->limited   = 1;
    walker->position  = origin;
    // The direction is kept as given, so distances along a ray count in multiples of its length.
    // With no end to the ray, only the cell range or the lack of a crossing stops it.
    walker->direction = direction;
    walker->remaining = std::numeric_limits<float>::infinity();
    // Starts round down and exclusive ends round up, so partly covered cells belong to the range.
    // Rows count down from the top: with y from 0 to 100 in 10 rows, a clip from 35 to 72 gives
    // rows 2 to 6.
    walker->range[0]  = ClampCell(std::floor((std::fmax(clip.x0, g.x0) - g.x0) / walker->cellWidth));
    walker->range[1]  = ClampCell(std::floor((g.y1 - std::fmin(clip.y1, g.y1)) / walker->cellHeight));
    walker->range[2]  = ClampCell(std::ceil((std::fmin(clip.x1, g.x1) - g.x0) / walker->cellWidth));
    walker->range[3]  = ClampCell(std::ceil((g.y1 - std::fmax(clip.y0, g.y0)) / walker->cellHeight));
    return FirstCell(walker);
}

// Tries the horizontal edge ahead first and the vertical one only if that is not met, so a step
// never changes both row and column. A line through a corner takes the row first and the column on
// the next step, at distance 0. The walker has already moved when the range test fails, so its
// cell is not usable after a 0.
uint32_t GridWalkStep(CGridWalker* walker) {
    float t;
    bool  moved = false;
    if (walker->direction.y > 0 && Meets(walker, walker->edges[EDGE_TOP], &t)) {
        Advance(walker, t);
        walker->row -= 1;
        MoveEdges(walker, 0, walker->cellHeight);
        moved = true;
    } else if (walker->direction.y < 0 && Meets(walker, walker->edges[EDGE_BOTTOM], &t)) {
        Advance(walker, t);
        walker->row += 1;
        MoveEdges(walker, 0, -walker->cellHeight);
        moved = true;
    }
    if (!moved) {
        if (walker->direction.x > 0 && Meets(walker, walker->edges[EDGE_RIGHT], &t)) {
            Advance(walker, t);
            walker->column += 1;
            MoveEdges(walker, walker->cellWidth, 0);
        } else if (walker->direction.x < 0 && Meets(walker, walker->edges[EDGE_LEFT], &t)) {
            Advance(walker, t);
            walker->column -= 1;
            MoveEdges(walker, -walker->cellWidth, 0);
        } else {
            return 0;
        }
    }
    return InRange(walker) ? 1 : 0;
}

void GridWalkCellRect(const CGridWalker* walker, GridRect* out) {
    out->x0 = walker->grid.x0 + walker->cellWidth * float(walker->column);
    out->x1 = out->x0 + walker->cellWidth;
    out->y1 = walker->grid.y1 - walker->cellHeight * float(walker->row);
    out->y0 = out->y1 - walker->cellHeight;
}

uint32_t PolyContainsPoint(const Vec2& p, const Polygon2d& polygon) {
    ASSERTMSG(polygon.Count(), "index < m_count");
    int32_t  winding = 0;
    uint32_t count   = polygon.Count();
    for (uint32_t i = 0; i < count; ++i) {
        const Vec2& a = polygon[i];
        const Vec2& b = polygon[i + 1 < count ? i + 1 : 0];
        // Differences of floats are exact in double, so the sign is right on
        // maps whose corners lie far apart; within one unit an edge's line
        // does not count, as a truncation to an integer would have it.
        double c = (double(b.x) - a.x) * (double(p.y) - a.y) - (double(p.x) - a.x) * (double(b.y) - a.y);
        int sign = c >= 1 ? 1 : c <= -1 ? -1 : 0;
        // Each edge includes its lower end and excludes its upper one, so a corner shared by two
        // rising edges counts once. For the square (0,0), (10,0), (10,10), (0,10) and the point
        // (5,5), only the right edge counts, with c = 50, and the winding is 1.
        if (a.y <= p.y && p.y < b.y && sign > 0)
            ++winding;
        else if (b.y <= p.y && p.y < a.y && sign < 0)
            --winding;
    }
    return winding != 0;
}

// The centre is the plain mean of the corners, not weighted by area, and the radius stays squared,
// which saves a root. A square with sides of 10 gives 50.
void PolyCentroidRadius(const Polygon2d& polygon, Vec2* centre, float* radiusSq) {
    ASSERTMSG(polygon.Count(), "index < m_count");
    float sx = 0, sy = 0;
    for (const Vec2& v : polygon) {
        sx += v.x;
        sy += v.y;
    }
    centre->x = sx / float(polygon.Count());
    centre->y = sy / float(polygon.Count());
    float best = 0;
    for (const Vec2& v : polygon) {
        float dx = v.x - centre->x, dy = v.y - centre->y;
        float d  = dx * dx + dy * dy;
        if (d > best)
            best = d;
    }
    *radiusSq = best;
}
