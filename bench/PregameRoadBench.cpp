// The pre-game road as a person takes it, timed on the built program
// (tests/support/KvRoad: a private Xvfb, the loopback peers, kv from this
// build started as tools/run starts it, xdotool typing):
//
//   cold / warm: the start to the login screen (cold: an empty Kv.dat, the
//       content set downloaded first; warm: the filled one), and the login
//       key to the character scene listed and to it with every slot model
//       loaded and posed ("selection posed"), from the program's own
//       milestone lines and the key's moment on the same monotonic clock.
//       Goals: warm start to the login screen within 2 s, login to the
//       character scene within 1.5 s.
//   creation (warm, the account given four more slots): the Create click to
//       the created reply, the Play click on the selection that comes back
//       with the new character selected to the game entered ("pre-game frame
//       destroyed"), and the Create click to the game entered as a person
//       takes it (the selection's return to rest and the Play click, with
//       the pointer resting on the button 0.4 s first, included). No goal.
//   floor: the engine scene's cold load (bench_EngineScene's row, run as its
//       own process): a device, a map and its first frame from a fresh
//       archive, what the road's screens load at the least.
//
// Measured when written (Release, 8 shared cores at a load average of about
// 13): start to the login screen 1.94 s cold and 0.95 s warm, the login key
// to the selection listed 256 ms cold and 242 ms warm (goals met), beside the
// engine scene's cold load of 130 ms. Again with every model posed (load
// average about 15): start to the login screen 1.99 s cold, 0.78 s warm; the
// login key to the selection listed 245 ms cold, 303 ms warm, to every model
// posed 1249 ms cold (the slots' item files fetched first, their poll once a
// second) and 320 ms warm, beside the engine scene's cold load of 180 ms.
// With creation, at a load average of about 35 (every time above longer):
// the Create click to the created reply 449 ms, Play to the game entered
// 1386 ms, the Create click to the game entered 2746 ms; start to the login
// screen 6.1 s cold and 2.5 s warm, the login key to every model posed
// 1552 ms cold and 566 ms warm, the engine scene's cold load 1456 ms. A
// second run at a load average of about 40: 564 ms, 347 ms and 1980 ms (the
// Play leg varies most), the engine scene's cold load 1769 ms.
#include <chrono>
#include <thread>
#include <utility>

#include "RoadBench.h"
#include "support/KvCreateRoad.h"

namespace {

constexpr double WARM_START_GOAL_MS = 2000, LOGIN_TO_SCENE_GOAL_MS = 1500;

struct RoadTimes {
    double startToLogin = 0, loginToListed = 0, loginToPosed = 0;
};

// From the login screen: signed in, on to the selection listed and posed.
void LoginToScene(KvRoad& road, RoadTimes* times) {
    if (!road.Click(KvRoad::EMAIL_X, KvRoad::EMAIL_Y) || !road.Key("End") || !road.Key("BackSpace", 40) ||
        !road.Type(KvRoad::EMAIL) || !road.Click(KvRoad::PASSWORD_X, KvRoad::PASSWORD_Y) ||
        !road.Type(KvRoad::PASSWORD) || !road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y))
        RoadBenchFail("typing the sign-in", &road);
    const double key = KvNowMs();
    if (!road.Key("Return"))
        RoadBenchFail("the login key", &road);
    KvMilestone listed, posed;
    if (!road.WaitForMilestone("selection listed") || !road.Milestone("selection listed", &listed))
        RoadBenchFail("the selection was never listed", &road);
    if (!road.WaitForMilestone("selection posed", 0, 60000) || !road.Milestone("selection posed", &posed))
        RoadBenchFail("the selection's models were never all posed", &road);
    times->loginToListed = listed.ms - key;
    times->loginToPosed  = posed.ms - key;
}

struct CreateTimes {
    double createToCreated = 0, playToEntered = 0, createToEntered = 0;
};

