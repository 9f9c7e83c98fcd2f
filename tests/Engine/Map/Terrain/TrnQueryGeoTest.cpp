/*
 * Checks TerrainQueryGeoCircle and TerrainQueryGeoQuad by reading back the geoset they make and
 * comparing it, triangle by triangle, with a reference surface. The fixture builds a terrain with
 * mixed detail and takes the surface once. A test then runs a query into an Overlay, and
 * ExpectExactly sorts the surface triangles by signed distance from the shape into must be there,
 * must not be there and too close to tell. Keys compare exact coordinates in vertex order, so the
 * surface has to be in the overlay's own order first. Further tests cover reuse of an unchanged
 * overlay, shapes with nothing under them and the vertex limit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <tuple>

#include "../../../support/LogCapture.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "TrnQueryRef.h"

namespace {

using trnref::P3;
using trnref::Tri;

// Holds the three values a query reads and writes, so that one object passed to several queries
// carries its geoset and signature from call to call. It owns the geoset left in it and closes it
// at scope end, which also covers a test that stops early at an ASSERT.
struct Overlay {
    HGrGeoset geoset    = nullptr;
    // The queries are expected to set changed to 0 or 1, so a 7 left over shows that nothing was
    // written.
    uint32_t  signature = 0, changed = 7;
    ~Overlay() {
        if (geoset)
            HandleClose(HandleRecOf(geoset));
    }
    // The geoset's triangles; its indices are 0, 1, 2, ... n - 1.
    std::vector<Tri> Triangles() const {
        std::vector<Tri> out;
        if (!geoset)
            return out;
        const CIGrGeosetData* d = IGrGeosetFromHandle(geoset)->m_data;
        // The cast to Vec3 below holds only for vertices that are a bare position; with another
        // format the stride would be wrong.
        EXPECT_EQ(d->m_vertexFvf, GR_FVF_POSITION);
        EXPECT_EQ(d->m_indexCount, d->m_vertexCount);
        const auto* v = reinterpret_cast<const Vec3*>(d->m_vertices);
        for (uint32_t i = 0; i < d->m_indexCount; ++i)
            EXPECT_EQ(d->m_index[i], i);
        // Writing the bound as i + 2 < count keeps the unsigned arithmetic from wrapping when
        // there are fewer than three vertices.
        for (uint32_t i = 0; i + 2 < d->m_vertexCount; i += 3)
            out.push_back({{{v[i].x, v[i].y, v[i].z}, {v[i + 1].x, v[i + 1].y, v[i + 1].z}, {v[i + 2].x, v[i + 2].y, v[i + 2].z}}});
        return out;
    }
};

using TriKey = std::tuple<double, double, double, double, double, double, double, double, double>;
// The key is exact and depends on which vertex comes first: the same triangle starting at another
// corner gives another key. No tolerance is needed as long as both sides hold the same float
// coordinates widened to double.
TriKey KeyOf(const Tri& t) {
    return {t.v[0].x, t.v[0].y, t.v[0].z, t.v[1].x, t.v[1].y, t.v[1].z, t.v[2].x, t.v[2].y, t.v[2].z};
}

// The surface of the active chunks in the order the overlay writes it: a
// grid cell's second triangle as (BR, TR, BL).
std::vector<Tri> OverlaySurface(CTerrain* t) {
    std::vector<Tri> out = trnref::LodSurface(t);
    for (Tri& tri : out) {
        // Grid B triangles (TR, BR, BL) are written starting at BR.
        bool gridB = tri.v[0].y == tri.v[2].y + 96 && tri.v[1].y == tri.v[2].y && tri.v[0].x == tri.v[1].x &&
                     tri.v[1].x == tri.v[2].x + 96;
        // The centroid lies strictly inside the triangle, so it picks one chunk even when an edge
        // runs along a chunk border. Chunks are 3072 wide and rows count down from y1: a centroid
        // 4000 right of x0 and 100 below y1 is in chunk (1, 0).
        double        cx = (tri.v[0].x + tri.v[1].x + tri.v[2].x) / 3, cy = (tri.v[0].y + tri.v[1].y + tri.v[2].y) / 3;
        TerrainChunk* c  = ChunkGet(&t->chunkMgr,
                                    TrnCoord{uint32_t((cx - t->rect.x0) / 3072), uint32_t((t->rect.y1 - cy) / 3072)});
        // A built chunk's own triangles can have the same shape as a grid B, so the swap is
        // limited to chunks whose cells come from the grid.
        if (gridB && c && (!ChunkIsBuilt(c) || c->FlagTest(CHUNK_FLAG_UNTRIANGULATED)))
            std::swap(tri.v[0], tri.v[1]);
    }
    return out;
}

// How far apart a triangle and a convex polygon are along their best
// separating axis: positive apart, negative overlapping by that much.
double Separation(const Tri& t, const Vec2 quad[4]) {
    // Tries the normals of all seven edges and keeps the largest gap; for convex shapes these axes
    // are enough to tell apart from overlapping. No edge may have zero length, because the
    // projections are divided by it.
    double best = -std::numeric_limits<double>::infinity();
    auto   axes = [&](const P3* a, const P3* b) { return P3{-(b->y - a->y), b->x - a->x, 0}; };
    std::vector<P3> normals;
    for (uint32_t k = 0; k < 3; ++k)
        normals.push_back(axes(&t.v[k], &t.v[(k + 1) % 3]));
    for (uint32_t k = 0; k < 4; ++k) {
        P3 a = {quad[k].x, quad[k].y, 0}, b = {quad[(k + 1) % 4].x, quad[(k + 1) % 4].y, 0};
        normals.push_back(axes(&a, &b));
    }
    for (P3 n : normals) {
        double l = std::hypot(n.x, n.y);
        double t0 = 1e300, t1 = -1e300, q0 = 1e300, q1 = -1e300;
        for (const P3& v : t.v) {
            double p = (v.x * n.x + v.y * n.y) / l;
            t0 = std::min(t0, p);
            t1 = std::max(t1, p);
        }
        for (uint32_t k = 0; k < 4; ++k) {
            double p = (quad[k].x * n.x + quad[k].y * n.y) / l;
            q0 = std::min(q0, p);
            q1 = std::max(q1, p);
        }
        // The gap is taken from both sides, so the direction of the normal does not matter. A
        // triangle over 0..96 and a quad over 100..200 give 4; a quad over 90..200 gives -6.
        best = std::max(best, std::max(q0 - t1, t0 - q1));
    }
    return best;
}

// Compares an overlay with the surface triangles under the shape; a
// triangle within a hair of the shape's border may be in or out.
void ExpectExactly(const std::vector<Tri>& got, const std::vector<Tri>& surface, CTerrain* t, const Rect& bounds,
                   const std::function<double(const Tri&)>& separation) {
    // Counts rather than a set, so that a triangle written twice leaves a remainder at the end.
    std::map<TriKey, int> counts;
    for (const Tri& tri : got)
        ++counts[KeyOf(tri)];
    uint32_t in = 0;
    const TrnRect& a = t->update.active;
    for (const Tri& tri : surface) {
        double cx = (tri.v[0].x + tri.v[1].x + tri.v[2].x) / 3, cy = (tri.v[0].y + tri.v[1].y + tri.v[2].y) / 3;
        TrnCoord chunk = {uint32_t((cx - t->rect.x0) / 3072), uint32_t((t->rect.y1 - cy) / 3072)};
        // The overlay writes a grid cell's B against the clock; measure it the other way round.
        Tri cw = tri;
        if (trnref::Cross2(tri.v[1].x - tri.v[0].x, tri.v[1].y - tri.v[0].y, tri.v[2].x - tri.v[0].x,
                           tri.v[2].y - tri.v[0].y) > 0)
            std::swap(cw.v[0], cw.v[1]);
        // A cheap box test, one unit wider than the shape, saves the exact measurement for most of
        // the surface. What fails it, or lies in an inactive chunk, counts as 1e9 away and so must
        // be absent from the overlay.
        bool near = std::max({tri.v[0].x, tri.v[1].x, tri.v[2].x}) > bounds.x0 - 1 &&
                    std::min({tri.v[0].x, tri.v[1].x, tri.v[2].x}) < bounds.x1 + 1 &&
                    std::max({tri.v[0].y, tri.v[1].y, tri.v[2].y}) > bounds.y0 - 1 &&
                    std::min({tri.v[0].y, tri.v[1].y, tri.v[2].y}) < bounds.y1 + 1;
        double   s     = near && a.Contains(chunk) ? separation(cw) : 1e9;
        // The lookup uses tri as the overlay writes it, not cw, which exists only for the
        // measurement.
        auto     it    = counts.find(KeyOf(tri));
        bool     found = it != counts.end() && it->second > 0;
        // The match is used up even when the triangle is within 0.01 of the border, where neither
        // answer is checked; otherwise it would be reported as a leftover below.
        if (found)
            --it->second;
        if (s < -1e-2) {
            EXPECT_TRUE(found) << "missing " << tri.v[0].x << "," << tri.v[0].y << " " << tri.v[1].x << ","
                               << tri.v[1].y << " " << tri.v[2].x << "," << tri.v[2].y << " sep " << s;
            ++in;
        } else if (s > 1e-2) {
            EXPECT_FALSE(found) << "extra " << tri.v[0].x << "," << tri.v[0].y << " sep " << s;
        }
    }
    for (const auto& [key, n] : counts)
        EXPECT_EQ(n, 0) << "not a surface triangle: " << std::get<0>(key) << "," << std::get<1>(key);
    EXPECT_EQ(got.size() >= in, true);
}

// Gives each test a fresh terrain with fixed seeds. The surface is a copy taken in SetUp, so a
// test that changes heights or detail afterwards can no longer compare against it.
class TrnQueryGeo : public ::testing::Test {
protected:
    void SetUp() override {
        t = trnref::MakeTerrain(128, 96, 0, 41);
        std::mt19937 rng(12);
        // The detail has to be in place before OverlaySurface, which looks at each chunk's state
        // to settle the vertex order.
        trnref::HandMadeDetail(t, &rng);
        surface = OverlaySurface(t);
    }
    void TearDown() override { TerrainFree(t); }

    CTerrain*        t = nullptr;
    std::vector<Tri> surface;
};

TEST_F(TrnQueryGeo, CircleAndQuadOverlaysAreTheTrianglesUnderThem) {
    std::mt19937                          rng(3);
    std::uniform_real_distribution<float> u(0, 1);
    const Rect&                           r = t->rect;
    // Only part of the terrain is active.
    t->update.active = {1, 0, 4, 2};
    for (uint32_t i = 0; i < 60; ++i) {
        // Centres reach 300 units past the terrain on each side, and the product of two random
        // numbers favours small radii within 5 to 705.
        Vec3    c = {r.x0 - 300 + (r.x1 - r.x0 + 600) * u(rng), r.y0 - 300 + (r.y1 - r.y0 + 600) * u(rng),
                     5 + 700 * u(rng) * u(rng)};
        // A new Overlay each round has no earlier signature to match, so changed must be 1 even
        // where the circle covers nothing.
        Overlay o;
        TerrainQueryGeoCircle(t, c, &o.geoset, &o.signature, &o.changed);
        EXPECT_EQ(o.changed, 1u);
        EXPECT_EQ(o.signature != 0, o.geoset != nullptr);
        SCOPED_TRACE(testing::Message() << "circle " << c.x << "," << c.y << " r " << c.z);
        // Distance less radius is the signed measure ExpectExactly wants: a triangle 40 away from
        // the centre of a circle of radius 50 gives -10 and must be in.
        ExpectExactly(o.Triangles(), surface, t, Rect{c.x - c.z, c.y - c.z, c.x + c.z, c.y + c.z},
                      [&](const Tri& tri) { return trnref::TriangleDistance(tri, c.x, c.y) - c.z; });
    }
    for (uint32_t i = 0; i < 60; ++i) {
        // A rotated rectangle, corners clockwise with y up.
        float cx = r.x0 + (r.x1 - r.x0) * u(rng), cy = r.y0 + (r.y1 - r.y0) * u(rng);
        float hw = 20 + 600 * u(rng), hh = 20 + 400 * u(rng), a = 6.2832f * u(rng);
        float ca = std::cos(a), sa = std::sin(a);
        auto  at = [&](float x, float y) { return Vec2{cx + x * ca - y * sa, cy + x * sa + y * ca}; };
        Vec2  quad[4] = {at(-hw, hh), at(hw, hh), at(hw, -hh), at(-hw, -hh)};
        Overlay o;
        TerrainQueryGeoQuad(t, quad, &o.geoset, &o.signature, &o.changed);
        EXPECT_EQ(o.changed, 1u);
        SCOPED_TRACE(testing::Message() << "quad at " << cx << "," << cy << " " << hw << " x " << hh << " turned " << a);
        Rect b = {quad[0].x, quad[0].y, quad[0].x, quad[0].y};
        for (const Vec2& q : quad)
            b = {std::min(b.x0, q.x), std::min(b.y0, q.y), std::max(b.x1, q.x), std::max(b.y1, q.y)};
        ExpectExactly(o.Triangles(), surface, t, b, [&](const Tri& tri) { return Separation(tri, quad); });
    }
}

TEST_F(TrnQueryGeo, EdgeCases) {
    const Rect& r = t->rect;
    // Chunk (1, 0) is untriangulated: its cells come from the grid, A as
    // (TL, TR, BL), B as (BR, TR, BL).
    ASSERT_TRUE(ChunkGet(&t->chunkMgr, TrnCoord{1, 0})->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
    Overlay o;
    // Column 32 + 4 = 36, row 6. The centre is 30 right of and 30 below the top left corner, about
    // 25 from the cell's diagonal, so a radius of 10 stays within A.
    Vec3    c = {r.x0 + 3072 + 96 * 4 + 30, r.y1 - 96 * 6 - 30, 10};
    TerrainQueryGeoCircle(t, c, &o.geoset, &o.signature, &o.changed);
    std::vector<Tri> tris = o.Triangles();
    ASSERT_EQ(tris.size(), 1u);  // the circle lies inside the cell's A
    P3 tl = trnref::GridPoint(t, 36, 6), tr = trnref::GridPoint(t, 37, 6), bl = trnref::GridPoint(t, 36, 7),
       br = trnref::GridPoint(t, 37, 7);
    EXPECT_EQ(KeyOf(tris[0]), KeyOf(Tri{{tl, tr, bl}}));
    c = {r.x0 + 3072 + 96 * 4 + 48, r.y1 - 96 * 6 - 48, 10};  // the cell's centre: both halves
    TerrainQueryGeoCircle(t, c, &o.geoset, &o.signature, &o.changed);
    tris = o.Triangles();
    ASSERT_EQ(tris.size(), 2u);
    EXPECT_EQ(KeyOf(tris[0]), KeyOf(Tri{{tl, tr, bl}}));
    EXPECT_EQ(KeyOf(tris[1]), KeyOf(Tri{{br, tr, bl}}));

    // The same circle again: unchanged, the same geoset.
    HGrGeoset first = o.geoset;
    uint32_t  sig   = o.signature;
    TerrainQueryGeoCircle(t, c, &o.geoset, &o.signature, &o.changed);
    EXPECT_EQ(o.changed, 0u);
    EXPECT_EQ(o.geoset, first);
    EXPECT_EQ(o.signature, sig);
    // Changed ground under it: a new geoset.
    t->mapMgr.heights.At(37, 7) -= 10;
    // Point (37, 7) is br, a corner of the cell's B. The circle still covers the same two cell
    // halves, so the signature has to depend on heights as well.
    TerrainQueryGeoCircle(t, c, &o.geoset, &o.signature, &o.changed);
    EXPECT_EQ(o.changed, 1u);
    EXPECT_NE(o.signature, sig);

    // Nothing under the shape: no geoset, signature 0, changed 1, the old
    // geoset closed. Beyond the active chunks, beside the terrain (no
    // assertion on the unsigned floor), zero radius, not a number.
    t->update.active = {0, 0, 2, 2};
    // Columns 0 and 1 are active now, and this quad lies in column 3.
    Vec2 farQuad[4] = {{r.x1 - 500, r.y1 - 100}, {r.x1 - 100, r.y1 - 100}, {r.x1 - 100, r.y1 - 500},
                       {r.x1 - 500, r.y1 - 500}};
    Vec2 besideQuad[4] = {{r.x0 - 900, r.y1 - 100}, {r.x0 - 500, r.y1 - 100}, {r.x0 - 500, r.y1 - 500},
                          {r.x0 - 900, r.y1 - 500}};
    Vec2 nanQuad[4] = {{NaN, 0}, {1, 1}, {2, 0}, {1, -1}};
    const Vec3 circles[] = {{r.x1 - 300, r.y0 + 300, 200}, {r.x0 - 5000, r.y1 + 5000, 300},
                            {r.x1 + 5000, r.y0 - 5000, 300}, {r.x0 + 500, r.y1 - 500, 0}, {r.x0 + 500, NaN, 50},
                            {r.x0 + 500, r.y1 - 500, -3}};
    for (const Vec3& e : circles) {
        // A query that succeeds comes first in each round, so the empty one has a geoset and a
        // signature to clear. Two of the circles share this very centre, which leaves their radius
        // of 0 or -3 as the only reason for an empty result.
        TerrainQueryGeoCircle(t, Vec3{r.x0 + 500, r.y1 - 500, 100}, &o.geoset, &o.signature, &o.changed);
        ASSERT_TRUE(o.geoset);
        TerrainQueryGeoCircle(t, e, &o.geoset, &o.signature, &o.changed);
        EXPECT_EQ(o.geoset, nullptr) << e.x << "," << e.y << " r " << e.z;
        EXPECT_EQ(o.signature, 0u);
        EXPECT_EQ(o.changed, 1u);
    }
    for (const Vec2* q : {farQuad, besideQuad, nanQuad}) {
        TerrainQueryGeoCircle(t, Vec3{r.x0 + 500, r.y1 - 500, 100}, &o.geoset, &o.signature, &o.changed);
        TerrainQueryGeoQuad(t, q, &o.geoset, &o.signature, &o.changed);
        EXPECT_EQ(o.geoset, nullptr);
        EXPECT_EQ(o.signature, 0u);
        EXPECT_EQ(o.changed, 1u);
    }
}

TEST_F(TrnQueryGeo, OverlaysStopAtSixteenThousandVertices) {
    // Full detail everywhere: a circle over a whole chunk has 2048 triangles
    // per chunk, far more than one geoset of 16-bit indices holds.
    for (uint32_t cy = 0; cy < t->gridDims.y; ++cy) {
        for (uint32_t cx = 0; cx < t->gridDims.x; ++cx) {
            TerrainChunk* c = ChunkGet(&t->chunkMgr, TrnCoord{cx, cy});
            // With every bit set a chunk is split down to its 32 by 32 cells, two triangles each,
            // which makes the 2048.
            std::memset(c->boxCurrent->m_boxMap, 0xFF, TRN_BOX_MAP_BYTES);
            std::memset(c->boxCurrent->m_triangles, 0xFF, TRN_TRI_MAP_BYTES);
        }
    }
    LogCapture log;
    Overlay    o;
    // The circle covers about 28.3 million square units at 4608 a triangle, over 6100 triangles,
    // while 5461 already make 16383 vertices. The second pass repeats the query: a cut overlay
    // must still count as unchanged, and the warning must not be logged again.
    for (uint32_t i = 0; i < 2; ++i)
        TerrainQueryGeoCircle(t, Vec3{t->rect.x0 + 4000, t->rect.y1 - 4000, 3000}, &o.geoset, &o.signature, &o.changed);
    ASSERT_TRUE(o.geoset);
    EXPECT_EQ(IGrGeosetFromHandle(o.geoset)->m_data->m_vertexCount, 16383u);
    EXPECT_EQ(o.changed, 0u);
    EXPECT_EQ(log.Count(u"Overlay covers more than 16383 vertices"), 1u);
}

}  // namespace
