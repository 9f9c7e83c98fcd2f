// Terrain queries on a 1024 x 1024-tile terrain of rolling ground: altitude
// under discs of radius 50 over the grid (the goal: a million calls within
// 0.5 s, that is at least 2 million a second), the same over the level-of-
// detail surface around a focus after the terrain's own work has run, rays
// cast down at a slant, and surface lines of about one chunk.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnPriv.h"

namespace {

// Times terrain queries against one shared terrain, with all their inputs drawn beforehand so that
// the loops do no random number work. Get() builds the fixture on the first call: it fills the
// heights, computes the chunk bounds, runs the level-of-detail tasks to the end and then draws the
// inputs. Each benchmark steps through its input arrays with a masked counter and makes one query
// per iteration, so items per second are calls per second.
constexpr uint32_t TILES = 1024;
// Must stay a power of two, since i & (QUERIES - 1) wraps the index: 65,535 is the last entry and
// 65,536 gives 0 again.
constexpr uint32_t QUERIES = 1 << 16;

struct Fixture {
    CTerrain*         terrain = nullptr;
    std::vector<Vec3> discs, lodDiscs, origins, directions;
    std::vector<Vec2> lineStarts, lineEnds;

    Fixture() {
        terrain = TerrainCreate(Rect{0, 0, 96.0f * TILES, 96.0f * TILES}, TERRAIN_FLAG_SEA_LEVEL);
        std::mt19937                          rng(1024);
        std::uniform_real_distribution<float> u(0, 1);
        // Runs to TILES inclusive because heights lie on tile corners, 1025 a side. The values
        // fall between -400 and 220.
        for (uint32_t y = 0; y <= TILES; ++y)
            for (uint32_t x = 0; x <= TILES; ++x)
                terrain->mapMgr.heights.At(x, y) =
                    float(300 * std::sin(x * 0.05) * std::cos(y * 0.035) - 100 + 20 * u(rng));
        // The heights were written directly into the map, so the chunk bounds have to be computed
        // from them before any query.
        TerrainMapCalcAllChunkBounds(&terrain->mapMgr);
        // The level of detail around the centre, as a frame would leave it.
        Vec3 focus = {48.0f * TILES + 10, 48.0f * TILES + 10, 0};
        // The radius is 24,576. The discs and lines below start at most 10,000 from the focus on
        // each axis, about 14,142 at the corners, and a line adds 3,000, so they stay inside it.
        TerrainSetRadius(&terrain->update, 8 * 3072.0f);
        TerrainUpdate(terrain, focus, focus, 0);
        // Loops until no task is left, so that the level-of-detail queries find finished chunks
        // and no work is pending.
        while (terrain->taskMgr.m_total)
            TerrainRunTaskLoop(terrain, int64_t(1) << 40);
        float side = 96.0f * TILES;
        for (uint32_t i = 0; i < QUERIES; ++i) {
            discs.push_back({side * u(rng), side * u(rng), 50});
            lodDiscs.push_back({focus.x + 20000 * (u(rng) - 0.5f), focus.y + 20000 * (u(rng) - 0.5f), 50});
            // Negative z is up here: rays start between -1500 and -2500, above all the ground, and
            // their positive z component takes them down.
            origins.push_back({side * u(rng), side * u(rng), -1500 - 1000 * u(rng)});
            // h makes the direction a unit vector: down = 0.6 gives h = sqrt(1 - 0.36) = 0.8.
            float a = 6.2832f * u(rng), down = 0.3f + 0.6f * u(rng), h = std::sqrt(1 - down * down);
            directions.push_back({h * std::cos(a), h * std::sin(a), down});
            Vec2 s = {focus.x + 20000 * (u(rng) - 0.5f), focus.y + 20000 * (u(rng) - 0.5f)};
            lineStarts.push_back(s);
            // The line reuses the ray's angle; its length of 3,000 is just under a chunk side of
            // 32 * 96 = 3,072.
            lineEnds.push_back({s.x + 3000 * std::cos(a), s.y + 3000 * std::sin(a)});
        }
    }
};

Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

void BM_TerrainQueryAltitude(benchmark::State& state) {
    Fixture& f = Get();
    uint32_t i = 0, hits = 0;
    for (auto _ : state) {
        float a;
        hits += TerrainQueryAltitude(f.terrain, f.discs[i++ & (QUERIES - 1)], &a, nullptr);
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["hit_share"] = double(hits) / double(state.iterations());
    state.counters["goal_calls_per_s"] = 2e6;
}
BENCHMARK(BM_TerrainQueryAltitude);

// Uses the same discs in the same order as BM_TerrainQueryAltitude, so the difference in time is
// mainly the cost of the normal.
void BM_TerrainQueryAltitudeNormal(benchmark::State& state) {
    Fixture& f = Get();
    uint32_t i = 0;
    for (auto _ : state) {
        float a;
        Vec3  n;
        TerrainQueryAltitude(f.terrain, f.discs[i++ & (QUERIES - 1)], &a, &n);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TerrainQueryAltitudeNormal);

// Takes lodDiscs, which lie around the focus, rather than discs spread over the whole terrain.
void BM_TerrainQueryAltitudeLod(benchmark::State& state) {
    Fixture& f = Get();
    uint32_t i = 0;
    for (auto _ : state) {
        float a;
        TerrainQueryAltitudeLod(f.terrain, f.lodDiscs[i++ & (QUERIES - 1)], &a);
        benchmark::DoNotOptimize(a);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TerrainQueryAltitudeLod);

void BM_TerrainQueryIntersectRay(benchmark::State& state) {
    Fixture& f = Get();
    uint32_t i = 0, hits = 0;
    for (auto _ : state) {
        // Set anew for each ray, so that the distance of an earlier hit can't carry over into the
        // next query.
        float    d = 1e9f;
        uint32_t k = i++ & (QUERIES - 1);
        hits += TerrainQueryIntersectRay(f.terrain, f.origins[k], f.directions[k], &d);
        benchmark::DoNotOptimize(d);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // The share of rays that hit; it shows how far the time reflects hits or misses.
    state.counters["hit_share"] = double(hits) / double(state.iterations());
}
BENCHMARK(BM_TerrainQueryIntersectRay);

void BM_TerrainQueryLine(benchmark::State& state) {
    Fixture&     f = Get();
    uint32_t     i = 0;
    TArray<Vec3> line;
    for (auto _ : state) {
        uint32_t k = i++ & (QUERIES - 1);
        // The array outlives the rounds, so it is emptied here to leave no points of the previous
        // line in it.
        line.SetCount(0);
        TerrainQueryLine(f.terrain, f.lineStarts[k], f.lineEnds[k], &line);
        benchmark::DoNotOptimize(line.Ptr());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TerrainQueryLine);

}  // namespace

BENCHMARK_MAIN();
