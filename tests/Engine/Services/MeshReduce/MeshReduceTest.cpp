// Mesh adjacency and reduction; the reduction beside meshoptimizer's
// simplifier on the same meshes at equal triangle counts.
#include <gtest/gtest.h>

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"
#include "content/ContentModel.h"
#include "support/LogCapture.h"

namespace {

// Position and one texture coordinate set.
struct Vert {
    float x, y, z, u, v;
};
static_assert(sizeof(Vert) == 20);
constexpr uint32_t FVF = GR_FVF_POSITION | GR_FVF_TEXCOORDS(1);

struct Mesh {
    std::vector<Vert>     verts;
    std::vector<uint16_t> indices;
};

MeshAdjacency Adjacency(const Mesh& m, MeshAdjResult* result = nullptr) {
    MeshAdjacency adj;
    MeshAdjResult r = MeshReduceAdjBuild(sizeof(Vert), uint32_t(m.verts.size()), m.verts.data(),
                                         uint32_t(m.indices.size()), m.indices.data(), 0.1f, &adj);
    if (result)
        *result = r;
    return adj;
}

// A sphere of the given radius with a seam column of split vertices.
Mesh Sphere(uint32_t rings, uint32_t segments, float radius) {
    Mesh        m;
    const float pi = 3.14159265f;
    for (uint32_t r = 0; r <= rings; ++r) {
        float t = pi * float(r) / float(rings);
        for (uint32_t s = 0; s <= segments; ++s) {
            float p = 2 * pi * float(s % segments) / float(segments);
            m.verts.push_back({radius * std::sin(t) * std::cos(p), radius * std::cos(t),
                               radius * std::sin(t) * std::sin(p), float(s) / float(segments),
                               float(r) / float(rings)});
        }
    }
    uint32_t columns = segments + 1;
    for (uint32_t r = 0; r < rings; ++r) {
        for (uint32_t s = 0; s < segments; ++s) {
            uint16_t a = uint16_t(r * columns + s), b = uint16_t(a + 1), c = uint16_t(a + columns), d = uint16_t(c + 1);
            if (r != 0)
                m.indices.insert(m.indices.end(), {a, b, c});
            if (r + 1 != rings)
                m.indices.insert(m.indices.end(), {b, d, c});
        }
    }
    return m;
}

Mesh HeightField(uint32_t n, float size) {
    Mesh m;
    for (uint32_t j = 0; j <= n; ++j) {
        for (uint32_t i = 0; i <= n; ++i) {
            float x = size * float(i) / float(n), z = size * float(j) / float(n);
            float h = 8 * std::sin(x * 0.05f) * std::cos(z * 0.04f) + 0.002f * x * z;
            m.verts.push_back({x, h, z, float(i) / float(n), float(j) / float(n)});
        }
    }
    for (uint32_t j = 0; j < n; ++j) {
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t a = uint16_t(j * (n + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + n + 1), d = uint16_t(c + 1);
            m.indices.insert(m.indices.end(), {a, c, b, b, c, d});
        }
    }
    return m;
}

Mesh Figure() {
    ContentModelGeoset g;
    ContentModelTube(9, 8, 20, 120, &g);
    Mesh m;
    for (size_t i = 0; i < g.positions.size(); ++i)
        m.verts.push_back({g.positions[i][0], g.positions[i][1], g.positions[i][2], g.coords[0][i][0], g.coords[0][i][1]});
    m.indices = g.indices;
    return m;
}

struct P3 {
    float x, y, z;
};
P3    Sub(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3    Pos(const Vert& v) { return {v.x, v.y, v.z}; }

// Squared distance from p to triangle abc (closest point by regions).
float PointTriangle(P3 p, P3 a, P3 b, P3 c) {
    P3    ab = Sub(b, a), ac = Sub(c, a), ap = Sub(p, a);
    float d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    auto  dist = [&](P3 q) { P3 d = Sub(p, q); return Dot(d, d); };
    if (d1 <= 0 && d2 <= 0)
        return dist(a);
    P3    bp = Sub(p, b);
    float d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return dist(b);
    float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) {
        float t = d1 / (d1 - d3);
        return dist({a.x + t * ab.x, a.y + t * ab.y, a.z + t * ab.z});
    }
    P3    cp = Sub(p, c);
    float d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return dist(c);
    float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) {
        float t = d2 / (d2 - d6);
        return dist({a.x + t * ac.x, a.y + t * ac.y, a.z + t * ac.z});
    }
    float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) {
        float t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return dist({b.x + t * (c.x - b.x), b.y + t * (c.y - b.y), b.z + t * (c.z - b.z)});
    }
    float den = 1 / (va + vb + vc), v = vb * den, w = vc * den;
    return dist({a.x + ab.x * v + ac.x * w, a.y + ab.y * v + ac.y * w, a.z + ab.z * v + ac.z * w});
}

