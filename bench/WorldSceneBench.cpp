// The set's generated map as the game draws it (support/WorldScene: Kv.dat
// filled from the loopback file peer, the map made by MapCreate and drawn
// from its mission camera: the water's reflection pass, the terrain, water,
// shores, sky, clouds, props and ground cover, then the post-processing) on
// Mesa's llvmpipe without a display, at 1280 x 720.
//
// Frame: one step of the scene (its waves, clouds and sway moving) through
// the graphics core and the GL ES back end, ended with glFinish; beside the
// floor: the same frame's draws written down once and drawn again by plain
// GL ES 3 (support/GlSceneFloor: the same triangles, texture objects and
// sampler settings, into the same render targets after the same clears, one
// small program a material kind). Goal: within 1.3 times the floor. The frame's row draws a floor frame after each of its
// own, outside its timing: "x_floor_cpu" and "x_floor_wall" are its times
// over those, under the same load. llvmpipe runs single-threaded
// (LP_NUM_THREADS=0 unless set), so the CPU time is the stable measure.
//
// Load:
//   bloat: MapRebloatFile on the map's bytes as the file peer serves them
//          (the expansion a download runs), beside "stripped_KiB";
//   streams: the map's two streams read whole from Kv.dat (opened once),
//          the floor of MapCreate's own reading, beside their stored sizes;
//   cold: MapCreate in a fresh process of this program (Kv.dat dropped from
//          the page cache first, every shader compiled: Mesa's disk cache
//          off), with "scene_ms" (device, post-processing and map) and
//          "first_frame_ms", and the process's peak resident size;
//   warm: MapCreate again in this process after a first scene.
//
// Measured when written (8 shared cores under a load average of 41, eight
// other builds running; single-threaded llvmpipe): the frame 87 ms of CPU,
// 1.42 times the floor beside it (28 draws, 15.8k triangles): the goal of
// 1.3 not met; the bloat 7.7 ms of CPU for 21.5 KiB; both streams read in
// 0.25 ms of CPU (21.5 and 47.6 KiB); MapCreate 43 ms cold (the whole scene
// 436 ms, its first frame 9.0 s with every shader compiled) and 14 ms warm;
// the fresh process's peak 158 MB beside 506 KiB of served files.
//
// Measured again (15 shared cores, load average 11 to 23): the frame 1.11
// and 1.13 times the floor, medians of two runs of 7 interleaved
// repetitions (1.03 to 1.18): the goal met. The 1.42 measured before (load 35, 1.39 to 1.49) was
// the floor's own fault: it drew the water's reflection pass over the
// surface without the frame's clears, and that pass's depth rejected most of
// the next pass's terrain fragments (two terrain draws cost the floor a
// third of what they cost the frame, with the same programs). Timed draw by
// draw (a glFinish around each, the floor clearing where the frame does),
// the 36 draws sum to 61.6 ms in the frame and 62.5 ms in the floor; 98 % of
// the frame's CPU time is in Mesa (80 % its compiled shaders and rasteriser,
// 18 % the driver), 0.6 % in the client's own code, about 300 GL calls a
// frame.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/MapData.h"
#include "content/Content.h"
#include "support/GlSceneFloor.h"
#include "support/TempFolder.h"
#include "support/WorldScene.h"
#include "BenchProcess.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr char     kColdFlag[] = "--world-scene-cold=";

void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "WorldSceneBench: %s\n", what.c_str());
        std::exit(1);
    }
}

WorldSceneSetup Setup() {
    WorldSceneSetup setup;
    setup.width  = kWidth;
    setup.height = kHeight;
    return setup;
}

void Frame(WorldScene& scene) {
    scene.Frame(false);
    glFinish();
}

// A scene made and its first frame drawn, timed apart.
struct Loaded {
    std::unique_ptr<WorldScene> scene;
    double                      scene_s = 0, mapCreate = 0, firstFrame = 0;
};

