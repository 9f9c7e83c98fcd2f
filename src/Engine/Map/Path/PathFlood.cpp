/*
 * Turns a height grid into the outline of the ground reachable from a set of start points.
 * PathFloodSetup builds two triangle cells per tile, classes them by slope and height, and marks
 * tiles under portal lines and start points. For each start point the flood then spreads through
 * the cells, the edges between flooded and dry cells are chained into closed loops, and the loops
 * are simplified. Flood flags stay in the grid between start points, so each pass outlines
 * everything flooded so far. PathFloodTerrain cuts the loops into shuffled segments;
 * PathFloodTileMap works separately, painting finished trapezoids onto a tile map.
 */
#include "Engine/Map/Path/PathFlood.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Engine/Services/GridWalker.h"

namespace {

constexpr double TILE = PATH_FLOOD_TILE;

// Slope limits in radians. A cell above `steep` is entered just from a neighbour of similar slope,
// one above `blocked` not at all, and `step` is the slope difference that such an entry must stay
// below.
struct AngleSet {
    float steep, blocked, step;
};
// In degrees the rows are 30, 35, 15 and 40, 45, 10. A top byte of 2 or more in the build word
// picks the second row. Setup and flood must get the same word, or the classes and the step limit
// come from different rows.
constexpr AngleSet ANGLES[2] = {
    {0.5235988f, 0.6108653f, 0.2617994f},
    {0.69813174f, 0.7853982f, 0.17453294f},
};

constexpr int DIR_X[6] = {1, -1, 0, 0, 1, -1};
constexpr int DIR_Y[6] = {0, 0, -1, 1, -1, 1};
// From the sharpest turn toward the flooded side to the sharpest away.
constexpr uint8_t CONTINUATION[6][5] = {
    {5, 3, 0, 4, 2}, {4, 2, 1, 5, 3}, {0, 4, 2, 1, 5},
    {1, 5, 3, 0, 4}, {3, 0, 4, 2, 1}, {2, 1, 5, 3, 0},
};

// Kept squared so that the distance test needs no root. Simplify also uses it as the limit below
// which a corner's side counts as short.
constexpr double CHORD_DIST_SQ  = 18496.0;  // 136 units
// Limits the summed distances of the vertices one chord skips: three at 90 units (270) pass, four
// (360) do not.
constexpr double CHORD_DIST_SUM = 300.0;
// Consecutive rejected end points after which the search for a longer chord stops; an accepted one
// resets the count.
constexpr int    CHORD_FAILURES = 7;

using LoopVertex = PathLoopVertex;

// A directed side of a flooded cell, in grid corner coordinates with y growing downward. The
// flooded cell lies to the right of the direction of travel, which makes outer outlines clockwise
// and holes counterclockwise on the map.
struct TraceEdge {
    uint32_t x0, y0, x1, y1;
    // 0 right, 1 left, 2 up, 3 down, 4 up-right, 5 down-left. It is also the row index into
    // CONTINUATION.
    uint32_t dir;
    uint32_t cell;
    // Traced edges are marked, not erased, so the positions stored in the lookup table stay valid.
    bool     removed;
};

// Packs the start corner and direction into separate bit ranges. Setup limits the grid to 65538
// tiles a side, so a coordinate fits its 24 bits. A given corner and direction can border just one
// flooded cell in this layout, so two edges never share a key.
uint64_t EdgeKey(uint32_t x, uint32_t y, uint32_t dir) {
    return uint64_t(x) | uint64_t(y) << 24 | uint64_t(dir) << 48;
}

// The slope of triangle (a, b, c) of a tile, its normal scaled by the fast
// reciprocal square root.
float Slope(double ax, double ay, double az, double bx, double by, double bz, double cx,
            double cy, double cz) {
    double ux = bx - ax, uy = by - ay, uz = bz - az;
    double vx = cx - ax, vy = cy - ay, vz = cz - az;
    double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    float  r  = float(nx * nx + ny * ny + nz * nz);
    // Coinciding corners or heights that are not finite give no usable normal; such a triangle
    // counts as flat.
    if (!(r > 0) || !std::isfinite(r))
        return 0;
    // A level triangle is answered exactly, because the approximate root could yield a cosine just
    // under 1 and with it a small false angle.
    if (nx == 0 && ny == 0)
        return 0;
    MathFastRecipSqrt(&r);
    // The absolute value makes the winding of the corners irrelevant. The approximation can also
    // push the cosine past 1, where acos has no result, hence the test below. A tile rising 96
    // units over its 96-unit width gives about 0.785, or 45 degrees.
    double c = std::fabs(nz * double(r));
    return c >= 1 ? 0.0f : float(std::acos(c));
}

// The first matching test wins. Limits are strict, so a slope equal to a limit falls into the
// milder class.
uint32_t ClassOf(uint32_t buildWord, const AngleSet& angles, float slope, float ha, float hb,
                 float hc) {
    // With bit 0 of the build word set, the first corner's height alone decides: at 0 or more the
    // cell is walkable however steep it is.
    if ((buildWord & 1) && ha >= 0)
        return 0;
    // All three corners must exceed 40; if one is at 40 or less, the slope decides.
    if (ha > 40 && hb > 40 && hc > 40)
        return FLOOD_BLOCKED;
    if (slope > angles.blocked)
        return FLOOD_BLOCKED;
    if (slope > angles.steep)
        return FLOOD_STEEP;
    return 0;
}

// A working view that holds references, so the grid must outlive it. GridWalkInit must have
// prepared the walker before a portal line or chord is walked; spreading the flood does not need
// it.
struct Flood {
    PathFloodGrid&   g;
    const AngleSet&  angles;
    CGridWalker      walker;

