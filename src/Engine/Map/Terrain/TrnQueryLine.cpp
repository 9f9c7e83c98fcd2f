#include <algorithm>
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Engine/Map/Terrain/TrnQueryPriv.h"
#include "Engine/Services/GridWalker.h"

namespace {

// A walk that has not left its chunk after this many triangles is stuck.
constexpr uint32_t MAX_STEPS = 1000;
uint32_t           s_stepLimit = MAX_STEPS;
// The walk ends when less than about 3 units are left.
constexpr float MIN_REMAINING_SQ = 10.0f;
constexpr float COLLINEAR_EPSILON = 0.0001f;
constexpr float DUPLICATE_DISTANCE = 0.1f;

TArray<Vec3> s_lineScratch;
// The surface line's and the below test's shortcuts (off only for the tests
// that compare them with the full searches).
bool         s_lineShortcuts = true;

struct LineWalk {
    const CTerrain*    terrain;
    TrnChunkFrame      frame;
    const TrnChunkBox* map;
    Vec2               pos, rem;  // rem = end - pos
    Vec2               end;
    // The position as a fraction of the whole line from its first point, in
    // double: rounded afresh at every step, it never drifts off the line.
    double             x0, y0, dx, dy, unit, at;
    uint32_t           box, node;
    TArray<Vec3>*      out;
};

void MoveTo(LineWalk* w, double at) {
    w->at  = at;
    w->pos = {float(w->x0 + w->dx * at), float(w->y0 + w->dy * at)};
    w->rem = {w->end.x - w->pos.x, w->end.y - w->pos.y};
}

Vec2 LocalPoint(const LineWalk& w) {
    return {std::clamp(w.pos.x - w.frame.ox, 0.0f, TERRAIN_CHUNK_SIZE),
            std::clamp(w.frame.oy - w.pos.y, 0.0f, TERRAIN_CHUNK_SIZE)};
}

bool InBox(uint32_t box, const Vec2& p) {
    const TrnTables& t = g_trnTables;
    float x = p.x - TERRAIN_TILE_SIZE * float(t.boxCorner[box].x), y = p.y - TERRAIN_TILE_SIZE * float(t.boxCorner[box].y);
    float s = TERRAIN_TILE_SIZE * float(t.boxSize[box]);
    return x >= 0 && x <= s && y >= 0 && y <= s;
}

// Strictly inside the box: then no other box of its level, nor any of their
// leaves, holds the point, and BoxSearch would find this one.
bool InsideBox(uint32_t box, const Vec2& p) {
    const TrnTables& t = g_trnTables;
    float x = p.x - TERRAIN_TILE_SIZE * float(t.boxCorner[box].x), y = p.y - TERRAIN_TILE_SIZE * float(t.boxCorner[box].y);
    float s = TERRAIN_TILE_SIZE * float(t.boxSize[box]);
    return x > 0 && x < s && y > 0 && y < s;
}

// The leaf box holding a local point, going down from a box that holds it;
// on an edge shared by two boxes the higher-numbered one. False for a point
// in none (a NaN).
bool BoxDescend(const TrnChunkBox* map, const Vec2& p, uint32_t from, uint32_t* box) {
    const TrnTables& t = g_trnTables;
    uint32_t         b = from;
    while (TrnBoxIsSplit(map, b)) {
        // Children run left to right, then top to bottom: the point's
        // quadrant by the last child's near edges, which the right column
        // and the lower row win on the middle lines, as the higher number.
        const uint32_t first = 4 * b + 1, last = first + 3;
        uint32_t       c     = first + (p.x - TERRAIN_TILE_SIZE * float(t.boxCorner[last].x) >= 0 ? 1 : 0) +
                     (p.y - TERRAIN_TILE_SIZE * float(t.boxCorner[last].y) >= 0 ? 2 : 0);
        if (!InBox(c, p)) {
            // Off the box: the children from the highest number down.
            for (c = last + 1; c > first && !InBox(c - 1, p); --c) {
            }
            if (c == first)
                return false;
            --c;
        }
        b = c;
    }
    *box = b;
    return true;
}

bool BoxSearch(const TrnChunkBox* map, const Vec2& p, uint32_t* box) {
    if (!s_lineShortcuts) {
        // Every box that holds the point, the highest number first.
        if (!TrnBoxIsSplit(map, 0)) {
            *box = 0;
            return true;
        }
        uint32_t stack[32], top = 0;
        for (uint32_t b = 1; b <= 4; ++b)
            stack[top++] = b;
        while (top) {
            uint32_t b = stack[--top];
            if (!InBox(b, p))
                continue;
            if (!TrnBoxIsSplit(map, b)) {
                *box = b;
                return true;
            }
            for (uint32_t c = 1; c <= 4; ++c)
                stack[top++] = 4 * b + c;
        }
        return false;
    }
    return BoxDescend(map, p, 0, box);
}

// The leaf box of a point near a box it was in: the search from the top
// passes through the smallest box around the old one that holds the point
// strictly inside, so it starts there.
bool BoxSearchNear(const TrnChunkBox* map, const Vec2& p, uint32_t near, uint32_t* box) {
    if (!s_lineShortcuts)
        return BoxSearch(map, p, box);
    while (near && !InsideBox(near, p))
        near = (near - 1) / 4;
    return BoxDescend(map, p, near, box);
}

bool InNode(uint32_t box, uint32_t node, const Vec2& p) {
    const TrnTables& t  = g_trnTables;
    uint32_t         s  = t.boxSize[box];
    TrnCoord         q  = t.triBoxCorner[node];
    float            ox = float(t.boxCorner[box].x + ((q.x * s) >> CHUNK_SIZE_LOG2));
    float            oy = float(t.boxCorner[box].y + ((q.y * s) >> CHUNK_SIZE_LOG2));
    float            S  = float((t.triSize[node] * s) >> CHUNK_SIZE_LOG2) * TERRAIN_TILE_SIZE;
    float            lx = p.x - TERRAIN_TILE_SIZE * ox, ly = p.y - TERRAIN_TILE_SIZE * oy;
    if (lx < 0 || ly < 0 || lx > S || ly > S)
        return false;
    switch (t.triOrientation[node]) {
        case TRN_TRI_APEX_TOP_LEFT: return lx + ly <= S;
        case TRN_TRI_APEX_BOTTOM_RIGHT: return lx + ly >= S;
        case TRN_TRI_APEX_BOTTOM_LEFT: return lx <= ly;
        case TRN_TRI_APEX_TOP_RIGHT: return ly <= lx;
        case TRN_TRI_BASE_LEFT: return lx + ly <= S && lx <= ly;
        case TRN_TRI_BASE_TOP: return lx + ly <= S && ly <= lx;
        case TRN_TRI_BASE_RIGHT: return lx + ly >= S && ly <= lx;
        case TRN_TRI_BASE_BOTTOM: return lx + ly >= S && lx <= ly;
        default: NO_VALID_CASE(triIndex);
    }
}

uint32_t TriangleSearch(const TrnChunkBox* map, uint32_t box, const Vec2& p) {
    uint32_t stack[32], top = 0;
    stack[top++] = 0;
    stack[top++] = 1;
    while (top) {
        uint32_t n = stack[--top];
        if (!InNode(box, n, p))
            continue;
        if (!TrnNodeIsSplit(map, box, n))
            return n;
        stack[top++] = 2 * n + 3;
        stack[top++] = 2 * n + 2;
    }
    return 0;
}

// The current triangle's altitude at a horizontal point.
float PlaneZ(const Vec3 v[3], float x, float y) {
    Vec3 e0 = {v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z};
    Vec3 e1 = {v[2].x - v[1].x, v[2].y - v[1].y, v[2].z - v[1].z};
    Vec3 n;
    MathCross3(&n, e0, e1);
    MathNormalize3(&n);
    return v[0].z - (n.x * (x - v[0].x) + n.y * (y - v[0].y)) / n.z;
}

struct Crossing {
    bool  hit;
    float tLo, tHi;    // segment fractions where the edge is met
    float uLo, uHi;    // the edge's fractions at those two points
};

Crossing CrossEdge(const Vec3& c, const Vec3& e, const Vec2& p, const Vec2& rem) {
    Crossing x = {false, 0, 0, 0, 0};
    // In double: the products of coordinates some 20000 units out cancel.
    double den = double(e.x) * rem.y - double(e.y) * rem.x;
    double dqx = double(c.x) - p.x, dqy = double(c.y) - p.y;
    if (den != 0) {
        double nu = dqy * rem.x - dqx * rem.y, nt = dqy * e.x - dqx * e.y, dd = den;
        // Whether both quotients lie in [0, 1] shows in the numerators (a
        // quotient of a numerator beyond the denominator never rounds back
        // to 1): the divisions only for an edge that is met.
        if (dd < 0)
            nu = -nu, nt = -nt, dd = -dd;
        if (s_lineShortcuts && !(nu >= 0 && nu <= dd && nt >= 0 && nt <= dd))
            return x;
        double u = nu / dd;
        double t = nt / dd;
        return {u >= 0 && u <= 1 && t >= 0 && t <= 1, float(t), float(t), float(u), float(u)};
    }
    float qx = float(dqx), qy = float(dqy);
    float elen2 = e.x * e.x + e.y * e.y;
    ASSERTMSG(elen2 > 0, "seg1Ray.y");
    if (std::fabs(qx * e.y - qy * e.x) / std::sqrt(elen2) > COLLINEAR_EPSILON)
        return x;
    // Along the edge's line: the part of the segment that lies on the edge.
    float rlen2 = rem.x * rem.x + rem.y * rem.y;
    float t0 = (qx * rem.x + qy * rem.y) / rlen2, t1 = ((qx + e.x) * rem.x + (qy + e.y) * rem.y) / rlen2;
    if (t0 > t1)
        std::swap(t0, t1);
    if (t1 < 0 || t0 > 1)
        return x;
    x.hit = true;
    x.tLo = std::clamp(t0, 0.0f, 1.0f);
    x.tHi = std::clamp(t1, 0.0f, 1.0f);
    // The edge's fractions of those two points, whichever way the edge runs.
    auto edgeFraction = [&](float t) {
        float px = p.x + rem.x * t - c.x, py = p.y + rem.y * t - c.y;
        return std::clamp((px * e.x + py * e.y) / elen2, 0.0f, 1.0f);
    };
    x.uLo = edgeFraction(x.tLo);
    x.uHi = edgeFraction(x.tHi);
    return x;
}

// One triangle of the walk; false when the walk of this chunk is over.
bool Step(LineWalk* w) {
    Vec3 v[3];
    TrnNodeVertices(w->terrain, w->frame, w->box, w->node, v);
    Vec3     e[3] = {{v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z},
                     {v[2].x - v[1].x, v[2].y - v[1].y, v[2].z - v[1].z},
                     {v[0].x - v[2].x, v[0].y - v[2].y, v[0].z - v[2].z}};
    Crossing x[3];
    int      entry = -1, exit = -1;
    for (int i = 2; i >= 0; --i) {
        x[i] = CrossEdge(v[i], e[i], w->pos, w->rem);
        if (!x[i].hit)
            continue;
        if (entry < 0 || x[i].tLo < x[entry].tLo)
            entry = i;
        if (exit < 0 || x[i].tHi > x[exit].tHi)
            exit = i;
    }
    if (entry < 0) {
        float ex = w->pos.x + w->rem.x, ey = w->pos.y + w->rem.y;
        w->out->Add(Vec3{ex, ey, PlaneZ(v, ex, ey)});
        w->rem = {0, 0};
        return false;
    }
    const Vec3& ce = v[entry];
    const Vec3& ee = e[entry];
    w->out->Add(Vec3{ce.x + ee.x * x[entry].uLo, ce.y + ee.y * x[entry].uLo, ce.z + ee.z * x[entry].uLo});
    // The segment ends on the triangle's border: its end closes the line.
    if (x[exit].tHi >= 1) {
        float ex = w->pos.x + w->rem.x, ey = w->pos.y + w->rem.y;
        w->out->Add(Vec3{ex, ey, PlaneZ(v, ex, ey)});
        w->rem = {0, 0};
        return false;
    }
    // To the exit and one unit on, into the next triangle.
    MoveTo(w, w->at + (1 - w->at) * x[exit].tHi + w->unit);
    const TrnChunkFrame& f = w->frame;
    if (w->pos.x < f.ox || w->pos.x > f.ox + TERRAIN_CHUNK_SIZE || w->pos.y > f.oy ||
        w->pos.y < f.oy - TERRAIN_CHUNK_SIZE)
        return false;
    Vec2     p   = LocalPoint(*w);
    uint32_t box = w->box;
    // Most steps stay in the leaf box they were in.
    if (!InsideBox(box, p) && !BoxSearchNear(w->map, p, box, &box)) {
        LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "Terrain: Line left the boxes of a chunk.");
        w->out->Add(Vec3{w->pos.x, w->pos.y, PlaneZ(v, w->pos.x, w->pos.y)});
        return false;
    }
    uint32_t node = TriangleSearch(w->map, box, p);
    // Still in the same triangle (the exit lay at the position, on the edge
    // the walk came in by): the next step goes on from one unit further in,
    // so a segment that ends in the triangle it entered still gets its end.
    w->box  = box;
    w->node = node;
    return true;
}

