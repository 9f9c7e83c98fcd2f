// The pre-game screen's chapter 2 with eight characters in its slots (the
// auth peer's start characters and three more of them), every file
// downloaded from the loopback file peer into Kv.dat, on Mesa's llvmpipe
// without a display at 1280 x 720.
//
// Frame: what the screen does each frame, prepare and render: the pending
// composites built, the model clock moved, the eight characters updated and
// lit, then the scene drawn (its water's reflection pass, the main pass with
// the chosen character, the post-processing) and the frame ended; beside the
// floor: the same frame's draws written down once and drawn again by plain
// GL ES 3 (support/GlSceneFloor: the same triangles, texture objects and
// sampler settings, one small program a material kind). Goal: within 1.5
// times the floor. The frame's row draws a floor frame after each of its
// own, outside its timing: "x_floor_cpu" and "x_floor_wall" are its times
// over those, under the same load. llvmpipe runs single-threaded
// (LP_NUM_THREADS=0 unless set), so the CPU time is the stable measure.
//
// Load: the scene made from Kv.dat (its models, lights, water and
// post-processing) and set up, the eight characters' composites built;
// "first_frame_ms" the first frame after it.
//   cold: each iteration a fresh process of this program whose first load
//         it is (shaders compiled, Mesa's disk shader cache off, Kv.dat
//         dropped from the page cache first);
//   warm: the same load again in this process after a first one.
//
// Measured when written (8 shared cores under a load average of 10 to 16,
// single-threaded llvmpipe): the frame 53 ms of CPU, 1.46 to 1.48 times the
// floor beside it (9 draws, 2.57k triangles); warm load 26 ms with a first
// frame of 100 ms; cold load 28 to 58 ms with a first frame of 650 to 840 ms
// (shaders compiled), beside 1.3 MiB of content. Measured again once the
// floor drew into the frame's render targets as the frame does (13 shared
// cores under a load average of about 30): the frame 37 to 43 ms of CPU,
// 1.03 to 1.09 times the floor beside it, in three runs of three
// repetitions; warm load 17 to 23 ms with a first frame of 630 to 780 ms,
// cold load 28 to 41 ms with a first frame of 550 to 780 ms.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Random.h"
#include "Client/Composite/Composite.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsData.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Ui/Char/UiChModel.h"
#include "Client/Ui/Char/UiChSummary.h"
#include "Client/Ui/Pregame/PreChapter.h"
#include "Client/Ui/UiCharModel.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Water/MapWater.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlTex.h"
#include "content/Content.h"
#include "content/ContentCharSummary.h"
#include "content/ContentPlayerParts.h"
#include "content/ContentPregame.h"
#include "peer/PeerAuth.h"
#include "support/EngineScene.h"
#include "support/GlSceneFloor.h"
#include "support/GrGlDevice.h"
#include "support/PregameSlots.h"
#include "BenchProcess.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720, kSlots = 8;
constexpr uint32_t kClear      = 0xFF000000;
constexpr char     kColdFlag[] = "--pregame-scene-cold=";

void Check(bool ok, const std::string& what) {
    if (!ok) {
        std::fprintf(stderr, "PregameSceneBench: %s\n", what.c_str());
        std::exit(1);
    }
}

// The process's device and archive, made once and closed at its end
// (CloseProcess), after every screen.
struct Process {
    GrGlDevice gl;
    HArchive   archive = nullptr;
};
Process* s_process = nullptr;

void CloseProcess() {
    if (!s_process)
        return;
    MdlTexShutdown();
    s_process->gl.Close();
    FileArchiveSetDefault(nullptr);
    HandleClose(HandleRecOf(s_process->archive));
    delete s_process;
    s_process = nullptr;
}

Process& Open(const std::string& path) {
    if (!s_process)
        s_process = new Process;
    Process& p = *s_process;
    if (p.archive)
        return p;
    const std::u16string wide(path.begin(), path.end());
    uint32_t             error = 0;
    p.archive = FileArchiveOpen(wide.c_str(), FILE_OPEN_READ, &error, nullptr);
    Check(p.archive, "the archive does not open");
    FileArchiveSetDefault(p.archive);
    Check(p.gl.Open(kWidth, kHeight), "no GL ES device");
    MdlTexInit();
    return p;
}

