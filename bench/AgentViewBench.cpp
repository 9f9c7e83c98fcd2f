// The agent view's per-frame cost with a crowd: 500 player characters
// (each its own composite model of the set's player parts) walking in lanes
// on the set's map (support/AgentScene's world, 1280 x 720 on Mesa's
// llvmpipe without a display), no streaks. The camera looks down on the
// whole crowd, so that every view is in sight and the view has no culling
// to win by. Two rows: shadow mode 3, as the game starts (the pool's nine
// rendered shadows for the controlled character and its nearest, the blob
// for the rest), and mode 1 (blobs only), the same view without drawing
// into the pool's textures.
//
// Each iteration is one step of 50 ms: the agents' clock (AgentMsgTime and
// AgentTick, untimed), then, timed by the process's CPU time (llvmpipe runs
// single-threaded with LP_NUM_THREADS=0, so the CPU time is the stable
// measure):
//   view_ms   AvSetCamera, AvUpdate and AvRender into a list, the list not
//             drawn. Per view, AvUpdate reads its movement agent's point,
//             velocity and facing, the ground's height under it, places its
//             model (ModelSetPosition) when it moved or turned, chooses its
//             animation, steps its triggers, bar and partition cell;
//             AvRender applies a sequence asked for, fades, updates the
//             shadow (mode 3: nine models drawn into their pool textures on
//             the device; the others' blob decals placed and shaded) and
//             updates the model into the list (ModelUpdate: the animation
//             advanced, the skeleton posed, the world matrix set), each entry
//             a reference of its own;
//   floor_ms  the work any agent view must do, written by hand: a plain loop
//             over 500 records that reads each movement agent's point,
//             velocity and facing, places its model (ModelSetPosition, its
//             height the ground's where it started: the floor reads no
//             ground) and updates it into a list (ModelUpdate), on the same
//             models the views made. ModelSetPosition marks the pose dirty,
//             so the floor's update advances and poses every model as the
//             view's does: both sides pose each of the 500 models once a
//             step (the view nine of them in the shadows' pass, after which
//             its own update moves them by 0);
//   frame_ms  the agent scene's whole frame with drawing (the view's
//             update, the world's frame with the views' models, glFinish).
// The two timed sides take turns at running first after the frame, whose
// drawing leaves the caches cold for the first: the floor used to run
// second always, on models the view had just touched.
// "x_floor" is view_ms over floor_ms: goal within 1.5 times. "models" and
// "floor_models" are the lists' lengths (500 each: every view in sight and
// drawn; the shadows' decals are the map's), "peak_kb_per_agent" the
// growth of the peak resident size from the loaded world to the crowd
// walking, over the agents (the first row only: the peak is the process's).
// Each model is updated by all three, each with the step's seconds, so the
// crowd's animations run three times as fast as its clock: the same work
// per update.
//
// Measured (Release, 15 shared cores under a load average of 22 to 30;
// single-threaded llvmpipe), three runs each, alternating with the bench as
// it was (the floor always second, mode 3 alone): before, the view 6.77,
// 7.89 and 6.23 ms beside 0.98, 1.43 and 0.64 (6.9, 5.5 and 9.7 times);
// after, mode 3: 7.19, 5.66 and 6.51 ms beside 1.46, 1.24 and 1.46 (4.9,
// 4.6 and 4.4 times, median 4.6); mode 1: 2.12, 2.30 and 1.80 ms beside
// 1.18, 1.27 and 1.02 (1.80, 1.81 and 1.77 times). The view's own time is
// unchanged within the noise: the smaller ratio is the floor's cold start.
// The goal of 1.5 is not met in either mode. The frame with drawing 138 to
// 182 ms; 911 to 912 KB of peak resident size per agent (its composite's
// painted textures most).
//
// Where the view's time goes (perf with call graphs, 200 steps, the timed
// passes only):
//   - mode 3's pool shadows, about 4.5 ms of the 6.5: llvmpipe drawing the
//     nine characters into their 128 x 128 targets, about 0.5 ms each. The
//     engine's flush hands the commands to GL without a glFlush, so
//     llvmpipe rasterises a target when the next target's clear changes
//     the framebuffer: in a profile the time shows in the clears, but with
//     a glFlush put before each clear (a trial) the clear took 10 us and
//     the flush 0.5 to 0.8 ms. Leaving the clears out (a trial, the
//     pictures then wrong) took the view to 3.9 ms, most likely because the nine
//     targets share one depth texture, which then turned most of the next
//     character's fragments away. Staying off the back buffer between the
//     nine targets, or all nine drawn into one texture, changed nothing
//     the load lets through.
//   - in mode 1, the model updates (ModelUpdate: posing, world matrices)
//     take about as long in the view as the whole floor; the rest is many
//     small reads of each view's model, skeleton, geometry and agent
//     records (skeleton and file flags, the ground's height, facing,
//     sequence starts and trigger cancels, the list's references), each a
//     few per cent. The file and skeleton flags cannot be kept by the view:
//     a composite's model changes its geometry when it is combined again.
//   - a character's name was looked up (and, for an agent the character
//     client has no record of, encoded afresh) on every animation start,
//     for a log line that is written only when the animation's rate is out
//     of bounds; it is looked up for the line alone now.
//
// Measured again (Release, load average 47 to 51, three runs): mode 3 the
// view 4.56, 5.71 and 5.73 ms beside 1.57, 1.89 and 1.81 (2.9, 3.0 and 3.2
// times); mode 1 2.68, 3.95 and 3.13 beside 1.47, 2.07 and 1.62 (1.8, 1.9
// and 1.9 times). The nine pool shadows cost 0.2 to 0.3 ms each here (0.6
// in a run at load 27). Trials with timers put in the shadow's drawing
// (not kept) and the frame left out of the loop, caches warm: the view 2.9
// ms in mode 3, 1.45 in mode 1; per pool shadow, the draw call (vertices
// and binning) about 0.07 ms and llvmpipe's rasterising of the target
// about 0.14 ms, which runs in the next target's glClear (the framebuffer
// changes): a glFlush or glFinish put after the draw takes those 0.14 ms
// and the clear then takes 5 us. Five rounds in turn, the frame left out
// (medians): the view 4.41 ms; with each shadow drawn into a sixteenth of
// its target (a trial) 3.87; with the pool's drawing skipped 2.33. The
// pixels are about a quarter of the pool's cost: the rest goes with the
// draws and their triangles (vertices, setup, binning), so a cheaper
// silhouette shader alone would not take it far. Of the view's own CPU
// time (perf, the timed passes), the model updates the floor also makes
// are about 35 %, AvUpdate 14 % (the ground under a moved view 3.5,
// placing the model 2.8, the facing 1.4), the render list's references
// 3 %: mode 1 alone stays near 1.8 times, so 1.5 needs the pool's
// drawing nearly free as well as a leaner view, and neither was found in
// reach without changing what is drawn.
#include <benchmark/benchmark.h>