    // k is 0 for the upper-left triangle and 1 for the lower-right. With w = 5, tile (2, 1) owns
    // cells 1 * 10 + 4 = 14 and 15.
    uint32_t Cell(uint32_t tx, uint32_t ty, uint32_t k) const { return ty * 2 * g.w + 2 * tx + k; }
    GridRect Rect() const {
        return {float(g.x0), float(g.y1 - TILE * g.h), float(g.x0 + TILE * g.w), float(g.y1)};
    }
    // Flags the 5 x 5 tiles around the given one as near, cut off at the grid's edges, then the
    // tile itself as portal.
    void MarkTile(uint32_t tx, uint32_t ty) {
        uint32_t x0 = tx >= 2 ? tx - 2 : 0, y0 = ty >= 2 ? ty - 2 : 0;
        uint32_t x1 = std::min(tx + 2, g.w - 1), y1 = std::min(ty + 2, g.h - 1);
        for (uint32_t y = y0; y <= y1; ++y)
            for (uint32_t x = x0; x <= x1; ++x) {
                g.cells[Cell(x, y, 0)].flags |= FLOOD_NEAR_PORTAL;
                g.cells[Cell(x, y, 1)].flags |= FLOOD_NEAR_PORTAL;
            }
        // Assignment instead of OR clears the slope class, so the tile becomes walkable whatever
        // the terrain there. This is why marking has to follow classification.
        g.cells[Cell(tx, ty, 0)].flags = FLOOD_PORTAL | FLOOD_NEAR_PORTAL;
        g.cells[Cell(tx, ty, 1)].flags = FLOOD_PORTAL | FLOOD_NEAR_PORTAL;
    }
    Vec2 Clamp(Vec2 p) const {
        GridRect r = Rect();
        return {std::clamp(p.x, r.x0, r.x1), std::clamp(p.y, r.y0, r.y1)};
    }
    // The fractional position is returned unclamped, while the tile is clamped into the grid: a
    // point exactly on the right edge gives fx = w but tile w - 1. Callers must filter out
    // coordinates that are not finite, since those cannot be converted to an index.
    void TileOf(Vec2 p, uint32_t* tx, uint32_t* ty, double* fx, double* fy) const {
        *fx = (double(p.x) - g.x0) / TILE;
        *fy = (g.y1 - double(p.y)) / TILE;
        *tx = std::min(uint32_t(std::max(0.0, std::floor(*fx))), g.w - 1);
        *ty = std::min(uint32_t(std::max(0.0, std::floor(*fy))), g.h - 1);
    }
    bool Flooded(uint32_t cell) const { return g.cells[cell].flags & FLOOD_FLOODED; }
};

// Breadth-first flood from the cell under the start point. The queue belongs to the caller merely
// to reuse its memory; its old contents are replaced.
void FloodFrom(Flood* f, Vec2 start, std::vector<uint32_t>* queue) {
    PathFloodGrid& g = f->g;
    uint32_t       tx, ty;
    double         fx, fy;
    f->TileOf(f->Clamp(start), &tx, &ty, &fx, &fy);
    // The tile's diagonal is where the two fractions sum to 1. Fractions 0.75 and 0.5 sum to 1.25
    // and pick the lower-right triangle; a point on the diagonal goes to the upper-left.
    uint32_t first = f->Cell(tx, ty, (fx - tx) + (fy - ty) > 1 ? 1 : 0);
    if ((g.cells[first].flags & FLOOD_CLASS_MASK) == FLOOD_BLOCKED)
        return;
    // The cell across a horizontal side is one row away with the other k. For w = 5 this is 9:
    // upper-left cell 14 borders 5, the lower-right cell of tile (2, 0), and that cell leads back
    // to 14.
    const int32_t rowStep = int32_t(2 * g.w - 1);
    queue->assign(1, first);
    for (size_t head = 0; head < queue->size(); ++head) {
        uint32_t       at   = (*queue)[head];
        PathFloodCell& cell = g.cells[at];
        // Cells are flagged when taken out, not when queued, so one cell can be queued by several
        // neighbours and is skipped here after the first time.
        if (cell.flags & FLOOD_FLOODED)
            continue;
        cell.flags |= FLOOD_FLOODED;
        bool     upperLeft = (at % 2) == 0;
        // No bounds test is needed: the outer ring is blocked, so a flooded cell is an inner one
        // and its three neighbours exist.
        uint32_t next[3]   = {at - 1, at + 1,
                              upperLeft ? uint32_t(int32_t(at) - rowStep) : at + uint32_t(rowStep)};
        for (uint32_t n : next) {
            const PathFloodCell& nc = g.cells[n];
            uint32_t             cls = nc.flags & FLOOD_CLASS_MASK;
            if (cls == FLOOD_BLOCKED || (nc.flags & FLOOD_FLOODED))
                continue;
            // The test depends on the side of entry. With a step limit of 0.26, a steep cell of
            // slope 0.55 refuses entry from 0.2 but accepts it from 0.4, so a refused cell may
            // still be flooded later from elsewhere. Leaving a steep cell for a walkable one is
            // not limited.
            if (cls == FLOOD_STEEP && !(std::fabs(nc.slope - cell.slope) < f->angles.step))
                continue;
            queue->push_back(n);
        }
    }
}

// Lists each side between a flooded and a dry cell, directed with the flooded cell on its right.
// Upper-left cells come first, then lower-right ones; Trace starts its loops in this order, so
// changing it changes the first vertex of loops and thereby their simplification.
void CollectEdges(const Flood& f, std::vector<TraceEdge>* edges,
                  std::unordered_map<uint64_t, uint32_t>* index) {
    const PathFloodGrid& g = f.g;
    auto add = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t dir,
                   uint32_t cell) {
        index->emplace(EdgeKey(x0, y0, dir), uint32_t(edges->size()));
        edges->push_back({x0, y0, x1, y1, dir, cell, false});
    };
    // The ring is left out because it is never flooded, which also keeps the neighbour lookups
    // inside the grid.
    for (uint32_t ty = 1; ty + 1 < g.h; ++ty)
        for (uint32_t tx = 1; tx + 1 < g.w; ++tx) {
            uint32_t c = f.Cell(tx, ty, 0);
            if (!f.Flooded(c))
                continue;
            if (!f.Flooded(c + 1))
                add(tx + 1, ty, tx, ty + 1, 5, c);
            if (!f.Flooded(f.Cell(tx - 1, ty, 1)))
                add(tx, ty + 1, tx, ty, 2, c);
            if (!f.Flooded(f.Cell(tx, ty - 1, 1)))
                add(tx, ty, tx + 1, ty, 0, c);
        }
    for (uint32_t ty = 1; ty + 1 < g.h; ++ty)
        for (uint32_t tx = 1; tx + 1 < g.w; ++tx) {
            uint32_t c = f.Cell(tx, ty, 1);
            if (!f.Flooded(c))
                continue;
            if (!f.Flooded(f.Cell(tx + 1, ty, 0)))
                add(tx + 1, ty, tx + 1, ty + 1, 3, c);
            if (!f.Flooded(c - 1))
                add(tx, ty + 1, tx + 1, ty, 4, c);
            if (!f.Flooded(f.Cell(tx, ty + 1, 0)))
                add(tx + 1, ty + 1, tx, ty + 1, 1, c);
        }
}

