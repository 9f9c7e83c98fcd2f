/*
 * Builds a geoset of the terrain triangles that a circle or quad touches, so that an overlay can
 * lie on the ground. Both entry points check their input and pass a shape with its bounds to one
 * request, which visits the active chunks under the bounds, gathers whole triangles in a shared
 * vertex buffer and hashes them. The caller keeps the geoset and its signature between calls;
 * while the hash stays the same the geoset is reused, otherwise it is closed and replaced.
 */
#include <algorithm>
#include <cmath>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Map/Terrain/TrnQueryPriv.h"

namespace {

// 16-bit indices: a geoset of an overlay stays below 16 x 1024 vertices.
constexpr uint32_t MAX_VERTICES = 16383;

// Shared by the requests here and emptied at the start of each collection, so two requests must
// not overlap and the contents last only until the next one.
TArray<Vec3> s_vertices;

// The shape an overlay covers, with its box and triangle tests.
struct Shape {
    // Selects which of the two shapes the tests use: the corners if set, otherwise the circle,
    // with its radius in z.
    bool  quad;
    Vec3  circle;
    Vec2  corners[4];

    // 2-D cross product of (q - p) and (pt - p): negative on the right of p -> q.
    static float Cross(const Vec2& p, const Vec2& q, float x, float y) {
        return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
    }

    // Inside means strictly to the right of each edge, so the quad must be convex with its corners
    // clockwise (y up). A point on an edge is outside.
    bool QuadContains(float x, float y) const {
        for (uint32_t i = 0; i < 4; ++i)
            if (!(Cross(corners[i], corners[(i + 1) & 3], x, y) < 0))
                return false;
        return true;
    }

    // Slab clipping of the edge's parameter range against the closed rectangle.
    static bool EdgeMeetsRect(const Vec2& p, const Vec2& q, float left, float bottom, float right, float top) {
        float t0 = 0, t1 = 1;
        float d[2] = {q.x - p.x, q.y - p.y}, o[2] = {p.x, p.y};
        float lo[2] = {left, bottom}, hi[2] = {right, top};
        for (uint32_t a = 0; a < 2; ++a) {
            // An edge parallel to this axis has no crossing to compute and would divide by zero;
            // it only has to lie between the two sides.
            if (d[a] == 0) {
                if (o[a] < lo[a] || o[a] > hi[a])
                    return false;
                continue;
            }
            // For an edge from x = 0 to x = 4 and a rectangle from 1 to 3, this axis leaves 0.25
            // to 0.75. The edge meets the rectangle if a common range remains after both axes; a
            // single point is enough.
            float ta = (lo[a] - o[a]) / d[a], tb = (hi[a] - o[a]) / d[a];
            if (ta > tb)
                std::swap(ta, tb);
            t0 = std::fmax(t0, ta);
            t1 = std::fmin(t1, tb);
            if (t0 > t1)
                return false;
        }
        return true;
    }

    // Tests a square box given by its top left corner, with y falling by size to the bottom.
    bool BoxPasses(float left, float top, float size) const {
        float right = left + size, bottom = top - size;
        if (!quad)
            return TrnBoxMeetsSquare({left - circle.x, top - circle.y, right - circle.x, bottom - circle.y}, circle.z);
        for (uint32_t i = 0; i < 4; ++i)
            if (EdgeMeetsRect(corners[i], corners[(i + 1) & 3], left, bottom, right, top))
                return true;
        // With no edge meeting the box, the box is either wholly inside the quad or wholly outside
        // it, so one corner decides. A quad lying inside the box was already caught by its edges.
        return QuadContains(right, top);
    }

    // Corners wound clockwise (y up), as every terrain triangle is.
    bool TrianglePasses(const Vec3& a, const Vec3& b, const Vec3& c) const {
        if (!quad) {
            Vec3 ra = {a.x - circle.x, a.y - circle.y, a.z}, rb = {b.x - circle.x, b.y - circle.y, b.z};
            Vec3 rc = {c.x - circle.x, c.y - circle.y, c.z};
            return TrnTriangleTouches(ra, rb, rc, circle.z) != 0;
        }
        Vec2 t[3] = {{a.x, a.y}, {b.x, b.y}, {c.x, c.y}};
        for (uint32_t i = 0; i < 4; ++i) {
            // The intersection test takes a start point and a direction for each segment, not two
            // end points.
            const Vec2& p = corners[i];
            Vec2        d = {corners[(i + 1) & 3].x - p.x, corners[(i + 1) & 3].y - p.y};
            for (uint32_t k = 0; k < 3; ++k) {
                Vec2 e = {t[(k + 1) % 3].x - t[k].x, t[(k + 1) % 3].y - t[k].y};
                if (MathSegmentsIntersect2d(p, d, t[k], e))
                    return true;
            }
        }
        // No edges cross, so either one shape contains the other or they are apart. One corner of
        // the quad against the triangle and one of the triangle against the quad settle it.
        bool inside = true;
        for (uint32_t k = 0; k < 3; ++k)
            inside = inside && Cross(t[k], t[(k + 1) % 3], corners[0].x, corners[0].y) < 0;
        return inside || QuadContains(a.x, a.y);
    }
};

struct Collector {
    uint32_t overflow = 0;