// The walk stopped a few units short of the end: the end closes the line,
// on the triangle under it, unless it lies in the next chunk.
void CloseAtEnd(LineWalk* w) {
    const TrnChunkFrame& f = w->frame;
    Vec2                 end = w->end;
    if (end.x < f.ox || end.x > f.ox + TERRAIN_CHUNK_SIZE || end.y > f.oy || end.y < f.oy - TERRAIN_CHUNK_SIZE)
        return;
    Vec2     p = {end.x - f.ox, f.oy - end.y};
    uint32_t box;
    if (!BoxSearch(w->map, p, &box))
        return;
    Vec3 v[3];
    TrnNodeVertices(w->terrain, f, box, TriangleSearch(w->map, box, p), v);
    w->out->Add(Vec3{end.x, end.y, PlaneZ(v, end.x, end.y)});
}

void WalkChunk(LineWalk* w) {
    uint32_t box;
    Vec2     p = LocalPoint(*w);
    if (!BoxSearch(w->map, p, &box)) {
        LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "Terrain: Line found no box of a chunk.");
        return;
    }
    w->box  = box;
    w->node = TriangleSearch(w->map, box, p);
    for (uint32_t steps = 0;; ++steps) {
        if (steps == s_stepLimit) {
            // Stuck on one chunk: end its part on the current triangle and go on.
            LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "Terrain: Line walk of a chunk ended after %u steps.",
                        s_stepLimit);
            Vec3 v[3];
            TrnNodeVertices(w->terrain, w->frame, w->box, w->node, v);
            w->out->Add(Vec3{w->pos.x, w->pos.y, PlaneZ(v, w->pos.x, w->pos.y)});
            return;
        }
        if (!Step(w))
            return;
        if (w->rem.x * w->rem.x + w->rem.y * w->rem.y < MIN_REMAINING_SQ) {
            CloseAtEnd(w);
            return;
        }
    }
}

