// The bloat of a Path chunk over a terrain of 512 x 512 tiles with 200 props
// (the ground's flood and trapezoidation, the prop planes, the records),
// beside Recast and Detour building a navigation mesh of the same terrain:
// heightfield, compact heightfield, regions, contours, polygon and detail
// meshes and dtCreateNavMeshData, in tiles of 256 x 256 cells of 24 units.
#include <benchmark/benchmark.h>

#include <DetourAlloc.h>
#include <DetourNavMeshBuilder.h>
#include <Recast.h>

#include <vector>

#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathFlood.h"
#include "content/ContentPath.h"
#include "content/ContentPathWorld.h"

namespace {

// One world and its bloat input for both benchmarks. input is made from the pointer and size of
// stripped, so stripped is a member beside it and not a local of the constructor.
struct Fixture {
    ContentPathWorld world;
    ContentBytes     stripped;
    PathBloatInput   input;

    Fixture() {
        // The fixed seed gives the same terrain and props in each run, so timings can be compared
        // between runs.
        ContentRng rng(512);
        ContentPathWorldMake(rng, 512, 512, 8, 200, &world);
        // Only start points are filled in here. They are the world's own, the same ones the flood
        // in BM_PathBloat begins from.
        ContentPathMap strip;
        for (Vec2 p : world.starts)
            strip.startPoints.push_back({p.x, p.y});
        ContentPathWriteStripped(strip, &stripped);
        input = world.BloatInput(stripped.data(), stripped.size());
    }
};

// The world is built on the first call and then shared, so neither benchmark counts its making as
// long as Get is called before the timed loop.
Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

void BM_PathBloat(benchmark::State& state) {
    Fixture& f     = Get();
    uint32_t bytes = 0;
    for (auto _ : state) {
        // A fresh array per pass, so growing the output is part of the measured time.
        TArray<uint8_t> out;
        if (!PathBloat(f.input, nullptr, &out))
            state.SkipWithError("bloat failed");
        benchmark::DoNotOptimize(out.Ptr());
        bytes = out.Count();
    }
    // The ground's trapezoids dominate the chunk.
    state.counters["chunk_bytes"] = bytes;
    // Run once after the timed loop, only to report how many segments the ground gives; its cost
    // is not in the result.
    std::vector<PathSegment> segments;
    PathFloodTerrain(0, f.world.Terrain(), f.world.x0, f.world.y1, f.world.starts.data(),
                     uint32_t(f.world.starts.size()), f.world.portalPoints.data(),
                     uint32_t(f.world.portalPoints.size()), &segments);
    state.counters["ground_segments"] = double(segments.size());
}
BENCHMARK(BM_PathBloat)->Unit(benchmark::kMillisecond);

// A tile spans 256 * 24 = 6144 units a side. Heights passed to Recast as cell counts are in steps
// of 2 units.
constexpr float CELL = 24, CELL_H = 2;
constexpr int   TILE_CELLS = 256;

// Builds one tile from the height samples to the Detour data and throws the result away. Map x
// stays x, map y becomes Recast's z, and height becomes its y. Each stage runs only if those
// before it succeeded. A tile without polygons counts as success.
bool RecastTile(const ContentPathWorld& w, int tx, int tz, rcContext* ctx) {
    float tileSize = CELL * TILE_CELLS;
    float bmin[3]  = {w.x0 + tileSize * tx, -1000, w.y0 + tileSize * tz};
    float bmax[3]  = {bmin[0] + tileSize, 1000, bmin[2] + tileSize};
    // The samples under the tile.
    int i0 = std::max(0, int((bmin[0] - w.x0) / 96) - 1), i1 = std::min(int(w.wv) - 1, int((bmax[0] - w.x0) / 96) + 1);
    // Rows run down from y1, so the tile's upper edge bmax[2] gives the first row. One sample more
    // is taken on each side, clamped to the grid: edges 6144 and 12288 below y1 give rows 64 - 1 =
    // 63 to 128 + 1 = 129.
    int j0 = std::max(0, int((w.y1 - bmax[2]) / 96) - 1), j1 = std::min(int(w.hv) - 1, int((w.y1 - bmin[2]) / 96) + 1);
    std::vector<float> verts;
    for (int j = j0; j <= j1; ++j)
        for (int i = i0; i <= i1; ++i) {
            verts.push_back(w.x0 + 96.0f * i);
            // Negated because Recast's y points up, while these heights grow downwards.
            verts.push_back(-w.heights[size_t(j) * w.wv + i]);
            verts.push_back(w.y1 - 96.0f * j);
        }
    int              cols = i1 - i0 + 1;
    std::vector<int> tris;
    for (int j = 0; j + 1 <= j1 - j0; ++j)
        for (int i = 0; i + 1 < cols; ++i) {
            // Index into verts, which holds only the tile's own samples. With 66 columns, j = 1
            // and i = 2 give s = 68 and the triangles 68, 134, 69 and 69, 134, 135.
            int s = j * cols + i;
            // Counter-clockwise seen from above, as Recast takes them.
            tris.insert(tris.end(), {s, s + cols, s + 1, s + 1, s + cols, s + cols + 1});
        }
    int nv = int(verts.size() / 3), nt = int(tris.size() / 3);

    rcHeightfield* hf = rcAllocHeightfield();
    rcCreateHeightfield(ctx, *hf, TILE_CELLS, TILE_CELLS, bmin, bmax, CELL, CELL_H);
    // Zero is Recast's unwalkable area. The marking below only sets triangles no steeper than 30
    // degrees and leaves the others as they are, so the array must start at zero.
    std::vector<uint8_t> areas(nt, 0);
    rcMarkWalkableTriangles(ctx, 30, verts.data(), nv, tris.data(), nt, areas.data());
    rcRasterizeTriangles(ctx, verts.data(), nv, tris.data(), areas.data(), nt, *hf, 1);
    // The filters change the spans in place and so must run before the compact field is built.
    // Climb is 10 cells or 20 units, standing height 4 cells or 8 units.
    rcFilterLowHangingWalkableObstacles(ctx, 10, *hf);
    rcFilterLedgeSpans(ctx, 4, 10, *hf);
    rcFilterWalkableLowHeightSpans(ctx, 4, *hf);
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    bool ok = rcBuildCompactHeightfield(ctx, 4, 10, *hf, *chf);
    rcFreeHeightField(hf);
    // The watershed regions are grown from the distance field, so it has to come first.
    ok = ok && rcBuildDistanceField(ctx, *chf) && rcBuildRegions(ctx, *chf, 0, 8, 20);
    // Allocated even after a failed stage, so that the one exit below can free everything alike.
    rcContourSet* cset = rcAllocContourSet();
    ok = ok && rcBuildContours(ctx, *chf, 1.3f, 12, *cset);
    rcPolyMesh* pmesh = rcAllocPolyMesh();
    ok = ok && rcBuildPolyMesh(ctx, *cset, 6, *pmesh);
    rcPolyMeshDetail* dmesh = rcAllocPolyMeshDetail();
    // Heights are sampled every 144 units and may be off by 2 units.
    ok = ok && rcBuildPolyMeshDetail(ctx, *pmesh, *chf, 6 * CELL, 1 * CELL_H, *dmesh);
    // dtCreateNavMeshData fails on a mesh without vertices, so an empty tile skips it and keeps ok
    // true.
    if (ok && pmesh->npolys) {
        std::vector<unsigned short> flags(pmesh->npolys, 1);
        dtNavMeshCreateParams p = {};
        p.verts            = pmesh->verts;
        p.vertCount        = pmesh->nverts;
        p.polys            = pmesh->polys;
        p.polyAreas        = pmesh->areas;
        p.polyFlags        = flags.data();
        p.polyCount        = pmesh->npolys;
        p.nvp              = pmesh->nvp;
        p.detailMeshes     = dmesh->meshes;
        p.detailVerts      = dmesh->verts;
        p.detailVertsCount = dmesh->nverts;
        p.detailTris       = dmesh->tris;
        p.detailTriCount   = dmesh->ntris;
        p.tileX            = tx;
        p.tileY            = tz;
        rcVcopy(p.bmin, pmesh->bmin);
        rcVcopy(p.bmax, pmesh->bmax);
        // In world units here, unlike the cell counts above: 4 * 2 = 8 and 10 * 2 = 20. The radius
        // is 0 as the walkable area was never eroded.
        p.walkableHeight = 8;
        p.walkableRadius = 0;
        p.walkableClimb  = 20;
        p.cs             = CELL;
        p.ch             = CELL_H;
        p.buildBvTree    = true;
        unsigned char* data = nullptr;
        int            size = 0;
        ok                  = dtCreateNavMeshData(&p, &data, &size);
        // Detour allocated the block with its own allocator, so it must be released through
        // dtFree.
        dtFree(data);
    }
    rcFreePolyMeshDetail(dmesh);
    rcFreePolyMesh(pmesh);
    rcFreeContourSet(cset);
    rcFreeCompactHeightfield(chf);
    return ok;
}

void BM_RecastNavMesh(benchmark::State& state) {
    Fixture&  f = Get();
    rcContext ctx(false);
    // Rounds up to whole tiles: 8.0 tiles stay 8, 8.2 become 9. The count along x serves for z
    // too, as the terrain is square.
    int       tiles = int((f.world.x1 - f.world.x0) / (CELL * TILE_CELLS) + 0.999f);
    for (auto _ : state) {
        for (int tz = 0; tz < tiles; ++tz)
            for (int tx = 0; tx < tiles; ++tx)
                if (!RecastTile(f.world, tx, tz, &ctx))
                    state.SkipWithError("Recast failed");
    }
}
BENCHMARK(BM_RecastNavMesh)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
