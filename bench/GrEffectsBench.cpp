// The effects' frame work, each beside a plain loop written here that does the
// same integration without collisions, ramps, sorting or table arithmetic (the
// floor; goal: within 2 times of it):
//   a 32 x 32 cloth stepped with 8 iterations;
//   10,000 cloud particles updated, then written as quads sorted by depth (and unsorted),
//   the sorted ones beside a floor that sorts them too;
//   100 bolts of 16 segments updated and written.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrLightning.h"

namespace {

// ---- Cloth ----------------------------------------------------------------------------------

constexpr uint32_t kSide = 32;

// Builds the grid that both cloth benchmarks start from, so the library and the floor work on the
// same points, triangles and constraints. The sheet lies in the x-z plane at y = 0 with row 0 at
// the top and later rows lower in z, so gravity along -z pulls along the rows. Vertex (r, c) has
// the number r * 32 + c. The grid gives 1,024 vertices, 1,984 constraints and 1,922 triangles.
struct ClothData {
    std::vector<float>    vertices;
    std::vector<uint16_t> indices, pairs;
    std::vector<float>    rest;
    ClothData() {
        for (uint32_t r = 0; r < kSide; ++r)
            for (uint32_t c = 0; c < kSide; ++c) {
                // Five floats to a vertex: the position, then the column and row as a second pair.
                // The floor's reads at 5 * i depend on this stride.
                float v[5] = {float(c) * 0.05f, 0, -float(r) * 0.05f, float(c), float(r)};
                vertices.insert(vertices.end(), v, v + 5);
                uint16_t a = uint16_t(r * kSide + c);
                // Each point is tied to its right and lower neighbour where there is one, so no
                // edge is entered twice. Every rest length takes two entries in pairs, so rest[j]
                // belongs to pairs[2 * j] and pairs[2 * j + 1]. The 0.05 equals the grid spacing,
                // so the sheet starts without strain.
                if (c + 1 < kSide) {
                    pairs.push_back(a);
                    pairs.push_back(uint16_t(a + 1));
                    rest.push_back(0.05f);
                }
                if (r + 1 < kSide) {
                    pairs.push_back(a);
                    pairs.push_back(uint16_t(a + kSide));
                    rest.push_back(0.05f);
                }
                // Two triangles to a cell, sharing the diagonal from the right to the lower
                // neighbour. For a = 0 they are (0, 32, 1) and (1, 32, 33).
                if (r + 1 < kSide && c + 1 < kSide) {
                    uint16_t t[6] = {a, uint16_t(a + kSide), uint16_t(a + 1), uint16_t(a + 1),
                                     uint16_t(a + kSide), uint16_t(a + kSide + 1)};
                    indices.insert(indices.end(), t, t + 6);
                }
            }
    }
};

// Times one cloth update with 8 iterations for each pass of the loop. The cloth isn't reset in
// between, so each step goes on from the state the last one left. Items are vertices, as in
// BM_ClothFloor, which lets the two rates be compared directly.
void BM_ClothStep(benchmark::State& state) {
    ClothData d;
    HGrCloth  h = GrClothCreate(1, kSide * kSide, d.vertices.data(), uint32_t(d.indices.size()), d.indices.data(),
                                kSide, nullptr, 1, nullptr, 0, nullptr, GR_CLOTH_NORMALIZE);
    // The count is that of the rest lengths, 1,984, not that of the pair indices, which is twice
    // as large.
    GrClothSetConstraints(h, 0, uint32_t(d.rest.size()), d.pairs.data(), d.rest.data());
    GrMatrix m;
    GrMatrixIdentity(&m);
    GrClothPose pose = {1, &m, 1, &m, 1};
    Vec3        g    = {0.5f, 0, -9.8f};
    for (auto _ : state)
        GrClothUpdatePose(h, GR_CLOTH_STEP, 8, pose, &g, 1.0f);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
    HandleClose(HandleRecOf(h));
}
BENCHMARK(BM_ClothStep);

struct P3 {
    float x, y, z;
};

// The cloth step as bare loops: integrate, relax the constraints 8 times, then sum up the vertex
// normals. The step length, the acceleration and the number of passes repeat those given to the
// library in BM_ClothStep and have to change together with them.
void BM_ClothFloor(benchmark::State& state) {
    ClothData       d;
    uint32_t        n = kSide * kSide;
    std::vector<P3> cur(n), prev(n), normals(n);
    // Equal current and previous points mean that the cloth starts at rest, since the integration
    // takes the velocity from their difference.
    for (uint32_t i = 0; i < n; ++i)
        cur[i] = prev[i] = {d.vertices[5 * i], d.vertices[5 * i + 1], d.vertices[5 * i + 2]};
    const float dt2 = GR_CLOTH_STEP * GR_CLOTH_STEP;
    for (auto _ : state) {
        // Verlet step: twice the current point less the previous one, plus acceleration times dt
        // squared. The result goes over the previous point, which q has already saved, and the
        // swap below then makes it the current one; this needs no third array.
        for (uint32_t i = kSide; i < n; ++i) {
            P3 c = cur[i], q = prev[i];
            prev[i] = {c.x + c.x - q.x + 0.5f * dt2, c.y + c.y - q.y, c.z + c.z - q.z - 9.8f * dt2};
        }
        std::swap(cur, prev);
        for (int k = 0; k < 8; ++k)
            for (size_t j = 0; j < d.rest.size(); ++j) {
                // References, so a correction is seen at once by the later pairs of the same pass.
                // The result therefore depends on the order of the pairs.
                P3&   a  = cur[d.pairs[2 * j]];
                P3&   b  = cur[d.pairs[2 * j + 1]];
                P3    dd = {b.x - a.x, b.y - a.y, b.z - a.z};
                float L  = d.rest[j];
                // Approximates the distance constraint without a square root. The factor m comes
                // to 0.5 * (1 - 2 * L * L / T), which is 0 at the rest length, where T = 2 * L *
                // L. An edge stretched to 1.1 L gives T = 2.21 L * L and m of about 0.0475; each
                // end moves in by that share of the edge, leaving about 0.995 L. T is at least L *
                // L, so coinciding points don't divide by zero.
                float T  = L * L + dd.x * dd.x + dd.y * dd.y + dd.z * dd.z;
                float m  = 0.5f * (2 * L / T) * (T / (2 * L) - L);
                a        = {a.x + m * dd.x, a.y + m * dd.y, a.z + m * dd.z};
                b        = {b.x - m * dd.x, b.y - m * dd.y, b.z - m * dd.z};
            }
        for (P3& nn : normals)
            nn = {0, 0, 0};
        // The cross products are added without normalising, so larger triangles weigh more in a
        // vertex's normal.
        for (size_t t = 0; t < d.indices.size(); t += 3) {
            P3 p0 = cur[d.indices[t]], p1 = cur[d.indices[t + 1]], p2 = cur[d.indices[t + 2]];
            P3 e1 = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z}, e2 = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
            P3 f  = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
            for (int k = 0; k < 3; ++k) {
                P3& nn = normals[d.indices[t + k]];
                nn     = {nn.x + f.x, nn.y + f.y, nn.z + f.z};
            }
        }
        benchmark::DoNotOptimize(cur.data());
        benchmark::DoNotOptimize(normals.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_ClothFloor);

// ---- Clouds ---------------------------------------------------------------------------------

constexpr uint32_t kParticles = 10000;

// state.range(0): the draw flags (0x20000 sorts).
void BM_CloudUpdateAndOutput(benchmark::State& state) {
    // Sets up one cloud and fills it before the timing, then times an update and the writing of
    // the quads together. The lives of 1,000,000 s keep particles from running out during the
    // measurement.
    std::srand(1);
    Vec3     force = {0, 0, 0}, accel = {0, 0, -2};
    float    life[2] = {1000000, 1000000};
    HGrCloud h = GrCloudCreate(0, 0.5f, &force, &accel, 0.2f, life, 0, nullptr, GR_CLOUD_QUAD_GEOMETRY);
    float    times[2] = {0, 1000}, scales[2] = {0.5f, 2};
    ColorArgb colors[2] = {0xFFFFFFFF, 0x00FF0000};
    GrCloudSetScaleRamp(h, 2, times, scales);  // ramps over the first 1,000 s of a long life
    GrCloudSetColorRamp(h, 2, times, colors);
    float sz[2] = {0, 3}, zero[2] = {0, 0}, speed[2] = {0, 2}, mass[2] = {1, 1};
    Vec3  up    = {0, 0, 4};
    GrCloudAddEmitter(h, GR_CLOUD_SPHERE, 0.001f, sz, &up, zero, zero, speed, mass);
    uint32_t on = 1;
    // One long update of 9.9995 s fills the cloud. It ends half of the emitter's 0.001 below the
    // full 10 s, so rounding at the boundary doesn't decide the last particle.
    GrCloudUpdate(h, float(kParticles) * 0.001f - 0.0005f, nullptr, 1, &on);
    CGrCloud* c = GrCloudFromHandle(h);
    // Four vertices and six indices to a quad, with room for kParticles. The capacities passed in
    // the loop come from the cloud's current count, not from these sizes, so the count must not go
    // above kParticles. The timed updates pass off where the filling one passed on.
    std::vector<CloudVertex> v(4 * kParticles);
    std::vector<uint16_t>    idx(6 * kParticles);
    GrMatrix                 w;
    GrMatrixIdentity(&w);
    uint32_t off = 0, converted;
    for (auto _ : state) {
        GrCloudUpdate(h, 1.0f / 60, nullptr, 1, &off);
        c->OutputVertices(4 * c->m_particleArray.Count(), v.data(), CloudVertex::Fvf,
                          6 * c->m_particleArray.Count(), idx.data(), &w, nullptr, &converted,
                          uint32_t(state.range(0)));
        benchmark::DoNotOptimize(v.data());
    }
    // The count actually reached is reported, and the item rate uses it too, so a change to the
    // filling shows up here.
    state.counters["particles"] = double(c->m_particleArray.Count());
    state.SetItemsProcessed(int64_t(state.iterations()) * c->m_particleArray.Count());
    HandleClose(HandleRecOf(h));
}
BENCHMARK(BM_CloudUpdateAndOutput)->Arg(0x20000)->Arg(0);

// state.range(0): 1 sorts the particles back to front (largest z first, the
// cloud's depth under an identity view) before writing them, with std::sort
// on the particles themselves; like the cloud's, the order stays in the array
// from frame to frame. The sorted cloud's goal is within 2 times of this one.
void BM_CloudFloor(benchmark::State& state) {
    // The fixed seed gives the same starting positions in each run.
    const bool sorted = state.range(0) != 0;
    std::srand(1);
    std::vector<CloudParticle> p(kParticles);
    for (CloudParticle& q : p)
        q = {{float(std::rand() % 100), float(std::rand() % 100), float(std::rand() % 100)},
             {0, 0, 1}, {0, 0, -2}, 1, 0, 1000, 0};
    std::vector<CloudVertex> v(4 * kParticles);
    std::vector<uint16_t>    idx(6 * kParticles);
    const float              dt = 1.0f / 60, k = 0.2f, h = 0.5f;
    for (auto _ : state) {
        for (CloudParticle& q : p) {
            q.age += dt;
            // The position moves by the mean of the old and new velocity, so it has to be updated
            // before the velocity is. In the first step dv.z = (-2 - 0.2 * 1) / 60, about -0.0367;
            // z moves by about 0.0164 and the velocity falls from 1 to about 0.963.
            Vec3 dv     = {(q.acceleration.x - k * q.velocity.x) * dt, (q.acceleration.y - k * q.velocity.y) * dt,
                           (q.acceleration.z - k * q.velocity.z) * dt};
            q.position  = {q.position.x + (q.velocity.x + 0.5f * dv.x) * dt,
                           q.position.y + (q.velocity.y + 0.5f * dv.y) * dt,
                           q.position.z + (q.velocity.z + 0.5f * dv.z) * dt};
            q.velocity = {q.velocity.x + dv.x, q.velocity.y + dv.y, q.velocity.z + dv.z};
        }
        // All particles share one velocity and acceleration, so their order in z stays as it is:
        // after the first frame the sort meets an array already in order.
        if (sorted)
            std::sort(p.begin(), p.end(),
                      [](const CloudParticle& a, const CloudParticle& b) { return a.position.z > b.position.z; });
        CloudVertex* out = v.data();
        for (uint32_t i = 0; i < kParticles; ++i) {
            const Vec3& c = p[i].position;
            *out++        = {c.x - h, c.y + h, c.z, 0xFFFFFFFF, 0, 0};
            *out++        = {c.x + h, c.y + h, c.z, 0xFFFFFFFF, 1, 0};
            *out++        = {c.x + h, c.y - h, c.z, 0xFFFFFFFF, 1, 1};
            *out++        = {c.x - h, c.y - h, c.z, 0xFFFFFFFF, 0, 1};
            // Corners run clockwise from the upper left, giving triangles (0, 1, 3) and (3, 1, 2).
            // The highest index is 39,999; 16 bits would hold no more than 16,384 quads.
            uint16_t  b   = uint16_t(4 * i);
            uint16_t* pi  = &idx[6 * i];
            pi[0] = b, pi[1] = uint16_t(b + 1), pi[2] = uint16_t(b + 3);
            pi[3] = uint16_t(b + 3), pi[4] = uint16_t(b + 1), pi[5] = uint16_t(b + 2);
        }
        benchmark::DoNotOptimize(v.data());
        benchmark::DoNotOptimize(idx.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kParticles);
}
BENCHMARK(BM_CloudFloor)->Arg(1)->Arg(0);

// ---- Lightning ------------------------------------------------------------------------------

constexpr uint32_t kBolts = 100, kSegments = 16;

void BM_LightningUpdateAndOutput(benchmark::State& state) {
    std::srand(1);
    float        life[2] = {1000000, 1000000};
    HGrLightning h       = GrLightningCreate(0, life, 0, kSegments, 1, 2, 0.1f, 0.2f, 0);
    float        range[2] = {0, 0.5f};
    Vec3         a = {0, 0, 0}, b = {10, 0, 2};
    GrLightningAddSource(h, 2, 0.01f, range, &a, ~0u);
    GrLightningAddTarget(h, 2, range, &b);
    CGrLightning* g = GrLightningFromHandle(h);
    // Steps by 0.01 s until there are enough bolts, so it ends only if the updates go on adding
    // them. The last update may add several, hence the cut to exactly kBolts afterwards.
    while (g->m_bolts.Count() < kBolts)
        GrLightningUpdate(h, 0.01f, ~0u, ~0u);
    g->m_bolts.SetCount(kBolts);
    // Sized once, after the count is fixed. The number of bolts must not grow in the timed loop,
    // whose updates pass 0 where the filling ones passed ~0u.
    std::vector<GrEffectVertex> v(g->GetVertexCount());
    std::vector<uint16_t>       idx(g->GetIndexCount());
    GrMatrix                    w;
    GrMatrixIdentity(&w);
    uint32_t converted;
    for (auto _ : state) {
        GrLightningUpdate(h, 1.0f / 60, 0, ~0u);
        g->OutputVertices(uint32_t(v.size()), v.data(), GrEffectVertex::Fvf, uint32_t(idx.size()), idx.data(),
                          &w, nullptr, &converted, 0);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBolts);
    HandleClose(HandleRecOf(h));
}
BENCHMARK(BM_LightningUpdateAndOutput);

void BM_LightningFloor(benchmark::State& state) {
    std::srand(1);
    struct Bolt {
        Vec3  s, e;
        float age;
        // Two offsets for each point along the bolt, both ends included. The loop below reads only
        // those of the inner points 1 to 16.
        float off[2 * (kSegments + 2)];
    };
    std::vector<Bolt> bolts(kBolts);
    for (Bolt& b : bolts) {
        b = {{0, 0, 0}, {10, 0, 2}, 0, {}};
        for (float& o : b.off)
            o = float(std::rand() % 100) / 500.0f;
    }
    // A bolt has 2 * 16 + 2 = 34 vertices: one at each end and a pair at each inner point. Its 32
    // triangles, one at each end and 30 between the pairs, take 96 indices, which is 6 * 16.
    std::vector<GrEffectVertex> v(kBolts * (2 * kSegments + 2));
    std::vector<uint16_t>       idx(kBolts * 6 * kSegments);
    const Vec3                  eye = {0, 0, 0};
    for (auto _ : state) {
        GrEffectVertex* pv = v.data();
        uint16_t*       pi = idx.data();
        for (Bolt& b : bolts) {
            b.age += 1.0f / 60;
            uint16_t base = uint16_t(pv - v.data());
            Vec3     d    = {b.e.x - b.s.x, b.e.y - b.s.y, b.e.z - b.s.z};
            float    L    = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            Vec3     dir  = {d.x / L, d.y / L, d.z / L};
            Vec3     w    = {eye.x - b.s.x, eye.y - b.s.y, eye.z - b.s.z};
            Vec3     side = {w.y * dir.z - w.z * dir.y, w.z * dir.x - w.x * dir.z, w.x * dir.y - w.y * dir.x};
            float    sl   = 0.1f / std::sqrt(side.x * side.x + side.y * side.y + side.z * side.z);
            side          = {side.x * sl, side.y * sl, side.z * sl};
            // Two directions across the bolt for the jitter: u lies level, and a is at right
            // angles to both dir and u. A vertical bolt would make both zero.
            Vec3 u = {dir.y, -dir.x, 0}, a = {dir.y * u.z - dir.z * u.y, dir.z * u.x - dir.x * u.z,
                                                dir.x * u.y - dir.y * u.x};
            *pv++ = {b.s.x, b.s.y, b.s.z, 0xFFFFFFFF, 0, 0.5f};
            for (uint32_t k = 1; k <= kSegments; ++k) {
                // The 16 inner points divide the bolt into 17 equal spans, so f never reaches 0 or
                // 1. The offsets are fractions of the length, below 0.2, and so scale with the
                // bolt.
                float f = float(k) / (kSegments + 1), ox = b.off[2 * k] * L, oy = b.off[2 * k + 1] * L;
                Vec3  P = {b.s.x + d.x * f + ox * a.x + oy * u.x, b.s.y + d.y * f + ox * a.y + oy * u.y,
                           b.s.z + d.z * f + ox * a.z + oy * u.z};
                *pv++   = {P.x + side.x, P.y + side.y, P.z + side.z, 0xFFFFFFFF, f, 0};
                *pv++   = {P.x - side.x, P.y - side.y, P.z - side.z, 0xFFFFFFFF, f, 1};
            }
            *pv++ = {b.e.x, b.e.y, b.e.z, 0xFFFFFFFF, 1, 0.5f};
            *pi++ = base, *pi++ = uint16_t(base + 2), *pi++ = uint16_t(base + 1);
            // Joins each pair to the next with two triangles; 16 pairs have 15 gaps between them.
            for (uint32_t j = 0; j + 1 < kSegments; ++j) {
                uint16_t q = uint16_t(base + 1 + 2 * j);
                *pi++ = q, *pi++ = uint16_t(q + 1), *pi++ = uint16_t(q + 2);
                *pi++ = uint16_t(q + 1), *pi++ = uint16_t(q + 3), *pi++ = uint16_t(q + 2);
            }
            // The second vertex of the last pair. For base 0 it is 32, and the closing triangle is
            // (31, 32, 33), with 33 the end point.
            uint16_t last = uint16_t(base + 2 * kSegments);
            *pi++ = uint16_t(last - 1), *pi++ = last, *pi++ = uint16_t(last + 1);
        }
        benchmark::DoNotOptimize(v.data());
        benchmark::DoNotOptimize(idx.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBolts);
}
BENCHMARK(BM_LightningFloor);

}  // namespace

BENCHMARK_MAIN();
