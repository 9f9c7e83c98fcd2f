// Line-of-sight queries beside Embree's rtcIntersect1 on the same solids'
// triangles: the content writer's models (with the content set's scene
// prop) as 80 props over 3072 x 3072 units, and 50,000 props at the same
// density over 76,800 x 76,800. Segments of 20 to 820 units start outside
// every solid. Goal: a query within 3 times Embree's ray.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "Engine/Map/Sight/SightEmbreeScene.h"
#include "Engine/Map/Sight/SightRig.h"

namespace {

// Times two line-of-sight implementations on identical segments, so their rows compare directly. A
// world builds one prop scene, gives it to both the sight code and an Embree reference, then draws
// its segments from a fixed seed. The two timing loops walk those segments in the same order and
// report how many were blocked per query. Worlds are built on first use and shared by the rows
// that name them.
constexpr uint32_t SQB_SEGMENTS = 4096;

struct SqbWorld {
    SqbWorld(uint32_t count, float side) {
        std::vector<std::vector<ContentSideGroup>> groups;
        SightRigScene(&sides, count, side, &chunk, &names, &groups);
        const Rect mapRect{0, 0, side, side};
        props     = SightRigProps(chunk, names, mapRect);
        sight     = SightRigBloatAndLoad(props, nullptr, mapRect);
        reference = std::make_unique<SightEmbreeScene>(chunk, groups);
        uint64_t rng = 777;
        // Keeps the top 24 bits, which a float holds exactly, so the result stays below 1 and
        // never rounds up to it.
        auto     unit = [&] {
            rng = rng * 6364136223846793005ull + 1442695040888963407ull;
            return float(rng >> 40) / float(1u << 24);
        };
        // A rejected start adds to neither list, so from[i] and to[i] stay a pair.
        while (from.size() < SQB_SEGMENTS) {
            const Vec3 f{side * unit(), side * unit(), -200 * unit() + 20};
            if (reference->InsideAny(f))
                continue;
            // The length is horizontal; z adds at most 15 percent of it up or down, so 820 units
            // can climb or drop about 123.
            const float length = 20 + 800 * unit(), a = 6.2831853f * unit(), z = unit() - 0.5f;
            from.push_back(f);
            to.push_back({f.x + length * std::cos(a), f.y + length * std::sin(a), f.z + length * 0.3f * z});
        }
    }
    // The sight data was built from the props, so it goes first.
    ~SqbWorld() {
        SightDestroy(sight);
        PropsDestroy(props);
    }

    SightRigSides                     sides;
    ContentPropsBloated               chunk;
    std::vector<std::u16string>       names;
    CProps*                           props = nullptr;
    CSight*                           sight = nullptr;
    std::unique_ptr<SightEmbreeScene> reference;
    std::vector<Vec3>                 from, to;
};

SqbWorld& SqbSet() {
    static SqbWorld world(80, 3072);
    return world;
}

// The side is 25 times the small world's, so 625 times the area takes 625 times 80 props.
SqbWorld& SqbSynthetic() {
    static SqbWorld world(50000, 76800);
    return world;
}

void SqbSight(benchmark::State& state, SqbWorld& w, float radius) {
    uint32_t i = 0, blocked = 0;
    uint64_t tested = 0;
    for (auto _ : state) {
        float f = 0;
        blocked += SightQuery(w.sight, w.from[i], w.to[i], 0x0C, &f, radius);
        tested += w.sight->placementTests;
        benchmark::DoNotOptimize(f);
        i = (i + 1) % SQB_SEGMENTS;
    }
    // An average over iterations, not over segments: 6000 iterations count the first 1904 segments
    // twice.
    state.counters["blocked"] = benchmark::Counter(double(blocked) / double(state.iterations()));
    state.counters["tested"]  = benchmark::Counter(double(tested) / double(state.iterations()));
}

void SqbEmbree(benchmark::State& state, SqbWorld& w) {
    uint32_t i = 0, blocked = 0;
    for (auto _ : state) {
        float t = 0;
        blocked += w.reference->Hit(w.from[i], w.to[i], &t);
        benchmark::DoNotOptimize(t);
        i = (i + 1) % SQB_SEGMENTS;
    }
    state.counters["blocked"] = benchmark::Counter(double(blocked) / double(state.iterations()));
}

void BM_SightQuery_SetModels(benchmark::State& state) { SqbSight(state, SqbSet(), 0); }
// Same segments as the thin row; starts were tested as points, so one may lie within 5 units of a
// solid.
void BM_SightQueryThick_SetModels(benchmark::State& state) { SqbSight(state, SqbSet(), 5); }
void BM_EmbreeIntersect1_SetModels(benchmark::State& state) { SqbEmbree(state, SqbSet()); }
void BM_SightQuery_Synthetic50k(benchmark::State& state) { SqbSight(state, SqbSynthetic(), 0); }
void BM_SightQueryThick_Synthetic50k(benchmark::State& state) { SqbSight(state, SqbSynthetic(), 5); }
void BM_EmbreeIntersect1_Synthetic50k(benchmark::State& state) { SqbEmbree(state, SqbSynthetic()); }

} // namespace

BENCHMARK(BM_SightQuery_SetModels);
BENCHMARK(BM_SightQueryThick_SetModels);
BENCHMARK(BM_EmbreeIntersect1_SetModels);
BENCHMARK(BM_SightQuery_Synthetic50k);
BENCHMARK(BM_SightQueryThick_Synthetic50k);
BENCHMARK(BM_EmbreeIntersect1_Synthetic50k);
BENCHMARK_MAIN();