#include <GLES3/gl3.h>
#include <sys/resource.h>
#include <time.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Client/AgentView/AvAgent.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvCharData.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvShadow.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Path/PathPoint.h"
#include "Engine/Model/MdlApi.h"
#include "support/AgentScene.h"
#include "support/CharClasses.h"

namespace {

constexpr uint32_t kWidth = 1280, kHeight = 720;
constexpr uint32_t kColumns = 25, kRows = 20, kAgents = kColumns * kRows;
constexpr uint32_t kFirstAgent = 100, kFirstPlayer = 100;
constexpr float    kSpacing = 50;
// Each lane 160 units long, walked at a quarter of 400 units a second (1.6 s)
// and turned round every 40 steps (2 s): walking most of the time.
constexpr float    kLane = 160, kMoveSpeed = 0.25f;
constexpr uint32_t kTurnSteps = 40;
constexpr uint32_t kStepMs    = 50;
constexpr float    kStep      = kStepMs / 1000.0f;
// The lake's near shore (where the agent scene stands its player), the crowd
// on the slope behind it, away from the water.
constexpr Vec2 kShore{4608, 1700};

double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long PeakKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct CrowdRecord {
    AgentId id;
    HModel  model;
    float   z;
    Vec2    start;
};

void ReleaseList(TArray<HGrModel>* list) {
    for (HGrModel h : *list)
        HandleClose(HandleRecOf(h));
    list->SetCount(0);
}

// The crowd's lanes: out from the start on even turns, back on odd ones.
void Turn(const std::vector<CrowdRecord>& crowd, uint32_t turn) {
    for (const CrowdRecord& r : crowd) {
        const Vec2 to = turn % 2 ? r.start : Vec2{r.start.x, r.start.y - kLane};
        AgentMoveTo(r.id, {to, 0, nullptr}, kMoveSpeed, 1, turn + 1);
    }
}

void BM_AgentViewCrowd(benchmark::State& state) {
    AgentSceneArchive archive;
    if (!archive.Ready()) {
        state.SkipWithError(archive.Error().c_str());
        return;
    }
    const uint32_t shadowMode = AvShadowGetMode();
    AvShadowSetMode(uint32_t(state.range(0)));
    AgentSceneSetup setup;
    setup.characters       = false;
    setup.world.width      = kWidth;
    setup.world.height     = kHeight;
    setup.world.ringRadius = 0;
    auto scene             = std::make_unique<AgentScene>(archive, setup);
    if (!scene->Ready()) {
        state.SkipWithError(scene->Error().c_str());
        scene.reset();
        AvShadowSetMode(shadowMode);
        return;
    }
    CharClassesSet(5);
    // The world's files in and its programs compiled before the crowd.
    for (uint32_t i = 0; i < 10; ++i)
        scene->Frame(false);
    glFinish();
    const long worldKb = PeakKb();

    // The crowd's grid: its near edge 200 units behind the shore, facing the lake.
    std::vector<CrowdRecord> crowd;
    const float              x0 = kShore.x - (kColumns - 1) * kSpacing / 2, y0 = kShore.y - 200;
    for (uint32_t i = 0; i < kAgents; ++i) {
        const Vec2        at{x0 + float(i % kColumns) * kSpacing, y0 - float(i / kColumns) * kSpacing};
        AgentCreateParams p{};
        p.id          = kFirstAgent + i;
        p.classData   = CHAR_CLASS_PLAYER_BASE | 0;
        p.agentDef    = KV_AGENTDEF_CHAR;
        p.point       = {at, 0, nullptr};
        p.facing      = {0, 1};
        p.facingMode  = 1;
        p.maxSpeed    = 400;
        p.moveSpeed   = 1;
        p.targetPoint = p.segmentPoint = PathPointInvalid();
        if (!AgentMsgCreate(p)) {
            state.SkipWithError("an agent of the crowd is not made");
            break;
        }
        // As the character client makes a player's view (see support/AgentScene).
        AvCharDestroy(p.id);
        AvCharDataGet(p.id)->status = 0;
        AvCharCreateEx(p.id, p.classData, kFirstPlayer + i);
        crowd.push_back({p.id, nullptr, MapGetTerrainAltitude({at.x, at.y, 0}), at});
    }
    if (crowd.size() == kAgents) {
        AvSetControlledAgent(crowd[kAgents / 2].id);
        // Above the crowd's far side, looking down on its middle.
        const float depth = (kRows - 1) * kSpacing + kLane;
        const Vec2  mid{kShore.x, y0 - depth / 2};
        const float ground = MapGetTerrainAltitude({mid.x, mid.y, 0});
        scene->World()->SetCamera({mid.x, mid.y - 1300, ground - 1100}, {mid.x, mid.y, ground});

        uint32_t step = 0, turn = 0;
        auto     tick = [&] {
            if (step++ % kTurnSteps == 0)
                Turn(crowd, turn++);
            AgentMsgTime(kStepMs);
            AgentTick(kStepMs);
        };
        // Every composite painted and every program compiled before the timing.
        for (uint32_t i = 0; i < 20; ++i) {
            tick();
            scene->Frame(false);
        }
        glFinish();
        for (CrowdRecord& r : crowd) {
            CAvAgent* view = AvFindChar(r.id);
            r.model        = view ? view->m_model : nullptr;
            if (!r.model)
                state.SkipWithError("a view of the crowd has no model");
        }
        const long crowdKb = PeakKb();

        const Vec3       eye = scene->World()->Eye(), target = scene->World()->Target();
        TArray<HGrModel> list;
        double           viewSeconds = 0, floorSeconds = 0, frameSeconds = 0;
        uint32_t         viewModels = 0, floorModels = 0;
        // The frame's drawing leaves the caches cold for whichever side runs
        // next: the two sides take turns at running first, so that neither
        // finds the models warm from the other more often.
        auto view = [&] {
            const double t0 = CpuSeconds();
            AvSetCamera(eye, target);
            AvUpdate(kStep);
            uint32_t first = 0, count = 0;
            AvRender(kStep, &list, &first, &count);
            viewSeconds += CpuSeconds() - t0;
            viewModels = list.Count();
            ReleaseList(&list);
        };
        auto floor = [&] {
            const double t0 = CpuSeconds();
            for (const CrowdRecord& r : crowd) {
                PathPoint point;
                Vec2      velocity, facing;
                AgentGetPoint(&point, r.id);
                AgentGetVelocity(&velocity, r.id);
                AgentGetFacing(&facing, r.id);
                benchmark::DoNotOptimize(velocity);
                ModelSetPosition(r.model, {point.position.x, point.position.y, r.z}, {facing.x, facing.y, 0},
                                 {0, 0, -1});
                ModelUpdate(r.model, kStep, &list, 0);
            }
            floorSeconds += CpuSeconds() - t0;
            floorModels = list.Count();
            // ModelUpdate lends its handles (the view's list holds references).
            list.SetCount(0);
        };
        uint32_t iteration = 0;
        for (auto _ : state) {
            tick();
            ModelTick(kStep);
            if (iteration++ % 2) {
                floor();
                view();
            } else {
                view();
                floor();
            }

            // The world's frame alone: a second update on the same step of
            // the agents would find the crowd still and stand it, and the next
            // timed update would start every walk again.
            const double t0 = CpuSeconds();
            scene->World()->Frame(false);
            glFinish();
            frameSeconds += CpuSeconds() - t0;
        }
        const double n                 = double(state.iterations());
        state.counters["view_ms"]      = viewSeconds / n * 1e3;
        state.counters["floor_ms"]     = floorSeconds / n * 1e3;
        state.counters["frame_ms"]     = frameSeconds / n * 1e3;
        state.counters["x_floor"]      = floorSeconds > 0 ? viewSeconds / floorSeconds : 0;
        state.counters["models"]       = viewModels;
        state.counters["floor_models"] = floorModels;
        // The peak is the process's: a later row finds it raised by an
        // earlier one, and only the first row's growth is the crowd's.
        static bool s_peakFresh = true;
        if (s_peakFresh)
            state.counters["peak_kb_per_agent"] = double(crowdKb - worldKb) / kAgents;
        s_peakFresh = false;
    }
    // The scene clears the views and the agents.
    scene.reset();
    AvShadowSetMode(shadowMode);
}
// Mode 3 as the game starts; mode 1 (blobs only) shows the view without the
// pool shadows' drawing.
BENCHMARK(BM_AgentViewCrowd)->ArgName("shadow_mode")->Arg(3)->Arg(1)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
