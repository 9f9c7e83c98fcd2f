// The game view's whole pass beside the same world drawn by the world
// scene's own calls, at 1280 x 720 on Mesa's llvmpipe without a display.
//
// Pass: one step of the tests' control rig (tick, update, prepare and render
// of the frame system) with the game view (child 6's class) over the set's
// map with the agent scene's characters (support/AgentScene: a player's
// character and a monster), its camera posed at the agent scene's (a
// cutscene's pose), ended with glFinish. Beside it, in the same loop and on
// the same device: the agent scene's frame (the agent view's camera and
// update, then the world scene's frame: the models' clock, MapSetView, the
// agent view's models, the reflection pass, MapRender, the
// post-processing), also ended with glFinish. Each iteration times both by the process's CPU time (llvmpipe
// runs single-threaded with LP_NUM_THREADS=0, so the CPU time is the stable
// measure): "view_ms" and "scene_ms" are their means, "x_scene" their ratio.
// Goal: within 1.1 times (the view adds no work of its own worth measuring
// beside the world). Argument 0 draws the desktop HUD as the view makes it;
// 1 hides it as a cutscene does (the world alone).
//
// Measured with the characters (8 shared cores under a load average of 21
// to 23, other builds running; single-threaded llvmpipe), two runs: with the
// HUD the pass 98.7 and 91.3 ms of CPU beside the agent scene's 116.0 and
// 106.9 ms (0.85 and 0.85 times); with the HUD hidden 93.2 and 99.5 ms
// beside 104.4 and 116.9 ms (0.89 and 0.85 times): the goal of 1.1 met. The
// scene's frame steps the world by its own 0.05 s where the rig's pass takes
// 16 ms, which may be why it costs a little more.
//
// Measured before the characters were drawn (8 shared cores under a load average of 11 to 16,
// other builds running; single-threaded llvmpipe), two runs: with the HUD
// the pass 96.3 and 102.6 ms of CPU beside the scene's 92.1 and 99.4 ms
// (1.05 and 1.03 times); with the HUD hidden 94.5 and 95.7 ms beside 91.1
// and 92.1 ms (1.04 and 1.04 times): the goal of 1.1 met.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>
#include <time.h>

#include <cmath>
#include <memory>

#include "Client/AgentView/AvApi.h"
#include "Client/Cinematic/Cli/CineCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/GmCam.h"
#include "Client/Ui/Game/GmCamCtlSpecial.h"
#include "Client/Ui/Game/GmCamFakeWorld.h"
#include "Client/Ui/Game/GmView.h"
#include "Client/Ui/UiGame.h"
#include "Engine/Frame/FrameInt.h"
#include "support/CtlRig.h"
#include "support/AgentScene.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720;

CineCamera g_benchPose{};

bool BenchPoseCinematic(float, CineCamera* pose) {
    *pose = g_benchPose;
    return true;
}

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_GmViewPass(benchmark::State& state) {
    AgentSceneArchive archive;
    if (!archive.Ready()) {
        state.SkipWithError(archive.Error().c_str());
        return;
    }
    PrefInit();
    FakeWorld world;
    g_world = &world;
    GmCamSetWorld(&kFakeOps);
    GmCamSpecialWorldOps special = *GmCamSpecialWorld();
    special.cinematic            = BenchPoseCinematic;
    GmCamSetSpecialWorld(&special);
    GmCamInit();
    {
        CtlRig rig(kWidth, kHeight);
        if (!rig.Ready()) {
            state.SkipWithError("no GL device");
            return;
        }
        // The scene's 60 degrees wide at 16:9, as the view's height-held 4:3 diagonal field of view.
        const float halfHeight = std::tan(float(M_PI) / 6) * float(kHeight) / float(kWidth);
        g_benchPose            = {{0, 0, -1000}, {100, 0, 0}, 2 * std::atan(halfHeight * 5.0f / 3.0f), 0};
        GmCamSetMode(GMCAM_MODE_CINEMATIC, 1);
        FrameId view = FrameCreate(0, FRAME_STYLE_FILL_PARENT, CONTROL_GAME_VIEW, GmViewProc, 0, u"GmView");
        if (state.range(0))
            GmViewSetShowTypeAll(view, GMVIEW_SHOW_CINEMATIC, false);
        AgentSceneSetup setup;
        setup.world.width  = kWidth;
        setup.world.height = kHeight;
        setup.world.device = rig.device;
        auto scene         = std::make_unique<AgentScene>(archive, setup);
        if (!scene->Ready()) {
            state.SkipWithError(scene->Error().c_str());
            FrameDestroy(view);
            return;
        }
        g_benchPose.position = scene->Eye();
        g_benchPose.lookAt   = scene->Target();
        world.agents[1].position = scene->Target();
        FrameBroadcastMsg(AV_UI_CONTROLLED_AGENT, 1, 0);
        // Every program compiled and every file in before the timing.
        for (uint32_t i = 0; i < 20; ++i) {
            rig.Step(16);
            scene->Frame(false);
        }
        glFinish();
        double viewSeconds = 0, sceneSeconds = 0;
        for (auto _ : state) {
            const double t0 = CpuSeconds();
            rig.Step(16);
            glFinish();
            const double t1 = CpuSeconds();
            scene->Frame(false);
            glFinish();
            const double t2 = CpuSeconds();
            viewSeconds += t1 - t0;
            sceneSeconds += t2 - t1;
        }
        const double n           = double(state.iterations());
        state.counters["view_ms"]  = viewSeconds / n * 1e3;
        state.counters["scene_ms"] = sceneSeconds / n * 1e3;
        state.counters["x_scene"]  = sceneSeconds > 0 ? viewSeconds / sceneSeconds : 0;
        FrameDestroy(view);
        rig.Step(16);
        scene.reset();
    }
    GmCamSetSpecialWorld(nullptr);
    GmCamSetWorld(nullptr);
    g_world = nullptr;
}
BENCHMARK(BM_GmViewPass)->Arg(0)->Arg(1)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