    // Takes a triangle whole or not at all. The limit of 16383 is exactly 5461 triangles, so the
    // buffer can be filled to the last vertex.
    void Add(const Vec3& a, const Vec3& b, const Vec3& c) {
        if (s_vertices.Count() + 3 > MAX_VERTICES) {
            // The flag limits the message to the first triangle dropped in a collection.
            if (!overflow)
                LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__,
                            "Terrain: Overlay covers more than %u vertices; the rest is left out.", MAX_VERTICES);
            overflow = 1;
            return;
        }
        Vec3* v = s_vertices.New(3);
        v[0]    = a;
        v[1]    = b;
        v[2]    = c;
    }
};

// Gathers triangles at full tile detail for a chunk without a triangulation. It descends a
// quadtree of boxes and skips a whole branch as soon as its box misses the shape.
void CollectGrid(const CTerrain* terrain, const TrnChunkFrame& f, const Shape& shape, Collector* out) {
    const TrnTables& t = g_trnTables;
    uint32_t         stack[32], top = 0;
    // Starts at the root's four children, pushed in reverse so that the lowest number is popped
    // first. The fixed order matters: the same ground must yield the same vertex sequence for the
    // signature to match.
    for (uint32_t b = 4; b >= 1; --b)
        stack[top++] = b;
    while (top) {
        uint32_t box  = stack[--top];
        float    left = f.ox + TERRAIN_TILE_SIZE * float(t.boxCorner[box].x);
        float    topY = f.oy - TERRAIN_TILE_SIZE * float(t.boxCorner[box].y);
        if (!shape.BoxPasses(left, topY, TERRAIN_TILE_SIZE * float(t.boxSize[box])))
            continue;
        if (t.boxSize[box] > 1) {
            // The children of box b are 4b + 1 to 4b + 4, so box 1 leads to 5 to 8. Opening a box
            // adds three entries net, and starting from four the stack has room for nine such
            // levels.
            for (uint32_t c = 4; c >= 1; --c)
                stack[top++] = 4 * box + c;
            continue;
        }
        TrnCoord c  = t.boxCorner[box];
        // A box of size 1 is a single tile, cut from top right to bottom left like the one in
        // TerrainQueryPointNormal.
        Vec3     tl = TrnTileVertex(terrain, f, c), tr = TrnTileVertex(terrain, f, {c.x + 1, c.y});
        Vec3     bl = TrnTileVertex(terrain, f, {c.x, c.y + 1}), br = TrnTileVertex(terrain, f, {c.x + 1, c.y + 1});
        if (shape.TrianglePasses(tl, tr, bl))
            out->Add(tl, tr, bl);
        if (shape.TrianglePasses(tr, br, bl))
            out->Add(br, tr, bl);
    }
}

// Gathers the triangles of the chunk's own triangulation, so the overlay matches its level of
// detail. The walk is shared code; the two callbacks supply the shape tests.
void CollectLod(const CTerrain* terrain, const TerrainChunk* chunk, const TrnChunkFrame& f, const Shape& shape,
                Collector* out) {
    const TrnTables& t = g_trnTables;
    uint32_t         stack[64];
    uint16_t         leaves[1024];
    auto boxTest = [&](uint32_t box) {
        float left = f.ox + TERRAIN_TILE_SIZE * float(t.boxCorner[box].x);
        float top  = f.oy - TERRAIN_TILE_SIZE * float(t.boxCorner[box].y);
        return shape.BoxPasses(left, top, TERRAIN_TILE_SIZE * float(t.boxSize[box])) ? TRN_BOX_PASS : TRN_BOX_FAIL;
    };
    auto triTest = [&](uint32_t box, uint32_t node, bool leaf) {
        Vec3 v[3];
        TrnNodeVertices(terrain, f, box, node, v);
        if (!shape.TrianglePasses(v[0], v[1], v[2]))
            return false;
        // Inner nodes are only tested. Adding them too would cover the same ground twice.
        if (leaf)
            out->Add(v[0], v[1], v[2]);
        return true;
    };
    TrnChunkWalk(chunk->boxCurrent, stack, leaves, boxTest, triTest);
}

// Leaves the caller with no geoset and a zero signature. It reports a change even if there was
// nothing before.
void SetEmpty(HGrGeoset* geoset, uint32_t* signature, uint32_t* changed) {
    *signature = 0;
    if (*geoset)
        HandleClose(HandleRecOf(*geoset));
    *geoset  = nullptr;
    *changed = 1;
}

