// The visibility window on the content set's map: the horizon pass (the
// camera moves one cell every iteration) beside Embree's rtcOccluded1 rays
// from the same eye to the top of every one of the window's 400 x 400 cells
// (goal: the pass at least 5 times faster), and the steady frame (levels
// rebuilt from the last rays and the frustum, no pass). The Embree scan over
// only the cells that lie on the map is reported too.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cmath>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/TileGrid.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Vis/MapVis.h"
#include "BenchSetMap.h"
#include "content/ContentMap.h"

namespace {

// A frustum looking straight down from far above: its footprint covers the
// whole window, so the pass and the scan answer for the same cells.
GrCullFrustum Overhead(float x, float y) {
    GrCullFrustum f;
    const float   h = 1e6f, d = 4e6f;
    f.points[0]     = {x, y, -h};
    const float c[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i)
        f.points[i + 1] = {x + c[i][0] * d, y + c[i][1] * d, h};
    Vec3 centre{x, y, h * 0.6f};
    auto plane = [&](int k, Vec3 p, Vec3 q, Vec3 r) {
        Vec3 u{q.x - p.x, q.y - p.y, q.z - p.z}, v{r.x - p.x, r.y - p.y, r.z - p.z};
        Vec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n             = {n.x / l, n.y / l, n.z / l};
        if (n.x * (centre.x - p.x) + n.y * (centre.y - p.y) + n.z * (centre.z - p.z) > 0)
            n = {-n.x, -n.y, -n.z};
        f.planes[k][0] = n.x, f.planes[k][1] = n.y, f.planes[k][2] = n.z;
        f.planes[k][3] = -(n.x * p.x + n.y * p.y + n.z * p.z);
    };
    for (int i = 0; i < 4; ++i)
        plane(i, f.points[0], f.points[i == 0 ? 4 : i], f.points[i + 1]);
    plane(4, f.points[1], f.points[2], f.points[3]);
    return f;
}

struct Fixture {
    PropContext*          context = nullptr;
    MapRect               rect{};
    Vec3                  eye{};
    RTCDevice             device = nullptr;
    RTCScene              scene  = nullptr;
    std::vector<float>    vertices;
    std::vector<uint32_t> indices;
    std::vector<Vec3>     tops, mapTops;  // every window cell's top, and those on the map