// The screen's scene and its slots' characters.
struct Screen {
    PreEnvironment*         scene = nullptr;
    std::vector<UiChModel*> slots;
    TArray<HGrModel>        lights{64};
    Vec3                    eye{}, target{};

    ~Screen() {
        if (scene) {
            scene->SetFocus(nullptr);
            scene->Destroy();
        }
        for (UiChModel* m : slots)
            UiChModelRelease(m);
        PregameSlotCompositesEnd();
    }

    // Prepare and render, as the pre-game frame's messages 81 and 53 do.
    void Frame(HGrDevice device, float elapsed) {
        CompositeUpdate();
        ModelTick(elapsed);
        lights.SetCount(0);
        for (UiChModel* m : slots) {
            UiChModelSetHighlight(m, 0);
            UiChModelUpdate(m, elapsed, &lights);
        }
        if (lights.Count() && CharLightRefCount())
            CharLightApply(lights.Count(), lights.Ptr());
        lights.SetCount(0);
        IGrTextureResetWork();
        IGrTextureEndFrame();
        scene->Render(elapsed, eye, target);
        GrDeviceEndFrame(device);
        glFinish();
    }
};

std::unique_ptr<Screen> Load() {
    auto s = std::make_unique<Screen>();
    CompositeInitialize();
    RandomSeed(7, 11);
    MapWaterResetWaves();
    ModelSetAltMaterials(0);
    s->scene = PreChapter2Create();
    s->scene->Load();
    s->scene->Setup();
    Vec3 at{}, facing{};
    s->scene->GetPlacement(&at, &facing);
    for (uint32_t i = 0; i < kSlots; ++i) {
        GcCharacterSummary record{};
        PregameSlotRecord(i % PEER_AUTH_CHARACTERS, &record);
        UiChSummary decoded;
        UiChSummaryDecodeRecord(&decoded, record, nullptr);
        UiChModel* m = UiChModelCreate();
        UiChModelSetSummary(m, decoded);
        UiChModelSetPosition(m, at, facing);
        const uint32_t idle = UI_CH_MODEL_IDLE;
        UiChModelSetSequences(m, UI_CH_MODEL_IDLE_SLOT, 1, &idle);
        UiChModelRestartIdle(m);
        s->slots.push_back(m);
    }
    UiChModelMakeActive(s->slots[0]);
    s->scene->SetFocus(s->slots[0]);
    CompositeUpdate();
    // Behind the chosen character and above it, as the orbit frames it.
    s->eye    = Vec3{at.x - 40, at.y - 260, at.z - 150};
    s->target = Vec3{at.x, at.y, at.z - 90};
    GrTransResetStacks();
    const float depth = 48000, halfWidth = depth * 0.6f, halfHeight = halfWidth * float(kHeight) / float(kWidth);
    const Rect  window = {-halfWidth, -halfHeight, halfWidth, halfHeight};
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, depth);
    return s;
}

struct Loaded {
    std::unique_ptr<Screen> screen;
    double                  load = 0, firstFrame = 0;
};

Loaded TimedLoad(Process& p) {
    Loaded       l;
    const double start = BenchNow();
    l.screen           = Load();
    l.load             = BenchNow() - start;
    const double drawn = BenchNow();
    l.screen->Frame(p.gl.device, 0);
    l.firstFrame = BenchNow() - drawn;
    return l;
}

// ---- The fresh process of a cold load ----

int ColdChild(const std::string& path) {
    Check(BenchDropFromCache(path), "no " + path);
    EngineSceneArchive archive(path);
    Process&           p = Open(path);
    {
        Loaded l = TimedLoad(p);
        std::printf("cold %.9f %.9f\n", l.load, l.firstFrame);
        std::fflush(stdout);
    }
    CloseProcess();
    return 0;
}

struct ColdRun {
    double load = 0, firstFrame = 0;
};