// Distance kept from a chunk's and a triangle's edges by the line's first
// point for its altitude to come from its own triangle: the unit disc of the
// altitude query, and a unit for the rounding of the locating.
constexpr double FIRST_POINT_MARGIN = 2.0;
// How far inside a chunk a below test's segment keeps from its edges for the
// chunk alone to hold it, whatever the rounding of the walk over the chunks.
constexpr double CHUNK_INSIDE = 2.0;

// The chunk of segments from start whose ends lie CHUNK_INSIDE or more
// inside it, as the start does: the walk over the chunks would give that one
// alone for them.
struct StartChunk {
    bool     inside = false;  // the start lies so
    uint32_t cx = 0, cy = 0;
    double   ox = 0, oy = 0;

    StartChunk(const CTerrain* terrain, const Vec2& start) {
        const Rect& r = terrain->rect;
        if (!s_lineShortcuts || !(start.x >= r.x0 && start.x < r.x1 && start.y > r.y0 && start.y <= r.y1))
            return;
        cx     = std::min(uint32_t((start.x - r.x0) / TERRAIN_CHUNK_SIZE), terrain->gridDims.x - 1);
        cy     = std::min(uint32_t((r.y1 - start.y) / TERRAIN_CHUNK_SIZE), terrain->gridDims.y - 1);
        ox     = double(r.x0) + double(TERRAIN_CHUNK_SIZE) * cx, oy = double(r.y1) - double(TERRAIN_CHUNK_SIZE) * cy;
        inside = Holds(start);
    }
    bool Holds(const Vec2& p) const {
        return p.x - ox >= CHUNK_INSIDE && ox + TERRAIN_CHUNK_SIZE - p.x >= CHUNK_INSIDE && oy - p.y >= CHUNK_INSIDE &&
               p.y - (oy - TERRAIN_CHUNK_SIZE) >= CHUNK_INSIDE;
    }
    bool HoldsSegment(const Vec2& end) const { return inside && Holds(end); }
};

