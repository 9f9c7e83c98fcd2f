// 2,000 footprints added on the set's hilly terrain (AvFootprintAdd: the
// surface and normal queries, the cut along the 96-unit terrain edges, each
// new vertex put on the ground, the chunk's dynamic set filled and recycled)
// beside the floor, which writes the same number of uncut quads (four
// corners on the ground, six indices) into the same kind of dynamic sets,
// one per 3072-unit chunk, recycled when full. Goal: within 4 times the floor.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "BenchSetMap.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Client/AgentView/AvFootprint.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"

namespace {

constexpr uint32_t kPrints = 2000;

struct FootprintBenchWorld {
    FootprintBenchWorld() {
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        BenchLoadSetMap();
        MapGetRect(&rect);
        std::mt19937                          rng(136);
        std::uniform_real_distribution<float> unit(0, 1);
        // Feet on ground that takes prints (the set's map has much that takes none).
        while (feet.size() < kPrints) {
            const float a = 6.2831853f * unit(rng);
            const Vec2  p{rect.x0 + 100 + (rect.x1 - rect.x0 - 200) * unit(rng),
                         rect.y0 + 100 + (rect.y1 - rect.y0 - 200) * unit(rng)};
            const uint32_t surface = MapGetSurfaceType({p, 0, nullptr});
            if (surface != 8 && surface != 12 && surface != 28 && surface != 40)
                feet.push_back({p, {std::cos(a), std::sin(a)}});
        }
    }
    PropContext*                     context = nullptr;
    Rect                             rect{};
    std::vector<std::pair<Vec2, Vec2>> feet;  // position, facing
};

FootprintBenchWorld& World() {
    static FootprintBenchWorld w;
    return w;
}

void BM_FootprintAdd(benchmark::State& state) {
    FootprintBenchWorld& w = World();
    uint64_t vertices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AvFootprintInit();
        state.ResumeTiming();
        for (const auto& [p, facing] : w.feet) {
            AvFootprintTestSetLastPrint({-1e9f, -1e9f, 0});
            const PathPoint g{p, 0, nullptr};
            AvFootprintAdd(g, {p.x, p.y, MapGetAltitude(g, 1)}, facing, 1.0f, 0);
            vertices += AvFootprintTestVertices().Count();
        }
        state.PauseTiming();
        AvFootprintClear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPrints);
    // Every foot makes a print: the mean count of its vertices.
    state.counters["vertices"] = double(vertices) / double(state.iterations() * kPrints);
}

struct FloorChunk {
    HGrDynaset dynaset;
    uint32_t   vertices = 0, indices = 0;
};

void BM_FootprintFloor(benchmark::State& state) {
    FootprintBenchWorld& w = World();
    for (auto _ : state) {
        std::map<std::pair<int32_t, int32_t>, FloorChunk> chunks;
        for (const auto& [p, facing] : w.feet) {
            const PathPoint g{p, 0, nullptr};
            const float     z = MapGetAltitude(g, 1);
            const std::pair key{int32_t(std::floor(p.x / 3072)), int32_t(std::floor(p.y / 3072))};
            auto [it, made] = chunks.try_emplace(key);
            FloorChunk& c   = it->second;
            if (made)
                c.dynaset = GrDynasetCreate(GR_FVF_POSITION | GR_FVF_TEXCOORD0, 0);
            if (c.vertices + 4 > AV_FOOTPRINT_CHUNK_VERTICES)
                c.vertices = c.indices = 0;
            const float ax = -facing.y * 3.5f, ay = facing.x * 3.5f, ex = facing.x * 7, ey = facing.y * 7;
            const float cx[4] = {p.x - ax + ex, p.x + ax + ex, p.x + ax - ex, p.x - ax - ex};
            const float cy[4] = {p.y - ay + ey, p.y + ay + ey, p.y + ay - ey, p.y - ay - ey};
            auto*       v = static_cast<AvFootprintVertex*>(GrDynasetLockVertices(c.dynaset, c.vertices + 4));
            for (int k = 0; k < 4; ++k)
                v[c.vertices + k] = {cx[k], cy[k], MapGetAltitude({{cx[k], cy[k]}, 0, nullptr}, 1) - 1, 0, 0};
            GrDynasetUnlockVertices(c.dynaset, {0, 0, z - 7}, {3072, 3072, z + 7});
            uint16_t*      idx  = GrDynasetLockIndices(c.dynaset, c.indices + 6);
            const uint16_t b    = uint16_t(c.vertices);
            const uint16_t q[6] = {b, uint16_t(b + 1), uint16_t(b + 2), b, uint16_t(b + 2), uint16_t(b + 3)};
            std::memcpy(idx + c.indices, q, sizeof(q));
            GrDynasetUnlockIndices(c.dynaset);
            c.vertices += 4;
            c.indices += 6;
        }
        state.PauseTiming();
        for (auto& [key, c] : chunks)
            HandleClose(HandleRecOf(c.dynaset));
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPrints);
}

BENCHMARK(BM_FootprintAdd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FootprintFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    AvFootprintClear();
    MapTestSetMap(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(World().context);
    return 0;
}
