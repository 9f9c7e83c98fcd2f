#include <algorithm>
#include <cmath>
#include <limits>

#include "Engine/Map/Terrain/TrnQueryPriv.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// The smaller of two altitudes, inline (std::fmin is a library call).
inline float Lower(float a, float b) {
    return b < a ? b : a;
}

inline float Dist2(const Vec3& p) {
    return p.x * p.x + p.y * p.y;
}

// 2-D cross product of (end - start) and (point - start); <= 0 for a point
// on the inner side of a triangle wound like the grid's.
inline float Side(const Vec3& start, const Vec3& end, float px, float py) {
    return (end.x - start.x) * (py - start.y) - (end.y - start.y) * (px - start.x);
}

inline bool Contains(const Vec3& a, const Vec3& b, const Vec3& c, float px, float py) {
    return Side(a, b, px, py) <= 0 && Side(b, c, px, py) <= 0 && Side(c, a, px, py) <= 0;
}

// Where the edge from p to end meets the disc of radius r: the heights of
// its ends inside the disc and of its crossings of the rim. An end inside
// counts even when the other end is outside: a vertex near the centre with
// both its edges leaving the disc can be the highest point there.
bool EdgeTest(const Vec3& p, const Vec3& end, float r2, float* best) {
    bool pIn = Dist2(p) < r2, eIn = Dist2(end) < r2;
    if (pIn)
        *best = Lower(*best, p.z);
    if (eIn)
        *best = Lower(*best, end.z);
    if (pIn && eIn)
        return true;
    // The crossings as the foot of the centre on the edge's line plus or minus
    // half the chord: the textbook quadratic cancels badly when the edge
    // starts far from a small disc.
    Vec3  d = {end.x - p.x, end.y - p.y, end.z - p.z};
    float A = d.x * d.x + d.y * d.y;
    if (A == 0)
        return pIn;
    float cross = p.x * d.y - p.y * d.x;
    float chord = r2 * A - cross * cross;  // A^2 (r^2 - distance^2 of the line)
    if (chord < 0)
        return false;
    float inv      = 1 / A;
    float foot     = -(p.x * d.x + p.y * d.y) * inv;
    float half     = std::sqrt(chord) * inv;
    float roots[2] = {foot - half, foot + half};
    bool hit = false;
    for (float t : roots) {
        if (t >= 0 && t <= 1) {
            *best = Lower(*best, p.z + t * d.z);
            hit   = true;
        }
    }
    return hit;
}

}  // namespace

bool TrnCircleFootprint(const CTerrain* terrain, float x, float y, float r, TrnFootprint* out) {
    const Rect& t   = terrain->rect;
    float       qx0 = std::fmax(x - r, t.x0), qx1 = std::fmin(x + r, t.x1);
    float       qy0 = std::fmax(y - r, t.y0), qy1 = std::fmin(y + r, t.y1);
    if (!(qx0 < qx1 && qy0 < qy1))
        return false;
    out->c0 = MathFloorUnsigned((qx0 - t.x0) / TERRAIN_TILE_SIZE);
    out->r0 = MathFloorUnsigned((t.y1 - qy1) / TERRAIN_TILE_SIZE);
    out->c1 = MathCeilUnsigned((qx1 - t.x0) / TERRAIN_TILE_SIZE);
    out->r1 = MathCeilUnsigned((t.y1 - qy0) / TERRAIN_TILE_SIZE);
    // Rounding of the division must not reach past the grid.
    out->c1 = std::min(out->c1, terrain->adjDims.x);
    out->r1 = std::min(out->r1, terrain->adjDims.y);
    out->chunks = {out->c0 >> CHUNK_SIZE_LOG2, out->r0 >> CHUNK_SIZE_LOG2, (out->c1 + CHUNK_SIZE - 1) >> CHUNK_SIZE_LOG2,
                   (out->r1 + CHUNK_SIZE - 1) >> CHUNK_SIZE_LOG2};
    return out->c0 < out->c1 && out->r0 < out->r1;
}