// Works on whole tiles: a chord passing through either triangle of a marked tile counts as
// crossing. If the walk cannot start, nothing counts as crossed.
bool ChordCrossesPortal(Flood* f, const LoopVertex& a, const LoopVertex& c) {
    if (!GridWalkStartSegment(&f->walker, {a.x, a.y}, {c.x, c.y}))
        return false;
    do {
        uint32_t col = f->walker.column, row = f->walker.row;
        if ((f->g.cells[f->Cell(col, row, 0)].flags | f->g.cells[f->Cell(col, row, 1)].flags) &
            FLOOD_PORTAL)
            return true;
    } while (GridWalkStep(&f->walker));
    return false;
}

// Decides whether the chord from vertex a to vertex c may replace all vertices between them.
// Coordinates are taken relative to a.
bool ChordAcceptable(Flood* f, const std::vector<LoopVertex>& v, size_t a, size_t c) {
    const double ax = v[a].x, ay = v[a].y;
    const double cx = v[c].x - ax, cy = v[c].y - ay;
    const double len2 = cx * cx + cy * cy;
    float        inv  = float(len2);
    if (len2 > 0)
        MathFastRecip(&inv);
    double sum = 0;
    for (size_t i = a + 1; i < c; ++i) {
        const double ix = v[i].x - ax, iy = v[i].y - ay;
        // A negative cross product puts the vertex right of the chord, on the flooded side.
        // Rejecting it means a chord may give up flooded ground but does not reach out over ground
        // beyond the outline.
        if (iy * cx - ix * cy < 0)
            return false;
        // Distance is measured to the segment, not to its endless line. If a and c coincide, as
        // when a chord would close the whole loop, t is 0 and the distance to that point counts.
        double t  = len2 > 0 ? std::clamp((ix * cx + iy * cy) * double(inv), 0.0, 1.0) : 0.0;
        double px = ix - t * cx, py = iy - t * cy;
        double d2 = px * px + py * py;
        if (d2 > CHORD_DIST_SQ)
            return false;
        // The running sum has no named approximation: it takes the exact root.
        sum += std::sqrt(d2);
        if (sum > CHORD_DIST_SUM)
            return false;
        // The walk through the grid is costly, so it is made just when a skipped vertex lies near
        // a portal or start tile.
        if ((v[i].flags & FLOOD_NEAR_PORTAL) && ChordCrossesPortal(f, v[a], v[c]))
            return false;
    }
    return true;
}

