// The engine scene (support/EngineScene: the generated map's terrain, the
// posed figure, the prop and a line of text, every file downloaded from the
// loopback file peer into Kv.dat) on Mesa's llvmpipe without a display, at
// 1280 x 720.
//
// Frame: one frame through the graphics core and the GL ES back end (the
// models updated into a draw list, cleared, world and text drawn, the frame
// ended), beside the floor: the same frame's draws written down once and
// drawn again by a hand-written GL ES 3 program (support/GlSceneFloor: the
// same triangles, texture objects, coordinate sets and sampler settings, one
// small program a material kind, texels and vertex colour multiplied, no
// lighting), checked once to cover the same pixels. Goal: within 1.3 times
// the floor. Both end with glFinish. The frame's row draws a floor frame
// after each of its own, outside its timing: its "x_floor_cpu" and
// "x_floor_wall" counters are its times over those, taken under the same
// load.
//
// llvmpipe runs single-threaded here (LP_NUM_THREADS=0 unless set): all its
// work is then on the measured thread and the CPU time is the stable
// measure; the wall time is reported too. LP_NUM_THREADS=8 in the
// environment measures the threaded rasteriser (compare the wall times
// then: the CPU column misses the rasteriser's threads).
//
// Load: the scene made from Kv.dat, from opening the archive through the
// device, the terrain's chunks built, textured and lit, the models and the
// font loaded (the manual time), with the first frame drawn after it as the
// "first_frame_ms" counter (llvmpipe compiles its shader variants there).
//   cold: each iteration a fresh process of this program (the same binary,
//         no download) whose first load it is: the libraries' start, the
//         EGL display and the context made, every shader compiled (Mesa's
//         disk shader cache off), Kv.dat written out and dropped from the
//         page cache (POSIX_FADV_DONTNEED) before. Shared libraries stay in
//         the page cache: dropping those needs root.
//   warm: the same load again in this process, after a first one (a new
//         device: its first frame compiles again, from Mesa's disk shader
//         cache unless MESA_SHADER_CACHE_DISABLE is set).
// Memory: the cold row's "peak_rss_MB" is the fresh process's peak resident
// size (loaded and three frames drawn), beside "content_KiB", the scene's
// files as the peer served them, summed.
//
// Measured when written (8 shared, loaded cores, single-threaded llvmpipe):
// the frame 20 to 30 ms, 1.00 to 1.05 times the floor beside it (profiled,
// over 95 % of the frame is llvmpipe's rasterising and shading, the engine's
// own code under 2 %);
// warm load 8 to 21 ms; cold load 250 to 340 ms with a first frame of 290 to
// 525 ms; the fresh process's peak 129 to 131 MB beside 78.4 KiB of content.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Gr/Gles3/GlBind.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/GrDevice.h"
#include "support/EngineScene.h"
#include "support/GlSceneFloor.h"
#include "BenchProcess.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr char     kColdFlag[] = "--engine-scene-cold=";

void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "EngineSceneBench: %s\n", what.c_str());
        std::exit(1);
    }
}

EngineSceneSetup Setup() {
    EngineSceneSetup setup;
    setup.width  = kWidth;
    setup.height = kHeight;
    return setup;
}

void Frame(EngineScene& scene) {
    scene.DrawOnly();
    GrDeviceEndFrame(scene.Device());
    glFinish();
}

// A scene made and its first frame drawn, timed apart.
struct Loaded {
    std::unique_ptr<EngineScene> scene;
    double                       load = 0, firstFrame = 0;
};

Loaded Load(const EngineSceneArchive& archive) {
    Loaded      l;
    const double start = BenchNow();
    l.scene            = std::make_unique<EngineScene>(archive, Setup());
    l.load             = BenchNow() - start;
    Check(l.scene->Ready(), "the scene does not load: " + l.scene->Error());
    const double drawn = BenchNow();
    Frame(*l.scene);
    l.firstFrame = BenchNow() - drawn;
    return l;
}

// ---- The fresh process of a cold load ----

int ColdChild(const std::string& path) {
    Check(BenchDropFromCache(path), "no " + path);
    EngineSceneArchive archive(path);
    Check(archive.Ready(), "the archive: " + archive.Error());
    Loaded l = Load(archive);
    Frame(*l.scene);
    Frame(*l.scene);
    std::printf("cold %.9f %.9f %.3f\n", l.load, l.firstFrame, BenchPeakRssMb());
    std::fflush(stdout);
    return 0;
}

struct ColdRun {
    double load = 0, firstFrame = 0, peakMb = 0;
};

ColdRun SpawnCold(const std::string& path) {
    std::string out;
    Check(BenchRunSelf(kColdFlag + path, &out), "the fresh process failed");
    ColdRun      run;
    const size_t at = out.rfind("cold ");
    Check(at != std::string::npos &&
              std::sscanf(out.c_str() + at, "cold %lf %lf %lf", &run.load, &run.firstFrame, &run.peakMb) == 3,
          "the fresh process reported nothing");
    return run;
}

// ---- This process's archive and scene ----

EngineSceneArchive& Archive() {
    static EngineSceneArchive archive;
    Check(archive.Ready(), "the download: " + archive.Error());
    return archive;
}