// Mean distance of points sampled on one surface (corners, edge midpoints,
// centroids) to the other.
template <typename I1, typename I2>
double OneSided(const std::vector<Vert>& v, const std::vector<I1>& from, const std::vector<I2>& to) {
    double sum = 0;
    size_t n   = 0;
    for (size_t t = 0; t < from.size(); t += 3) {
        P3 a = Pos(v[from[t]]), b = Pos(v[from[t + 1]]), c = Pos(v[from[t + 2]]);
        P3 samples[] = {a, {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2},
                        {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3}};
        for (P3 s : samples) {
            float best = INFINITY;
            for (size_t u = 0; u < to.size(); u += 3)
                best = std::min(best, PointTriangle(s, Pos(v[to[u]]), Pos(v[to[u + 1]]), Pos(v[to[u + 2]])));
            sum += std::sqrt(best);
            ++n;
        }
    }
    return n ? sum / double(n) : 0;
}

template <typename I>
double TwoSided(const Mesh& m, const std::vector<I>& reduced) {
    return std::max(OneSided(m.verts, m.indices, reduced), OneSided(m.verts, reduced, m.indices));
}

}  // namespace

TEST(MeshReduceAdjTest, NeighboursBordersAndClasses) {
    // Two triangles sharing side 1-2 by index; a third across 0-1 through split copies.
    std::vector<Vert> v = {{0, 0, 0, 0, 0}, {10, 0, 0, 0, 0}, {0, 10, 0, 0, 0}, {10, 10, 0, 0, 0},
                           {0.05f, 0, 0, 1, 1}, {10, 0, 0, 1, 1}, {5, -10, 0, 0, 0}, {30, 0, 0.2f, 0, 0},
                           {30.2f, 0, 0, 0, 0}};
    Mesh m{v, {0, 1, 2, 2, 1, 3, 5, 4, 6}};
    MeshAdjResult flag;
    MeshAdjacency adj = Adjacency(m, &flag);
    EXPECT_EQ(flag, MESH_ADJ_MANIFOLD);
    EXPECT_EQ(adj.exact[1], 1);   // side 1-2 of triangle 0
    EXPECT_EQ(adj.shared[1], 1);
    EXPECT_EQ(adj.exact[0], -1);  // side 0-1: split vertices
    EXPECT_EQ(adj.shared[0], 2);
    EXPECT_EQ(adj.shared[6], 0);
    EXPECT_EQ(adj.exact[2], -1);  // side 2-0: a border
    EXPECT_EQ(adj.shared[2], -1);
    // Classes: {0, 4} (0.05 apart) and {1, 5}; 7 and 8 are 0.28 apart and unused.
    std::set<std::vector<uint16_t>> lists;
    for (size_t i = 0; i < adj.sharedLists.size(); i += 1 + adj.sharedLists[i]) {
        std::vector<uint16_t> l(adj.sharedLists.begin() + long(i) + 1,
                                adj.sharedLists.begin() + long(i) + 1 + adj.sharedLists[i]);
        std::sort(l.begin(), l.end());
        lists.insert(l);
    }
    EXPECT_EQ(lists, (std::set<std::vector<uint16_t>>{{0, 4}, {1, 5}}));

    // Neighbouring buckets: sums 0.99 and 1.03 with weld 0.1 (width 1).
    Mesh near{{{0.99f, 0, 0, 0, 0}, {1.03f, 0, 0, 0, 0}, {0, 5, 0, 0, 0}}, {0, 2, 1, 1, 2, 0}};
    adj = Adjacency(near, &flag);
    EXPECT_EQ(adj.sharedLists.size(), 3u);
    // A triangle repeated sets the flag.
    Mesh twice{{{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 0, 0, 0}}, {0, 1, 2, 0, 1, 2}};
    Adjacency(twice, &flag);
    EXPECT_EQ(flag, MESH_ADJ_NON_MANIFOLD);
}