bool OneChunk(const CTerrain* terrain, const Vec2& start, const Vec2& end, uint32_t* cx, uint32_t* cy) {
    const StartChunk one(terrain, start);
    *cx = one.cx, *cy = one.cy;
    return one.HoldsSegment(end);
}

enum LineFirst : uint32_t {
    LINE_FIRST_QUERY,  // only the full query can tell
    LINE_FIRST_KNOWN,  // *altitude holds it
    LINE_FIRST_GRID,   // a grid triangle's, which TrnGridAltitudeInside gives at any time
};

// The line's first point on the drawn surface as TerrainQueryAltitudeLod
// answers it, from the one triangle under the point when it lies well inside
// that triangle.
LineFirst LineFirstAltitude(CTerrain* terrain, uint32_t cx, uint32_t cy, const Vec2& point, float* altitude) {
    TerrainChunk*       chunk = TrnTriangulatedChunk(terrain, cx, cy);
    const TrnChunkFrame f     = TrnFrameOf(terrain, chunk, cx, cy);
    const double        lx = double(point.x) - f.ox, ly = double(f.oy) - point.y;
    const double        far = double(TERRAIN_CHUNK_SIZE) - FIRST_POINT_MARGIN;
    // Away from the chunk's edges the query reads this chunk alone.
    if (!(lx >= FIRST_POINT_MARGIN && lx <= far && ly >= FIRST_POINT_MARGIN && ly <= far))
        return LINE_FIRST_QUERY;
    // Heights do not change during the walk: the grid's answer can wait
    // until the line turns out to need it.
    if (!chunk)
        return TrnGridAltitudeInside(terrain, point.x, point.y, float(FIRST_POINT_MARGIN), nullptr) ? LINE_FIRST_GRID
                                                                                                 : LINE_FIRST_QUERY;
    const Vec2 p = {float(lx), float(ly)};
    uint32_t   box;
    if (!BoxSearch(chunk->boxCurrent, p, &box))
        return LINE_FIRST_QUERY;
    const uint32_t node = TriangleSearch(chunk->boxCurrent, box, p);
    Vec3           v[3];
    TrnNodeVertices(terrain, f, box, node, v);
    // In double, from the same side of every edge as the triangle's winding.
    double area = (double(v[1].x) - v[0].x) * (double(v[2].y) - v[0].y) -
                  (double(v[1].y) - v[0].y) * (double(v[2].x) - v[0].x);
    if (area == 0)
        return LINE_FIRST_QUERY;
    for (uint32_t k = 0; k < 3; ++k) {
        const Vec3&  a = v[k];
        const Vec3&  b = v[(k + 1) % 3];
        const double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
        const double side = ex * (double(point.y) - a.y) - ey * (double(point.x) - a.x);
        if (!((area > 0 ? side : -side) >= FIRST_POINT_MARGIN * std::sqrt(ex * ex + ey * ey)))
            return LINE_FIRST_QUERY;
    }
    *altitude = TrnLodAltitudeInside(terrain, f, box, node, point.x, point.y);
    return LINE_FIRST_KNOWN;
}

