// The interface's start on the built program (tests/support/KvRoad: a
// private Xvfb, the loopback peers, kv from this build started as tools/run
// starts it), timed from the program's own milestone lines in one process:
//
//   ui_init: UiInit alone (the line "Interface start-up: from A ms to B ms":
//       the device, the frame system, the languages and the interface
//       context).
//   ui_init_to_pregame: from the same start to the first presented frame of
//       the pre-game (the milestone "login screen shown", on the same clock):
//       UiInit, the root and game frames, the pre-game's first screen and its
//       first frame.
//
// Warm starts only (the content set already in Kv.dat, written by a first
// start that is not counted), the median of RUNS starts; the ratio of the
// two is the row's counter. Goal: the pre-game's first frame within 1.5
// times UiInit.
//
// Two more rows give the parts of the road after UiInit that the program
// times itself (its line "Game start after the interface: ..."): the sound's
// start and the root frame's creation; the rest is the first frame.
//
// The sound device's open (OpenAL Soft's device and context: 64 to 150 ms
// of waiting at a load average near 30, for about 8 million instructions)
// was the largest part after UiInit; it is now begun on a thread of its own
// before the download decides, and the sound's start takes it: 3 to 17 ms
// against 180 to 650 ms; from UiInit's end to the login screen a median of
// 273 ms against 698 ms over 15 warm starts each (load average 27 to 29).
//
// Measured when written (Release, 8 shared cores, llvmpipe): at a load
// average of about 12, UiInit 68 to 133 ms and the pre-game's first frame
// 117 to 244 ms after the same start, a ratio of 1.72 to 1.83 (goal not
// met); at a load average of 20 to 30 the ratio was 4.8 to 5.6 (UiInit 91
// to 121 ms, the first frame 461 to 587 ms): the first frame's pass, which
// draws the login scene, grows most with the load.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "RoadBench.h"

namespace {

constexpr int    RUNS       = 5;
constexpr double GOAL_RATIO = 1.5;

struct StartTimes {
    double uiInit = 0, toPregame = 0;
    // The parts after UiInit that the program times itself.
    double sound = 0, rootFrame = 0;
};

// The program's own account of UiInit: its start and end (ms, monotonic).
void UiInitTimes(const KvRoad& road, double* from, double* to) {
    const std::string log = road.Log();
    const size_t      at  = log.find("Interface start-up: from ");
    if (at == std::string::npos ||
        std::sscanf(log.c_str() + at, "Interface start-up: from %lf ms to %lf ms", from, to) != 2)
        RoadBenchFail("no interface start-up line", &road);
}

// The program's account of what follows UiInit: the sound's start and the
// root frame's creation (ms).
void AfterUiInit(const KvRoad& road, double* sound, double* rootFrame) {
    const std::string log = road.Log();
    const size_t      at  = log.find("Game start after the interface: ");
    unsigned long long soundUs = 0, rootUs = 0;
    if (at == std::string::npos ||
        std::sscanf(log.c_str() + at, "Game start after the interface: sound %llu us, root frame %llu us", &soundUs,
                    &rootUs) != 2)
        RoadBenchFail("no line of the game start after the interface", &road);
    *sound     = double(soundUs) / 1000;
    *rootFrame = double(rootUs) / 1000;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

StartTimes Run() {
    KvRoad road;
    if (!road.Start())
        RoadBenchFail("X server, content set or peers");
    if (!road.StartKv() || !road.AnswerInstallSplash() || !road.WaitForMilestone("login screen shown"))
        RoadBenchFail("the first start did not reach the login screen", &road);
    if (road.Terminate() != 0)
        RoadBenchFail("kv did not end with 0", &road);
    std::vector<double> init, toPregame, sound, rootFrame;
    for (int i = 0; i < RUNS; ++i) {
        if (!road.StartKv() || !road.WaitForMilestone("login screen shown"))
            RoadBenchFail("a warm start did not reach the login screen", &road);
        double      from = 0, to = 0;
        KvMilestone shown;
        UiInitTimes(road, &from, &to);
        if (!road.Milestone("login screen shown", &shown))
            RoadBenchFail("no milestone \"login screen shown\"", &road);
        init.push_back(to - from);
        toPregame.push_back(shown.ms - from);
        double soundMs = 0, rootMs = 0;
        AfterUiInit(road, &soundMs, &rootMs);
        sound.push_back(soundMs);
        rootFrame.push_back(rootMs);
        if (road.Terminate() != 0)
            RoadBenchFail("kv did not end with 0 (warm)", &road);
    }
    return {Median(init), Median(toPregame), Median(sound), Median(rootFrame)};
}

}  // namespace

int main(int argc, char** argv) {
    RoadBenchInit(&argc, argv);
    const StartTimes t = Run();
    const double     ratio = t.uiInit > 0 ? t.toPregame / t.uiInit : 0;
    RoadBenchRow("UiStartRoad/ui_init/warm", t.uiInit, [](benchmark::State&) {});
    RoadBenchRow("UiStartRoad/ui_init_to_pregame/warm", t.toPregame, [ratio](benchmark::State& state) {
        state.counters["ratio"]      = ratio;
        state.counters["goal_ratio"] = GOAL_RATIO;
    });
    RoadBenchRow("UiStartRoad/sound_start/warm", t.sound, [](benchmark::State&) {});
    RoadBenchRow("UiStartRoad/root_frame/warm", t.rootFrame, [](benchmark::State&) {});
    return RoadBenchRun();
}