TEST(MeshReduceAdjTest, BadInputFailsWithALine) {
    LogCapture log;
    Mesh       m{{{0, 0, 0, 0, 0}, {1, NAN, 0, 0, 0}, {0, 1, 0, 0, 0}}, {0, 1, 2}};
    MeshAdjResult flag;
    Adjacency(m, &flag);
    EXPECT_EQ(flag, MESH_ADJ_FAILED);
    m.verts[1].y = 0;
    m.indices[2] = 3;
    Adjacency(m, &flag);
    EXPECT_EQ(flag, MESH_ADJ_FAILED);
    EXPECT_EQ(log.lines.size(), 2u);
    // Pairs of large class values that one packed key would confuse stay apart.
    std::vector<Vert> many;
    std::vector<uint16_t> indices;
    for (uint32_t i = 0; i < 65535; ++i)
        many.push_back({float(i), float(i % 7), float(i % 3), 0, 0});
    for (uint32_t i = 0; i + 2 < many.size(); i += 3)
        indices.insert(indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
    Mesh big{many, indices};
    MeshAdjacency adj = Adjacency(big, &flag);
    EXPECT_EQ(flag, MESH_ADJ_MANIFOLD);
    for (int32_t n : adj.shared)
        EXPECT_EQ(n, -1);
}

namespace {

struct Compared {
    size_t ours, theirs;
    double ourDistance, theirDistance;
};

// Both simplifiers see positions alone: the texture term of ours trades
// surface distance for mapping, which meshoptimizer does not weigh.
Compared CompareWithMeshopt(const Mesh& m, uint32_t target, std::vector<uint16_t>* reduced) {
    std::vector<float> positions;
    for (const Vert& v : m.verts)
        positions.insert(positions.end(), {v.x, v.y, v.z});
    MeshAdjacency adj;
    MeshReduceAdjBuild(12, uint32_t(m.verts.size()), positions.data(), uint32_t(m.indices.size()), m.indices.data(),
                       0.1f, &adj);
    MeshReduceToCount(GR_FVF_POSITION, uint32_t(m.verts.size()), positions.data(), uint32_t(m.indices.size()),
                      m.indices.data(), 0, nullptr, adj, target, 100, 100, reduced);
    std::vector<uint32_t> source(m.indices.begin(), m.indices.end()), theirs(source.size());
    size_t n = meshopt_simplify(theirs.data(), source.data(), source.size(), &m.verts[0].x, m.verts.size(),
                                sizeof(Vert), reduced->size(), 1.0f, 0, nullptr);
    theirs.resize(n);
    Compared c{reduced->size(), n, TwoSided(m, *reduced), TwoSided(m, theirs)};
    meshopt_VertexCacheStatistics ourCache =
        meshopt_analyzeVertexCache(reduced->data(), reduced->size(), m.verts.size(), 16, 0, 0);
    meshopt_VertexCacheStatistics theirCache =
        meshopt_analyzeVertexCache(theirs.data(), theirs.size(), m.verts.size(), 16, 0, 0);
    std::printf("  %zu -> %zu triangles: distance %.4f (meshopt %.4f at %zu), ACMR %.3f (meshopt %.3f)\n",
                m.indices.size() / 3, c.ours / 3, c.ourDistance, c.theirDistance, n / 3, ourCache.acmr,
                theirCache.acmr);
    return c;
}

}  // namespace

TEST(MeshReduceTest, BesideMeshoptimizer) {
    // The figure's tube is symmetric: many collapses cost the same and the
    // queue's order among them, fixed by its heap, decides its shape.
    const struct {
        const char* name;
        Mesh        mesh;
        double      within;
    } rows[] = {{"sphere", Sphere(16, 32, 50), 1.5}, {"height field", HeightField(24, 200), 1.5},
                {"figure", Figure(), 2.5}};
    for (const auto& r : rows) {
        std::printf("%s\n", r.name);
        uint32_t              triangles = uint32_t(r.mesh.indices.size() / 3);
        std::vector<uint16_t> reduced;
        Compared              c = CompareWithMeshopt(r.mesh, triangles / 4, &reduced);
        EXPECT_LT(c.ours, r.mesh.indices.size() / 2) << r.name;
        EXPECT_LE(c.ourDistance, r.within * c.theirDistance + 1e-3) << r.name;

        // Locked vertices (the geosets lock their seams) stay in use.
        std::vector<uint32_t> locks;
        for (uint32_t v = 0; v < r.mesh.verts.size(); v += 17)
            locks.push_back(v);
        MeshAdjacency adj = Adjacency(r.mesh);
        MeshReduceToCount(FVF, uint32_t(r.mesh.verts.size()), r.mesh.verts.data(), uint32_t(r.mesh.indices.size()),
                          r.mesh.indices.data(), uint32_t(locks.size()), locks.data(), adj, triangles / 4, 100, 100,
                          &reduced);
        EXPECT_LT(reduced.size(), r.mesh.indices.size() / 2) << r.name;
        std::set<uint16_t> used(reduced.begin(), reduced.end());
        for (uint32_t v : locks) {
            bool inSource = std::find(r.mesh.indices.begin(), r.mesh.indices.end(), v) != r.mesh.indices.end();
            EXPECT_TRUE(!inSource || used.count(uint16_t(v))) << r.name << " vertex " << v;
        }
        for (uint16_t i : reduced)
            ASSERT_LT(i, r.mesh.verts.size());
    }
}

TEST(MeshReduceTest, ThresholdsLocksAndDegenerateInput) {
    Mesh          tube = Figure();
    MeshAdjacency adj  = Adjacency(tube);
    std::vector<uint16_t> out, previous = tube.indices;
    for (float threshold : {0.0f, 0.5f, 2.0f, 8.0f, 1e9f}) {
        MeshReduceToError(FVF, uint32_t(tube.verts.size()), tube.verts.data(), uint32_t(tube.indices.size()),
                          tube.indices.data(), 0, nullptr, adj, threshold, 100, 100, &out);
        std::printf("threshold %g: %zu indices\n", double(threshold), out.size());
        EXPECT_LE(out.size(), previous.size()) << threshold;
        EXPECT_EQ(out.size() % 3, 0u);
        previous = out;
    }
    MeshReduceToError(FVF, uint32_t(tube.verts.size()), tube.verts.data(), uint32_t(tube.indices.size()),
                      tube.indices.data(), 0, nullptr, adj, 0.0f, 100, 100, &out);
    EXPECT_EQ(out, tube.indices);  // nothing costs less than 0

    // Every vertex locked (and some lock indices out of range): nothing moves.
    std::vector<uint32_t> all;
    for (uint32_t v = 0; v < tube.verts.size() + 5; ++v)
        all.push_back(v);
    MeshReduceToCount(FVF, uint32_t(tube.verts.size()), tube.verts.data(), uint32_t(tube.indices.size()),
                      tube.indices.data(), uint32_t(all.size()), all.data(), adj, 4, 100, 100, &out);
    EXPECT_EQ(out, tube.indices);

    // Repeated indices and coincident corners: left out, nothing of NaN.
    Mesh flat{{{0, 0, 0, 0, 0}, {10, 0, 0, 1, 0}, {0, 10, 0, 0, 1}, {10, 10, 0, 1, 1}, {0, 0, 0, 0, 0}},
              {0, 1, 2, 2, 1, 3, 0, 0, 1, 0, 4, 1}};
    adj = Adjacency(flat);
    MeshReduceToCount(FVF, 5, flat.verts.data(), uint32_t(flat.indices.size()), flat.indices.data(), 0, nullptr,
                      adj, 1, 100, 100, &out);
    for (size_t t = 0; t < out.size(); t += 3)
        EXPECT_TRUE(out[t] != out[t + 1] && out[t + 1] != out[t + 2] && out[t] != out[t + 2]);
    EXPECT_LE(out.size(), 9u);
}

namespace {

// A flat n x n grid of 10-unit cells in z = 0, position only; cell corners
// a (i, j), b (i + 1, j), c (i, j + 1), d (i + 1, j + 1) make (a, b, c), (b, d, c).
std::vector<float> FlatGrid(uint32_t n, std::vector<uint16_t>* indices) {
    std::vector<float> p;
    for (uint32_t j = 0; j <= n; ++j) {
        for (uint32_t i = 0; i <= n; ++i)
            p.insert(p.end(), {10.0f * float(i), 10.0f * float(j), 0.0f});
    }
    for (uint32_t j = 0; j < n; ++j) {
        for (uint32_t i = 0; i < n; ++i) {
            uint16_t a = uint16_t(j * (n + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + n + 1), d = uint16_t(c + 1);
            indices->insert(indices->end(), {a, b, c, b, d, c});
        }
    }
    return p;
}

// The surface of a cube of side 2 made of unit squares, every position one
// vertex: a closed surface, where every collapse takes two triangles.
std::vector<float> ClosedCube(std::vector<uint16_t>* indices) {
    std::vector<float> p;
    auto vertex = [&](int x, int y, int z) {
        for (size_t i = 0; i < p.size(); i += 3) {
            if (p[i] == float(x) && p[i + 1] == float(y) && p[i + 2] == float(z))
                return uint16_t(i / 3);
        }
        p.insert(p.end(), {float(x), float(y), float(z)});
        return uint16_t(p.size() / 3 - 1);
    };
    // Origin and the two axes of each face, u x v pointing out.
    const int faces[6][9] = {{0, 0, 0, 0, 1, 0, 1, 0, 0}, {0, 0, 2, 1, 0, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1, 0, 1, 0},
                             {2, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 1, 0, 0, 0, 0, 1}, {0, 2, 0, 0, 0, 1, 1, 0, 0}};
    for (const auto& f : faces) {
        auto at = [&](int i, int j) {
            return vertex(f[0] + i * f[3] + j * f[6], f[1] + i * f[4] + j * f[7], f[2] + i * f[5] + j * f[8]);
        };
        for (int j = 0; j < 2; ++j) {
            for (int i = 0; i < 2; ++i)
                indices->insert(indices->end(), {at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j), at(i + 1, j + 1),
                                                 at(i, j + 1)});
        }
    }
    return p;
}

MeshAdjacency AdjacencyOf(uint32_t stride, const std::vector<float>& v, const std::vector<uint16_t>& indices) {
    MeshAdjacency adj;
    MeshReduceAdjBuild(stride, uint32_t(v.size() * 4 / stride), v.data(), uint32_t(indices.size()), indices.data(),
                       0.1f, &adj);
    return adj;
}

}  // namespace

// The cost rules on meshes small enough to price by hand.
TEST(MeshReduceTest, CostRules) {
    // A flat interior vertex costs nothing to remove onto any neighbour, and
    // it is the end removed: the neighbours on the border are held by their
    // border planes.
    std::vector<uint16_t> grid;
    std::vector<float>    flat = FlatGrid(2, &grid);
    MeshAdjacency         adj  = AdjacencyOf(12, flat, grid);
    for (uint32_t n : {1u, 2u, 3u, 5u, 6u, 7u}) {
        float    priority = -1;
        uint32_t collapse = 99;
        ASSERT_TRUE(MeshReduceEdgePriority(GR_FVF_POSITION, 9, flat.data(), uint32_t(grid.size()), grid.data(), 0,
                                           nullptr, adj, 100, 100, 4, n, &priority, &collapse))
            << n;
        EXPECT_EQ(priority, 0.0f) << n;
        EXPECT_EQ(collapse, 4u) << n;
    }
    float    priority = 0;
    uint32_t collapse = 0;
    EXPECT_FALSE(MeshReduceEdgePriority(GR_FVF_POSITION, 9, flat.data(), uint32_t(grid.size()), grid.data(), 0,
                                        nullptr, adj, 100, 100, 0, 8, &priority, &collapse));

    // A fan of two faces around vertex 0, its neighbour 1 locked, borders and
    // seams weighted 0 (their planes still weigh their face's area): vertex 0
    // costs its texture term alone. Hand pricing: the accumulators weigh the
    // face areas (0: 100, 1: 50), the quadric weight with the border uses is
    // 200 + 150, so E = 150 x 0.01 - 2 x 0.1 x 5 + 0.5 = 1 and the priority is
    // sqrt(150 sqrt(1 / 150) sqrt(2) / 2 pi) x 150 / 500 = 0.4981. Vertex 3
    // moved along the edge 0-2 keeps every area and plane, but at y = 30 the
    // face (0, 2, 3) turns over once 0 lies on 1: the same cost four times.
    for (float y : {10.0f, 30.0f}) {
        std::vector<Vert>     fan = {{0, 0, 0, 0, 0}, {10, 0, 0, 0.1f, 0}, {0, 10, 0, 0, 1}, {-10, y, 0, -1, 1}};
        std::vector<uint16_t> tris = {0, 1, 2, 0, 2, 3};
        const uint32_t        lock = 1;
        MeshAdjacency         a    = Adjacency(Mesh{fan, tris});
        ASSERT_TRUE(MeshReduceEdgePriority(FVF, 4, fan.data(), 6, tris.data(), 1, &lock, a, 0, 0, 0, 1, &priority,
                                           &collapse));
        EXPECT_EQ(collapse, 0u);
        EXPECT_NEAR(priority, (y == 10 ? 1 : 4) * 0.49809f, (y == 10 ? 1 : 4) * 0.005f) << y;
    }

    // An error that is NaN (an infinite border weight times a zero
    // coefficient) refuses the collapse instead of making it free.
    for (uint32_t n : {1u, 5u}) {
        ASSERT_TRUE(MeshReduceEdgePriority(GR_FVF_POSITION, 9, flat.data(), uint32_t(grid.size()), grid.data(), 0,
                                           nullptr, adj, INFINITY, 100, 4, n, &priority, &collapse));
        EXPECT_EQ(priority, INFINITY) << n;
    }
}

// MeshReduceToCount spends (triangles - target) / 2 rounds: on a closed
// surface every round takes two triangles, and a target above the count
// takes none.
TEST(MeshReduceTest, CountRounds) {
    std::vector<uint16_t> cube;
    std::vector<float>    p   = ClosedCube(&cube);
    MeshAdjacency         adj = AdjacencyOf(12, p, cube);
    ASSERT_EQ(p.size(), 26u * 3);
    ASSERT_EQ(cube.size(), 48u * 3);
    const struct {
        uint32_t target, triangles;
    } rows[] = {{48, 48}, {47, 48}, {46, 46}, {45, 46}, {44, 44}, {40, 40}, {100, 48}, {49, 48}};
    for (const auto& r : rows) {
        std::vector<uint16_t> out;
        MeshReduceToCount(GR_FVF_POSITION, 26, p.data(), uint32_t(cube.size()), cube.data(), 0, nullptr, adj,
                          r.target, 100, 100, &out);
        EXPECT_EQ(out.size(), 3u * r.triangles) << r.target;
    }
}

// Split copies collapse together: every copy of the removed vertex that has an
// edge to a copy of the kept one lands on that copy, and a copy without one
// lands on the kept vertex's copy nearest to it in texture space.
TEST(MeshReduceTest, SplitCopiesCollapseTogether) {
    // Three texture islands meet at the middle point (10, 10): A the top-left
    // cell, B the top-right cell, C the bottom row. Its copies: 3 in A, 4 in B,
    // 5 in C; the top middle point: 1 in A, 6 in B; the left and right middle
    // points: 0 in A and 8 in C, 7 in B and 9 in C.
    auto uv = [](float x, float y, float du, float dv) { return Vert{x, y, 0, x / 100 + du, y / 100 + dv}; };
    const std::vector<Vert> v = {
        uv(0, 10, 0, 0),         uv(10, 20, 0, 0),         uv(0, 20, 0, 0),         uv(10, 10, 0, 0),  // A
        uv(10, 10, 0.5f, 0),     uv(10, 10, 0.3f, 0.5f),   uv(10, 20, 0.5f, 0),     uv(20, 10, 0.5f, 0),
        uv(0, 10, 0.3f, 0.5f),   uv(20, 10, 0.3f, 0.5f),   uv(20, 20, 0.5f, 0),     // B's corner: 10
        uv(0, 0, 0.3f, 0.5f),    uv(10, 0, 0.3f, 0.5f),    uv(20, 0, 0.3f, 0.5f)};  // C's bottom row: 11-13
    const std::vector<uint16_t> tris = {0,  3,  2,  3,  1, 2,    // A
                                        4,  7,  6,  7,  10, 6,   // B
                                        11, 12, 8,  12, 5, 8,    // C
                                        12, 13, 5,  13, 9, 5};
    const std::vector<std::vector<uint16_t>> groups = {{3, 4, 5}, {1, 6}, {0, 8}, {7, 9}};
    auto groupOf = [&](uint16_t x) -> const std::vector<uint16_t>* {
        for (const auto& g : groups) {
            if (std::find(g.begin(), g.end(), x) != g.end())
                return &g;
        }
        return nullptr;
    };
    // Everything but the middle point's copies locked, one round.
    std::vector<uint32_t> locks;
    for (uint32_t i = 0; i < v.size(); ++i) {
        if (i < 3 || i > 5)
            locks.push_back(i);
    }
    Mesh                  m{v, tris};
    MeshAdjacency         adj = Adjacency(m);
    std::vector<uint16_t> out;
    MeshReduceToCount(FVF, uint32_t(v.size()), v.data(), uint32_t(tris.size()), tris.data(), uint32_t(locks.size()),
                      locks.data(), adj, 6, 100, 100, &out);
    ASSERT_EQ(out.size() % 3, 0u);
    ASSERT_LT(out.size(), tris.size());
    for (uint16_t c : {3, 4, 5})
        EXPECT_EQ(std::count(out.begin(), out.end(), c), 0) << c;

    // Where each copy went: the surviving triangles keep their order and their
    // other corners.
    std::map<uint16_t, uint16_t> target;
    size_t                       o = 0;
    for (size_t t = 0; t < tris.size(); t += 3) {
        int k0 = -1;
        for (int k = 0; k < 3; ++k) {
            if (tris[t + k] >= 3 && tris[t + k] <= 5)
                k0 = k;
        }
        bool kept = o < out.size();
        for (int k = 0; k < 3 && kept; ++k)
            kept = k == k0 || out[o + k] == tris[t + k];
        if (k0 < 0) {
            ASSERT_TRUE(kept) << "triangle " << t / 3;  // nothing else moves
        }
        if (!kept)
            continue;
        if (k0 >= 0) {
            uint16_t to = out[o + k0];
            EXPECT_TRUE(!target.count(tris[t + k0]) || target[tris[t + k0]] == to);
            target[tris[t + k0]] = to;
        }
        o += 3;
    }
    EXPECT_EQ(o, out.size());
    // A copy whose triangles all lay on the collapsed edges has none left to show where it went.
    ASSERT_FALSE(target.empty());
    // One kept point with copies, every copy on it.
    const std::vector<uint16_t>* kept = groupOf(target.begin()->second);
    ASSERT_NE(kept, nullptr) << "the middle point went to " << target.begin()->second << ", a point of one copy";
    uint32_t byTexture = 0;
    for (const auto& [c, to] : target) {
        ASSERT_TRUE(std::find(kept->begin(), kept->end(), to) != kept->end()) << c;
        uint16_t edged = 0xFFFF;
        for (uint16_t k : *kept) {
            for (size_t t = 0; t < tris.size(); t += 3) {
                bool hasC = false, hasK = false;
                for (int j = 0; j < 3; ++j) {
                    hasC = hasC || tris[t + j] == c;
                    hasK = hasK || tris[t + j] == k;
                }
                if (hasC && hasK)
                    edged = k;
            }
        }
        if (edged != 0xFFFF) {
            EXPECT_EQ(to, edged) << c;
            continue;
        }
        ++byTexture;
        uint16_t nearest = kept->front();
        auto     d2      = [&](uint16_t k) {
            return (v[c].u - v[k].u) * (v[c].u - v[k].u) + (v[c].v - v[k].v) * (v[c].v - v[k].v);
        };
        for (uint16_t k : *kept) {
            if (d2(k) < d2(nearest))
                nearest = k;
        }
        EXPECT_EQ(to, nearest) << c << " has no edge to the kept point";
    }
    EXPECT_EQ(byTexture, 1u);  // the copy in the island that does not reach the kept point
}

namespace {

// The height field with a texture seam down its middle column: the right
// half's triangles use copies of that column's vertices, moved in texture
// space. The seam's planes and the copies' shared costs shape the result, and
// collapses next to it land on a vertex with copies.
Mesh SeamedField(uint32_t n, float size) {
    Mesh           m    = HeightField(n, size);
    const uint32_t half = n / 2, first = uint32_t(m.verts.size());
    for (uint32_t j = 0; j <= n; ++j) {
        Vert v = m.verts[j * (n + 1) + half];
        v.u += 0.25f;
        m.verts.push_back(v);
    }
    for (size_t t = 0; t < m.indices.size(); t += 3) {
        bool right = false;
        for (size_t k = 0; k < 3; ++k)
            right = right || m.indices[t + k] % (n + 1) > half;
        for (size_t k = 0; right && k < 3; ++k) {
            if (m.indices[t + k] % (n + 1) == half)
                m.indices[t + k] = uint16_t(first + m.indices[t + k] / (n + 1));
        }
    }
    return m;
}

uint64_t Fnv1a(const std::vector<uint16_t>& v) {
    uint64_t h = 14695981039346656037ull;
    for (uint16_t x : v) {
        for (int k = 0; k < 2; ++k) {
            h ^= uint8_t(x >> (8 * k));
            h *= 1099511628211ull;
        }
    }
    return h;
}

}  // namespace

// The reduced index lists, byte for byte, as they stood before the reduction
// was made faster (the pictures of distant props rest on them): every speed
// work must leave them alone. The bench's own mesh is the first row.
TEST(MeshReduceTest, ReducedListsStayAsTheyWere) {
    const Mesh big = HeightField(100, 400), sphere = Sphere(16, 32, 50), figure = Figure(), small = HeightField(24, 200),
               seamed = SeamedField(24, 200);
    std::vector<float> bare;  // position only: no texture term
    for (const Vert& v : big.verts)
        bare.insert(bare.end(), {v.x, v.y, v.z});
    std::vector<uint32_t> locks;
    for (uint32_t v = 0; v < sphere.verts.size(); v += 17)
        locks.push_back(v);
    const MeshAdjacency bigAdj = Adjacency(big), sphereAdj = Adjacency(sphere), figureAdj = Adjacency(figure),
                        smallAdj = Adjacency(small), seamedAdj = Adjacency(seamed);
    const struct {
        const char*          name;
        const Mesh*          mesh;
        const MeshAdjacency* adj;
        bool                 bare;    // position only
        float                error;   // to an error, or 0 for to a count
        uint32_t             count;
        uint32_t             locks;
        float                border, seam;
        size_t               size;
        uint64_t             digest;
    } rows[] = {
        {"bench field", &big, &bigAdj, false, 2.0f, 0, 0, 100, 100, 2778, 0x4e9106bce9df6b59ull},
        {"bench field bare", &big, &bigAdj, true, 0, 2000, 0, 100, 100, 6618, 0x255575e64e3cd435ull},
        {"sphere locked", &sphere, &sphereAdj, false, 0, 240, uint32_t(locks.size()), 100, 100, 720, 0x2925919d946a8eb6ull},
        {"sphere to error", &sphere, &sphereAdj, false, 1.0f, 0, 0, 10, 1, 2136, 0x6d7f02e5ed1da0c5ull},
        {"figure", &figure, &figureAdj, false, 0, 100, 0, 100, 100, 300, 0xd9f5ac3d028c08cfull},
        {"figure to error", &figure, &figureAdj, false, 5.0f, 0, 0, 100, 100, 174, 0x681c40481b9e794aull},
        {"small field", &small, &smallAdj, false, 0, 288, 0, 1, 1, 1053, 0x9032bb4ba0fbf82dull},
        {"seamed field", &seamed, &seamedAdj, false, 0, 200, 0, 1, 0.5f, 807, 0xead0ccfe24c31753ull},
        {"seamed field to error", &seamed, &seamedAdj, false, 3.0f, 0, 0, 100, 2, 663, 0x270b637cdc170661ull},
    };
    for (const auto& r : rows) {
        const Mesh&           m   = *r.mesh;
        const uint32_t        fvf = r.bare ? uint32_t(GR_FVF_POSITION) : FVF;
        const void*           vv  = r.bare ? static_cast<const void*>(bare.data()) : m.verts.data();
        std::vector<uint16_t> out;
        if (r.error > 0)
            MeshReduceToError(fvf, uint32_t(m.verts.size()), vv, uint32_t(m.indices.size()), m.indices.data(),
                              r.locks, locks.data(), *r.adj, r.error, r.border, r.seam, &out);
        else
            MeshReduceToCount(fvf, uint32_t(m.verts.size()), vv, uint32_t(m.indices.size()), m.indices.data(),
                              r.locks, locks.data(), *r.adj, r.count, r.border, r.seam, &out);
        EXPECT_LT(out.size(), m.indices.size()) << r.name;
        EXPECT_EQ(out.size(), r.size) << r.name;
        EXPECT_EQ(Fnv1a(out), r.digest) << r.name << std::hex << ": 0x" << Fnv1a(out);
    }
}