ColdRun SpawnCold(const std::string& path) {
    std::string out;
    Check(BenchRunSelf(kColdFlag + path, &out), "the fresh process failed");
    ColdRun      run;
    const size_t at = out.rfind("cold ");
    Check(at != std::string::npos && std::sscanf(out.c_str() + at, "cold %lf %lf", &run.load, &run.firstFrame) == 2,
          "the fresh process reported nothing");
    return run;
}

// ---- This process's screen ----

EngineSceneArchive& Archive() {
    static EngineSceneArchive archive(PregameSlotFiles());
    Check(archive.Ready(), "the download: " + archive.Error());
    return archive;
}

struct Shared {
    std::unique_ptr<Screen>       screen;
    std::vector<GlFloorDraw>      draws;
    std::unique_ptr<GlSceneFloor> floor;
};
Shared s_shared;

void DropShared() {
    s_shared.floor.reset();
    s_shared.screen.reset();
}

Screen& SharedScreen() {
    Process& p = Open(Archive().Path());
    if (!s_shared.screen) {
        s_shared.screen = Load();
        // Until every texture is in (time standing still), then one frame written down.
        for (int i = 0; i < 60; ++i) {
            s_shared.screen->Frame(p.gl.device, 0);
            const GrTexture2dState t = GrTexture2dGetState();
            if (!t.pendingTextures && !t.queuedFiles)
                break;
        }
        GlSceneCapture capture(IGrDeviceFromHandle(p.gl.device)->m_id);
        s_shared.screen->Frame(p.gl.device, 0);
        s_shared.draws = capture.draws;
        s_shared.floor = std::make_unique<GlSceneFloor>(s_shared.draws);
    }
    return *s_shared.screen;
}

void FloorFrame() {
    s_shared.floor->Draw(kClear);
    glFinish();
}

// ---- Rows ----

void BM_PregameSceneLoadCold(benchmark::State& state) {
    const std::string path = Archive().Path();
    double            firstFrame = 0;
    for (auto _ : state) {
        const ColdRun run = SpawnCold(path);
        state.SetIterationTime(run.load);
        firstFrame += run.firstFrame;
    }
    state.counters["first_frame_ms"] = 1e3 * firstFrame / double(state.iterations());
    state.counters["content_KiB"]    = double(Archive().ContentBytes()) / 1024;
}
BENCHMARK(BM_PregameSceneLoadCold)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PregameSceneLoadWarm(benchmark::State& state) {
    DropShared();
    Process& p = Open(Archive().Path());
    TimedLoad(p);
    double firstFrame = 0;
    for (auto _ : state) {
        // Each screen goes before the next: one scene at a time.
        Loaded l = TimedLoad(p);
        state.SetIterationTime(l.load);
        firstFrame += l.firstFrame;
    }
    state.counters["first_frame_ms"] = 1e3 * firstFrame / double(state.iterations());
}
BENCHMARK(BM_PregameSceneLoadWarm)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PregameSceneFloor(benchmark::State& state) {
    SharedScreen();
    FloorFrame();
    for (auto _ : state)
        FloorFrame();
    state.counters["draws"]     = double(s_shared.draws.size());
    state.counters["triangles"] = double(s_shared.floor->Triangles());
}
BENCHMARK(BM_PregameSceneFloor)->Unit(benchmark::kMillisecond);

void BM_PregameSceneFrame(benchmark::State& state) {
    Screen&    screen = SharedScreen();
    HGrDevice  device = Open(Archive().Path()).gl.device;
    screen.Frame(device, 0);
    // A fixed step: the birds, water and idles move as in the program.
    BenchFramesBesideFloor(state, [&] { screen.Frame(device, 1.0f / 60); }, [&] { FloorFrame(); });
    state.counters["draws"] = double(s_shared.draws.size());
}
BENCHMARK(BM_PregameSceneFrame)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The floor uses the scene's textures: it goes first, the device last.
    return BenchSceneMain(argc, argv, kColdFlag, ColdChild, [] {
        DropShared();
        CloseProcess();
    });
}
