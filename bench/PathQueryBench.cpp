// 10,000 routes (random pairs under 3000 units apart, maxDist 5000, at most
// 20 points) on a built map of about 20,000 trapezoids, beside Detour's
// findPath plus findStraightPath on the same polygons (the trapezoids split
// where neighbours meet, linked as our search walks them). Detour is given
// its start and end polygons; our query locates both points itself.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../tests/support/PathBuilt.h"
#include "../tests/support/PathDetourLinked.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Path/PathLocate.h"

namespace {

constexpr uint32_t PAIRS = 10000;
constexpr uint32_t POINTS = 20;

// The end points with the Detour polygons that hold them, looked up ahead so that the timed loop
// does not pay for it.
struct Pair {
    Vec2      a, b;
    dtPolyRef ra, rb;
};

// Builds the map, its linked Detour twin and the route pairs. ok is set last, so a failed build
// leaves it false and both benchmarks skip instead of touching a half-made fixture.
struct Fixture {
    PathState*        path = nullptr;
    PathDetourLinked  detour;
    std::vector<Pair> pairs;
    bool              ok = false;

    Fixture() {
        path = PathBuiltWorld(4, 1500, 1500, 8, 0);
        if (!path || !PathDetourBuildLinked(path, 0, &detour))
            return;
        const PathMap& m = path->staticData->map[0];
        ContentRng     rng(77);
        // Picks a trapezoid by index, so small ones are as likely as large ones, then a point 10
        // to 90 percent across it, clear of the edges. With y from 0 to 100, left side x from 0 to
        // 20, right side from 100 to 80, v = 0.5 and w = 0.25: y = 50, l = 10, r = 90 and x = 30.
        auto           point = [&]() {
            for (;;) {
                const PathTrapezoid& t = m.trapezoids[rng.Below(m.trapezoidCount)];
                float v = 0.1f + 0.8f * rng.Unit(), w = 0.1f + 0.8f * rng.Unit();
                float y = t.yBottom + v * (t.yTop - t.yBottom);
                float l = t.xBottomLeft + v * (t.xTopLeft - t.xBottomLeft);
                float r = t.xBottomRight + v * (t.xTopRight - t.xBottomRight);
                // Slivers of one unit or less are drawn again, since a point in them would lie
                // almost on an edge.
                if (t.yTop - t.yBottom > 1 && r - l > 1)
                    return std::make_pair(Vec2{l + w * (r - l), y}, &t);
            }
        };
        while (pairs.size() < PAIRS) {
            auto [a, ta] = point();
            auto [b, tb] = point();
            // Straight distance; the route itself may be longer, up to the limit given to the
            // query.
            if (std::hypot(a.x - b.x, a.y - b.y) > 3000)
                continue;
            // A trapezoid may be split into several polygons, so the point is passed as both ends
            // to select the one at that spot.
            pairs.push_back({a, b, detour.Polys({ta}, a, a)[0], detour.Polys({tb}, b, b)[0]});
        }
        ok = true;
    }
    ~Fixture() { PathDestroy(path); }
};

Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

void BM_PathQuery(benchmark::State& state) {
    Fixture& f = Get();
    if (!f.ok) {
        state.SkipWithError("no map");
        return;
    }
    PathPoint points[POINTS];
    uint64_t  written = 0;
    for (auto _ : state) {
        written = 0;
        for (const Pair& p : f.pairs) {
            uint32_t count = 0;
            PathQuery(f.path, {p.a, 0, nullptr}, {p.b, 0, nullptr}, 5000, POINTS, &count, points);
            written += count;
        }
        benchmark::DoNotOptimize(written);
    }
    state.counters["trapezoids"] = double(f.path->staticData->trapezoidCount);
    // Average per route over the last pass, as written starts again from 0 in each.
    state.counters["points"]     = double(written) / PAIRS;
    state.SetItemsProcessed(int64_t(state.iterations()) * PAIRS);
}

void BM_DetourFindPath(benchmark::State& state) {
    Fixture& f = Get();
    if (!f.ok) {
        state.SkipWithError("no map");
        return;
    }
    // Allocated once outside the loop; findPath writes at most 2048 polygons into it.
    std::vector<dtPolyRef> polys(2048);
    float                  straight[3 * POINTS];
    uint64_t               written = 0;
    for (auto _ : state) {
        written = 0;
        for (const Pair& p : f.pairs) {
            float sa[3] = {p.a.x, 0, p.a.y}, sb[3] = {p.b.x, 0, p.b.y};
            int   n = 0, ns = 0;
            f.detour.query->findPath(p.ra, p.rb, sa, sb, &f.detour.filter, polys.data(), &n, 2048);
            // Without a corridor there is nothing to straighten, and ns stays 0.
            if (n)
                f.detour.query->findStraightPath(sa, sb, polys.data(), n, straight, nullptr,
                                                 nullptr, &ns, POINTS);
            // The straight path begins with the start point, which is not counted: 5 points add 4.
            // The test for 0 keeps -1 from wrapping to a huge unsigned number.
            written += uint64_t(ns ? ns - 1 : 0);
        }
        benchmark::DoNotOptimize(written);
    }
    state.counters["polygons"] = double(f.detour.trapOfPoly.size());
    state.counters["points"]   = double(written) / PAIRS;
    state.SetItemsProcessed(int64_t(state.iterations()) * PAIRS);
}

}  // namespace

BENCHMARK(BM_PathQuery)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetourFindPath)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