bool SamePos(const LoopVertex& a, const LoopVertex& b) {
    return a.x == b.x && a.y == b.y;
}

// Greedy chords, then blunted corners; the result keeps the closing copy.
void Simplify(Flood* f, const std::vector<LoopVertex>& v, std::vector<LoopVertex>* out) {
    out->assign(1, v[0]);
    size_t a = 0;
    // Each round takes the farthest acceptable end point found. The next vertex is the fallback,
    // so the loop always advances.
    while (a + 1 < v.size()) {
        size_t best = a + 1;
        int    failures = 0;
        // A rejected end point does not end the search, because a later one can be acceptable
        // again once the outline turns back.
        for (size_t c = a + 2; c < v.size(); ++c) {
            if (ChordAcceptable(f, v, a, c)) {
                best     = c;
                failures = 0;
            } else if (++failures == CHORD_FAILURES) {
                break;
            }
        }
        const LoopVertex& e = v[best];
        if (!SamePos(e, out->back())) {
            size_t n = out->size();
            if (n >= 2) {
                const LoopVertex& p = (*out)[n - 2];
                const LoopVertex& q = (*out)[n - 1];
                double cross = (double(q.x) - p.x) * (double(e.y) - p.y) -
                               (double(q.y) - p.y) * (double(e.x) - p.x);
                // The new point lies on the line through the last two, so it replaces the last one
                // instead of adding a needless vertex.
                if (cross == 0)
                    out->back() = e;
                else
                    out->push_back(e);
            } else {
                out->push_back(e);
            }
        }
        a = best;
    }
    std::vector<LoopVertex>& o = *out;
    if (o.size() > 3) {
        // The first vertex and its closing copy are not moved, so they keep matching. Corners are
        // changed in place, and each one sees its predecessor's new position.
        for (size_t i = 1; i + 1 < o.size(); ++i) {
            LoopVertex&       vv = o[i];
            const LoopVertex& p  = o[i - 1];
            const LoopVertex& n  = i + 2 == o.size() ? o[0] : o[i + 1];
            double ax = double(p.x) - vv.x, ay = double(p.y) - vv.y;
            double bx = double(n.x) - vv.x, by = double(n.y) - vv.y;
            double d  = ax * bx + ay * by;
            double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by;
            // Right and obtuse corners stay as they are. A positive product also means that both
            // sides have a length, so the divisions below are defined.
            if (!(d > 0))
                continue;
            double cos2 = d * d / (a2 * b2);
            // The squared cosine avoids a root: above 0.75 the corner is sharper than 30 degrees,
            // above about 0.5 sharper than 45, which counts just when one side is at most 136
            // units long.
            if (cos2 > 0.75 || (cos2 > 0.49999997 && (a2 <= CHORD_DIST_SQ || b2 <= CHORD_DIST_SQ))) {
                double x, y;
                // Moves the corner to the foot of the perpendicular from the shorter side's far
                // end onto the longer side. With the corner at (0, 0) and neighbours (96, 0) and
                // (192, 96), the squared cosine is 0.8, d / b2 is 18432 / 46080 = 0.4, and the
                // corner becomes (76.8, 38.4), rounded to (77, 38).
                if (a2 <= b2) {
                    x = vv.x + bx * (d / b2);
                    y = vv.y + by * (d / b2);
                } else {
                    x = vv.x + ax * (d / a2);
                    y = vv.y + ay * (d / a2);
                }
                vv.x = float(std::round(x));
                vv.y = float(std::round(y));
            }
        }
    }
    // Moving and rounding can make neighbouring vertices coincide; dropping repeats keeps
    // zero-length segments from reaching AppendSegments.
    size_t kept = 0;
    for (size_t i = 0; i < o.size(); ++i)
        if (kept == 0 || !SamePos(o[i], o[kept - 1]))
            o[kept++] = o[i];
    o.resize(kept);
}