uint32_t TrnTriangleTest(const Vec3& a, const Vec3& b, const Vec3& c, float r, uint32_t flags, float* altitude,
                         Vec3* normal) {
    float r2      = r * r;
    float best    = INF;
    bool  edgeHit = false;
    edgeHit |= EdgeTest(a, b, r2, &best);
    edgeHit |= EdgeTest(b, c, r2, &best);
    edgeHit |= EdgeTest(c, a, r2, &best);
    bool planeNeeded = true;
    if (!edgeHit) {
        if (Dist2(a) < r2 || Dist2(b) < r2 || Dist2(c) < r2) {
            if (flags & TRN_TEST_ALTITUDE)
                *altitude = Lower(*altitude, Lower(a.z, Lower(b.z, c.z)));
            planeNeeded = false;
        } else if (!Contains(a, b, c, 0, 0)) {
            return 0;
        }
    }
    // n = (c - b) x (a - b): the triangle's upward normal.
    float cbx = c.x - b.x, cby = c.y - b.y, cbz = c.z - b.z, abx = a.x - b.x, aby = a.y - b.y, abz = a.z - b.z;
    Vec3  n   = {cby * abz - cbz * aby, cbz * abx - cbx * abz, cbx * aby - cby * abx};
    if (planeNeeded && (flags & TRN_TEST_ALTITUDE)) {
        *altitude = Lower(*altitude, best);
        // The plane's altitude at the centre and its rim point towards the
        // rising side, at radius r: z0 -/+ r |n.xy| / n.z. In double, since a
        // level-of-detail triangle's corners lie up to a chunk away.
        double h = double(n.x) * n.x + double(n.y) * n.y;
        if (h != 0) {
            double z0   = a.z + (double(n.x) * a.x + double(n.y) * a.y) / n.z;
            double root = std::sqrt(h);
            double k    = r * root / n.z;
            double pz   = k > 0 ? z0 - k : z0 + k;
            double lam  = (n.z > 0 ? r : -r) / root;
            float  px = float(lam * n.x), py = float(lam * n.y);
            if (!edgeHit || Contains(a, b, c, px, py))
                *altitude = Lower(*altitude, float(pz));
        } else {
            *altitude = Lower(*altitude, a.z);
        }
    }
    if (flags & TRN_TEST_NORMAL) {
        float q = n.x * n.x + n.y * n.y + n.z * n.z;
        MathFastRecipSqrt(&q);
        normal->x += n.x * q;
        normal->y += n.y * q;
        normal->z += n.z * q;
    }
    return 1;
}

uint32_t TrnTriangleTouches(const Vec3& a, const Vec3& b, const Vec3& c, float r) {
    return TrnTriangleTest(a, b, c, r, 0, nullptr, nullptr);
}