// The polyline on the drawn surface into out (emptied first); 0, leaving out
// alone, when the segment misses the terrain.
int LineWalkRun(CTerrain* terrain, const Vec2& start, const Vec2& end, TArray<Vec3>* out) {
    const Rect& r = terrain->rect;
    CGridWalker walker;
    uint32_t    cx, cy;
    const bool  one = OneChunk(terrain, start, end, &cx, &cy);
    if (one) {
        walker.position = start;
    } else {
        GridWalkInit(&walker, GridRect{r.x0, r.y0, r.x1, r.y1}, terrain->gridDims.x, terrain->gridDims.y);
        if (!GridWalkStart(&walker, start, end))
            return 0;
        cx = walker.column, cy = walker.row;
    }
    Vec2  first = walker.position;
    float           altitude = 0;
    const LineFirst how      = LineFirstAltitude(terrain, cx, cy, first, &altitude);
    if (how == LINE_FIRST_QUERY)
        TerrainQueryAltitudeLod(terrain, Vec3{first.x, first.y, 0}, &altitude);
    out->SetCount(0);
    out->Add(Vec3{first.x, first.y, altitude});
    do {
        if (!one)
            cx = walker.column, cy = walker.row;
        TerrainChunk* chunk = TrnTriangulatedChunk(terrain, cx, cy);
        if (!chunk)
            continue;
        // The walker's point back onto the segment: its steps round a little
        // off the line, and the chunk's vertices would follow.
        LineWalk w;
        w.terrain = terrain;
        w.frame   = TrnFrameOf(terrain, chunk, cx, cy);
        w.map     = chunk->boxCurrent;
        w.end     = end;
        w.x0      = first.x;
        w.y0      = first.y;
        w.dx      = double(end.x) - first.x;
        w.dy      = double(end.y) - first.y;
        double len2 = w.dx * w.dx + w.dy * w.dy;
        w.unit      = len2 > 0 ? 1 / std::sqrt(len2) : 0;
        w.box = w.node = 0;
        w.out          = out;
        MoveTo(&w, len2 > 0 ? ((walker.position.x - first.x) * w.dx + (walker.position.y - first.y) * w.dy) / len2 : 0);
        WalkChunk(&w);
    } while (!one && GridWalkNext(&walker));
    // A line of one point is replaced whole (TerrainQueryLine).
    if (how == LINE_FIRST_GRID && out->Count() >= 2)
        TrnGridAltitudeInside(terrain, first.x, first.y, float(FIRST_POINT_MARGIN), &(*out)[0].z);
    return 1;
}

// The segment of a below test over one chunk, in tiles from the chunk's top
// left corner (y down), and the line over it.
struct BelowLine {
    double u0, v0, du, dv, invU, invV;
    double su0, su1, sv0, sv1;  // the segment's own bounds, a unit wider
    double length, z0, slope, margin;

    BelowLine(const TrnChunkFrame& f, const Vec2& s, const Vec2& e, float z, float k, float m) {
        constexpr double inv = 1.0 / TERRAIN_TILE_SIZE;
        u0 = (double(s.x) - f.ox) * inv, v0 = (double(f.oy) - s.y) * inv;
        du = (double(e.x) - s.x) * inv, dv = (double(s.y) - e.y) * inv;
        invU = du != 0 ? 1 / du : 0, invV = dv != 0 ? 1 / dv : 0;
        constexpr double pad = 1.0 / TERRAIN_TILE_SIZE;
        su0 = (du < 0 ? u0 + du : u0) - pad, su1 = (du < 0 ? u0 : u0 + du) + pad;
        sv0 = (dv < 0 ? v0 + dv : v0) - pad, sv1 = (dv < 0 ? v0 : v0 + dv) + pad;
        length = TERRAIN_TILE_SIZE * std::sqrt(du * du + dv * dv);
        z0 = z, slope = k, margin = m;
    }

    // The segment's fractions [*lo, *hi] over a square of tiles a unit wider
    // on each side; false when it passes beside.
    bool Part(uint32_t tx, uint32_t ty, uint32_t tiles, double* lo, double* hi) const {
        // Most squares lie beside the segment's own bounds.
        return !Beside(tx, ty, tiles) && PartWithin(tx, ty, tiles, lo, hi);
    }
    bool Beside(uint32_t tx, uint32_t ty, uint32_t tiles) const {
        return su1 < double(tx) || su0 > double(tx + tiles) || sv1 < double(ty) || sv0 > double(ty + tiles);
    }
    // The same for a square that meets the segment's bounds.
    bool PartWithin(uint32_t tx, uint32_t ty, uint32_t tiles, double* lo, double* hi) const {
        const double     sx0 = double(tx), sx1 = double(tx + tiles), sy0 = double(ty), sy1 = double(ty + tiles);
        constexpr double pad = 1.0 / TERRAIN_TILE_SIZE;
        const double     x0 = sx0 - pad, x1 = sx1 + pad, y0 = sy0 - pad, y1 = sy1 + pad;
        *lo = 0, *hi = 1;
        const auto slab = [&](double p, double d, double inv, double a, double b) {
            if (d == 0)
                return p >= a && p <= b;
            double ta = (a - p) * inv, tb = (b - p) * inv;
            if (ta > tb)
                std::swap(ta, tb);
            *lo = ta > *lo ? ta : *lo;
            *hi = tb < *hi ? tb : *hi;
            return *lo <= *hi;
        };
        return slab(u0, du, invU, x0, x1) && slab(v0, dv, invV, y0, y1);
    }
    // Ground no higher than `lowest` lies the margin below the line over the
    // part: the line is lowest (greatest z) at one end of it.
    bool Below(double lo, double hi, float lowest) const {
        const double r0 = lo * length - 1, r1 = hi * length + 1;
        const double line = z0 + (slope > 0 ? slope * r1 : r0 > 0 ? slope * r0 : 0);
        return double(lowest) >= line + margin;
    }
};