Loaded Load(const WorldSceneArchive& archive) {
    Loaded       l;
    const double start = BenchNow();
    l.scene            = std::make_unique<WorldScene>(archive, Setup());
    l.scene_s          = BenchNow() - start;
    Check(l.scene->Ready(), "the scene does not load: " + l.scene->Error());
    l.mapCreate        = l.scene->MapCreateSeconds();
    const double drawn = BenchNow();
    Frame(*l.scene);
    l.firstFrame = BenchNow() - drawn;
    return l;
}

// ---- The fresh process of a cold load ----

int ColdChild(const std::string& path) {
    Check(BenchDropFromCache(path), "no " + path);
    WorldSceneArchive archive(path);
    Check(archive.Ready(), "the archive: " + archive.Error());
    {
        Loaded l = Load(archive);
        Frame(*l.scene);
        Frame(*l.scene);
        std::printf("cold %.9f %.9f %.9f %.3f\n", l.mapCreate, l.scene_s, l.firstFrame, BenchPeakRssMb());
        std::fflush(stdout);
    }
    return 0;
}

struct ColdRun {
    double mapCreate = 0, scene = 0, firstFrame = 0, peakMb = 0;
};

ColdRun SpawnCold(const std::string& path) {
    std::string out;
    Check(BenchRunSelf(kColdFlag + path, &out), "the fresh process failed");
    ColdRun      run;
    const size_t at = out.rfind("cold ");
    Check(at != std::string::npos && std::sscanf(out.c_str() + at, "cold %lf %lf %lf %lf", &run.mapCreate,
                                                 &run.scene, &run.firstFrame, &run.peakMb) == 4,
          "the fresh process reported nothing");
    return run;
}

// ---- This process's archive and scene ----

WorldSceneArchive& Archive() {
    static WorldSceneArchive archive;
    Check(archive.Ready(), "the download: " + archive.Error());
    return archive;
}

// The map's two streams as Kv.dat holds them: their bytes, read whole.
std::vector<uint8_t> ReadStream(HArchive archive, uint8_t stream) {
    HFile file = FileOpenIdInArchive(archive, ContentFileIdOf(WORLD_SCENE_MAP), stream, FILE_OPEN_READ, nullptr);
    Check(file, "the map's stream " + std::to_string(stream) + " is not in Kv.dat");
    uint32_t    bytes = 0;
    const auto* data  = static_cast<const uint8_t*>(FileLock(file, &bytes));
    std::vector<uint8_t> kept(data, data + (data ? bytes : 0));
    FileUnlock(file, data);
    HandleClose(HandleRecOf(file));
    return kept;
}

struct Shared {
    std::unique_ptr<WorldScene>   scene;
    std::vector<GlFloorDraw>      draws;
    std::unique_ptr<GlSceneFloor> floor;
    uint32_t                      unplaced = 0;
};
Shared s_shared;

void DropShared() {
    s_shared.floor.reset();
    s_shared.scene.reset();
}

WorldScene& SharedScene() {
    if (!s_shared.scene) {
        s_shared.scene = std::make_unique<WorldScene>(Archive(), Setup());
        Check(s_shared.scene->Ready(), "the scene does not load: " + s_shared.scene->Error());
        // The fixed steps, and on until every texture is in.
        for (uint32_t i = 0; i < 200; ++i) {
            Frame(*s_shared.scene);
            const GrTexture2dState t = GrTexture2dGetState();
            if (i >= Setup().steps && !t.pendingTextures && !t.queuedFiles)
                break;
        }
        GlSceneCapture capture(IGrDeviceFromHandle(s_shared.scene->Device())->m_id);
        Frame(*s_shared.scene);
        s_shared.draws    = capture.draws;
        s_shared.unplaced = capture.unplaced;
        s_shared.floor    = std::make_unique<GlSceneFloor>(s_shared.draws);
    }
    return *s_shared.scene;
}

void FloorFrame() {
    s_shared.floor->Draw(0xFF000000);
    glFinish();
}

// ---- Rows ----