// Chains edges into loops until none is left, appending each simplified loop to the output. Each
// round removes at least one edge, so it ends. The edge list must not grow meanwhile, since
// references into it are held.
void Trace(Flood* f, std::vector<TraceEdge>* edges, std::unordered_map<uint64_t, uint32_t>* index,
           std::vector<LoopVertex>* loops) {
    const PathFloodGrid&    g = f->g;
    std::vector<LoopVertex> vertices, simple;
    auto world = [&](uint32_t gx, uint32_t gy, uint32_t flags) {
        return LoopVertex{float(g.x0 + TILE * gx), float(g.y1 - TILE * gy), flags};
    };
    size_t oldest = 0;
    for (;;) {
        while (oldest < edges->size() && (*edges)[oldest].removed)
            ++oldest;
        if (oldest == edges->size())
            break;
        TraceEdge& first = (*edges)[oldest];
        first.removed    = true;
        vertices.clear();
        vertices.push_back(world(first.x0, first.y0, g.cells[first.cell].flags));
        const TraceEdge* cur = &first;
        for (;;) {
            // Each vertex takes the flags of the cell whose edge ends there, so the closing copy
            // can carry other flags than the first vertex.
            vertices.push_back(world(cur->x1, cur->y1, g.cells[cur->cell].flags));
            const TraceEdge* next   = nullptr;
            bool             closed = false;
            for (uint8_t dir : CONTINUATION[cur->dir]) {
                // Returning to the first corner is not enough to close the loop: where outlines
                // touch, a sharper turn may still be open. The loop closes when the first edge
                // itself is next in order of preference.
                if (cur->x1 == first.x0 && cur->y1 == first.y0 && dir == first.dir) {
                    closed = true;
                    break;
                }
                auto at = index->find(EdgeKey(cur->x1, cur->y1, dir));
                if (at != index->end() && !(*edges)[at->second].removed) {
                    next = &(*edges)[at->second];
                    break;
                }
            }
            if (closed)
                break;
            ASSERTMSG(next, "No adjacent edge");
            const_cast<TraceEdge*>(next)->removed = true;
            cur                                   = next;
        }
        Simplify(f, vertices, &simple);
        // The closing copy counts, so four entries are the smallest triangle; anything less
        // encloses no area and is dropped.
        if (simple.size() >= 4) {
            loops->insert(loops->end(), simple.begin(), simple.end());
            loops->push_back({0, 0, FLOOD_TERMINATOR});
        }
    }
    // Every edge was traced: the table is empty.
    ASSERTMSG(oldest == edges->size(), "!m_edgeTable.Head()");
    edges->clear();
    index->clear();
}