// The lowest height under a box of the chunk: the bounds of the blocks it
// covers (a box no larger than a block lies in one). Inlined, as PushChildren
// is, into the descent, where the calls cost about what their work does.
[[gnu::always_inline]] inline float BoxLowest(const CTerrain* terrain, const TrnChunkFrame& f, uint32_t box) {
    const TrnTables&      t = g_trnTables;
    const TerrainMapData& m = terrain->mapMgr;
    const uint32_t        size = t.boxSize[box];
    const uint32_t        x0 = CHUNK_SIZE * f.cx + t.boxCorner[box].x, y0 = CHUNK_SIZE * f.cy + t.boxCorner[box].y;
    const uint32_t        blocksX = m.dims.x / TRN_BOUND_BLOCK, blocksY = m.dims.y / TRN_BOUND_BLOCK;
    if (x0 + size > blocksX * TRN_BOUND_BLOCK || y0 + size > blocksY * TRN_BOUND_BLOCK)
        return TerrainMapCellBounds(terrain, TrnRect{x0, y0, x0 + size, y0 + size}).min;
    const uint32_t            n   = size > TRN_BOUND_BLOCK ? size / TRN_BOUND_BLOCK : 1;
    const TerrainChunkBounds* row = m.blockBounds + size_t(y0 / TRN_BOUND_BLOCK) * blocksX + x0 / TRN_BOUND_BLOCK;
    // The sizes the below test asks most, with the block count known.
    const auto over = [&](uint32_t blocks) {
        float lowest = INFINITY;
        for (uint32_t j = 0; j < blocks; ++j, row += blocksX)
            for (uint32_t i = 0; i < blocks; ++i)
                lowest = row[i].min < lowest ? row[i].min : lowest;
        return lowest;
    };
    return n == 1 ? over(1) : n == 2 ? over(2) : over(n);
}

// The leaf triangles of a leaf box that the segment (with a unit around it)
// passes, each by its lowest corner: a surface point is a blend of its
// triangle's corners, so it lies no higher than the lowest of them. Tighter
// than the box's cell bounds, which hold every height under the box.
bool TrianglesBelow(const CTerrain* terrain, const TrnChunkBox* map, const TrnChunkFrame& f, uint32_t box,
                    const BelowLine& line) {
    const TrnTables& t = g_trnTables;
    const uint32_t   s = t.boxSize[box];
    const TrnCoord   c = t.boxCorner[box];
    // Nodes with the part of the segment over their square; a node of odd
    // depth has its parent's square.
    struct Entry {
        uint32_t node;
        double   lo, hi;
    } stack[24];
    uint32_t top = 0;
    double   lo, hi;
    if (!line.Part(c.x, c.y, s, &lo, &hi))
        return true;
    stack[top++] = {0, lo, hi};
    stack[top++] = {1, lo, hi};
    while (top) {
        const Entry e = stack[--top];
        const uint32_t n = e.node;
        lo = e.lo, hi = e.hi;
        if (n >= 2 && (TrnTriDepth(n) & 1) == 0) {
            const TrnCoord q = t.triBoxCorner[n];
            if (!line.Part(c.x + ((q.x * s) >> CHUNK_SIZE_LOG2), c.y + ((q.y * s) >> CHUNK_SIZE_LOG2),
                           (t.triSize[n] * s) >> CHUNK_SIZE_LOG2, &lo, &hi))
                continue;
        }
        if (TrnNodeIsSplit(map, box, n)) {
            stack[top++] = {2 * n + 3, lo, hi};
            stack[top++] = {2 * n + 2, lo, hi};
            continue;
        }
        float lowest = INFINITY;
        for (uint32_t k = 0; k < 3; ++k) {
            const TrnCoord v = TrnNodeTile(box, n, k);
            const float    h = TrnHeight(terrain, CHUNK_SIZE * f.cx + v.x, CHUNK_SIZE * f.cy + v.y);
            // A NaN corner is never below anything.
            lowest = h < lowest || h != h ? h : lowest;
        }
        if (!line.Below(lo, hi, lowest))
            return false;
    }
    return true;
}

// The box the descent over a segment starts from: the smallest the tree
// reaches whose square holds the segment's bounds (a unit wider) strictly
// inside, or the chunk's own. Every box beside it lies beside those bounds,
// and every box above it holds no answer of its own that this one and its
// leaves would not give (their bounds are no lower, their parts of the line
// no higher).
uint32_t HoldingBox(const TrnChunkBox* map, const BelowLine& line) {
    const TrnTables& t   = g_trnTables;
    uint32_t         box = 0;
    while (s_lineShortcuts && TrnBoxIsSplit(map, box)) {
        // The children's middle lines are the last child's near edges.
        const uint32_t first = 4 * box + 1;
        const double   mx = double(t.boxCorner[first + 3].x), my = double(t.boxCorner[first + 3].y);
        uint32_t       c  = first;
        if (line.su0 > mx)
            c += 1;
        else if (!(line.su1 < mx))
            break;
        if (line.sv0 > my)
            c += 2;
        else if (!(line.sv1 < my))
            break;
        box = c;
    }
    return box;
}

