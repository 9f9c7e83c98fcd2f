// MeshReduceToError on a height field of 20,000 triangles with one texture
// set, beside meshoptimizer's simplifier taken to the same triangle count.
#include <benchmark/benchmark.h>

#include <meshoptimizer.h>

#include <cmath>
#include <vector>

#include "BenchProcess.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

namespace {

// The grid has 101 x 101 = 10,201 vertices, which 16-bit indices can still number; they stop
// sufficing above N = 255.
constexpr uint32_t N         = 100;  // 2 x 100 x 100 triangles
constexpr float    THRESHOLD = 2.0f;

// The mesh and its adjacency, shared by all the benchmarks and only read by them. The constructor
// also runs the reduction once, untimed, to learn the size that meshoptimizer is to aim for.
struct Fixture {
    std::vector<float>    vertices;  // x y z u v
    std::vector<uint16_t> indices;
    // The same triangles again, as meshoptimizer's C interface takes 32-bit indices.
    std::vector<uint32_t> indices32;
    MeshAdjacency         adj;
    // A count of indices, three to a triangle, as meshopt_simplify expects its target.
    size_t                reducedCount = 0;

    Fixture() {
        // Both loops run to N inclusive: N cells in a row need N + 1 vertices.
        for (uint32_t j = 0; j <= N; ++j) {
            for (uint32_t i = 0; i <= N; ++i) {
                float x = 4.0f * float(i), z = 4.0f * float(j);
                // Gentle waves of height 8 on a twisted sheet: the last term grows from 0 along
                // two edges to 0.002 x 400 x 400 = 320 at the far corner.
                float h = 8 * std::sin(x * 0.05f) * std::cos(z * 0.04f) + 0.002f * x * z;
                vertices.insert(vertices.end(), {x, h, z, float(i) / N, float(j) / N});
            }
        }
        for (uint32_t j = 0; j < N; ++j) {
            for (uint32_t i = 0; i < N; ++i) {
                // The cell's corners: a and b on row j, c and d on the next. Cell (0, 0) has 0, 1,
                // 101 and 102, giving triangles 0 101 1 and 1 101 102. They share the edge b-c and
                // wind the same way, both facing up.
                uint16_t a = uint16_t(j * (N + 1) + i), b = uint16_t(a + 1), c = uint16_t(a + N + 1),
                         d = uint16_t(c + 1);
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        }
        indices32.assign(indices.begin(), indices.end());
        // 20 is the vertex stride in bytes, five floats. The adjacency must exist before the
        // reduction below, which takes it as input.
        MeshReduceAdjBuild(20, uint32_t(vertices.size() / 5), vertices.data(), uint32_t(indices.size()),
                           indices.data(), 0.1f, &adj);
        std::vector<uint16_t> out;
        // These arguments must stay equal to those of the timed calls, or meshoptimizer would be
        // given a target that the timed reduction does not reach.
        MeshReduceToError(GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), uint32_t(vertices.size() / 5), vertices.data(),
                          uint32_t(indices.size()), indices.data(), 0, nullptr, adj, THRESHOLD, 100, 100, &out);
        reducedCount = out.size();
    }
};

Fixture& Get() {
    // The fixture is built on the first call. The benchmarks fetch it before their loops, so
    // building it is not timed.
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
    // meshopt_simplify needs room for the whole source index count, not only for the target.
    std::vector<uint32_t> out(f.indices32.size());
    size_t                n = 0;
    for (auto _ : state) {
        // The error limit is relative to the mesh's extent, so 1.0 is very loose and the index
        // target decides where to stop. The simplifier may still end above the target; the
        // triangles counter shows what it reached.
        n = meshopt_simplify(out.data(), f.indices32.data(), f.indices32.size(), f.vertices.data(),
                             f.vertices.size() / 5, 20, f.reducedCount, 1.0f, 0, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["triangles"] = double(n / 3);
}
BENCHMARK(BM_meshopt_simplify)->Unit(benchmark::kMillisecond);

// Both reductions in alternating order within each iteration, each timed by
// the thread's CPU clock: they meet the same load and cache state, where the
// two rows above, timed one after the other, drift apart with the machine's
// load. "times" is the reduction's time over meshoptimizer's.
void BM_MeshReduceAgainstMeshopt(benchmark::State& state) {
    Fixture&              f = Get();
    std::vector<uint16_t> ours;
    std::vector<uint32_t> theirs(f.indices32.size());
    double                oursSeconds = 0, theirsSeconds = 0;
    // Flipped after every iteration, so neither side always runs on caches the other has just
    // filled.
    bool                  oursFirst   = true;
    auto reduce = [&] {
        const double t0 = BenchThreadCpu();
        MeshReduceToError(GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), uint32_t(f.vertices.size() / 5), f.vertices.data(),
                          uint32_t(f.indices.size()), f.indices.data(), 0, nullptr, f.adj, THRESHOLD, 100, 100, &ours);
        benchmark::DoNotOptimize(ours.data());
        oursSeconds += BenchThreadCpu() - t0;
    };
    auto simplify = [&] {
        const double t0 = BenchThreadCpu();
        size_t n = meshopt_simplify(theirs.data(), f.indices32.data(), f.indices32.size(), f.vertices.data(),
                                    f.vertices.size() / 5, 20, f.reducedCount, 1.0f, 0, nullptr);
        benchmark::DoNotOptimize(n);
        theirsSeconds += BenchThreadCpu() - t0;
    };
    for (auto _ : state) {
        if (oursFirst) {
            reduce();
            simplify();
        } else {
            simplify();
            reduce();
        }
        oursFirst = !oursFirst;
    }
    // The row's own time covers both reductions together, so the counters split it into
    // milliseconds an iteration for each.
    const double n            = double(state.iterations());
    state.counters["ours_ms"] = oursSeconds * 1e3 / n;
    state.counters["meshopt_ms"] = theirsSeconds * 1e3 / n;
    // Both sums cover the same iterations, so their ratio needs no division by n. Above 1 the
    // reduction is the slower; 0 means that the clock saw no time for meshoptimizer.
    state.counters["times"]   = theirsSeconds > 0 ? oursSeconds / theirsSeconds : 0;
}
// At least two seconds of running gives the ratio many pairs to average over.
BENCHMARK(BM_MeshReduceAgainstMeshopt)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