void AppendSegments(const std::vector<LoopVertex>& loops, std::vector<PathSegment>* segments) {
    for (size_t i = 0; i + 1 < loops.size(); ++i) {
        const LoopVertex& p = loops[i];
        const LoopVertex& q = loops[i + 1];
        // Pairs touching a terminator would join one loop to the next through the point (0, 0).
        if ((p.flags & FLOOD_TERMINATOR) || (q.flags & FLOOD_TERMINATOR))
            continue;
        // Segments run from the upper end to the lower, level ones from right to left, so dy is
        // never positive. The side on which the flooded ground lies is no longer readable from the
        // direction.
        bool        flip = q.y > p.y || (q.y == p.y && q.x > p.x);
        const auto& s    = flip ? q : p;
        const auto& e    = flip ? p : q;
        PathSegment seg;
        seg.x0 = s.x;
        seg.y0 = s.y;
        seg.x1 = e.x;
        seg.y1 = e.y;
        seg.dx = seg.x1 - seg.x0;
        seg.dy = seg.y1 - seg.y0;
        ASSERTMSG(seg.dx || seg.dy, "segment->vector.x || segment->vector.y");
        seg.map    = 0;
        seg.portal = -1;
        segments->push_back(seg);
    }
}

}  // namespace

bool PathFloodSetup(uint32_t buildWord, const PathHeightGrid& terrain, double x0, double y1,
                    const Vec2* starts, uint32_t startCount, const Vec2* portalPoints,
                    uint32_t portalPointCount, PathFloodGrid* grid) {
    grid->cells.clear();
    grid->w = grid->h = 0;
    const uint32_t wv = terrain.wv, hv = terrain.hv;
    // The upper limit keeps the tile coordinates well within the bit ranges of EdgeKey.
    if (wv < 2 || hv < 2 || !terrain.samples || wv > 65536 || hv > 65536)
        return false;
    const AngleSet& angles = ANGLES[(buildWord >> 24) >= 2 ? 1 : 0];
    PathFloodGrid&  g      = *grid;
    g.w                    = wv + 2;
    g.h                    = hv + 2;
    // The grid starts one tile up and left of the map, so sample (0, 0) is the upper-left corner
    // of tile (1, 1).
    g.x0                   = x0 - TILE;
    g.y1                   = y1 + TILE;
    g.cells.assign(size_t(g.w) * g.h * 2, PathFloodCell{0, 0});
    Flood f{g, angles, {}};

    auto h = [&](uint32_t i, uint32_t j) { return terrain.samples[size_t(j) * wv + i]; };
    for (uint32_t ty = 1; ty <= hv - 1; ++ty) {
        for (uint32_t tx = 1; tx <= wv - 1; ++tx) {
            float h00 = h(tx - 1, ty - 1), h10 = h(tx, ty - 1);
            float h01 = h(tx - 1, ty), h11 = h(tx, ty);
            PathFloodCell& ul = g.cells[f.Cell(tx, ty, 0)];
            PathFloodCell& lr = g.cells[f.Cell(tx, ty, 1)];
            ul.slope = Slope(0, 0, h00, TILE, 0, h10, 0, -TILE, h01);
            lr.slope = Slope(TILE, 0, h10, TILE, -TILE, h11, 0, -TILE, h01);
            ul.flags = ClassOf(buildWord, angles, ul.slope, h00, h10, h01);
            lr.flags = ClassOf(buildWord, angles, lr.slope, h10, h11, h01);
        }
        // N samples span N - 1 tiles, one short of the map's width, so the last column is
        // repeated. With wv = 3, tiles 1 and 2 come from samples, 3 copies 2, and 0 and 4 are the
        // ring.
        g.cells[f.Cell(wv, ty, 0)] = g.cells[f.Cell(wv - 1, ty, 0)];
        g.cells[f.Cell(wv, ty, 1)] = g.cells[f.Cell(wv - 1, ty, 1)];
    }
    // The last row is repeated the same way, after the loop, so that it includes the column copied
    // just before.
    std::copy_n(&g.cells[f.Cell(0, hv - 1, 0)], 2 * g.w, &g.cells[f.Cell(0, hv, 0)]);

    GridWalkInit(&f.walker, f.Rect(), g.w, g.h);
    for (uint32_t i = 0; i + 1 < portalPointCount; i += 2) {
        Vec2 a = portalPoints[i], b = portalPoints[i + 1];
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) ||
            !std::isfinite(b.y))
            continue;
        if (!GridWalkStartSegment(&f.walker, a, b))
            continue;
        do
            f.MarkTile(f.walker.column, f.walker.row);
        while (GridWalkStep(&f.walker));
    }
    for (uint32_t i = 0; i < startCount; ++i) {
        if (!std::isfinite(starts[i].x) || !std::isfinite(starts[i].y))
            continue;
        uint32_t tx, ty;
        double   fx, fy;
        f.TileOf(f.Clamp(starts[i]), &tx, &ty, &fx, &fy);
        // Marking a start tile clears its class, so a flood can begin on ground that would
        // otherwise be blocked.
        f.MarkTile(tx, ty);
    }
    // The ring is blocked after all marking, since a portal or start tile on the edge would
    // otherwise open it and let the flood run out of the grid. Portal flags there survive.
    for (uint32_t ty = 0; ty < g.h; ++ty)
        for (uint32_t tx = 0; tx < g.w; ++tx) {
            if (ty != 0 && ty != g.h - 1 && tx != 0 && tx != g.w - 1)
                continue;
            for (uint32_t k = 0; k < 2; ++k) {
                PathFloodCell& c = g.cells[f.Cell(tx, ty, k)];
                c.slope          = 1.5707964f;
                c.flags          = (c.flags & ~FLOOD_CLASS_MASK) | FLOOD_BLOCKED;
            }
        }
    return true;
}