// The children of a box whose part Part found not empty that meet the
// segment's bounds (a unit wider): Part's bounds check over each, from the
// box's middle lines alone, since the box's own edges passed it. Without the
// shortcuts, all four.
template <class Entry>
[[gnu::always_inline]] inline uint32_t PushChildren(const BelowLine& line, bool shortcuts, uint32_t box, bool known,
                                                    float block, Entry* stack, uint32_t top) {
    const TrnTables& t     = g_trnTables;
    const uint32_t   first = 4 * box + 1;
    const double     mx = double(t.boxCorner[first + 3].x), my = double(t.boxCorner[first + 3].y);
    const bool       all = !shortcuts;
    const bool       left = all || !(line.su0 > mx), right = all || !(line.su1 < mx);
    const bool       upper = all || !(line.sv0 > my), lower = all || !(line.sv1 < my);
    if (upper && left)
        stack[top++] = {first, known, block};
    if (upper && right)
        stack[top++] = {first + 1, known, block};
    if (lower && left)
        stack[top++] = {first + 2, known, block};
    if (lower && right)
        stack[top++] = {first + 3, known, block};
    return top;
}

// A leaf box whose triangle tree is its square's two halves (every box of
// one tile): their corners are the square's four and their squares the
// box's, so they hold together where the lowest of the four does.
bool HalvesOnly(const TrnChunkBox* map, uint32_t box) {
    return !TrnNodeIsSplit(map, box, 0) && !TrnNodeIsSplit(map, box, 1);
}

bool CornersBelow(const CTerrain* terrain, const TrnChunkFrame& f, uint32_t box, const BelowLine& line, double lo,
                  double hi) {
    const TrnTables& t  = g_trnTables;
    const uint32_t   s  = t.boxSize[box];
    const uint32_t   x0 = CHUNK_SIZE * f.cx + t.boxCorner[box].x, y0 = CHUNK_SIZE * f.cy + t.boxCorner[box].y;
    const float      h[4] = {TrnHeight(terrain, x0, y0), TrnHeight(terrain, x0 + s, y0), TrnHeight(terrain, x0, y0 + s),
                             TrnHeight(terrain, x0 + s, y0 + s)};
    float            lowest = INFINITY;
    // A NaN corner is never below anything.
    for (const float v : h)
        lowest = v < lowest || v != v ? v : lowest;
    return line.Below(lo, hi, lowest);
}

// The leaf boxes of one chunk that the segment (with a unit around it)
// crosses, each against the line over the part of the segment above it:
// first by the box's height bounds, then, where those reach the line, by
// the triangles along the segment.
bool SegmentBelow(const CTerrain* terrain, const TrnChunkBox* map, const TrnChunkFrame& f, const BelowLine& line) {
    const TrnTables& t         = g_trnTables;
    const bool       shortcuts = s_lineShortcuts;
    // With each box, the lowest height of the bounds block it lies in once
    // a larger box in that block has read it (a box no larger than a block
    // lies in one, and so do all its leaves); not kept without the shortcuts.
    struct Entry {
        uint32_t box;
        bool     known;
        float    block;
    } stack[32];
    uint32_t       top  = 0;
    const uint32_t root = HoldingBox(map, line);
    // Boxes come on the stack only where they meet the segment's bounds.
    if (line.Beside(t.boxCorner[root].x, t.boxCorner[root].y, t.boxSize[root]))
        return true;
    stack[top++] = {root, false, 0};
    while (top) {
        const Entry    e    = stack[--top];
        const uint32_t box  = e.box;
        const uint32_t size = t.boxSize[box];
        const TrnCoord c    = t.boxCorner[box];
        double         lo, hi;
        if (!(shortcuts ? line.PartWithin(c.x, c.y, size, &lo, &hi) : line.Part(c.x, c.y, size, &lo, &hi)))
            continue;
        const bool split = TrnBoxIsSplit(map, box);
        if (size > TRN_BOUND_BLOCK && split) {
            // A box of a few blocks that holds as a whole holds for each of
            // its leaves (their bounds are no higher, their parts of the line
            // no lower): they need no look of their own.
            if (shortcuts && size <= 2 * TRN_BOUND_BLOCK && line.Below(lo, hi, BoxLowest(terrain, f, box)))
                continue;
            top = PushChildren(line, shortcuts, box, false, 0, stack, top);
            continue;
        }
        // Every triangle of a leaf box has its corners among the box's.
        const float lowest = e.known && shortcuts ? e.block : BoxLowest(terrain, f, box);
        if (line.Below(lo, hi, lowest))
            continue;
        // The box's own triangles, or its leaves' within the block.
        if (!split) {
            const bool halves = shortcuts && HalvesOnly(map, box);
            if (!(halves ? CornersBelow(terrain, f, box, line, lo, hi) : TrianglesBelow(terrain, map, f, box, line)))
                return false;
            continue;
        }
        top = PushChildren(line, shortcuts, box, true, lowest, stack, top);
    }
    return true;
}

