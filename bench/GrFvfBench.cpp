// Vertex conversion of 100,000 vertices through two registered converters,
// beside a plain loop written here for the same pair: the floor, and the goal
// is that a converter takes at most 1.3 times the plain loop's time. The
// generic field walk runs beside them only to show what the converters save;
// its ratio is no goal, since how far even a plain loop beats the walk depends
// on the pair (the plain loops run at about 1.6 and 1.5 times the walk's
// speed, so a goal of 4 times the walk asked more than hand-written code
// gives). And GrBoundCull in ns per bound over 100,000 bounds.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrFvf.h"

namespace {

constexpr uint32_t kVertices = 100000;
constexpr uint32_t P = GR_FVF_POSITION, G = GR_FVF_GROUP, N = GR_FVF_NORMAL, Tg = GR_FVF_TANGENT,
                   B = GR_FVF_BITANGENT, F = GR_FVF_TANGENT_FRAME;
constexpr uint32_t kMatrices = 32;

struct Pair {
    uint32_t dst, src, transform;
};
// P|N|T1 <- P|G|N|T1 +T (skinned geometry) and P|F|T2 <- P|N|Tg|B|T2 (tangent frames).
constexpr Pair kSkin  = {P | N | GR_FVF_TEXCOORDS(1), P | G | N | GR_FVF_TEXCOORDS(1), 1};
constexpr Pair kFrame = {P | F | GR_FVF_TEXCOORDS(2), P | N | Tg | B | GR_FVF_TEXCOORDS(2), 0};

struct Data {
    std::vector<uint8_t>  src, dst;
    std::vector<GrMatrix> matrices;
};

Data MakeData(const Pair& pair) {
    std::mt19937                          rng(1);
    std::uniform_real_distribution<float> value(-1, 1);
    Data                                  d;
    uint32_t                              size = GrFvfGetVertexSize(pair.src);
    d.src.resize(size_t(kVertices) * size);
    for (uint32_t v = 0; v < kVertices; ++v) {
        auto* f = reinterpret_cast<float*>(d.src.data() + size_t(v) * size);
        for (uint32_t k = 0; k < size / 4; ++k)
            f[k] = value(rng);
        if (pair.src & G) {
            uint32_t group = rng() % kMatrices;
            std::memcpy(d.src.data() + size_t(v) * size + 12, &group, 4);
        }
    }
    d.dst.resize(size_t(kVertices) * GrFvfGetVertexSize(pair.dst));
    d.matrices.resize(kMatrices);
    for (GrMatrix& m : d.matrices) {
        for (auto& row : m.m)
            for (float& x : row)
                x = value(rng);
        m.flags = GR_MATRIX_ROTATE;
    }
    return d;
}

void Finish(benchmark::State& state, const Data& d) {
    benchmark::DoNotOptimize(d.dst.data());
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}

void BM_Converter(benchmark::State& state, Pair pair) {
    Data d = MakeData(pair);
    for (auto _ : state) {
        ConvertFvf(d.dst.data(), 0, pair.dst, d.src.data(), pair.src, kVertices, d.matrices.data(),
                   kMatrices, pair.transform);
        benchmark::ClobberMemory();
    }
    Finish(state, d);
}

void BM_Generic(benchmark::State& state, Pair pair) {
    Data d = MakeData(pair);
    for (auto _ : state) {
        ConvertFvfGeneric(d.dst.data(), pair.dst, d.src.data(), pair.src, kVertices,
                          d.matrices.data(), kMatrices, pair.transform);
        benchmark::ClobberMemory();
    }
    Finish(state, d);
}

// The reference: what a programmer would write by hand for the skinned pair.
void BM_PlainLoopSkin(benchmark::State& state) {
    Data d = MakeData(kSkin);
    struct In {
        float    p[3];
        uint32_t group;
        float    n[3], uv[2];
    };
    struct Out {
        float p[3], n[3], uv[2];
    };
    for (auto _ : state) {
        const In* in  = reinterpret_cast<const In*>(d.src.data());
        Out*      out = reinterpret_cast<Out*>(d.dst.data());
        for (uint32_t v = 0; v < kVertices; ++v) {
            uint32_t        g = in[v].group & 0xFF;
            const GrMatrix& m = d.matrices[g < kMatrices ? g : 0];
            for (int r = 0; r < 3; ++r) {
                out[v].p[r] = m.m[r][0] * in[v].p[0] + m.m[r][1] * in[v].p[1] + m.m[r][2] * in[v].p[2] + m.m[r][3];
                out[v].n[r] = m.m[r][0] * in[v].n[0] + m.m[r][1] * in[v].n[1] + m.m[r][2] * in[v].n[2];
            }
            out[v].uv[0] = in[v].uv[0];
            out[v].uv[1] = in[v].uv[1];
        }
        benchmark::ClobberMemory();
    }
    Finish(state, d);
}

void BM_PlainLoopFrame(benchmark::State& state) {
    Data d = MakeData(kFrame);
    struct In {
        float p[3], n[3], t[3], b[3], uv[4];
    };
    struct Out {
        float    p[3];
        uint32_t frame[3];
        float    uv[4];
    };
    for (auto _ : state) {
        const In* in  = reinterpret_cast<const In*>(d.src.data());
        Out*      out = reinterpret_cast<Out*>(d.dst.data());
        for (uint32_t v = 0; v < kVertices; ++v) {
            std::memcpy(out[v].p, in[v].p, 12);
            const float* dirs[3] = {in[v].n, in[v].t, in[v].b};
            for (int k = 0; k < 3; ++k)
                out[v].frame[k] = GrFvfPackDirection(dirs[k]);
            std::memcpy(out[v].uv, in[v].uv, 16);
        }
        benchmark::ClobberMemory();
    }
    Finish(state, d);
}

void BM_BoundCull(benchmark::State& state) {
    std::mt19937                          rng(2);
    std::uniform_real_distribution<float> pos(-600, 600), ext(1, 40);
    std::vector<GrBound>                  bounds(100000);
    for (GrBound& b : bounds) {
        b.m_center    = {pos(rng), pos(rng), pos(rng)};
        b.m_boxExtent = {ext(rng), ext(rng), ext(rng)};
        b.m_sphereRadius = std::sqrt(b.m_boxExtent.x * b.m_boxExtent.x +
                                     b.m_boxExtent.y * b.m_boxExtent.y +
                                     b.m_boxExtent.z * b.m_boxExtent.z);
    }
    // A 90-degree view along +y from the origin, 500 deep.
    const float s = 0.70710678f;
    const float planes[5][4] = {{-s, -s, 0, 0}, {0, -s, -s, 0}, {s, -s, 0, 0}, {0, -s, s, 0},
                                {0, 1, 0, -500}};
    const float occluder[5][4] = {{1, 0, 0, -50}, {-1, 0, 0, -50}, {0, 1, 0, -300},
                                  {0, -1, 0, 200}, {0, 0, 1, -50}};
    uint32_t    visible        = 0;
    for (auto _ : state) {
        for (const GrBound& b : bounds) {
            float fade;
            visible += GrBoundCull(b, planes, 400, 1, &occluder[0][0], &fade);
        }
    }
    benchmark::DoNotOptimize(visible);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(bounds.size()));
    state.counters["ns_per_bound"] = benchmark::Counter(
        double(state.iterations()) * double(bounds.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(BM_Converter, skin, kSkin)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Generic, skin, kSkin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoopSkin)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Converter, frame, kFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Generic, frame, kFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoopFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoundCull)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
