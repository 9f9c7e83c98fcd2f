#include <algorithm>
#include <cmath>

#include "Engine/Map/Terrain/TrnQueryPriv.h"
#include "Engine/Services/GridWalker.h"

namespace {

constexpr float RAY_LIMIT = 40000.0f;
// Slack of the cell test against the rounding of the walker's length.
constexpr float CELL_MARGIN = 1.0f;

// The sea: altitude 0, facing up.
constexpr Plane SEA_PLANE = {0, 0, -1, 0};

float Dot(const Plane& p, const Vec3& v) {
    return p.nx * v.x + p.ny * v.y + p.nz * v.z;
}

// Where the segment crosses the plane going down through it (along -n).
bool PlaneTest(const Plane& p, const Vec3& u, const Vec3& s, const Vec3& e, float minT, float* t) {
    if (Dot(p, u) > 0)
        return false;
    float a = Dot(p, s) + p.d, b = Dot(p, e) + p.d;
    if (!((a <= 0 || b <= 0) && (a >= 0 || b >= 0)))
        return false;
    *t = a == b ? 0 : a / (a - b);
    return *t >= minT;
}

// The plane through `through` with the normal (p1 - p0) x (p2 - p0).
Plane PlaneOf(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& through) {
    Vec3 n;
    MathCross3(&n, Vec3{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, Vec3{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z});
    float q = n.x * n.x + n.y * n.y + n.z * n.z;
    MathFastRecipSqrt(&q);
    Plane p = {n.x * q, n.y * q, n.z * q, 0};
    p.d     = -Dot(p, through);
    return p;
}

struct Segment {
    Vec3 s, e, d, u;
};

// The part of the segment the walks go over: fractions [from, to] of it and
// their points.
struct Reach {
    float from, to;
    Vec2  start, end;
};

bool s_useBlockBounds = true;

bool ChunkTest(const CTerrain* terrain, TrnCoord chunk, const Segment& g, const Reach& reach, float minT, float* t) {
    TerrainBox box;
    TerrainMapGetChunkBox(terrain, chunk, &box);
    if (std::fmax(g.s.x, g.e.x) < box.x0 || std::fmin(g.s.x, g.e.x) > box.x1 ||
        std::fmax(g.s.y, g.e.y) < box.y0 || std::fmin(g.s.y, g.e.y) > box.y1 ||
        std::fmax(g.s.z, g.e.z) < box.min || std::fmin(g.s.z, g.e.z) > box.max)
        return false;
    CGridWalker walker;
    GridWalkInit(&walker, GridRect{box.x0, box.y0, box.x1, box.y1}, CHUNK_SIZE, CHUNK_SIZE);
    if (!GridWalkStart(&walker, reach.start, reach.end))
        return false;
    float lengthXY = std::sqrt(g.d.x * g.d.x + g.d.y * g.d.y);
    do {
        uint32_t col = CHUNK_SIZE * chunk.x + walker.column, row = CHUNK_SIZE * chunk.y + walker.row;
        GridRect c;
        GridWalkCellRect(&walker, &c);
        Vec3 tl = {c.x0, c.y1, TrnHeight(terrain, col, row)};
        Vec3 tr = {c.x1, c.y1, TrnHeight(terrain, col + 1, row)};
        Vec3 bl = {c.x0, c.y0, TrnHeight(terrain, col, row + 1)};
        Vec3 br = {c.x1, c.y0, TrnHeight(terrain, col + 1, row + 1)};
        if (lengthXY > 0) {
            // Over this cell the segment stays within a cell's diagonal of
            // where it came in; wholly above or below the cell's corners, it
            // cannot pass down through either half.
            float t0 = std::clamp(reach.to - walker.remaining / lengthXY, 0.0f, 1.0f);
            float t1 = std::clamp(t0 + 1.5f * TERRAIN_TILE_SIZE / lengthXY, 0.0f, 1.0f);
            float z0 = g.s.z + g.d.z * t0, z1 = g.s.z + g.d.z * t1;
            float lo = std::fmin(tl.z, std::fmin(tr.z, std::fmin(bl.z, br.z)));
            float hi = std::fmax(tl.z, std::fmax(tr.z, std::fmax(bl.z, br.z)));
            if (std::fmax(z0, z1) < lo - CELL_MARGIN || std::fmin(z0, z1) > hi + CELL_MARGIN)
                continue;
        }
        float hit;
        if (PlaneTest(PlaneOf(tr, bl, tl, tl), g.u, g.s, g.e, minT, &hit)) {
            float x = g.s.x + hit * g.d.x, y = g.s.y + hit * g.d.y;
            if (x >= c.x0 && y <= c.y1 && (x - c.x1) <= (y - c.y1)) {
                *t = hit;
                return true;
            }
        }
        if (PlaneTest(PlaneOf(br, bl, tr, tr), g.u, g.s, g.e, minT, &hit)) {
            float x = g.s.x + hit * g.d.x, y = g.s.y + hit * g.d.y;
            if (x <= c.x1 && y >= c.y0 && (y - c.y0) <= (x - c.x0)) {
                *t = hit;
                return true;
            }
        }
    } while (GridWalkNext(&walker));
    return false;
}

bool Finite3(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Pieces of the segment no longer than a block less its pads, so that each
// with its pads lies over at most 2 x 2 blocks; more pieces than the cap
// walk the whole segment.
constexpr float    PIECE_SPAN      = TERRAIN_TILE_SIZE * float(TRN_BOUND_BLOCK) - 4 * CELL_MARGIN;
constexpr uint32_t MAX_BOUND_PIECES = 1024;

// Narrows the walk to the pieces of the segment whose heights overlap the
// height bounds under them: a cell's triangles are met only where the
// segment runs between its lowest and highest corner, and a hit lies over
// its own cell, so the pieces before the first such and after the last
// cannot hold one. Pieces are tried against their blocks' bounds, and those
// that pass, cell by cell against the corners. A unit around each piece and
// on the bounds covers the rounding of the cell test. False when no piece can.
struct ReachScan {
    const CTerrain* terrain;
    // The segment in grid units from the terrain's top left corner, and its z.
    float u0, du, v0, dv, z0, dz;
    float uMax, vMax;

    static float Lo(float a, float b) { return b < a ? b : a; }
    static float Hi(float a, float b) { return a < b ? b : a; }

    // The cells under the part [ta, tb] of the segment and a unit around it;
    // false when they lie off the grid (or are not finite).
    bool Cells(float ta, float tb, TrnRect* cells) const {
        const float pad = CELL_MARGIN / TERRAIN_TILE_SIZE;
        const float ua = u0 + du * ta, ub = u0 + du * tb, va = v0 + dv * ta, vb = v0 + dv * tb;
        const float x0 = Lo(ua, ub) - pad, x1 = Hi(ua, ub) + pad, y0 = Lo(va, vb) - pad, y1 = Hi(va, vb) + pad;
        if (!(x1 >= 0 && x0 < uMax && y1 >= 0 && y0 < vMax))
            return false;
        // Within the grid once clamped: the conversion is the floor.
        *cells = {uint32_t(Hi(x0, 0.0f)), uint32_t(Hi(y0, 0.0f)), uint32_t(Lo(x1, uMax - 1)) + 1,
                  uint32_t(Lo(y1, vMax - 1)) + 1};
        return true;
    }
    bool Overlaps(float ta, float tb, const TerrainChunkBounds& b) const {
        const float za = z0 + dz * ta, zb = z0 + dz * tb;
        return !(Hi(za, zb) < b.min - CELL_MARGIN || Lo(za, zb) > b.max + CELL_MARGIN);
    }
    // The corners' own range, NaNs left out as the bounds leave them.
    TerrainChunkBounds Corners(const TrnRect& cells) const {
        TerrainChunkBounds b{INFINITY, -INFINITY};
        const auto         take = [&b](float h) {
            b.min = h < b.min ? h : b.min;
            b.max = h > b.max ? h : b.max;
        };
        // Corners within one block of the height grid: along its rows.
        if (cells.x0 >> CHUNK_SIZE_LOG2 == cells.x1 >> CHUNK_SIZE_LOG2 &&
            cells.y0 >> CHUNK_SIZE_LOG2 == cells.y1 >> CHUNK_SIZE_LOG2) {
            const TrnBlockGrid<float>& g = terrain->mapMgr.heights;
            const float* block = g.blocks[(cells.y0 >> CHUNK_SIZE_LOG2) * g.blocksX + (cells.x0 >> CHUNK_SIZE_LOG2)];
            for (uint32_t row = cells.y0; row <= cells.y1; ++row) {
                const float* h = block + (row & (CHUNK_SIZE - 1)) * CHUNK_SIZE;
                for (uint32_t col = cells.x0 & (CHUNK_SIZE - 1); col <= (cells.x1 & (CHUNK_SIZE - 1)); ++col)
                    take(h[col]);
            }
            return b;
        }
        for (uint32_t row = cells.y0; row <= cells.y1; ++row)
            for (uint32_t col = cells.x0; col <= cells.x1; ++col)
                take(TrnHeight(terrain, col, row));
        return b;
    }
};

bool ReachOfBounds(const CTerrain* terrain, const Segment& g, Reach* reach) {
    const TrnCoord dims = terrain->mapMgr.dims;
    const float    span = std::fmax(std::fabs(g.d.x), std::fabs(g.d.y)) / PIECE_SPAN;
    if (!(span < float(MAX_BOUND_PIECES)) || !dims.x || !dims.y)
        return true;
    const Rect&     r = terrain->rect;
    const ReachScan scan{terrain,
                         (g.s.x - r.x0) / TERRAIN_TILE_SIZE,
                         g.d.x / TERRAIN_TILE_SIZE,
                         (r.y1 - g.s.y) / TERRAIN_TILE_SIZE,
                         -g.d.y / TERRAIN_TILE_SIZE,
                         g.s.z,
                         g.d.z,
                         float(dims.x),
                         float(dims.y)};
    // Each piece in parts no longer than a cell less its pads: over at most
    // 2 x 2 cells.
    const uint32_t pieces = uint32_t(span) + 1, cellsPer = uint32_t(PIECE_SPAN / (TERRAIN_TILE_SIZE - 4 * CELL_MARGIN)) + 1;
    bool           any = false;
    for (uint32_t k = 0; k < pieces; ++k) {
        const float ta = float(k) / float(pieces), tb = float(k + 1) / float(pieces);
        TrnRect     cells;
        if (!scan.Cells(ta, tb, &cells) || !scan.Overlaps(ta, tb, TerrainMapCellBounds(terrain, cells)))
            continue;
        for (uint32_t j = 0; j < cellsPer; ++j) {
            const float sa = ta + (tb - ta) * float(j) / float(cellsPer);
            const float sb = j + 1 == cellsPer ? tb : ta + (tb - ta) * float(j + 1) / float(cellsPer);
            if (!scan.Cells(sa, sb, &cells) || !scan.Overlaps(sa, sb, scan.Corners(cells)))
                continue;
            if (!any)
                reach->from = sa;
            reach->to = sb;
            any       = true;
        }
    }
    if (!any)
        return false;
    if (reach->from > 0)
        reach->start = {g.s.x + g.d.x * reach->from, g.s.y + g.d.y * reach->from};
    if (reach->to < 1)
        reach->end = {g.s.x + g.d.x * reach->to, g.s.y + g.d.y * reach->to};
    return true;
}

// A miss may leave *t alone.
int IntersectSegment(const CTerrain* terrain, const Vec3& s, const Vec3& e, float minT, float* t) {
    const Rect& r = terrain->rect;
    Segment     g = {s, e, {e.x - s.x, e.y - s.y, e.z - s.z}, {0, 0, 0}};
    float       q = g.d.x * g.d.x + g.d.y * g.d.y + g.d.z * g.d.z;
    if (q > 0) {
        MathFastRecipSqrt(&q);
        g.u = {g.d.x * q, g.d.y * q, g.d.z * q};
    }
    float seaT = 0;
    bool  sea  = false;
    if ((terrain->flags & TERRAIN_FLAG_SEA_LEVEL) && PlaneTest(SEA_PLANE, g.u, s, e, minT, &seaT)) {
        float x = s.x + seaT * g.d.x, y = s.y + seaT * g.d.y;
        sea     = x > r.x0 && x < r.x1 && y > r.y0 && y < r.y1;
    }
    const Reach whole = {0, 1, {s.x, s.y}, {e.x, e.y}};
    Reach       reach = whole;
    // Ruled out from end to end (or off the terrain): the sea alone answers.
    if (s_useBlockBounds && !ReachOfBounds(terrain, g, &reach)) {
        if (sea)
            *t = seaT;
        return sea ? 1 : 0;
    }
    CGridWalker walker;
    GridWalkInit(&walker, GridRect{r.x0, r.y0, r.x1, r.y1}, terrain->gridDims.x, terrain->gridDims.y);
    if (!GridWalkStart(&walker, reach.start, reach.end)) {
        // The shortened walk can round off the terrain's edge: then the whole.
        if (reach.from == 0 && reach.to == 1)
            return 0;
        reach = whole;
        if (!GridWalkStart(&walker, reach.start, reach.end))
            return 0;
    }
    do {
        float chunkT;
        if (ChunkTest(terrain, TrnCoord{walker.column, walker.row}, g, reach, minT, &chunkT)) {
            *t = sea ? std::fmin(chunkT, seaT) : chunkT;
            return 1;
        }
    } while (GridWalkNext(&walker));
    *t = sea ? seaT : 0;
    return sea ? 1 : 0;
}

}  // namespace

void TrnQuerySetBlockBounds(bool use) {
    s_useBlockBounds = use;
}

int TerrainQueryIntersectSegment(CTerrain* terrain, const Vec3& start, const Vec3& end, float* t) {
    ASSERTMSG(terrain, "terrain");
    if (!Finite3(start) || !Finite3(end))
        return 0;
    return IntersectSegment(terrain, start, end, 0, t);
}

int TerrainQueryIntersectRay(CTerrain* terrain, const Vec3& origin, const Vec3& direction, float* distance) {
    ASSERTMSG(terrain, "terrain");
    if (!Finite3(origin) || !Finite3(direction))
        return 0;
    // A NaN limit means no limit but the cap.
    float length = *distance < RAY_LIMIT ? *distance : RAY_LIMIT;
    if (!(length > 0))
        return 0;
    Vec3  end = {origin.x + direction.x * length, origin.y + direction.y * length, origin.z + direction.z * length};
    float t;
    if (!IntersectSegment(terrain, origin, end, 0, &t))
        return 0;
    *distance = t * length;
    return 1;
}
