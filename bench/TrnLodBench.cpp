// One generation of the terrain's level of detail over a 25 x 25-chunk window
// of a 1024 x 1024-tile height field: the predecimate evaluation of every
// chunk and the decimate task (triangulation, split messages, index sets),
// as the focus moves between two points; beside meshoptimizer's simplifier
// reducing the same chunks, at full resolution, to the same triangle counts.
#include <benchmark/benchmark.h>

#include <meshoptimizer.h>

#include <cmath>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnChunkLod.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "Engine/Map/Terrain/TrnUpdateGeo.h"

namespace {

constexpr uint32_t CHUNKS = 32;  // 1024 tiles a side

struct Fixture {
    CTerrain*             t = nullptr;
    Vec3                  focus[2];
    uint32_t              next = 0;
    std::vector<float>    gridVertices;  // 33 x 33 x 3 per chunk of the window, chunk after chunk
    std::vector<uint32_t> gridIndices;   // the full-resolution triangles of one chunk
    std::vector<size_t>   targets;       // index counts of the level of detail, per chunk
    uint32_t              triangulated = 0;

    Fixture() {
        TerrainPrefSet(MAP_PREF_TEX_QUALITY, 0);
        t = TerrainCreate(Rect{0, 0, CHUNKS * 3072.0f, CHUNKS * 3072.0f}, 0);
        uint32_t n = CHUNKS * CHUNK_SIZE;
        for (uint32_t y = 0; y <= n; ++y)
            for (uint32_t x = 0; x <= n; ++x)
                t->mapMgr.heights.At(x, y) = -600 * std::sin(0.013f * x) * std::cos(0.021f * y) -
                                             120 * std::sin(0.17f * x + 0.11f * y) - 25 * std::sin(0.9f * x) * std::cos(0.7f * y);
        TerrainSetRadius(&t->update, 12 * 3072.0f);
        float c  = 16 * 3072.0f + 1000;
        focus[0] = Vec3{c, c, 0};
        focus[1] = Vec3{c + 1500, c - 1400, 0};
        TerrainUpdate(t, focus[0], focus[0], 0);
        while (t->taskMgr.m_total)
            TerrainRunTasks(t, 5000000);
        for (const TrnCoord& c : t->update.installList)
            ChunkInstallModel(ChunkGet(&t->chunkMgr, c), t);
        t->update.installList.SetCount(0);

        for (uint32_t j = 0; j < CHUNK_SIZE; ++j) {
            for (uint32_t i = 0; i < CHUNK_SIZE; ++i) {
                uint32_t a = j * CHUNK_VERTS + i, b = a + 1, c2 = a + CHUNK_VERTS, d = c2 + 1;
                gridIndices.insert(gridIndices.end(), {a, b, c2, c2, b, d});
            }
        }
        ChunkIter it;
        for (ChunkIterInit(&t->chunkMgr, t->update.active, &it); !it.Done(); it.Next()) {
            for (uint32_t y = 0; y <= CHUNK_SIZE; ++y)
                for (uint32_t x = 0; x <= CHUNK_SIZE; ++x)
                    gridVertices.insert(gridVertices.end(),
                                        {96.0f * x, -96.0f * y, t->mapMgr.heights.At(it.x * 32 + x, it.y * 32 + y)});
        }
    }

    // The focus alternates between two points, so that every generation
    // changes the boxes. With keep, the triangle counts become the targets.
    void Generation(bool keep = false) {
        CTerrainUpdate* u = &t->update;
        u->focus          = focus[next ^= 1];
        ChunkIter it;
        for (ChunkIterInit(&t->chunkMgr, u->active, &it); !it.Done(); it.Next())
            ChunkEvaluateLod(ChunkIterGet(it), u->focus, u);
        TaskQueueDecimate(&t->taskMgr, TASK_DECIMATE, ++u->generation);
        triangulated   = u->triangulationList.Count();
        int64_t budget = int64_t(1) << 40;
        while (TaskHead(&t->taskMgr, TASK_DECIMATE))
            TerrainRunDecimate(u, t, &budget);
        // What install would take.
        if (keep)
            targets.clear();
        for (ChunkIterInit(&t->chunkMgr, u->active, &it); !it.Done(); it.Next()) {
            TerrainChunk* c = ChunkIterGet(it);
            if (c->indexArray)
                c->triangleCount = c->indexCount / 3;
            if (keep)
                targets.push_back(3 * size_t(c->triangleCount));
            MemFree(c->indexArray);
            c->indexArray = nullptr;
        }
        t->taskMgr.m_activeTask = TASK_NONE;
    }
};

Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

void BM_TerrainLodGeneration(benchmark::State& state) {
    Fixture& f = Get();
    for (auto _ : state)
        f.Generation();
    // The triangle counts of one more generation, for the reference.
    f.Generation(true);
    double triangles = 0;
    for (size_t n : f.targets)
        triangles += double(n / 3);
    state.counters["chunks"]       = double(f.targets.size());
    state.counters["triangulated"] = double(f.triangulated);
    state.counters["triangles"]    = triangles;
}
BENCHMARK(BM_TerrainLodGeneration)->Unit(benchmark::kMillisecond);

void BM_meshopt_simplify_chunks(benchmark::State& state) {
    Fixture& f = Get();
    if (f.targets.empty()) {
        state.SkipWithError("run after BM_TerrainLodGeneration");
        return;
    }
    std::vector<uint32_t> out(f.gridIndices.size());
    double                triangles = 0;
    for (auto _ : state) {
        triangles = 0;
        for (size_t k = 0; k < f.targets.size(); ++k) {
            size_t n = meshopt_simplify(out.data(), f.gridIndices.data(), f.gridIndices.size(),
                                        f.gridVertices.data() + k * CHUNK_VERTS * CHUNK_VERTS * 3,
                                        CHUNK_VERTS * CHUNK_VERTS, 12, f.targets[k], 1e9f, 0, nullptr);
            triangles += double(n / 3);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["chunks"]    = double(f.targets.size());
    state.counters["triangles"] = triangles;
}
BENCHMARK(BM_meshopt_simplify_chunks)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
