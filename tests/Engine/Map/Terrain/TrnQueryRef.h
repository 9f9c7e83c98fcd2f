// Fixtures and brute-force references of the terrain query tests: generated
// height fields, hand-made level-of-detail trees, and the surface as a plain
// list of world triangles, computed in double precision.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnTable.h"

// Builds terrains from seeded noise, gives their chunks random detail trees, and works out by
// exhaustive geometry what altitude, normal and line queries should return. The usual path runs
// from a terrain, through a flat triangle list (full grid or detail trees), into a TriIndex, and
// from there to the reference functions or the line checker. Altitude grows downwards throughout,
// so the highest ground is the smallest z and searches for a peak take a minimum. Detail trees
// must be in place before the triangles are listed, because the list is a snapshot that later
// changes to the terrain do not reach.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A terrain freed at the end of the test.
struct TerrainPtr {
    CTerrain* t;
    // Each TerrainPtr frees its terrain, so keep just one per terrain. The conversion below lets
    // it be passed where a plain pointer is expected without giving up ownership.
    ~TerrainPtr() { TerrainFree(t); }
    CTerrain* operator->() const { return t; }
    operator CTerrain*() const { return t; }
};

namespace trnref {

// World position in double. z is an altitude, so a smaller z is higher ground.
struct P3 {
    double x, y, z;
};
// Corners in the surface's own order (clockwise with y up).
struct Tri {
    // InTriangle and Normal both depend on this winding: reversed corners would turn the inside
    // out and point the normal down.
    P3 v[3];
};

// Rolling ground through altitude 0 with some roughness, the same for a seed.
inline CTerrain* MakeTerrain(uint32_t tilesX, uint32_t tilesY, uint32_t flags, uint32_t seed, float x0 = -2000.0f,
                             float y1 = 3000.0f, float amplitude = 250.0f) {
    // The rectangle hangs from its top left corner (x0, y1), as row 0 lies at y1 and rows run
    // towards smaller y. Its sides are whole multiples of the 96-unit cell.
    CTerrain* t = TerrainCreate(Rect{x0, y1 - 96.0f * float(tilesY), x0 + 96.0f * float(tilesX), y1}, flags);
    EXPECT_TRUE(t);
    std::mt19937                          rng(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // The phases are drawn before the per-sample noise, and the samples take theirs row by row.
    // Changing the order of draws, or the grid size, changes the ground a seed gives.
    double                                px = noise(rng) * 3, py = noise(rng) * 3;
    // The limits are inclusive because a grid has one more sample than cells along each side. With
    // the default amplitude of 250, heights stay between -320 and 240, so both sides of sea level
    // occur.
    for (uint32_t y = 0; y <= t->adjDims.y; ++y)
        for (uint32_t x = 0; x <= t->adjDims.x; ++x)
            t->mapMgr.heights.At(x, y) =
                float(amplitude * std::sin(x * 0.11 + px) * std::cos(y * 0.07 + py) - 40 + 30 * noise(rng));
    // The chunk bounds derive from the heights, so they are computed once all samples are written.
    TerrainMapCalcAllChunkBounds(&t->mapMgr);
    return t;
}

inline double H(const CTerrain* t, uint32_t col, uint32_t row) {
    // The cast only gets past the constness of the pointer; the height is read, not changed.
    return const_cast<CTerrain*>(t)->mapMgr.heights.At(col, row);
}

inline P3 GridPoint(const CTerrain* t, uint32_t col, uint32_t row) {
    return {double(t->rect.x0) + 96.0 * col, double(t->rect.y1) - 96.0 * row, H(t, col, row)};
}

// The two triangles of a grid cell: A = (TL, TR, BL), B = (TR, BR, BL).
inline void CellTriangles(const CTerrain* t, uint32_t col, uint32_t row, std::vector<Tri>* out) {
    // Both triangles share the diagonal from top right to bottom left. A reference that cut the
    // cell along the other diagonal would disagree wherever the four corners are not coplanar.
    P3 tl = GridPoint(t, col, row), tr = GridPoint(t, col + 1, row);
    P3 bl = GridPoint(t, col, row + 1), br = GridPoint(t, col + 1, row + 1);
    out->push_back({{tl, tr, bl}});
    out->push_back({{tr, br, bl}});
}

inline std::vector<Tri> GridTriangles(const CTerrain* t) {
    std::vector<Tri> out;
    for (uint32_t row = 0; row < t->adjDims.y; ++row)
        for (uint32_t col = 0; col < t->adjDims.x; ++col)
            CellTriangles(t, col, row, &out);
    return out;
}

// ---- Hand-made level-of-detail trees -----------------------------------------------------

// Splits boxes and triangles at random from the root down, so that every
// depth and orientation turns up.
inline void RandomBoxMap(TrnChunkBox* map, std::mt19937* rng, double boxSplit, double nodeSplit) {
    // Both maps start cleared because the splits below are only ever OR-ed in; bits left from an
    // earlier tree would show up as extra splits.
    std::memset(map->m_boxMap, 0, TRN_BOX_MAP_BYTES);
    std::memset(map->m_triangles, 0, TRN_TRI_MAP_BYTES);
    map->m_boxMap[0] = 0xFF;
    std::uniform_real_distribution<double> u(0, 1);
    const TrnTables&                       tb = g_trnTables;
    std::vector<uint32_t>                  boxes = {0};
    while (!boxes.empty()) {
        uint32_t b = boxes.back();
        boxes.pop_back();
        if (b < TRN_SPLIT_BOXES && u(*rng) < boxSplit) {
            // Two boxes share a byte, four bits each, after the leading byte. Box 5, for example,
            // sets the high half of byte 3, and its children are boxes 21 to 24.
            map->m_boxMap[1 + b / 2] |= uint8_t(0xF << (b % 2 * 4));
            for (uint32_t c = 1; c <= 4; ++c)
                boxes.push_back(4 * b + c);
            continue;
        }
        uint32_t              s = tb.boxSize[b];
        // Every unsplit box starts from two root triangles, and node n has children 2n+2 and 2n+3:
        // node 0 leads to 2 and 3, node 1 to 4 and 5.
        std::vector<uint32_t> nodes = {0, 1};
        while (!nodes.empty()) {
            uint32_t n = nodes.back();
            nodes.pop_back();
            // The deepest level holds 2*s*s triangles, two per cell, and starts at node 2*s*s-2.
            // For s = 4 nodes 0 to 29 may split, while 30 to 61 are half cells and may not. This
            // limit also ends the loop however high nodeSplit is.
            if (n + 2 < 2 * s * s && u(*rng) < nodeSplit) {
                // A split marks both children, whose bits are neighbours. As 2n+2 is even, an even
                // box offset keeps the pair inside one byte, which the shift by bit % 8 relies on.
                uint32_t bit = tb.boxBitOffset[b] + 2 * n + 2;
                map->m_triangles[bit / 8] |= uint8_t(3u << (bit % 8));
                nodes.push_back(2 * n + 2);
                nodes.push_back(2 * n + 3);
            }
        }
    }
}

inline bool BoxSplit(const TrnChunkBox* map, uint32_t b) {
    // The range test comes first because boxes from TRN_SPLIT_BOXES on have no bits in the map;
    // they count as unsplit.
    return b < TRN_SPLIT_BOXES && (map->m_boxMap[1 + b / 2] >> (b % 2 * 4) & 0xF);
}

inline bool NodeSplit(const TrnChunkBox* map, uint32_t b, uint32_t n) {
    // Mirrors the limit and bit position used by RandomBoxMap. Nodes of the deepest level have no
    // child bits, so they must be turned away before the map is read.
    uint32_t s = g_trnTables.boxSize[b];
    if (n + 2 >= 2 * s * s)
        return false;
    uint32_t bit = g_trnTables.boxBitOffset[b] + 2 * n + 2;
    return (map->m_triangles[bit / 8] >> (bit % 8) & 3) != 0;
}

// The leaf triangles of a chunk's current box map, in world units.
inline void LodTriangles(const CTerrain* t, const TerrainChunk* chunk, std::vector<Tri>* out) {
    const TrnTables& tb = g_trnTables;
    std::vector<uint32_t> boxes = {0};
    while (!boxes.empty()) {
        uint32_t b = boxes.back();
        boxes.pop_back();
        if (BoxSplit(chunk->boxCurrent, b)) {
            for (uint32_t c = 1; c <= 4; ++c)
                boxes.push_back(4 * b + c);
            continue;
        }
        // The vertex table describes a box 32 cells wide, and scale shrinks it to this one. In a
        // box of 8 cells scale is 4, so table position (32, 16) becomes cell offset (8, 4) from
        // the box corner.
        uint32_t              s = tb.boxSize[b], scale = 32 / s;
        std::vector<uint32_t> nodes = {0, 1};
        while (!nodes.empty()) {
            uint32_t n = nodes.back();
            nodes.pop_back();
            if (NodeSplit(chunk->boxCurrent, b, n)) {
                nodes.push_back(2 * n + 2);
                nodes.push_back(2 * n + 3);
                continue;
            }
            Tri tri;
            for (uint32_t k = 0; k < 3; ++k) {
                TrnCoord p = tb.vertPos[tb.triVerts[n][k]];
                // Chunk, box and vertex offsets add up to a column and row of the whole terrain,
                // so the corners take their heights from the same samples as the full grid.
                tri.v[k]   = GridPoint(t, 32 * chunk->x + tb.boxCorner[b].x + p.x / scale,
                                       32 * chunk->y + tb.boxCorner[b].y + p.y / scale);
            }
            out->push_back(tri);
        }
    }
}

// Activates every chunk, lets the terrain's own work finish, and then puts
// random trees in every other chunk (the rest keep no record or stay
// untriangulated as the work left them), with true peaks. The terrain's work
// is left with nothing to do, so waits change nothing.
inline void HandMadeDetail(CTerrain* t, std::mt19937* rng, bool everyChunk = false) {
    // The radius is far larger than the test terrains, so that the focus near the top left corner
    // still brings distant chunks into range.
    TerrainSetRadius(&t->update, 1e6f);
    Vec3 focus = {t->rect.x0 + 10, t->rect.y1 - 10, 0};
    TerrainUpdate(t, focus, focus, 0);
    // Queued work has to drain before the trees are written, or a task finishing later could
    // replace them.
    while (t->taskMgr.m_total)
        TerrainRunTaskLoop(t, int64_t(1) << 40);
    t->update.urgency = TERRAIN_URGENCY_NORMAL;
    t->update.flags &= ~TERRAIN_UPDATE_REEVALUATE;
    for (uint32_t cy = 0; cy < t->gridDims.y; ++cy) {
        for (uint32_t cx = 0; cx < t->gridDims.x; ++cx) {
            TerrainChunk* c = ChunkGet(&t->chunkMgr, TrnCoord{cx, cy});
            // A failed ASSERT leaves only this function, not the calling test, and it is why the
            // function must return void.
            ASSERT_TRUE(c);
            // Gives a checkerboard: chunk (1, 1) gets random trees while (0, 1) is flagged and
            // read as plain grid. Neighbours of different detail are what exercise the seams
            // between chunks.
            if (!everyChunk && (cx + cy) % 2) {
                c->FlagSet(CHUNK_FLAG_UNTRIANGULATED);
                continue;
            }
            c->FlagClear(CHUNK_FLAG_UNTRIANGULATED);
            c->FlagSet(CHUNK_FLAG_BUILT);
            RandomBoxMap(c->boxCurrent, rng, 0.6, 0.7);
            // The highest sample of every box.
            const TrnTables& tb = g_trnTables;
            // Peaks are recorded only for boxes that are able to split. They must match the
            // heights, so they are recomputed here along with the trees.
            for (uint32_t b = 0; b < TRN_SPLIT_BOXES; ++b) {
                uint32_t best = 0;
                double   h    = std::numeric_limits<double>::infinity();
                // Inclusive limits take in the far edges, which neighbouring boxes share. On equal
                // heights the first sample in row order is kept.
                for (uint32_t y = 0; y <= tb.boxSize[b]; ++y) {
                    for (uint32_t x = 0; x <= tb.boxSize[b]; ++x) {
                        uint32_t px = tb.boxCorner[b].x + x, py = tb.boxCorner[b].y + y;
                        double   v  = H(t, 32 * cx + px, 32 * cy + py);
                        if (v < h) {
                            h    = v;
                            // The peak is kept as a place in the vertex order, not as a height. A
                            // chunk has 33 * 33 = 1089 samples, too many for one byte, so the
                            // value is stored low byte first: 300 becomes 44, 1.
                            best = tb.vertOrder[py * 33 + px];
                        }
                    }
                }
                c->m_peakField[2 * b]     = uint8_t(best);
                c->m_peakField[2 * b + 1] = uint8_t(best >> 8);
            }
        }
    }
}

// Triangles of the surface the level-of-detail queries follow: each
// triangulated chunk's trees, the grid elsewhere.
inline std::vector<Tri> LodSurface(CTerrain* t) {
    std::vector<Tri> out;
    for (uint32_t cy = 0; cy < t->gridDims.y; ++cy) {
        for (uint32_t cx = 0; cx < t->gridDims.x; ++cx) {
            TerrainChunk* c = ChunkGet(&t->chunkMgr, TrnCoord{cx, cy});
            // The same three conditions as in Built, so the two agree on which chunks follow their
            // trees. Triangles on either side of a chunk border are listed as they are, and may
            // leave a vertical step there.
            if (c && ChunkIsBuilt(c) && !c->FlagTest(CHUNK_FLAG_UNTRIANGULATED)) {
                LodTriangles(t, c, &out);
                continue;
            }
            for (uint32_t row = 32 * cy; row < 32 * cy + 32; ++row)
                for (uint32_t col = 32 * cx; col < 32 * cx + 32; ++col)
                    CellTriangles(t, col, row, &out);
        }
    }
    return out;
}

// ---- Geometry in double ----------------------------------------------------------------

inline double Cross2(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// Inside or on a clockwise (y up) triangle, horizontally.
inline bool InTriangle(const Tri& t, double x, double y, double slack = 0) {
    for (uint32_t k = 0; k < 3; ++k) {
        const P3& a = t.v[k];
        const P3& b = t.v[(k + 1) % 3];
        double    len = std::hypot(b.x - a.x, b.y - a.y);
        // Dividing by the edge length turns the cross product into a signed distance, positive on
        // the outer side, so slack is in world units. For the edge (0,0) to (96,0) and the point
        // (50,5) it is 480 / 96 = 5, outside by 5.
        if (Cross2(b.x - a.x, b.y - a.y, x - a.x, y - a.y) / len > slack)
            return false;
    }
    return true;
}

inline double SegmentDistance(double px, double py, const P3& a, const P3& b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    // Projects the point on the line and clamps to the segment, so beyond either end the distance
    // is to that end point. The two ends must differ horizontally, or this divides by zero.
    double t  = std::clamp(((px - a.x) * dx + (py - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// Horizontal distance from a point to a triangle (0 inside).
inline double TriangleDistance(const Tri& t, double x, double y) {
    if (InTriangle(t, x, y))
        return 0;
    return std::min({SegmentDistance(x, y, t.v[0], t.v[1]), SegmentDistance(x, y, t.v[1], t.v[2]),
                     SegmentDistance(x, y, t.v[2], t.v[0])});
}

inline P3 Normal(const Tri& t) {
    P3 a = t.v[0], b = t.v[1], c = t.v[2];
    // The edges run from the middle corner, in the order that makes a clockwise triangle's normal
    // point up, to negative z. Flat ground gives (0, 0, -1), the same as the sea normal in
    // AltitudeRef.
    P3 e1 = {c.x - b.x, c.y - b.y, c.z - b.z}, e2 = {a.x - b.x, a.y - b.y, a.z - b.z};
    P3 n  = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
    double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return {n.x / l, n.y / l, n.z / l};
}

inline double PlaneZ(const Tri& t, double x, double y) {
    P3 n = Normal(t);
    // Solves the plane equation for z. The point may lie outside the triangle, as DiscMin's rim
    // points do; the triangle needs some horizontal area so that n.z is not zero.
    return t.v[0].z - (n.x * (x - t.v[0].x) + n.y * (y - t.v[0].y)) / n.z;
}

// The highest point (smallest altitude) of a triangle inside a closed disc,
// +infinity when they do not meet.
inline double DiscMin(const Tri& t, double cx, double cy, double r) {
    // Altitude is linear over the triangle, so its minimum over the overlap is at a corner inside
    // the disc, where an edge crosses the rim, or at the rim point straight uphill from the
    // centre. The three steps below try each kind.
    double best = std::numeric_limits<double>::infinity();
    for (const P3& v : t.v)
        if (std::hypot(v.x - cx, v.y - cy) <= r)
            best = std::min(best, v.z);
    for (uint32_t k = 0; k < 3; ++k) {
        const P3& a = t.v[k];
        const P3& b = t.v[(k + 1) % 3];
        double    dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
        double    px = a.x - cx, py = a.y - cy;
        // Puts the edge point a + u * (b - a) into the circle's equation. An edge from (0,0) to
        // (96,0) with a disc of radius 24 around (48,0) gives u = 0.25 and 0.75, the crossings at
        // x = 24 and 72.
        double    A = dx * dx + dy * dy, B = 2 * (px * dx + py * dy), C = px * px + py * py - r * r;
        double    disc = B * B - 4 * A * C;
        // The edge's line misses the circle, and the square root below would have no real value.
        if (disc < 0)
            continue;
        for (double s : {-1.0, 1.0}) {
            double u = (-B + s * std::sqrt(disc)) / (2 * A);
            if (u >= 0 && u <= 1)
                best = std::min(best, a.z + u * dz);
        }
    }
    // The plane rises fastest along its normal's horizontal part.
    P3     n = Normal(t);
    double h = std::hypot(n.x, n.y);
    // On a level plane there is no uphill direction to normalise, and the centre serves as well as
    // any other point.
    double px = cx, py = cy;
    if (h > 0) {
        // z decreases along -(n.x, n.y) / n.z ... pick the rim point with the smaller plane altitude.
        double ux = n.x / h, uy = n.y / h;
        double z1 = PlaneZ(t, cx + r * ux, cy + r * uy), z2 = PlaneZ(t, cx - r * ux, cy - r * uy);
        px = z1 < z2 ? cx + r * ux : cx - r * ux;
        py = z1 < z2 ? cy + r * uy : cy - r * uy;
    }
    // When this point is outside the triangle, the minimum lies on the triangle's border and the
    // corners and crossings have already found it.
    if (InTriangle(t, px, py))
        best = std::min(best, PlaneZ(t, px, py));
    return best;
}

struct RefHit {
    bool   touched;
    double altitude;
    P3     normal;
    bool   ambiguous;  // a triangle lies within a hair of the rim
};

// Triangles bucketed by the 96-unit squares their bounds cover, so that a
// reference over many discs looks only at triangles near each one.
class TriIndex {
public:
    // Keeps a reference to the list, which must outlive the index and stay unchanged. The area
    // must not be empty, since the clamps in Range need at least one column and one row.
    TriIndex(const std::vector<Tri>& tris, const Rect& area) : m_tris(tris), m_x0(area.x0), m_y1(area.y1) {
        m_cols = uint32_t(std::ceil((area.x1 - area.x0) / 96.0));
        m_rows = uint32_t(std::ceil((area.y1 - area.y0) / 96.0));
        m_cells.resize(size_t(m_cols) * m_rows);
        for (uint32_t i = 0; i < tris.size(); ++i) {
            const Tri& t = tris[i];
            Range(std::min({t.v[0].x, t.v[1].x, t.v[2].x}), std::min({t.v[0].y, t.v[1].y, t.v[2].y}),
                  std::max({t.v[0].x, t.v[1].x, t.v[2].x}), std::max({t.v[0].y, t.v[1].y, t.v[2].y}),
                  [&](std::vector<uint32_t>& cell) { cell.push_back(i); });
        }
        m_seen.assign(tris.size(), 0);
    }
    // Every triangle whose bounds meet the rectangle grown by one unit, once.
    template <class F>
    void Near(double x0, double y0, double x1, double y1, F&& f) {
        // A new stamp marks all triangles as unseen without clearing m_seen. The callback must not
        // call Near on the same index, because that would move the stamp and could report
        // triangles twice.
        ++m_stamp;
        Range(x0 - 1, y0 - 1, x1 + 1, y1 + 1, [&](std::vector<uint32_t>& cell) {
            for (uint32_t i : cell)
                if (m_seen[i] != m_stamp) {
                    // A grid cell's triangle touches the squares beyond its far edges too and so
                    // is filed in several of them; the stamp keeps it from being counted twice.
                    // Whole squares are visited, so callers still get some triangles farther off
                    // and test them themselves.
                    m_seen[i] = m_stamp;
                    f(m_tris[i]);
                }
        });
    }

private:
    template <class F>
    void Range(double x0, double y0, double x1, double y1, F&& f) {
        // Clamps before converting, as a negative double has no valid unsigned value. Points just
        // outside the area go to the border squares, both when filing and when looking up, so the
        // two stay consistent.
        auto clampCol = [&](double v) { return uint32_t(std::clamp(std::floor(v / 96.0), 0.0, double(m_cols - 1))); };
        auto clampRow = [&](double v) { return uint32_t(std::clamp(std::floor(v / 96.0), 0.0, double(m_rows - 1))); };
        if (x1 < m_x0 - 96 || y0 > m_y1 + 96 || x0 > m_x0 + 96.0 * m_cols + 96 || y1 < m_y1 - 96.0 * m_rows - 96)
            return;
        // Rows count down from the top, so the larger y gives the first row. With the top at 3000,
        // a span from y = 2800 to 2950 covers rows 0 to 2.
        uint32_t c0 = clampCol(x0 - m_x0), c1 = clampCol(x1 - m_x0), r0 = clampRow(m_y1 - y1), r1 = clampRow(m_y1 - y0);
        for (uint32_t r = r0; r <= r1; ++r)
            for (uint32_t c = c0; c <= c1; ++c)
                f(m_cells[size_t(r) * m_cols + c]);
    }

    const std::vector<Tri>&            m_tris;
    double                             m_x0, m_y1;
    uint32_t                           m_cols, m_rows;
    std::vector<std::vector<uint32_t>> m_cells;
    // The stamp of the last query that reported each triangle; 0 means none yet, as the first
    // query uses 1.
    std::vector<uint32_t>              m_seen;
    uint32_t                           m_stamp = 0;
};

inline RefHit AltitudeRef(TriIndex& index, double cx, double cy, double r, bool sea) {
    RefHit h = {false, std::numeric_limits<double>::infinity(), {0, 0, 0}, false};
    index.Near(cx - r, cy - r, cx + r, cy + r, [&](const Tri& t) {
        double x0 = std::min({t.v[0].x, t.v[1].x, t.v[2].x}), x1 = std::max({t.v[0].x, t.v[1].x, t.v[2].x});
        double y0 = std::min({t.v[0].y, t.v[1].y, t.v[2].y}), y1 = std::max({t.v[0].y, t.v[1].y, t.v[2].y});
        if (cx + r < x0 - 1 || cx - r > x1 + 1 || cy + r < y0 - 1 || cy - r > y1 + 1)
            return;
        double d = TriangleDistance(t, cx, cy);
        // Tested before the cut below, so that triangles just outside the rim count as well.
        // There, float rounding in the tested query could decide either way.
        if (std::fabs(d - r) < 1e-2)
            h.ambiguous = true;
        // A triangle that only touches the rim does not count, and so a radius of 0 never touches
        // anything.
        if (d >= r)
            return;
        h.touched  = true;
        h.altitude = std::min(h.altitude, DiscMin(t, cx, cy, r));
        P3 n       = Normal(t);
        // Each touching triangle adds its unit normal with equal weight, whatever its area or
        // overlap. All of them point up, so the sum cannot cancel to zero before it is normalised.
        h.normal   = {h.normal.x + n.x, h.normal.y + n.y, h.normal.z + n.z};
    });
    if (h.touched) {
        double l = std::sqrt(h.normal.x * h.normal.x + h.normal.y * h.normal.y + h.normal.z * h.normal.z);
        h.normal = {h.normal.x / l, h.normal.y / l, h.normal.z / l};
    }
    // A positive altitude is below sea level, and infinity, meaning no ground was met, passes the
    // test too. Ground at exactly 0 keeps its own normal.
    if (sea && h.altitude > 0) {
        h.altitude = 0;
        h.normal   = {0, 0, -1};
        h.touched  = true;
    }
    if (!h.touched)
        h.altitude = 0;
    return h;
}

// ---- Level of detail and lines -----------------------------------------------------------

// The level-of-detail surface, plus the peaks of boxes wholly inside the disc.
inline double LodRef(CTerrain* t, TriIndex& surface, double cx, double cy, double r, bool* touched) {
    RefHit h   = AltitudeRef(surface, cx, cy, r, false);
    double         alt = h.touched ? h.altitude : std::numeric_limits<double>::infinity();
    const TrnTables& tb = g_trnTables;
    for (uint32_t ky = 0; ky < t->gridDims.y; ++ky) {
        for (uint32_t kx = 0; kx < t->gridDims.x; ++kx) {
            // A chunk is 32 cells of 96 units, 3072 on a side.
            double left = t->rect.x0 + 3072.0 * kx, top = t->rect.y1 - 3072.0 * ky;
            if (left > cx + r || left + 3072 < cx - r || top < cy - r || top - 3072 > cy + r)
                continue;  // no box of this chunk lies in the disc
            TerrainChunk* c = ChunkGet(&t->chunkMgr, TrnCoord{kx, ky});
            if (!c || !ChunkIsBuilt(c) || c->FlagTest(CHUNK_FLAG_UNTRIANGULATED) || !BoxSplit(c->boxCurrent, 0))
                continue;
            for (uint32_t b = 1; b < TRN_BOXES; ++b) {
                uint32_t s = tb.boxSize[b];
                double   x0 = left + 96.0 * tb.boxCorner[b].x;
                double   y0 = top - 96.0 * tb.boxCorner[b].y;
                if (x0 < cx - r || x0 + 96.0 * s > cx + r || y0 > cy + r || y0 - 96.0 * s < cy - r)
                    continue;  // not within the disc's square
                // A box exists in the tree only if its parent is split; box 7, for instance, has
                // parent 6 / 4 = 1. Whether the box itself is split makes no difference.
                if (!BoxSplit(c->boxCurrent, (b - 1) / 4))
                    continue;
                // A disc is convex, so a box with all four corners inside lies inside entirely.
                bool     inside = true;
                for (double dx : {0.0, 96.0 * s})
                    for (double dy : {0.0, -96.0 * s})
                        inside = inside && std::hypot(x0 + dx - cx, y0 + dy - cy) < r;
                if (!inside)
                    continue;
                // Takes the minimum over the raw samples instead of reading m_peakField, so wrong
                // peak records would show. It can be higher than the triangles, which may skip
                // samples when coarse.
                for (uint32_t y = 0; y <= s; ++y)
                    for (uint32_t x = 0; x <= s; ++x)
                        alt = std::min(alt, H(t, 32 * kx + tb.boxCorner[b].x + x, 32 * ky + tb.boxCorner[b].y + y));
                *touched = true;
            }
        }
    }
    *touched = *touched || h.touched;
    return *touched ? alt : 0;
}

// Every vertex after the first lies on a surface triangle under it and on
// the segment; they run in order; the last is the end when the end lies in a
// triangulated chunk.
inline void CheckLine(CTerrain* t, TriIndex& surface, const Vec2& s, const Vec2& e, const TArray<Vec3>& line,
               bool endBuilt = true) {
    ASSERT_GE(line.Count(), 2u);
    double dx = e.x - s.x, dy = e.y - s.y, len = std::hypot(dx, dy);
    double last = -1;
    for (uint32_t i = 0; i < line.Count(); ++i) {
        const Vec3& v = line[i];
        // Splits the offset from the start into a distance along the segment and one across it.
        // The start and end must differ, as both are divided by the length.
        double      along = ((v.x - s.x) * dx + (v.y - s.y) * dy) / len;
        double      off   = std::fabs((v.x - s.x) * dy - (v.y - s.y) * dx) / len;
        EXPECT_LT(off, 2e-2) << "vertex " << i << " off the segment";
        EXPECT_GE(along, last - 2e-2) << "vertex " << i << " runs back";
        last = along;
        if (i + 1 < line.Count()) {
            const Vec3& n = line[i + 1];
            // One axis is enough to tell two vertices apart, so a vertical step, with equal x and
            // y but another altitude, is allowed.
            EXPECT_TRUE(std::fabs(v.x - n.x) > 0.1f || std::fabs(v.y - n.y) > 0.1f || std::fabs(v.z - n.z) > 0.1f)
                << "vertices " << i << " and " << i + 1 << " coincide";
        }
        if (i == 0) {
            float a;
            TerrainQueryAltitudeLod(t, Vec3{v.x, v.y, 0}, &a);
            // The first vertex must equal the altitude query's answer exactly, as both come from
            // the engine; the other vertices are compared with the reference and get a tolerance.
            EXPECT_EQ(v.z, a);
            continue;
        }
        bool on = false;
        double best = 1e9;
        surface.Near(v.x, v.y, v.x, v.y, [&](const Tri& tri) {
            if (!InTriangle(tri, v.x, v.y, 1e-2))
                return;
            double d = std::fabs(PlaneZ(tri, v.x, v.y) - v.z);
            best     = std::min(best, d);
            // One matching triangle is enough. At a step between chunks several triangles lie
            // under the point at different altitudes, and the line may follow either side.
            on       = on || d < 2e-2;
        });
        EXPECT_TRUE(on) << "vertex " << i << " at " << v.x << "," << v.y << "," << v.z << " is " << best
                        << " off the surface";
    }
    const Vec3& end = line[line.Count() - 1];
    if (endBuilt) {
        EXPECT_LT(std::hypot(end.x - e.x, end.y - e.y), 0.1) << end.x << "," << end.y;
    }
}

// Whether the chunk under a point has its level of detail.
inline bool Built(CTerrain* t, const Vec2& p) {
    // The point must lie on the terrain. One on a shared border counts for the chunk to the right
    // or below: exactly 3072 units from the left edge gives column 1.
    uint32_t      cx = uint32_t((p.x - t->rect.x0) / 3072), cy = uint32_t((t->rect.y1 - p.y) / 3072);
    TerrainChunk* c  = ChunkGet(&t->chunkMgr, TrnCoord{cx, cy});
    return c && ChunkIsBuilt(c) && !c->FlagTest(CHUNK_FLAG_UNTRIANGULATED);
}

}  // namespace trnref
