// GrDeviceDrawModels over 5,000 models of 3 geoset submodels each (materials
// of sort orders 2, 5 and 13, so that all three sort types run), written into
// the device's queue for the recording back end; the flush that hands the
// records over is left out of the time. Beside it, the render queues' own
// sort and std::sort ordering the same 15,000 entries by each sort type,
// from the same shuffled start. The goal: the queue sort at least 0.8 times
// as fast as std::sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "Engine/Gr/GrRender.h"
#include "../tests/support/GrModelScene.h"
// The recording back end of the tests, compiled into this program.
#include "../tests/support/GrDdiRecorder.cpp"

namespace {

constexpr uint32_t kModels = 5000;

struct Scene {
    Scene() {
        device = GrDeviceCreate(0, 0, nullptr);
        GrModelScene::Camera();
        const uint32_t orders[3][3] = {{0, 0, 2}, {3, 0, 5}, {0, 0x200000, 13}};  // op, flags, order
        std::vector<HGrMaterial> mats;
        for (uint32_t i = 0; i < 24; ++i) {
            const uint32_t* o = orders[i % 3];
            mats.push_back(scene.Material(i % 8, o[0], o[1] | (i / 8) << 4, o[2]));
        }
        std::mt19937                          rng(5000);
        std::uniform_real_distribution<float> across(-9, 9), deep(10, 95);
        for (uint32_t i = 0; i < kModels; ++i)
            scene.Model({mats[rng() % 24], mats[rng() % 24], mats[rng() % 24]},
                        {across(rng), across(rng), deep(rng)}, GR_FVF_POSITION, true);
        // One frame queues every submodel and fills the group depth tables.
        Frame();
        for (HGrModel m : scene.models)
            for (GrSubmodel& s : IGrModelFromHandle(m)->m_submodel)
                entries.push_back(&s);
        std::shuffle(entries.begin(), entries.end(), rng);
    }
    ~Scene() {
        scene.Close();
        GrDeviceClose(device);
    }
    void Frame() {
        GrDeviceDrawModels(device, kModels, scene.models.data(), 0);
        Flush();
    }
    void Flush() {
        GrDeviceFlush(device);
        recorder.Clear();
    }

    GrDdiRecorder            recorder;
    HGrDevice                device = nullptr;
    GrModelScene             scene;
    std::vector<GrSubmodel*> entries;
};

Scene& TheScene() {
    static Scene s_scene;
    return s_scene;
}

void BM_GrDeviceDrawModels(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        GrDeviceDrawModels(s.device, kModels, s.scene.models.data(), 0);
        state.PauseTiming();
        s.Flush();
        state.ResumeTiming();
    }
    state.counters["submodels"] = double(s.entries.size());
}
BENCHMARK(BM_GrDeviceDrawModels)->Unit(benchmark::kMicrosecond);

void BM_QueueSort(benchmark::State& state) {
    Scene&                   s    = TheScene();
    uint32_t                 type = uint32_t(state.range(0));
    std::vector<GrSubmodel*> work;
    for (auto _ : state) {
        work = s.entries;
        IGrRenderSort(work.data(), uint32_t(work.size()), type);
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_QueueSort)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

void BM_StdSort(benchmark::State& state) {
    Scene&                   s    = TheScene();
    uint32_t                 type = uint32_t(state.range(0));
    std::vector<GrSubmodel*> work;
    for (auto _ : state) {
        work = s.entries;
        std::sort(work.begin(), work.end(), [type](const GrSubmodel* a, const GrSubmodel* b) {
            return IGrRenderCompare(a, b, type) < 0;
        });
        benchmark::DoNotOptimize(work.data());
    }
}
BENCHMARK(BM_StdSort)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