// The segments from start to ends[k] (bit k of mask) over one chunk, found
// once for them all: the bits of those that lie below.
uint32_t ChunkBelow(const CTerrain* terrain, const TerrainChunk* chunk, uint32_t cx, uint32_t cy, const Vec2& start,
                    const Vec2* ends, uint32_t mask, float z0, float slope, float margin) {
    const TrnChunkFrame f      = TrnFrameOf(terrain, chunk, cx, cy);
    uint32_t            result = 0;
    for (uint32_t k = 0; k < LINE_BELOW_MAX; ++k)
        if (mask >> k & 1 &&
            SegmentBelow(terrain, chunk->boxCurrent, f, BelowLine(f, start, ends[k], z0, slope, margin)))
            result |= 1u << k;
    return result;
}

bool Differs(const Vec3& a, const Vec3& b) {
    return std::fabs(a.x - b.x) > DUPLICATE_DISTANCE || std::fabs(a.y - b.y) > DUPLICATE_DISTANCE ||
           std::fabs(a.z - b.z) > DUPLICATE_DISTANCE;
}

}  // namespace

void TrnQuerySetLineShortcuts(bool use) {
    s_lineShortcuts = use;
}

void TrnQuerySetLineStepLimit(uint32_t steps) {
    s_stepLimit = steps ? steps : MAX_STEPS;
}

TArray<Vec3>* TrnQueryLineScratch() {
    return &s_lineScratch;
}

uint32_t TerrainQueryLinesBelow(CTerrain* terrain, const Vec2& start, const Vec2* ends, uint32_t count, float z0,
                                float slope, float margin) {
    TerrainAssertClient(terrain);
    ASSERTMSG(count <= LINE_BELOW_MAX, "count <= LINE_BELOW_MAX");
    if (!TrnFinite(start.x, start.y) || !std::isfinite(z0) || !std::isfinite(slope) || !(margin >= 0))
        return 0;
    uint32_t todo = 0;
    for (uint32_t k = 0; k < count; ++k)
        if (TrnFinite(ends[k].x, ends[k].y))
            todo |= 1u << k;
    const Rect& r = terrain->rect;
    // Right after a map loads no chunk has a surface: the start's tells at once.
    if (start.x >= r.x0 && start.x < r.x1 && start.y > r.y0 && start.y <= r.y1) {
        const uint32_t cx = std::min(uint32_t((start.x - r.x0) / TERRAIN_CHUNK_SIZE), terrain->gridDims.x - 1);
        const uint32_t cy = std::min(uint32_t((r.y1 - start.y) / TERRAIN_CHUNK_SIZE), terrain->gridDims.y - 1);
        if (!TrnChunkHasLod(ChunkGet(&terrain->chunkMgr, TrnCoord{cx, cy})))
            return 0;
    }
    const StartChunk one(terrain, start);
    uint32_t         inOne = 0;
    for (uint32_t k = 0; k < count; ++k)
        if (todo >> k & 1 && one.HoldsSegment(ends[k]))
            inOne |= 1u << k;
    uint32_t result = 0;
    if (inOne) {
        TerrainChunk* chunk = TrnTriangulatedChunk(terrain, one.cx, one.cy);
        if (chunk)
            result = ChunkBelow(terrain, chunk, one.cx, one.cy, start, ends, inOne, z0, slope, margin);
    }
    // Each longer segment over the chunks in the order the line's walk takes
    // them; one without a drawn surface would leave the line to its fallback.
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t bit = 1u << k;
        if (!(todo & bit) || (inOne & bit))
            continue;
        CGridWalker walker;
        GridWalkInit(&walker, GridRect{r.x0, r.y0, r.x1, r.y1}, terrain->gridDims.x, terrain->gridDims.y);
        if (!GridWalkStart(&walker, start, ends[k]))
            continue;
        bool below = true;
        do {
            TerrainChunk* chunk = TrnTriangulatedChunk(terrain, walker.column, walker.row);
            below = chunk && ChunkBelow(terrain, chunk, walker.column, walker.row, start, ends, bit, z0, slope,
                                        margin);
        } while (below && GridWalkNext(&walker));
        if (below)
            result |= bit;
    }
    return result;
}

int TerrainQueryLineBelow(CTerrain* terrain, const Vec2& start, const Vec2& end, float z0, float slope,
                          float margin) {
    return TerrainQueryLinesBelow(terrain, start, &end, 1, z0, slope, margin) ? 1 : 0;
}

int TerrainQueryLine(CTerrain* terrain, const Vec2& start, const Vec2& end, TArray<Vec3>* lineVertices) {
    TerrainAssertClient(terrain);
    ASSERTMSG(lineVertices, "lineVertices");
    int result = 0;
    if (TrnFinite(start.x, start.y) && TrnFinite(end.x, end.y))
        result = LineWalkRun(terrain, start, end, &s_lineScratch);
    if (result) {
        uint32_t n = s_lineScratch.Count();
        for (uint32_t i = 0; i < n; ++i)
            if (n <= 2 || i + 1 == n || Differs(s_lineScratch[i], s_lineScratch[i + 1]))
                lineVertices->Add(s_lineScratch[i]);
    }
    if (lineVertices->Count() < 2) {
        lineVertices->SetCount(0);
        lineVertices->Add(Vec3{start.x, start.y, 0});
        lineVertices->Add(Vec3{end.x, end.y, 0});
    }
    return result;
}