// The scene the frame rows share, with its floor; one scene at a time.
struct Shared {
    std::unique_ptr<EngineScene>  scene;
    std::vector<GlFloorDraw>      draws;
    std::unique_ptr<GlSceneFloor> floor;
    uint32_t unplaced = 0;
};
Shared s_shared;

void DropShared() {
    s_shared.floor.reset();
    s_shared.scene.reset();
}

EngineScene& SharedScene() {
    if (!s_shared.scene) {
        s_shared.scene = std::make_unique<EngineScene>(Archive(), Setup());
        Check(s_shared.scene->Ready(), "the scene does not load: " + s_shared.scene->Error());
        // Written down from the first frame, skinned on the CPU (see GlSceneCapture).
        GlSceneCapture capture(IGrDeviceFromHandle(s_shared.scene->Device())->m_id);
        Frame(*s_shared.scene);
        s_shared.draws = capture.draws;
        s_shared.unplaced = capture.unplaced;
    }
    return *s_shared.scene;
}

void FloorFrame(GlSceneFloor& floor) {
    floor.Draw(EngineScene::kClear);
    glFinish();
}

// The floor of the shared scene's frame, checked once to cover the same
// pixels (its colours differ: no lighting, plain products of the texels).
GlSceneFloor& SharedFloor() {
    EngineScene& scene = SharedScene();
    if (s_shared.floor)
        return *s_shared.floor;
    s_shared.floor = std::make_unique<GlSceneFloor>(s_shared.draws);
    const std::vector<uint32_t> engine = scene.Draw();
    s_shared.floor->Draw(EngineScene::kClear);
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    glReadPixels(0, 0, GLsizei(kWidth), GLsizei(kHeight), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    const uint8_t clear[4] = {uint8_t(EngineScene::kClear >> 16), uint8_t(EngineScene::kClear >> 8),
                              uint8_t(EngineScene::kClear), 0xFF};
    uint64_t covered = 0, differ = 0;
    for (uint32_t y = 0; y < kHeight && engine.size() == rgba.size() / 4; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const bool a = engine[size_t(y) * kWidth + x] != EngineScene::kClear;
            const bool b = std::memcmp(&rgba[(size_t(kHeight - 1 - y) * kWidth + x) * 4], clear, 4) != 0;
            covered += a;
            differ += a != b;
        }
    Check(covered > 0 && differ <= covered / 100, "the floor does not cover the scene's pixels");
    // The floor shares the scene's context: the scene's next frame is the same.
    Check(scene.Draw() == engine, "the scene's frame changed after the floor's");
    return *s_shared.floor;
}

void Size(benchmark::State& state, EngineScene& scene) {
    const GlContext* c       = GlDdiGetContext(IGrDeviceFromHandle(scene.Device())->m_id);
    state.counters["width"]  = double(c->surfaceWidth);
    state.counters["height"] = double(c->surfaceHeight);
}

// ---- Rows ----

void BM_EngineSceneLoadCold(benchmark::State& state) {
    const std::string path = Archive().Path();
    double            firstFrame = 0, peak = 0;
    for (auto _ : state) {
        const ColdRun run = SpawnCold(path);
        state.SetIterationTime(run.load);
        firstFrame += run.firstFrame;
        peak = std::max(peak, run.peakMb);
    }
    state.counters["first_frame_ms"] = 1e3 * firstFrame / double(state.iterations());
    state.counters["peak_rss_MB"]    = peak;
    state.counters["content_KiB"]    = double(Archive().ContentBytes()) / 1024;
}
BENCHMARK(BM_EngineSceneLoadCold)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EngineSceneLoadWarm(benchmark::State& state) {
    DropShared();
    Load(Archive());
    double firstFrame = 0;
    for (auto _ : state) {
        Loaded l = Load(Archive());
        state.SetIterationTime(l.load);
        firstFrame += l.firstFrame;
    }
    state.counters["first_frame_ms"] = 1e3 * firstFrame / double(state.iterations());
}
BENCHMARK(BM_EngineSceneLoadWarm)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EngineSceneFloor(benchmark::State& state) {
    EngineScene&  scene = SharedScene();
    GlSceneFloor& floor = SharedFloor();
    FloorFrame(floor);
    for (auto _ : state)
        FloorFrame(floor);
    Size(state, scene);
    state.counters["draws"]     = double(s_shared.draws.size());
    state.counters["triangles"] = double(floor.Triangles());
    state.counters["unplaced"]  = double(s_shared.unplaced);
}
BENCHMARK(BM_EngineSceneFloor)->Unit(benchmark::kMillisecond);

void BM_EngineSceneFrame(benchmark::State& state) {
    EngineScene&  scene = SharedScene();
    GlSceneFloor& floor = SharedFloor();
    Frame(scene);
    BenchFramesBesideFloor(state, [&] { Frame(scene); }, [&] { FloorFrame(floor); });
    Size(state, scene);
    state.counters["draws"] = double(s_shared.draws.size());
}
BENCHMARK(BM_EngineSceneFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The floor uses the scene's textures: it goes first.
    return BenchSceneMain(argc, argv, kColdFlag, ColdChild, DropShared);
}