    Fixture() {
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        BenchLoadSetMap();
        MapVisReset();
        MapGetRect(&rect);

        TerrainVertexRect vr{};
        MapGetTerrainVertexRect(&vr);
        const uint32_t       cols = vr.x1, rows = vr.y1;
        std::vector<float>   height(cols * rows);
        TTileGridIter<float> it;
        for (MapGetTerrainIterator(&it, {0, 0, cols, rows}); !it.Done(); TileGridIterNext(&it)) {
            vertices.insert(vertices.end(), {rect.x0 + 96.0f * float(it.x), rect.y1 - 96.0f * float(it.y), *it.cell});
            height[it.y * cols + it.x] = *it.cell;
        }
        for (uint32_t y = 0; y + 1 < rows; ++y)
            for (uint32_t x = 0; x + 1 < cols; ++x) {
                const uint32_t tl = y * cols + x, tr = tl + 1, bl = tl + cols, br = bl + 1;
                indices.insert(indices.end(), {tl, tr, bl, tr, br, bl});
            }
        device          = rtcNewDevice("threads=1");
        scene           = rtcNewScene(device);
        RTCGeometry geo = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(geo, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices.data(), 0,
                                   3 * sizeof(float), cols * rows);
        rtcSetSharedGeometryBuffer(geo, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, indices.data(), 0,
                                   3 * sizeof(uint32_t), indices.size() / 3);
        rtcCommitGeometry(geo);
        rtcAttachGeometry(scene, geo);
        rtcReleaseGeometry(geo);
        rtcCommitScene(scene);

        // The eye above the middle of the map, as the player's camera stands.
        const float          x = (rect.x0 + rect.x1) / 2 + 40, y = (rect.y0 + rect.y1) / 2 + 40;
        TTileGridIter<float> at;
        const uint32_t       vx = uint32_t((x - rect.x0) / 96), vy = uint32_t((rect.y1 - y) / 96);
        MapGetTerrainIterator(&at, {vx, vy, vx + 1, vy + 1});
        eye = {x, y, *at.cell - 600};

        // Each window cell's top: its highest vertex on the map, the zero
        // plane at its middle beside it.
        const int32_t tx = int32_t((x - rect.x0) / 96), ty = int32_t((rect.y1 - y) / 96);
        const int32_t wx = (tx / 32 - 12) * 32, wy = (ty / 32 - 12) * 32;
        for (int32_t cy = 0; cy < 400; ++cy)
            for (int32_t cx = 0; cx < 400; ++cx) {
                const int32_t vx0 = wx + 2 * cx, vy0 = wy + 2 * cy;
                if (vx0 < 0 || vy0 < 0 || vx0 + 2 >= int32_t(cols) || vy0 + 2 >= int32_t(rows)) {
                    tops.push_back({rect.x0 + 96.0f * float(vx0 + 1), rect.y1 - 96.0f * float(vy0 + 1), 0});
                    continue;
                }
                uint32_t bx = uint32_t(vx0), by = uint32_t(vy0);
                for (int32_t j = 0; j <= 2; ++j)
                    for (int32_t i = 0; i <= 2; ++i)
                        if (height[(vy0 + j) * cols + vx0 + i] < height[by * cols + bx])
                            bx = uint32_t(vx0 + i), by = uint32_t(vy0 + j);
                const Vec3 top{rect.x0 + 96.0f * float(bx), rect.y1 - 96.0f * float(by), height[by * cols + bx]};
                tops.push_back(top);
                mapTops.push_back(top);
            }
        const GrCullFrustum f = Overhead(eye.x, eye.y);
        MapVisTestSetFrustum(&f);
    }
};

Fixture& Get() {
    static Fixture fixture;
    return fixture;
}

void BM_MapVisUpdateHorizonPass(benchmark::State& state) {
    Fixture& f       = Get();
    uint32_t changed = 0, water = 0, i = 0;
    const uint32_t passes = MapVisTestCounters().horizonPasses;
    for (auto _ : state) {
        // One cell east and back: a new camera cell in the same chunk.
        const float x = f.eye.x + float(i++ & 1) * 192;
        MapVisUpdate(x, f.eye.y, f.eye.z, INFINITY, &changed, &water);
        benchmark::DoNotOptimize(changed);
    }
    state.counters["passes"] = double(MapVisTestCounters().horizonPasses - passes) / double(state.iterations());
}
BENCHMARK(BM_MapVisUpdateHorizonPass)->Unit(benchmark::kMicrosecond);

void BM_MapVisUpdateSteadyFrame(benchmark::State& state) {
    Fixture& f       = Get();
    uint32_t changed = 0, water = 0;
    MapVisUpdate(f.eye.x, f.eye.y, f.eye.z, INFINITY, &changed, &water);
    const uint32_t passes = MapVisTestCounters().horizonPasses;
    for (auto _ : state) {
        MapVisUpdate(f.eye.x, f.eye.y, f.eye.z, INFINITY, &changed, &water);
        benchmark::DoNotOptimize(changed);
    }
    state.counters["passes"] = double(MapVisTestCounters().horizonPasses - passes) / double(state.iterations());
}
BENCHMARK(BM_MapVisUpdateSteadyFrame)->Unit(benchmark::kMicrosecond);

void Scan(benchmark::State& state, const std::vector<Vec3>& tops) {
    Fixture&            f   = Get();
    const Vec3          eye = {f.eye.x, f.eye.y, f.eye.z - 50};
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    uint32_t seen = 0;
    for (auto _ : state) {
        seen = 0;
        for (const Vec3& t : tops) {
            const float dx = t.x - eye.x, dy = t.y - eye.y, dz = t.z - eye.z;
            const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
            RTCRay      ray{};
            ray.org_x = eye.x, ray.org_y = eye.y, ray.org_z = eye.z;
            ray.dir_x = dx / len, ray.dir_y = dy / len, ray.dir_z = dz / len;
            ray.tnear = 0, ray.tfar = len * 0.999f, ray.mask = ~0u;
            rtcOccluded1(f.scene, &context, &ray);
            seen += ray.tfar >= 0;
        }
        benchmark::DoNotOptimize(seen);
    }
    state.counters["rays"] = double(tops.size());
    state.counters["seen"] = double(seen);
}

void BM_EmbreeOccludedWindowScan(benchmark::State& state) {
    Scan(state, Get().tops);
}
BENCHMARK(BM_EmbreeOccludedWindowScan)->Unit(benchmark::kMicrosecond);

void BM_EmbreeOccludedMapCellsOnly(benchmark::State& state) {
    Scan(state, Get().mapTops);
}
BENCHMARK(BM_EmbreeOccludedMapCellsOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

// The map and its context go before the program's statics do.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Fixture& f = Get();
    MapVisTestSetFrustum(nullptr);
    MapTestSetMap(nullptr);
    PropContextSet(nullptr);
    PropContextDestroy(f.context);
    rtcReleaseScene(f.scene);
    rtcReleaseDevice(f.device);
    return 0;
}