// From the login screen of a warm start: signed in, a new character asked
// for through the creation screens (KvCreateRoad.h) and played.
void CreateAndPlay(KvRoad& road, CreateTimes* times) {
    if (!road.TypeSignIn(KvRoad::EMAIL, KvRoad::PASSWORD) || !road.WaitForMilestone("selection listed") ||
        !road.WaitForSelectionAtRest())
        RoadBenchFail("the sign-in before creation", &road);
    const size_t professions = road.PeerCount("game", 96);
    if (!KvCreateToName(road, nullptr) ||
        !road.WaitUntil([&] { return road.PeerCount("game", 96) > professions; }, 60000) ||
        !KvCreateChooseEnglish(road) ||
        !KvRetype(road, KvCreatePlaces::NAME_X, KvCreatePlaces::NAME_Y, "Mira Oakheart"))
        RoadBenchFail("the creation screens", &road);
    double click = 0;
    if (!KvCreatePress(road, &click))
        RoadBenchFail("the Create click", &road);
    KvMilestone created, entered;
    if (!road.WaitForMilestone("created reply", 0, 30000) || !road.Milestone("created reply", &created))
        RoadBenchFail("no created reply", &road);
    if (!road.WaitForSelectionAtRest(created.ms) || !road.MoveTo(KvRoad::PLAY_X, KvRoad::PLAY_Y))
        RoadBenchFail("the selection did not come back", &road);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const double play = KvNowMs();
    if (!road.Click(KvRoad::PLAY_X, KvRoad::PLAY_Y) || !road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y) ||
        !road.WaitForMilestone("pre-game frame destroyed") || !road.Milestone("pre-game frame destroyed", &entered))
        RoadBenchFail("Play did not enter the game", &road);
    if (road.LogCount("Playing as Mira Oakheart") != 1)
        RoadBenchFail("the game was entered with another character", &road);
    times->createToCreated = created.ms - click;
    times->playToEntered   = entered.ms - play;
    times->createToEntered = entered.ms - click;
}

void Run(RoadTimes* cold, RoadTimes* warm, CreateTimes* create) {
    KvRoad road;
    if (!road.Start())
        RoadBenchFail("X server, content set or peers");
    if (!road.StartKv() || !road.AnswerInstallSplash() || !road.FindGameWindow() ||
        !road.WaitForMilestone("login screen shown"))
        RoadBenchFail("the cold start did not reach the login screen", &road);
    cold->startToLogin = RoadBenchBetween(road, "process start", "login screen shown");
    LoginToScene(road, cold);
    if (road.Terminate() != 0)
        RoadBenchFail("kv did not end with 0", &road);
    // The window first found may be the start-up splash: found again once
    // the login screen shows.
    if (!road.StartKv() || !road.FindGameWindow() || !road.WaitForMilestone("login screen shown") ||
        !road.FindGameWindow())
        RoadBenchFail("the warm start did not reach the login screen", &road);
    warm->startToLogin = RoadBenchBetween(road, "process start", "login screen shown");
    LoginToScene(road, warm);
    if (road.Terminate() != 0)
        RoadBenchFail("kv did not end with 0 (warm)", &road);
    // The five start characters fill the account's own slots: creation
    // needs a free one.
    if (!road.StopAuth() || !road.RestartAuth("--extra-slots 4"))
        RoadBenchFail("the auth peer with more slots", &road);
    if (!road.StartKv() || !road.FindGameWindow() || !road.WaitForMilestone("login screen shown") ||
        !road.FindGameWindow())
        RoadBenchFail("the start before creation did not reach the login screen", &road);
    CreateAndPlay(road, create);
    if (road.Terminate() != 0)
        RoadBenchFail("kv did not end with 0 (creation)", &road);
}

void TimesRow(const char name[], double ms, double goalMs, double floorMs) {
    RoadBenchRow(name, ms, [goalMs, floorMs](benchmark::State& state) {
        state.counters["goal_ms"]  = goalMs;
        state.counters["floor_ms"] = floorMs;
    });
}

}  // namespace

int main(int argc, char** argv) {
    RoadBenchInit(&argc, argv);
    RoadTimes   cold, warm;
    CreateTimes create;
    Run(&cold, &warm, &create);
    const double floorMs = RoadBenchSiblingRow("bench_EngineScene", "BM_EngineSceneLoadCold", "real_time");
    TimesRow("PregameRoad/start_to_login/cold", cold.startToLogin, WARM_START_GOAL_MS, floorMs);
    TimesRow("PregameRoad/start_to_login/warm", warm.startToLogin, WARM_START_GOAL_MS, floorMs);
    TimesRow("PregameRoad/login_to_listed/cold", cold.loginToListed, LOGIN_TO_SCENE_GOAL_MS, floorMs);
    TimesRow("PregameRoad/login_to_listed/warm", warm.loginToListed, LOGIN_TO_SCENE_GOAL_MS, floorMs);
    TimesRow("PregameRoad/login_to_posed/cold", cold.loginToPosed, LOGIN_TO_SCENE_GOAL_MS, floorMs);
    TimesRow("PregameRoad/login_to_posed/warm", warm.loginToPosed, LOGIN_TO_SCENE_GOAL_MS, floorMs);
    for (auto [name, ms] : {std::pair{"PregameRoad/create_to_created", create.createToCreated},
                            std::pair{"PregameRoad/play_to_entered", create.playToEntered},
                            std::pair{"PregameRoad/create_to_entered", create.createToEntered}})
        RoadBenchRow(name, ms, [floorMs](benchmark::State& state) { state.counters["floor_ms"] = floorMs; });
    return RoadBenchRun();
}
