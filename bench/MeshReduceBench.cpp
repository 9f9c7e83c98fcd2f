// MeshReduceToError on a height field of 20,000 triangles with one texture
// set, beside meshoptimizer's simplifier taken to the same triangle count.
#include <benchmark/benchmark.h>

#include <meshoptimizer.h>

#include <cmath>
#include <vector>

#include "Engine/Gr/GrFvf.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

namespace {

constexpr uint32_t N         = 100;  // 2 x 100 x 100 triangles
constexpr float    THRESHOLD = 2.0f;

struct Fixture {
    std::vector<float>    vertices;  // x y z u v
    std::vector<uint16_t> indices;
    std::vector<uint32_t> indices32;
    MeshAdjacency         adj;
    size_t                reducedCount = 0;

    Fixture() {
        for (uint32_t j = 0; j <= N; ++j) {
            for (uint32_t i = 0; i <= N; ++i) {
                float x = 4.0f * float(i), z = 4.0f * float(j);
                float h = 8 * std::sin(x * 0.05f) * std::cos(z * 0.04f) + 0.002f * x * z;
                vertices.insert(vertices.end(), {x, h, z, float(i) / N, float(j) / N});
            }
        }
        for (uint32_t j = 0; j < N; ++j) {
            for (uint32_t i = 0; i < N; ++i) {
                uint16_t a = uint16_t(j * (N + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + N + 1),
                         d = uint16_t(c + 1);
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        }
        indices32.assign(indices.begin(), indices.end());
        MeshReduceAdjBuild(20, uint32_t(vertices.size() / 5), vertices.data(), uint32_t(indices.size()),
                           indices.data(), 0.1f, &adj);
        std::vector<uint16_t> out;
        MeshReduceToError(GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), uint32_t(vertices.size() / 5), vertices.data(),
                          uint32_t(indices.size()), indices.data(), 0, nullptr, adj, THRESHOLD, 100, 100, &out);
        reducedCount = out.size();
    }
};

Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

void BM_MeshReduceToError(benchmark::State& state) {
    Fixture&              f = Get();
    std::vector<uint16_t> out;
    for (auto _ : state) {
        MeshReduceToError(GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), uint32_t(f.vertices.size() / 5), f.vertices.data(),
                          uint32_t(f.indices.size()), f.indices.data(), 0, nullptr, f.adj, THRESHOLD, 100, 100, &out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["triangles"] = double(out.size() / 3);
}
BENCHMARK(BM_MeshReduceToError)->Unit(benchmark::kMillisecond);

// The adjacency is built once per mesh by the callers: timed on its own.
void BM_MeshReduceAdjBuild(benchmark::State& state) {
    Fixture&      f = Get();
    MeshAdjacency adj;
    for (auto _ : state) {
        MeshReduceAdjBuild(20, uint32_t(f.vertices.size() / 5), f.vertices.data(), uint32_t(f.indices.size()),
                           f.indices.data(), 0.1f, &adj);
        benchmark::DoNotOptimize(adj.exact.data());
    }
}
BENCHMARK(BM_MeshReduceAdjBuild)->Unit(benchmark::kMillisecond);

void BM_meshopt_simplify(benchmark::State& state) {
    Fixture&              f = Get();
    std::vector<uint32_t> out(f.indices32.size());
    size_t                n = 0;
    for (auto _ : state) {
        n = meshopt_simplify(out.data(), f.indices32.data(), f.indices32.size(), f.vertices.data(),
                             f.vertices.size() / 5, 20, f.reducedCount, 1.0f, 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["triangles"] = double(n / 3);
}
BENCHMARK(BM_meshopt_simplify)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