void BM_WorldSceneBloat(benchmark::State& state) {
    ContentBytes stripped;
    ContentWriteFile(*ContentFind(WORLD_SCENE_MAP), CONTENT_DEFAULT_SEED, &stripped);
    const uint32_t fileId = ContentFileIdOf(WORLD_SCENE_MAP);
    // The expansion stores its copy in the default archive: a scratch one.
    TempFolder           folder;
    const std::string    path = folder / "Kv.dat";
    const std::u16string wide(path.begin(), path.end());
    uint32_t             error   = 0;
    HArchive             archive = FileArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    Check(archive, "the scratch archive does not open");
    FileArchiveSetDefault(archive);
    for (auto _ : state)
        Check(MapRebloatFile(fileId, uint32_t(stripped.size()), stripped.data()), "the map does not bloat");
    FileArchiveSetDefault(nullptr);
    HandleClose(HandleRecOf(archive));
    state.counters["stripped_KiB"] = double(stripped.size()) / 1024;
}
BENCHMARK(BM_WorldSceneBloat)->Unit(benchmark::kMillisecond);

void BM_WorldSceneStreamsRead(benchmark::State& state) {
    const std::string    path = Archive().Path();
    const std::u16string wide(path.begin(), path.end());
    uint32_t             error   = 0;
    HArchive             archive = FileArchiveOpen(wide.c_str(), FILE_OPEN_READ, &error, nullptr);
    Check(archive, "Kv.dat does not open");
    size_t stripped = 0, bloated = 0;
    for (auto _ : state) {
        stripped = ReadStream(archive, MAP_STREAM_STRIPPED).size();
        bloated  = ReadStream(archive, MAP_STREAM_BLOATED).size();
    }
    HandleClose(HandleRecOf(archive));
    state.counters["stripped_KiB"] = double(stripped) / 1024;
    state.counters["bloated_KiB"]  = double(bloated) / 1024;
}
BENCHMARK(BM_WorldSceneStreamsRead)->Unit(benchmark::kMicrosecond);

void BM_WorldSceneMapCreateCold(benchmark::State& state) {
    const std::string path = Archive().Path();
    double            scene = 0, firstFrame = 0, peak = 0;
    for (auto _ : state) {
        const ColdRun run = SpawnCold(path);
        state.SetIterationTime(run.mapCreate);
        scene += run.scene;
        firstFrame += run.firstFrame;
        peak = std::max(peak, run.peakMb);
    }
    state.counters["scene_ms"]       = 1e3 * scene / double(state.iterations());
    state.counters["first_frame_ms"] = 1e3 * firstFrame / double(state.iterations());
    state.counters["peak_rss_MB"]    = peak;
    state.counters["served_KiB"]     = double(Archive().ServedBytes()) / 1024;
}
BENCHMARK(BM_WorldSceneMapCreateCold)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WorldSceneMapCreateWarm(benchmark::State& state) {
    DropShared();
    Load(Archive());
    double scene = 0, firstFrame = 0;
    for (auto _ : state) {
        // One scene at a time: each goes before the next is made.
        Loaded l = Load(Archive());
        state.SetIterationTime(l.mapCreate);
        scene += l.scene_s;
        firstFrame += l.firstFrame;
    }
    state.counters["scene_ms"]       = 1e3 * scene / double(state.iterations());
    state.counters["first_frame_ms"] = 1e3 * firstFrame / double(state.iterations());
}
BENCHMARK(BM_WorldSceneMapCreateWarm)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WorldSceneFloor(benchmark::State& state) {
    SharedScene();
    FloorFrame();
    for (auto _ : state)
        FloorFrame();
    state.counters["draws"]     = double(s_shared.draws.size());
    state.counters["triangles"] = double(s_shared.floor->Triangles());
    state.counters["unplaced"]  = double(s_shared.unplaced);
}
BENCHMARK(BM_WorldSceneFloor)->Unit(benchmark::kMillisecond);

void BM_WorldSceneFrame(benchmark::State& state) {
    WorldScene& scene = SharedScene();
    Frame(scene);
    BenchFramesBesideFloor(state, [&] { Frame(scene); }, [&] { FloorFrame(); });
    state.counters["draws"] = double(s_shared.draws.size());
}
BENCHMARK(BM_WorldSceneFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The floor uses the scene's textures: it goes first.
    return BenchSceneMain(argc, argv, kColdFlag, ColdChild, DropShared);
}
