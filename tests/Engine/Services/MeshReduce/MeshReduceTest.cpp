// Mesh adjacency and reduction; the reduction beside meshoptimizer's
// simplifier on the same meshes at equal triangle counts.
#include <gtest/gtest.h>

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
    const struct {
        const char* name;
        Mesh        mesh;
    } rows[] = {{"sphere", Sphere(16, 32, 50)}, {"height field", HeightField(24, 200)}, {"figure", Figure()}};
    for (const auto& r : rows) {
        std::printf("%s\n", r.name);
        uint32_t              triangles = uint32_t(r.mesh.indices.size() / 3);
        std::vector<uint16_t> reduced;
        Compared              c = CompareWithMeshopt(r.mesh, triangles / 4, &reduced);
        EXPECT_LT(c.ours, r.mesh.indices.size() / 2) << r.name;
        EXPECT_LE(c.ourDistance, 1.5 * c.theirDistance + 1e-3) << r.name;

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
