// The road into the world as a person takes it, timed on the built program
// (tests/support/KvRoad: a private Xvfb, the loopback peers playing the whole
// game, kv from this build started as tools/run starts it, xdotool typing):
//
//   cold / warm: start to the login screen, the sign-in reply to the
//       selection, Play to standing in the world, from the program's own
//       milestone lines (the fixture's typing and waits left out); cold with
//       an empty Kv.dat (the content set downloaded first), warm on the
//       filled one. Goals: warm start to standing within 6 s, Play to
//       standing within 2 s.
//   frames: the frame lines (KV_FRAME_LOG) over ten seconds standing and ten
//       walking, the road's screen and so the window 1280 x 720: frames a
//       second and the mean pass and swap per frame, beside the floor of the
//       same view (support/GameViewFloor: the agent scene drawn in this
//       process from kv's standing camera at 1280 x 720, its draws drawn
//       again by plain GL ES 3, each frame ended with glFinish). Goal: the
//       pass without the swap within 1.5 times the floor. On llvmpipe the
//       swap draws what the pass handed over, so "x_floor" is the pass and
//       the swap together over the floor.
//
//   Measured at 1280 x 720 beside the floor of the same view (Release, 15
//   cores at a load average of 5): cold 3.5 s to standing (start to the
//   login screen 1.91 s, the sign-in reply to the selection 29 ms, Play to
//   standing 1.59 s), warm 1.1 s (0.30 s, 22 ms, 0.78 s): both goals met;
//   standing 17.1 frames a second, pass 23.9 ms and swap 32.7 ms, walking
//   14.4 frames a second, pass 24.0 ms and swap 44.8 ms, beside a floor of
//   53.1 ms: the whole frame 1.07 and 1.30 times the floor, the goal of 1.5
//   met.
//
//   Measured when first written (the window at 1280 x 1024, beside the
//   world scene's mission-camera floor row; Release, 8 shared cores at a
//   load average of 12 to 14): cold 3.9 s to standing (start to the login
//   screen 1.95 s, the sign-in reply to the selection 62 ms, Play to
//   standing 1.89 s), warm
//   2.2 s (0.75 s, 36 ms, 1.44 s): both goals met; standing 12 frames a
//   second, pass 28.8 ms and swap 51.8 ms; walking 8 frames a second, pass
//   42.1 ms and swap 85.5 ms; the floor 69.2 ms (pass 0.42 and 0.61 times
//   it). Xvfb's swap (a copy into the server's frame buffer) is the larger
//   part of a frame.
//
// llvmpipe runs on one thread (LP_NUM_THREADS=0 unless set) in both, as in the
// scene benchmarks.
#include <chrono>
#include <thread>

#include "peer/PeerWholeGame.h"
#include "support/GameViewFloor.h"
#include "RoadBench.h"

namespace {

constexpr double WARM_TO_STANDING_GOAL_MS = 6000, PLAY_TO_STANDING_GOAL_MS = 2000, PASS_GOAL_X_FLOOR = 1.5;
constexpr uint32_t FRAME_SECONDS = 10;

struct RoadTimes {
    double startToLogin = 0, signInToList = 0, playToStanding = 0;
    double Total() const { return startToLogin + signInToList + playToStanding; }
};

// The mean of the frame lines written after `from` bytes of the log.
struct FrameMeans {
    double framesPerSecond = 0, passMs = 0, swapMs = 0;
};

struct Measured {
    RoadTimes  cold, warm;
    FrameMeans standing, walking;
    double     floorMs = 0;
};



RoadTimes TimesOf(const KvRoad& road) {
    return {RoadBenchBetween(road, "process start", "login screen shown"), RoadBenchBetween(road, "login reply", "selection listed"),
            RoadBenchBetween(road, "game play record", "Standing in the world")};
}

FrameMeans FramesSince(const KvRoad& road, size_t from) {
    const KvFrameRate rate = road.FrameRateSince(from);
    return {rate.perSecond, rate.passMs, rate.swapMs};
}

void Hold(uint32_t seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

void RunRoad(Measured* out) {
    KvRoad road;
    road.SetScreenSize(1280, 720);
    if (!road.Start("--travel " + std::to_string(PEER_SCENARIO_WHOLE_GAME)))
        RoadBenchFail("X server, content set or peers");
    if (!road.StartKv() || !road.AnswerInstallSplash() || !road.FindGameWindow() ||
        !road.WaitForMilestone("login screen shown") || !road.SignInAndPlayToStanding())
        RoadBenchFail("the cold road did not reach the world", &road);
    out->cold = TimesOf(road);
    road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y);
    size_t from = road.Log().size();
    Hold(FRAME_SECONDS);
    out->standing = FramesSince(road, from);
    if (!road.KeyDown("w"))
        RoadBenchFail("the forward key", &road);
    from = road.Log().size();
    Hold(FRAME_SECONDS);
    out->walking = FramesSince(road, from);
    road.KeyUp("w");
    const std::string log = road.Log();
    if (road.Terminate() != 0)
        RoadBenchFail("kv did not end with 0", &road);
    size_t      draws = 0;
    std::string why;
    out->floorMs = KvStandingViewFloorMs(log, 1280, 720, &draws, &why);
    if (out->floorMs <= 0)
        RoadBenchFail("the floor: " + why, &road);

    // The window first found may be the start-up splash: found again once
    // the login screen shows.
    if (!road.StartKv() || !road.FindGameWindow() || !road.WaitForMilestone("login screen shown") ||
        !road.FindGameWindow() || !road.SignInAndPlayToStanding())
        RoadBenchFail("the warm road did not reach the world", &road);
    out->warm = TimesOf(road);
    if (road.Terminate() != 0)
        RoadBenchFail("kv did not end with 0 (warm)", &road);
}



void TimesRow(const char name[], const RoadTimes& t) {
    RoadBenchRow(name, t.Total(), [t](benchmark::State& state) {
        state.counters["start_to_login_ms"]   = t.startToLogin;
        state.counters["signin_to_list_ms"]   = t.signInToList;
        state.counters["play_to_standing_ms"] = t.playToStanding;
        state.counters["goal_ms"]             = WARM_TO_STANDING_GOAL_MS;
        state.counters["play_goal_ms"]        = PLAY_TO_STANDING_GOAL_MS;
    });
}

void FramesRow(const char name[], const FrameMeans& f, double floorMs) {
    RoadBenchRow(name, f.passMs, [f, floorMs](benchmark::State& state) {
        state.counters["frames_per_s"] = f.framesPerSecond;
        state.counters["swap_ms"]      = f.swapMs;
        state.counters["floor_ms"]     = floorMs;
        state.counters["x_floor"]      = floorMs > 0 ? (f.passMs + f.swapMs) / floorMs : 0;
        state.counters["goal_x"]       = PASS_GOAL_X_FLOOR;
    });
}

}  // namespace

int main(int argc, char** argv) {
    RoadBenchInit(&argc, argv);
    Measured m;
    RunRoad(&m);
    TimesRow("GameRoad/cold", m.cold);
    TimesRow("GameRoad/warm", m.warm);
    FramesRow("GameRoad/standing_pass", m.standing, m.floorMs);
    FramesRow("GameRoad/walking_pass", m.walking, m.floorMs);
    return RoadBenchRun();
}
