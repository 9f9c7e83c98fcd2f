// One frame of the follow camera's rig on the content set's map (the terrain
// profile both ways, the line test from the target to the eye and the lift)
// beside a floor of the same target-to-eye segment through Embree's
// rtcIntersect1 on the terrain's triangles plus a 3 x 3 height read around
// the eye. Goal: the frame within 3 times the floor.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Ui/Game/GmCamRig.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Map/MapQuery.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTable.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnPriv.h"
#include "BenchSetMap.h"
#include "content/ContentMap.h"
#include "support/MapTerrainEmbree.h"

namespace {

struct Shot {
    Vec3 target;
    Vec2 facing;
};

struct Fixture {
    PropContext*                      context = nullptr;
    std::unique_ptr<MapTerrainEmbree> ground;
    std::vector<Shot>                 shots;
    MapRect                           rect{};

    Fixture() {
        context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(context);
        BenchLoadSetMap();
        MapGetRect(&rect);
        ground = std::make_unique<MapTerrainEmbree>();
        // Characters standing on the ground across the map, facing anywhere.
        std::mt19937                          gen(148);
        std::uniform_real_distribution<float> u(0, 1);
        for (int i = 0; i < 256; ++i) {
            const float x = rect.x0 + 600 + u(gen) * (rect.x1 - rect.x0 - 1200);
            const float y = rect.y0 + 600 + u(gen) * (rect.y1 - rect.y0 - 1200);
            const float a = u(gen) * 6.2831853f;
            const float z = MapGetAltitude({{x, y}, 0, nullptr}, 0);
            shots.push_back({{x, y, z - 92}, {std::cos(a), std::sin(a)}});
        }
    }
    ~Fixture() {
        ground.reset();
        MapDestroy();
        PropContextSet(nullptr);
        PropContextDestroy(context);
    }
};

Fixture& F() {
    static Fixture f;
    return f;
}

// The rig's eye for a shot at pitch 0.3 and distance 400, as the floor uses it.
Vec3 EyeOf(const Shot& s) {
    const float c = s.facing.x, n = s.facing.y, p = 0.3f, d = 400;
    return {s.target.x - c * std::cos(p) * d, s.target.y - n * std::cos(p) * d, s.target.z - std::sin(p) * d};
}

void BM_FollowFrame(benchmark::State& state) {
    Fixture& f = F();
    GmCamRig rig;
    GmCamRigInit(&rig, 1.3089970f);
    size_t i = 0;
    for (auto _ : state) {
        const Shot& s = f.shots[i++ & 255];
        // A new yaw each frame so that the profile and the lift never repeat.
        rig.yaw = rig.desiredYaw = rig.m_persistentAngle = std::atan2(s.facing.y, s.facing.x);
        rig.pitch = rig.desiredPitch = 0.3f;
        GmCamRigUpdate(&rig, 1 / 60.0f, 6, s.target, s.facing, 1.3089970f);
        benchmark::DoNotOptimize(rig.eye.current);
    }
}
BENCHMARK(BM_FollowFrame);

void BM_EmbreeFloor(benchmark::State& state) {
    Fixture&          f = F();
    MapTerrainEmbree& g = *f.ground;
    size_t            i = 0;
    for (auto _ : state) {
        const Shot& s   = f.shots[i++ & 255];
        const Vec3  eye = EyeOf(s);
        const Vec3  d{eye.x - s.target.x, eye.y - s.target.y, eye.z - s.target.z};
        RTCRayHit   ray{};
        ray.ray.org_x = s.target.x, ray.ray.org_y = s.target.y, ray.ray.org_z = s.target.z;
        ray.ray.dir_x = d.x, ray.ray.dir_y = d.y, ray.ray.dir_z = d.z;
        ray.ray.tnear = 0, ray.ray.tfar = 1, ray.ray.mask = ~0u;
        ray.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(g.scene, &g.context, &ray);
        const uint32_t col = uint32_t((eye.x - f.rect.x0) / 96), row = uint32_t((f.rect.y1 - eye.y) / 96);
        float          sum = 0;
        for (uint32_t r = row; r < row + 3 && r < g.rows; ++r)
            for (uint32_t c = col; c < col + 3 && c < g.cols; ++c)
                sum += g.Height(c, r);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(ray.ray.tfar);
    }
}
BENCHMARK(BM_EmbreeFloor);

// The frame's parts, to see where its time goes.
void BM_ProfileBothWays(benchmark::State& state) {
    Fixture& f = F();
    GmCamRig rig;
    GmCamRigInit(&rig, 1.3089970f);
    size_t i = 0;
    for (auto _ : state) {
        const Shot& s = f.shots[i++ & 255];
        float behind, ahead;
        GmCamRigTerrainPitches(&rig, s.facing, 0.3f, 400, s.target, &behind, &ahead);
        benchmark::DoNotOptimize(behind);
        benchmark::DoNotOptimize(ahead);
    }
}
BENCHMARK(BM_ProfileBothWays);

void BM_LineTest(benchmark::State& state) {
    Fixture& f = F();
    size_t   i = 0;
    for (auto _ : state) {
        const Shot& s   = f.shots[i++ & 255];
        const Vec3  eye = EyeOf(s);
        const float from[3] = {s.target.x, s.target.y, s.target.z}, to[3] = {eye.x, eye.y, eye.z};
        float       fraction = 1;
        benchmark::DoNotOptimize(MapQuerySight(from, to, 0x14, &fraction));
    }
}
BENCHMARK(BM_LineTest);

void BM_Lift(benchmark::State& state) {
    Fixture& f = F();
    size_t   i = 0;
    for (auto _ : state) {
        const Vec3 eye = EyeOf(f.shots[i++ & 255]);
        Vec3       out;
        GmCamTerrainLift(&out, eye, 50);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Lift);

// The frames above run before the terrain has built any chunk, as right
// after a map loads: the surface lines then meet no drawn triangle and stand
// at altitude 0. In play the chunks around the camera are built, so these
// run once the whole map's drawn surface is (registered last, so that the
// ones above keep the bare map).
void BuildDrawnSurface() {
    static bool built = false;
    if (built)
        return;
    built        = true;
    MapRect   r  = F().rect;
    CTerrain* t  = MapRequire()->terrain;
    Vec3      at = {(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2, 0};
    TerrainSetRadius(&t->update, 1e6f);
    TerrainUpdate(t, at, at, 0);
    while (t->taskMgr.m_total)
        TerrainRunTaskLoop(t, int64_t(1) << 40);
}

void BM_FollowFrameDrawn(benchmark::State& state) {
    BuildDrawnSurface();
    BM_FollowFrame(state);
}
BENCHMARK(BM_FollowFrameDrawn);

void BM_ProfileBothWaysDrawn(benchmark::State& state) {
    BuildDrawnSurface();
    BM_ProfileBothWays(state);
}
BENCHMARK(BM_ProfileBothWaysDrawn);


// The profile's two parts on the drawn surface, both ways: the test that
// the surface lies well below the camera line, and the surface line itself
// (walked when that test fails).
void BM_BelowTestDrawn(benchmark::State& state) {
    BuildDrawnSurface();
    Fixture& f = F();
    size_t   i = 0, below = 0, n = 0;
    for (auto _ : state) {
        const Shot& s = f.shots[i++ & 255];
        // Both ways in one test, as the rig asks it.
        Vec2 ends[2];
        for (uint32_t k = 0; k < 2; ++k) {
            const float way = k ? -1.0f : 1.0f;
            ends[k]         = {s.target.x - way * s.facing.x * 400, s.target.y - way * s.facing.y * 400};
        }
        const uint32_t bits =
            MapQueryTerrainLinesBelow({s.target.x, s.target.y}, ends, s.target.z, -std::tan(0.3f) + 0.1f, 2);
        below += (bits & 1) + (bits >> 1 & 1);
        n += 2;
    }
    state.counters["below"] = double(below) / double(n);
}
BENCHMARK(BM_BelowTestDrawn);

void BM_SurfaceLineDrawn(benchmark::State& state) {
    BuildDrawnSurface();
    Fixture&     f = F();
    size_t       i = 0, points = 0, n = 0;
    TArray<Vec3> line;
    for (auto _ : state) {
        const Shot& s = f.shots[i++ & 255];
        for (const float way : {1.0f, -1.0f}) {
            const Vec2 end{s.target.x - way * s.facing.x * 400, s.target.y - way * s.facing.y * 400};
            line.SetCount(0);
            MapQueryTerrainLine({s.target.x, s.target.y}, end, &line);
            points += line.Count();
            ++n;
        }
    }
    state.counters["points"] = double(points) / double(n);
}
BENCHMARK(BM_SurfaceLineDrawn);

}  // namespace

BENCHMARK_MAIN();