void PathFloodFill(uint32_t buildWord, const Vec2* starts, uint32_t startCount,
                   PathFloodGrid* grid) {
    if (grid->cells.empty())
        return;
    Flood                 f{*grid, ANGLES[(buildWord >> 24) >= 2 ? 1 : 0], {}};
    std::vector<uint32_t> queue;
    for (uint32_t i = 0; i < startCount; ++i)
        if (std::isfinite(starts[i].x) && std::isfinite(starts[i].y))
            FloodFrom(&f, starts[i], &queue);
}

void PathFloodLoops(uint32_t buildWord, const PathHeightGrid& terrain, double x0, double y1,
                    const Vec2* starts, uint32_t startCount, const Vec2* portalPoints,
                    uint32_t portalPointCount, std::vector<PathLoopVertex>* loops) {
    ASSERTMSG(portalPointCount % 2 == 0, "pointCount % 2 == 0");
    PathFloodGrid g;
    if (!startCount || !PathFloodSetup(buildWord, terrain, x0, y1, starts, startCount,
                                       portalPoints, portalPointCount, &g))
        return;
    // Setup's own walker ended with that call, so the chord tests need a freshly prepared one.
    Flood f{g, ANGLES[(buildWord >> 24) >= 2 ? 1 : 0], {}};
    GridWalkInit(&f.walker, f.Rect(), g.w, g.h);
    std::vector<uint32_t>                  queue;
    std::vector<TraceEdge>                 edges;
    std::unordered_map<uint64_t, uint32_t> index;
    for (uint32_t i = 0; i < startCount; ++i) {
        // A start point that is not a number floods nothing.
        if (!std::isfinite(starts[i].x) || !std::isfinite(starts[i].y))
            continue;
        FloodFrom(&f, starts[i], &queue);
        CollectEdges(f, &edges, &index);
        Trace(&f, &edges, &index, loops);
    }
}

