// LocatePathPoint on a slab map of about 20,000 trapezoids, a million random
// points per pass, beside Detour's findNearestPoly on the same polygons (flat
// query extents of two quanta, as the point location tests use them).
#include <benchmark/benchmark.h>

#include <vector>

#include "../tests/support/PathDetour.h"
#include "Engine/Map/Path/PathLocate.h"
#include "content/ContentPath.h"

namespace {

constexpr uint32_t POINTS = 1000000;

// Both sides search the same generated map: path imports its bloated bytes, detour is built from
// its plane 0. The fixture owns path and destroys it at exit.
struct Fixture {
    ContentPathMap    map;
    PathState*        path = nullptr;
    PathDetour        detour;
    std::vector<Vec2> points;

    Fixture() {
        ContentRng rng(20000);
        ContentPathSlabMap(rng, {0, 0, 8000, 8000, 400, 101, 0, 0}, &map);
        ContentBytes bytes;
        ContentPathWriteBloated(map, &bytes);
        path = PathImport({0, 0, 8000, 8000}, bytes.data(), uint32_t(bytes.size()), nullptr);
        PathDetourBuild(map.planes[0], 0, 0, 8000, 8000, CONTENT_PATH_QUANTUM, &detour);
        // Drawn from the generator that made the map, after it, so a change in how the map draws
        // numbers moves the points as well.
        for (uint32_t i = 0; i < POINTS; ++i)
            points.push_back({8000 * rng.Unit(), 8000 * rng.Unit()});
    }
    ~Fixture() { PathDestroy(path); }
};

Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

void BM_LocatePathPoint(benchmark::State& state) {
    Fixture& f     = Get();
    uint32_t found = 0;
    for (auto _ : state) {
        // Reset per pass, so the counter reports the hits of one pass and not a sum that grows
        // with the iterations.
        found = 0;
        for (const Vec2& p : f.points) {
            PathPoint out;
            found += LocatePathPoint(f.path, {p, 0, nullptr}, &out) != nullptr;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["trapezoids"] = double(f.path->staticData->trapezoidCount);
    state.counters["found"]      = double(found);
    // Lets the library report points per second, whatever number of passes it chose.
    state.SetItemsProcessed(int64_t(state.iterations()) * POINTS);
}

void BM_DetourFindNearestPoly(benchmark::State& state) {
    Fixture&    f     = Get();
    // Detour takes half extents, so the box reaches two quanta to either side of the point in x
    // and z.
    const float flat[3] = {2 * CONTENT_PATH_QUANTUM, 1, 2 * CONTENT_PATH_QUANTUM};
    uint32_t    found = 0;
    for (auto _ : state) {
        found = 0;
        for (const Vec2& p : f.points) {
            // Map y goes into Detour's z; its y, the height, is 0 throughout.
            float     centre[3] = {p.x, 0, p.y};
            float     nearest[3];
            // Stays 0 when no polygon is found in the box, which makes it the miss test below.
            dtPolyRef ref = 0;
            f.detour.query->findNearestPoly(centre, flat, &f.detour.filter, &ref, nearest);
            found += ref != 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["polygons"] = double(f.map.planes[0].trapezoids.size());
    state.counters["found"]    = double(found);
    state.SetItemsProcessed(int64_t(state.iterations()) * POINTS);
}

}  // namespace

BENCHMARK(BM_LocatePathPoint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetourFindNearestPoly)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
