// One frame of the environment on a map with 500 local records (circles and
// polygons of 4 to 16 corners) while the focus point walks across the map,
// 20 units a frame, as a camera following a runner does:
// EnvUpdate (the partition query, the weights of the records found, the
// blend and everything it applies: post-processing, fog, wind, clouds,
// light, sky and water) beside the floor, a hand-written loop that weighs
// every record without the partition and sums one group. Goal: EnvUpdate at
// least 10 times faster than the floor. The frame without water shows how
// much of it the water surface takes. Each frame's device commands (fog,
// haze, the light, the water's constants) are flushed to the back end as the
// frame's draws flush them in the program, so the queue starts each frame
// empty. GrDeviceEndFrame would add the present and the frame-time record,
// which keeps one second of frames: at this bench's rate of hundreds of
// thousands a second its moves outweigh the environment.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <random>
#include <vector>

#include <cstdlib>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/NullDdi.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Water/MapWater.h"
#include "Engine/Services/GridWalker.h"

namespace {

constexpr uint32_t kRecords = 500;
constexpr float    kSide    = 24576;
constexpr uint32_t kFoci    = 1 << 16;
constexpr float    kStep    = 20;

struct EnvBenchWorld {
    EnvBenchWorld() {
        // The GL ES device without a display: what the frame sends the
        // device (the light, fog on change) reaches a real back end.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        device = GrDeviceCreate(GR_INTERFACE_GLES, 0, nullptr);
        if (!device)
            std::abort();
        env             = EnvAlloc();
        env->base.v     = EnvGetDefaultValues();
        env->base.flags = 0xFFFFFFFF;
        std::mt19937                          rng(146);
        std::uniform_real_distribution<float> unit(0, 1);
        for (uint32_t i = 0; i < kRecords; ++i) {
            auto*       r = new EnvRecord;
            const float outer = 300 + 1200 * unit(rng);
            r->x = kSide * unit(rng), r->y = kSide * unit(rng);
            r->flags         = 0x1FF & ~uint32_t(unit(rng) * 0x100);
            r->v             = EnvGetDefaultValues();
            r->v.fogStart    = 1000 + 4000 * unit(rng);
            r->v.windSpeed   = 500 * unit(rng);
            r->innerRadiusSq = (outer / 2) * (outer / 2);
            r->outerRadiusSq = outer * outer;
            if (i % 2) {
                const uint32_t n = 4 + uint32_t(unit(rng) * 13);
                for (uint32_t k = 0; k < n; ++k) {
                    const float a = 6.2831853f * float(k) / float(n), d = outer * (0.6f + 0.4f * unit(rng));
                    r->polygon.Add({r->x + d * std::cos(a), r->y + d * std::sin(a)});
                }
                r->innerRadiusSq = 100 * 100;
            }
            env->envArray.Add(r);
        }
        water = MapWaterCreate();
        EnvInit(env, {0, 0, kSide, kSide}, nullptr, water);
        // Straight legs between random points of the map.
        Vec3 at = {kSide / 2, kSide / 2, 0};
        while (foci.size() < kFoci) {
            const Vec3  to = {kSide * unit(rng), kSide * unit(rng), 0};
            const float dx = to.x - at.x, dy = to.y - at.y, d = std::sqrt(dx * dx + dy * dy);
            for (float s = 0; s < d && foci.size() < kFoci; s += kStep)
                foci.push_back({at.x + dx * s / d, at.y + dy * s / d, 0});
            at = to;
        }
        // The first frame builds the sky and the water's textures: a frame
        // beforehand keeps that out of the per-frame figure.
        EnvUpdate(env, water, 0.016f, foci[kFoci - 1], {0, 1, 0});
        GrDeviceFlush(device);
    }
    ~EnvBenchWorld() {
        EnvDestroy(env);
        MapWaterDestroy(water);
        GrDeviceClose(device);
    }
    HGrDevice         device = nullptr;
    CEnvironment*     env    = nullptr;
    CMapWater*        water  = nullptr;
    std::vector<Vec3> foci;
};

void RunFrames(benchmark::State& state, bool withWater) {
    EnvBenchWorld w;
    uint32_t      i = 0, found = 0;
    for (auto _ : state) {
        EnvUpdate(w.env, withWater ? w.water : nullptr, 0.016f, w.foci[i++ % kFoci], {0, 1, 0});
        found += w.env->sky.m_selectArray.Count();
        GrDeviceFlush(w.device);
    }
    state.counters["records"] = kRecords;
    benchmark::DoNotOptimize(found);
}

void BM_EnvUpdate(benchmark::State& state) {
    RunFrames(state, true);
}
BENCHMARK(BM_EnvUpdate)->MinWarmUpTime(0.2);

// The same frames without the water surface: what is left when
// MapWaterUpdate's share (texture transforms, and the device queries that
// flush the fog the frame queued) is taken out.
void BM_EnvUpdateWithoutWater(benchmark::State& state) {
    RunFrames(state, false);
}
BENCHMARK(BM_EnvUpdateWithoutWater)->MinWarmUpTime(0.2);

// ---- The floor: every record weighed, one group summed ----

float WeighAll(const EnvBenchWorld& w, const Vec3& f) {
    float total = 0, fog = 0;
    for (const EnvRecord* r : w.env->envArray) {
        float weight;
        if (!EnvRegionWeight(f.x, f.y, *r, &weight))
            continue;
        total += weight;
        fog += weight * ((r->flags & ENV_FLAG_FOG) ? r->v.fogStart : w.env->base.v.fogStart);
    }
    return total + fog;
}

void BM_EnvWeighAllFloor(benchmark::State& state) {
    EnvBenchWorld w;
    uint32_t      i = 0;
    for (auto _ : state) {
        float sums = WeighAll(w, w.foci[i++ % kFoci]);
        benchmark::DoNotOptimize(sums);
    }
    state.counters["records"] = kRecords;
}
BENCHMARK(BM_EnvWeighAllFloor)->MinWarmUpTime(0.2);

// ---- Both sides timed alike ----

// The frame and the floor in alternating batches of the same foci in one
// world, each batch timed by the thread's CPU clock: both meet the same
// machine load and the same warm-up, so their ratio holds from run to run
// where the two benchmarks above, timed one after the other, drift apart
// with the load. The reported time is a batch of frames'; "frame_us" and
// "floor_us" are a frame's and "floor_x" is how many times faster than the
// floor the frame is.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_EnvUpdateAgainstFloor(benchmark::State& state) {
    constexpr uint32_t kBatch = 64;
    EnvBenchWorld      w;
    uint32_t           i = 0, j = 0, found = 0;
    double             frameSeconds = 0, floorSeconds = 0;
    // The same warm-up for both: a batch of each, untimed.
    for (uint32_t k = 0; k < kBatch; ++k) {
        EnvUpdate(w.env, w.water, 0.016f, w.foci[i++ % kFoci], {0, 1, 0});
        GrDeviceFlush(w.device);
        float sums = WeighAll(w, w.foci[j++ % kFoci]);
        benchmark::DoNotOptimize(sums);
    }
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        for (uint32_t k = 0; k < kBatch; ++k) {
            EnvUpdate(w.env, w.water, 0.016f, w.foci[i++ % kFoci], {0, 1, 0});
            found += w.env->sky.m_selectArray.Count();
            GrDeviceFlush(w.device);
        }
        const double t1 = ThreadSeconds();
        for (uint32_t k = 0; k < kBatch; ++k) {
            float sums = WeighAll(w, w.foci[j++ % kFoci]);
            benchmark::DoNotOptimize(sums);
        }
        const double t2 = ThreadSeconds();
        frameSeconds += t1 - t0;
        floorSeconds += t2 - t1;
        state.SetIterationTime(t1 - t0);
    }
    benchmark::DoNotOptimize(found);
    const double frames        = double(state.iterations()) * kBatch;
    state.counters["frame_us"] = frameSeconds * 1e6 / frames;
    state.counters["floor_us"] = floorSeconds * 1e6 / frames;
    state.counters["floor_x"]  = frameSeconds > 0 ? floorSeconds / frameSeconds : 0;
}
// The time is the frames' share of the run (the floor's, ten times as long,
// comes on top of it).
BENCHMARK(BM_EnvUpdateAgainstFloor)->UseManualTime()->MinTime(0.05);

}  // namespace

BENCHMARK_MAIN();