void PathFloodTerrain(uint32_t buildWord, const PathHeightGrid& terrain, double x0, double y1,
                      const Vec2* starts, uint32_t startCount, const Vec2* portalPoints,
                      uint32_t portalPointCount, std::vector<PathSegment>* segments) {
    std::vector<PathLoopVertex> loops;
    PathFloodLoops(buildWord, terrain, x0, y1, starts, startCount, portalPoints, portalPointCount,
                   &loops);
    AppendSegments(loops, segments);
    uint32_t n = uint32_t(segments->size());
    if (!n)
        return;
    RandomLcg lcg;
    RandomLcgInit(&lcg, 0);
    // Swaps each entry with one drawn from the whole list. The fixed seed makes equal input give
    // an equal order; changing the loop's direction or the modulus changes that order.
    for (uint32_t i = n; i-- > 0;)
        std::swap((*segments)[i], (*segments)[uint32_t(RandomLcgNext(&lcg)) % n]);
}

// Samples each trapezoid of plane 0 at its top edge and then every 96 units downward, clearing one
// run of tiles per sample.
void PathFloodTileMap(const PathState* path, Vec2 corner, uint32_t columns, uint32_t rows,
                      uint8_t* tiles) {
    ASSERTMSG(path && path->staticData->map.Count(), "path.staticData->map.Count()");
    const PathMap& ground = path->staticData->map[0];
    for (uint32_t i = 0; i < ground.trapezoidCount; ++i) {
        const PathTrapezoid& t = ground.trapezoids[i];
        float height = t.yTop - t.yBottom;
        if (height == 0 || !std::isfinite(height) || !std::isfinite(t.xTopLeft) ||
            !std::isfinite(t.xTopRight) || !std::isfinite(t.xBottomLeft) ||
            !std::isfinite(t.xBottomRight))
            continue;
        double u = double(t.xTopLeft) - corner.x, o = double(t.xTopRight) - corner.x;
        // The horizontal shift of each side per tile row: a left side moving 96 units over a
        // height of 192 shifts 48 per row.
        double bl = TILE * (double(t.xBottomLeft) - t.xTopLeft) / height;
        double br = TILE * (double(t.xBottomRight) - t.xTopRight) / height;
        double c = double(corner.y) - t.yTop, e = double(corner.y) - t.yBottom;
        // Ends the walk just below the tile map, so a trapezoid reaching far down costs no useless
        // steps.
        e        = std::min(e, TILE * (double(rows) + 1));
        for (; c < e; c += TILE, u += bl, o += br) {
            // Each run is clipped to its own row of the tile map.
            double row = std::floor(c / TILE);
            if (row < 0 || row >= rows || o < u)
                continue;
            double first = std::floor(u / TILE);
            // The run's length comes from the width, not from the right edge's own tile: u = 100
            // and o = 300 give first 1 and last 1 + 2 = 3. It must be computed before first is
            // clamped, or a run starting left of the map would shift right.
            double last  = first + std::floor((o - u) / TILE);
            first        = std::max(first, 0.0);
            last         = std::min(last, double(columns) - 1);
            if (first > last)
                continue;
            uint8_t* line = tiles + size_t(row) * columns;
            std::fill(line + size_t(first), line + size_t(last) + 1, uint8_t(0));
        }
    }
}