// The geoset is both input and output: it must be null or a live handle, and the handle is closed
// here when it is replaced.
void Request(CTerrain* terrain, const Shape& shape, Rect bounds, HGrGeoset* geoset, uint32_t* signature,
             uint32_t* changed) {
    const Rect& r = terrain->rect;
    bounds        = {std::fmax(bounds.x0, r.x0), std::fmax(bounds.y0, r.y0), std::fmin(bounds.x1, r.x1),
                     std::fmin(bounds.y1, r.y1)};
    // Clipped away (or not finite): nothing to floor.
    if (!(bounds.x0 < bounds.x1 && bounds.y0 < bounds.y1)) {
        SetEmpty(geoset, signature, changed);
        return;
    }
    const TrnRect& active = terrain->update.active;
    // Chunk ranges are half-open and limited to the active rect. Bounds from 1.5 to 3 chunks give
    // columns 1 and 2. Rows run downward, so the top bound y1 gives the first row.
    uint32_t cx0 = std::max(MathFloorUnsigned((bounds.x0 - r.x0) / TERRAIN_CHUNK_SIZE), active.x0);
    uint32_t cy0 = std::max(MathFloorUnsigned((r.y1 - bounds.y1) / TERRAIN_CHUNK_SIZE), active.y0);
    uint32_t cx1 = std::min(MathCeilUnsigned((bounds.x1 - r.x0) / TERRAIN_CHUNK_SIZE), active.x1);
    uint32_t cy1 = std::min(MathCeilUnsigned((r.y1 - bounds.y0) / TERRAIN_CHUNK_SIZE), active.y1);
    if (cx0 >= cx1 || cy0 >= cy1) {
        SetEmpty(geoset, signature, changed);
        return;
    }
    s_vertices.SetCount(0);
    Collector out;
    for (uint32_t cy = cy0; cy < cy1; ++cy) {
        for (uint32_t cx = cx0; cx < cx1; ++cx) {
            TerrainChunk* chunk = TrnTriangulatedChunk(terrain, cx, cy);
            TrnChunkFrame f     = TrnFrameOf(terrain, chunk, cx, cy);
            if (chunk)
                CollectLod(terrain, chunk, f, shape, &out);
            else
                CollectGrid(terrain, f, shape, &out);
        }
    }
    uint32_t n = s_vertices.Count();
    if (!n) {
        SetEmpty(geoset, signature, changed);
        return;
    }
    // The hash covers heights as well as positions, so a change in the ground or its level of
    // detail rebuilds the geoset even if the shape stays put.
    uint32_t key = HashComputeBytes(s_vertices.Ptr(), size_t(n) * sizeof(Vec3)) ^ n;
    // A matching key is not enough without a geoset to reuse.
    if (key == *signature && *geoset) {
        *changed = 0;
        return;
    }
    if (*geoset)
        HandleClose(HandleRecOf(*geoset));
    // Allocated for an even count; only the n real indices are drawn.
    uint32_t  padded  = (n + 1) & ~1u;
    auto*     indices = static_cast<uint16_t*>(MemAlloc(padded * sizeof(uint16_t), 0, __FILE__, __LINE__));
    for (uint32_t i = 0; i < padded; ++i)
        indices[i] = uint16_t(i < n ? i : n - 1);
    *geoset    = GrGeosetCreate(n, GR_FVF_POSITION, s_vertices.Ptr(), n, indices, GR_GEOSET_OWN_INDICES);
    *signature = *geoset ? key : 0;
    *changed   = 1;
}

}  // namespace

// Gives access to the shared buffer itself, not a copy.
TArray<Vec3>* TrnQueryGeoScratch() {
    return &s_vertices;
}

void TerrainQueryGeoCircle(CTerrain* terrain, const Vec3& circle, HGrGeoset* geoset, uint32_t* signature,
                           uint32_t* changed) {
    TerrainAssertClient(terrain);
    Shape shape = {false, circle, {}};
    float r     = circle.z;
    // The negated comparison rejects a NaN radius along with zero and negative ones.
    if (!(r > 0) || !TrnFinite(circle.x, circle.y) || !std::isfinite(r)) {
        SetEmpty(geoset, signature, changed);
        return;
    }
    Request(terrain, shape, Rect{circle.x - r, circle.y - r, circle.x + r, circle.y + r}, geoset, signature, changed);
}

void TerrainQueryGeoQuad(CTerrain* terrain, const Vec2 quad[4], HGrGeoset* geoset, uint32_t* signature,
                         uint32_t* changed) {
    TerrainAssertClient(terrain);
    Shape shape = {true, {}, {quad[0], quad[1], quad[2], quad[3]}};
    Rect  b     = {quad[0].x, quad[0].y, quad[0].x, quad[0].y};
    // Starts at corner 0, although it already seeds the bounds, so that it is checked for
    // finiteness too.
    for (uint32_t i = 0; i < 4; ++i) {
        if (!TrnFinite(quad[i].x, quad[i].y)) {
            SetEmpty(geoset, signature, changed);
            return;
        }
        b = {std::fmin(b.x0, quad[i].x), std::fmin(b.y0, quad[i].y), std::fmax(b.x1, quad[i].x),
             std::fmax(b.y1, quad[i].y)};
    }
    Request(terrain, shape, b, geoset, signature, changed);
}

// Empties this buffer and the one of the line queries; geosets already made stay with their
// callers.
void TerrainQueryFreeScratch() {
    s_vertices.Clear();
    TrnQueryLineScratch()->Clear();
}