namespace {

// A cell's corners relative to the point (x, y).
void GridCorners(const CTerrain* terrain, uint32_t col, uint32_t row, float x, float y, Vec3* tl, Vec3* tr, Vec3* bl,
                 Vec3* br) {
    const Rect& t    = terrain->rect;
    float       top  = t.y1 - TERRAIN_TILE_SIZE * float(row) - y, bottom = t.y1 - TERRAIN_TILE_SIZE * float(row + 1) - y;
    float       left = t.x0 + TERRAIN_TILE_SIZE * float(col) - x, right = t.x0 + TERRAIN_TILE_SIZE * float(col + 1) - x;
    *tl              = {left, top, TrnHeight(terrain, col, row)};
    *tr              = {right, top, TrnHeight(terrain, col + 1, row)};
    *bl              = {left, bottom, TrnHeight(terrain, col, row + 1)};
    *br              = {right, bottom, TrnHeight(terrain, col + 1, row + 1)};
}

// The grid cells of one chunk inside the footprint, both triangles each.
uint32_t GridCells(const CTerrain* terrain, const TrnFootprint& fp, uint32_t cx, uint32_t cy, float x, float y,
                   float r, uint32_t flags, float* altitude, Vec3* normal) {
    const Rect& t  = terrain->rect;
    uint32_t    c0 = std::max(fp.c0, cx * CHUNK_SIZE), c1 = std::min(fp.c1, (cx + 1) * CHUNK_SIZE);
    uint32_t    r0 = std::max(fp.r0, cy * CHUNK_SIZE), r1 = std::min(fp.r1, (cy + 1) * CHUNK_SIZE);
    uint32_t    result = 0;
    float       reach = r + 0.01f, reach2 = reach * reach;
    for (uint32_t row = r0; row < r1; ++row) {
        float top = t.y1 - TERRAIN_TILE_SIZE * float(row) - y, bottom = t.y1 - TERRAIN_TILE_SIZE * float(row + 1) - y;
        for (uint32_t col = c0; col < c1; ++col) {
            float left = t.x0 + TERRAIN_TILE_SIZE * float(col) - x, right = t.x0 + TERRAIN_TILE_SIZE * float(col + 1) - x;
            // Cells of the footprint's corners may lie beyond the rim: no test
            // of theirs could pass (a small margin keeps tangent ones tested).
            float nx = left > 0 ? left : right < 0 ? right : 0, ny = bottom > 0 ? bottom : top < 0 ? top : 0;
            if (nx * nx + ny * ny > reach2)
                continue;
            Vec3 tl, tr, bl, br;
            GridCorners(terrain, col, row, x, y, &tl, &tr, &bl, &br);
            // Beyond the diagonal by more than the radius, a half cannot touch.
            float side = (right - top) * 0.70710678f;  // the centre's distance into A
            if (side > -reach)
                result |= TrnTriangleTest(tl, tr, bl, r, flags, altitude, normal);
            if (side < reach)
                result |= TrnTriangleTest(tr, br, bl, r, flags, altitude, normal);
        }
    }
    return result;
}

// Step 5 of both altitude queries: the sea level and the empty answer.
int Finish(const CTerrain* terrain, uint32_t result, float* altitude, Vec3* normal) {
    if (*altitude > 0 && (terrain->flags & TERRAIN_FLAG_SEA_LEVEL)) {
        *altitude = 0;
        if (normal)
            *normal = {0, 0, -1};
        return 1;
    }
    if (!result) {
        *altitude = 0;
        return 0;
    }
    return 1;
}

// A level-of-detail triangle's corners relative to the point (x, y), heights
// left 0, and their tiles in the chunk.
void LodRelativeCorners(const TrnChunkFrame& f, uint32_t box, uint32_t node, float x, float y, TrnCoord tiles[3],
                        Vec3 v[3]) {
    for (uint32_t k = 0; k < 3; ++k) {
        tiles[k] = TrnNodeTile(box, node, k);
        v[k]     = {f.ox + TERRAIN_TILE_SIZE * float(tiles[k].x) - x, f.oy - TERRAIN_TILE_SIZE * float(tiles[k].y) - y, 0};
    }
}

void LodCornerHeights(const CTerrain* terrain, const TrnChunkFrame& f, const TrnCoord tiles[3], Vec3 v[3]) {
    for (uint32_t k = 0; k < 3; ++k)
        v[k].z = TrnHeight(terrain, CHUNK_SIZE * f.cx + tiles[k].x, CHUNK_SIZE * f.cy + tiles[k].y);
}

// The lod walk of one chunk record for a disc centred at (x, y).
uint32_t LodChunk(const CTerrain* terrain, const TerrainChunk* chunk, uint32_t cx, uint32_t cy, float x, float y,
                  float r, float* altitude) {
    TrnChunkFrame f  = TrnFrameOf(terrain, chunk, cx, cy);
    float         r2 = r * r;
    uint32_t      stack[64];
    uint16_t      leaves[1024];
    auto boxTest = [&](uint32_t box) {
        TrnBoxEdges e     = TrnBoxEdgesOf(f, box, x, y);
        float       xs[2] = {e.left, e.right}, ys[2] = {e.top, e.bottom};
        uint32_t    inside = 0;
        for (float cxv : xs)
            for (float cyv : ys)
                inside += cxv * cxv + cyv * cyv < r2;
        if (inside == 4) {
            uint32_t s = g_trnTables.boxSize[box];
            if (s > 1) {
                if (chunk->m_peakField) {
                    uint32_t peak = uint32_t(chunk->m_peakField[2 * box]) | uint32_t(chunk->m_peakField[2 * box + 1]) << 8;
                    if (peak < TRN_VERTS) {
                        TrnCoord p = g_trnTables.vertPos[peak];
                        *altitude  = std::fmin(*altitude, TrnHeight(terrain, CHUNK_SIZE * cx + p.x, CHUNK_SIZE * cy + p.y));
                    }
                }
            } else {
                TrnCoord c = g_trnTables.boxCorner[box];
                for (uint32_t dy = 0; dy < 2; ++dy)
                    for (uint32_t dx = 0; dx < 2; ++dx)
                        *altitude = std::fmin(*altitude,
                                              TrnHeight(terrain, CHUNK_SIZE * cx + c.x + dx, CHUNK_SIZE * cy + c.y + dy));
            }
            return TRN_BOX_SETTLED;
        }
        if (inside || TrnBoxMeetsSquare(e, r))
            return TRN_BOX_PASS;
        return TRN_BOX_FAIL;
    };
    auto triTest = [&](uint32_t box, uint32_t node, bool leaf) {
        Vec3     v[3];
        TrnCoord tiles[3];
        LodRelativeCorners(f, box, node, x, y, tiles, v);
        // A triangle whose bounds lie beyond the disc's square cannot touch it.
        if ((v[0].x > r && v[1].x > r && v[2].x > r) || (v[0].x < -r && v[1].x < -r && v[2].x < -r) ||
            (v[0].y > r && v[1].y > r && v[2].y > r) || (v[0].y < -r && v[1].y < -r && v[2].y < -r))
            return false;
        // Inner nodes only ask whether they touch: their heights do not matter.
        if (!leaf)
            return TrnTriangleTest(v[0], v[1], v[2], r, 0, altitude, nullptr) != 0;
        LodCornerHeights(terrain, f, tiles, v);
        return TrnTriangleTest(v[0], v[1], v[2], r, TRN_TEST_ALTITUDE, altitude, nullptr) != 0;
    };
    return TrnChunkWalk(chunk->boxCurrent, stack, leaves, boxTest, triTest);
}

// The chunks and cells under a disc (its radius at least 1); false with
// altitude 0 for a miss. Positions and radii come from the server and the
// map: a non-finite one, or a negative radius, is a miss.
bool DiscFootprint(CTerrain* terrain, const Vec3& circle, float* r, TrnFootprint* fp,
                   float* altitude) {
    if (!TrnFinite(circle.x, circle.y) || !std::isfinite(circle.z) || circle.z < 0) {
        *altitude = 0;
        return false;
    }
    *r = circle.z <= 1.0f ? 1.0f : circle.z;
    if (!TrnCircleFootprint(terrain, circle.x, circle.y, *r, fp)) {
        *altitude = 0;
        return false;
    }
    return true;
}

}  // namespace

float TrnLodAltitudeInside(const CTerrain* terrain, const TrnChunkFrame& f, uint32_t box, uint32_t node, float x,
                           float y) {
    Vec3     v[3];
    TrnCoord tiles[3];
    LodRelativeCorners(f, box, node, x, y, tiles, v);
    LodCornerHeights(terrain, f, tiles, v);
    float altitude = INF;
    TrnTriangleTest(v[0], v[1], v[2], 1.0f, TRN_TEST_ALTITUDE, &altitude, nullptr);
    Finish(terrain, 1, &altitude, nullptr);
    return altitude;
}

bool TrnGridAltitudeInside(const CTerrain* terrain, float x, float y, float margin, float* altitude) {
    const Rect&  t = terrain->rect;
    const double u = (double(x) - t.x0) / TERRAIN_TILE_SIZE, v = (double(t.y1) - y) / TERRAIN_TILE_SIZE;
    if (!(u >= 0 && v >= 0 && u < double(terrain->adjDims.x) && v < double(terrain->adjDims.y)))
        return false;
    const uint32_t col = uint32_t(u), row = uint32_t(v);
    // From the cell's left and top edges, and from its diagonal (top right to
    // bottom left; positive on the top left half's side).
    const double fx = (u - col) * TERRAIN_TILE_SIZE, fy = (v - row) * TERRAIN_TILE_SIZE;
    const double diagonal = (TERRAIN_TILE_SIZE - fx - fy) * 0.70710678118654752;
    if (!(fx >= margin && fx <= TERRAIN_TILE_SIZE - margin && fy >= margin && fy <= TERRAIN_TILE_SIZE - margin &&
          std::fabs(diagonal) >= margin))
        return false;
    if (!altitude)
        return true;
    Vec3 tl, tr, bl, br;
    GridCorners(terrain, col, row, x, y, &tl, &tr, &bl, &br);
    *altitude = INF;
    if (diagonal > 0)
        TrnTriangleTest(tl, tr, bl, 1.0f, TRN_TEST_ALTITUDE, altitude, nullptr);
    else
        TrnTriangleTest(tr, br, bl, 1.0f, TRN_TEST_ALTITUDE, altitude, nullptr);
    Finish(terrain, 1, altitude, nullptr);
    return true;
}

bool TrnGridHeightAt(const CTerrain* terrain, float x, float y, float* altitude) {
    const Rect&  t = terrain->rect;
    const double u = (double(x) - t.x0) / TERRAIN_TILE_SIZE, v = (double(t.y1) - y) / TERRAIN_TILE_SIZE;
    if (!(u >= 0 && v >= 0 && u <= double(terrain->adjDims.x) && v <= double(terrain->adjDims.y)))
        return false;
    const uint32_t col = std::min(uint32_t(u), terrain->adjDims.x - 1);
    const uint32_t row = std::min(uint32_t(v), terrain->adjDims.y - 1);
    const double   fx = u - col, fy = v - row;  // 0..1 right and down the cell
    const double   tl = TrnHeight(terrain, col, row), tr = TrnHeight(terrain, col + 1, row);
    const double   bl = TrnHeight(terrain, col, row + 1), br = TrnHeight(terrain, col + 1, row + 1);
    // The cell splits along its top right to bottom left diagonal.
    const double h = fx + fy <= 1 ? tl + fx * (tr - tl) + fy * (bl - tl)
                                  : br + (1 - fx) * (bl - br) + (1 - fy) * (tr - br);
    *altitude = float(h);
    Finish(terrain, 1, altitude, nullptr);
    return true;
}

TerrainChunk* TrnTriangulatedChunk(CTerrain* terrain, uint32_t cx, uint32_t cy) {
    TrnCoord      coord{cx, cy};
    TerrainChunk* chunk = ChunkGet(&terrain->chunkMgr, coord);
    if (!chunk)
        return nullptr;
    // A triangulated chunk leaves the wait nothing to run (but a jump's
    // catch-up, which runs whatever is queued): the chunk stays as found.
    if (terrain->update.urgency != TERRAIN_URGENCY_JUMP && !chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED))
        return TrnChunkHasLod(chunk) ? chunk : nullptr;
    TerrainWaitChunk(terrain, coord, 3);
    chunk = ChunkGet(&terrain->chunkMgr, coord);
    return TrnChunkHasLod(chunk) ? chunk : nullptr;
}

int TerrainQueryAltitude(CTerrain* terrain, const Vec3& circle, float* altitude, Vec3* normal) {
    ASSERTMSG(terrain, "terrain");
    float        r;
    TrnFootprint fp;
    if (!DiscFootprint(terrain, circle, &r, &fp, altitude))
        return 0;
    *altitude      = INF;
    uint32_t flags = TRN_TEST_ALTITUDE;
    if (normal) {
        *normal = {0, 0, 0};
        flags |= TRN_TEST_NORMAL;
    }
    uint32_t result = 0;
    for (uint32_t cy = fp.chunks.y0; cy < fp.chunks.y1; ++cy)
        for (uint32_t cx = fp.chunks.x0; cx < fp.chunks.x1; ++cx)
            result |= GridCells(terrain, fp, cx, cy, circle.x, circle.y, r, flags, altitude, normal);
    if (normal) {
        if (result) {
            float q = normal->x * normal->x + normal->y * normal->y + normal->z * normal->z;
            MathFastRecipSqrt(&q);
            *normal = {normal->x * q, normal->y * q, normal->z * q};
        } else {
            *normal = {0, 0, 0};
        }
    }
    return Finish(terrain, result, altitude, normal);
}

int TerrainQueryAltitudeLod(CTerrain* terrain, const Vec3& circle, float* altitude) {
    TerrainAssertClient(terrain);
    float        r;
    TrnFootprint fp;
    if (!DiscFootprint(terrain, circle, &r, &fp, altitude))
        return 0;
    // Run the terrain's work for every chunk before reading any: a later
    // chunk's work may change an earlier one's triangles.
    for (uint32_t cy = fp.chunks.y0; cy < fp.chunks.y1; ++cy)
        for (uint32_t cx = fp.chunks.x0; cx < fp.chunks.x1; ++cx)
            TrnTriangulatedChunk(terrain, cx, cy);
    *altitude       = INF;
    uint32_t result = 0;
    for (uint32_t cy = fp.chunks.y0; cy < fp.chunks.y1; ++cy) {
        for (uint32_t cx = fp.chunks.x0; cx < fp.chunks.x1; ++cx) {
            TerrainChunk* chunk = ChunkGet(&terrain->chunkMgr, TrnCoord{cx, cy});
            if (TrnChunkHasLod(chunk))
                result |= LodChunk(terrain, chunk, cx, cy, circle.x, circle.y, r, altitude);
            else
                result |= GridCells(terrain, fp, cx, cy, circle.x, circle.y, r, TRN_TEST_ALTITUDE, altitude, nullptr);
        }
    }
    return Finish(terrain, result, altitude, nullptr);
}
