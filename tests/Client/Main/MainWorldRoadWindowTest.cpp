// The road into the world in the real program (KvRoad): its pictures at each
// step, and deliberate faults, each caught against the server's own record of
// the character's place or against the road's pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "peer/PeerWholeGame.h"
#include "support/GameViewFloor.h"
#include "support/KvRoad.h"
#include "support/KvRoadPicture.h"
#include "support/KvRoadPlace.h"

namespace {

// KV_FAULT_STEP=<units>: the character's stop request (71) reports a point
// that many units ahead of where the client halts it. The server stops its
// agent at the reported point, and the client's copy of the server's follows
// it there. The movement history's verification accepts a server point
// within 100 units of the client's recorded walk, and one whose way to the
// client's own copy is clear within 300: a unit aside passes it by design,
// and is caught by the two copies standing apart where the sound road has
// them within 0.01 (unless a loaded machine let the server run ahead past
// the tolerance; the count is printed). Four hundred units aside pass both
// limits: the verification is rejected once the server's copy, on its way to
// the reported point, stands more than 300 units from the client's (at the
// server's first position check past it, or at its rest when the client's
// clock caught up at once), its line giving both places, and the client's
// world is rebuilt from the server's.
struct StepFaultCase {
    const char* name;
    int32_t     units;
    bool        rejected;  // a rejected verification required
};

void PrintTo(const StepFaultCase& c, std::ostream* out) {
    *out << c.units << " units aside";
}

constexpr StepFaultCase STEP_FAULTS[] = {
    {"AUnitAside", 1, false},
    {"PastTheVerificationsReach", 400, true},
};

// The point the game peer's record gives for the last stop request (71).
bool KvPeerStopPoint(const std::string& record, KvPlace* place) {
    const size_t at = record.rfind("game move 71 ");
    return at != std::string::npos &&
           std::sscanf(record.c_str() + at, "game move 71 taken at %a %a", &place->x, &place->y) == 2;
}

// kv's line "Agent N movement verification rejected: the server has it at x
// y, the client at x y; ..." (the last one).
bool RejectedPlaces(const std::string& log, KvPlace* server, KvPlace* client) {
    const size_t at = log.rfind("movement verification rejected: ");
    return at != std::string::npos &&
           std::sscanf(log.c_str() + at, "movement verification rejected: the server has it at %f %f, the client at %f %f",
                       &server->x, &server->y, &client->x, &client->y) == 4;
}

// kv started through its install splash and the login screen to the
// character standing in the world.
void StartKvToStanding(KvRoad& road) {
    ASSERT_TRUE(road.StartKv()) << road.Report();
    ASSERT_TRUE(road.AnswerInstallSplash()) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("login screen shown")) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    ASSERT_TRUE(road.SignInAndPlayToStanding()) << road.Report();
}

class KvWorldRoadWindowStep : public ::testing::TestWithParam<StepFaultCase> {};

TEST_P(KvWorldRoadWindowStep, AStopReportedAsideIsCaughtAgainstTheServer) {
    const StepFaultCase fault = GetParam();
    KvRoad              road;
    ASSERT_TRUE(road.Start("--travel " + std::to_string(PEER_SCENARIO_WHOLE_GAME))) << "X server, content set or peers";
    road.SetKvEnvironment({"KV_FAULT_STEP=" + std::to_string(fault.units)});
    ASSERT_NO_FATAL_FAILURE(StartKvToStanding(road));
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    Shot standing;
    ASSERT_TRUE(road.WaitForSteadyScreen(&standing, 1.0)) << road.Report();

    // Forward a second, then the stop at the server.
    ASSERT_TRUE(road.Hold("w", 1000));
    ASSERT_TRUE(road.WaitUntil([&] { return road.PeerCount("game", 71) > 0; }, 60000))
        << "no stop after the release\n" << road.PeerRecord() << road.Report();
    ASSERT_TRUE(road.WaitUntil([&] { return KvPeerAtRest(road.PeerRecord()); }, 60000))
        << "the server's agent never came to rest\n" << road.PeerRecord();
    // The client's copy of the server's reaches the reported point on the
    // agents' clock, which a loaded machine's long frames hold back.
    if (fault.rejected)
        road.WaitUntil([&] { return road.LogCount("verification rejected") > 0; }, 60000);
    Shot walked;
    ASSERT_TRUE(road.WaitForSteadyScreen(&walked, 1.0)) << road.Report();
    EXPECT_EQ(road.Terminate(), 0) << road.Report();

    KvPlace client, sync, server;
    ASSERT_TRUE(KvLeftPlace(road.Log(), &client, &sync)) << road.Report();
    ASSERT_TRUE(KvPeerEndPlace(road.PeerRecord(), &server)) << road.PeerRecord();
    const size_t rejections = road.LogCount("verification rejected");
    std::printf("[ road ] %d units aside: left standing at %.3f %.3f, the server's copy at %.3f %.3f, the server at "
                "%.3f %.3f; %zu verifications rejected\n",
                fault.units, client.x, client.y, sync.x, sync.y, server.x, server.y, rejections);
    // The client's copy of the server's follows the server in either case...
    EXPECT_EQ(std::bit_cast<uint32_t>(sync.x), std::bit_cast<uint32_t>(server.x));
    EXPECT_EQ(std::bit_cast<uint32_t>(sync.y), std::bit_cast<uint32_t>(server.y));
    if (!fault.rejected) {
        // ...and the client's own copy stands the fault's distance from it,
        // unless a rejection (a server run far ahead) rebuilt it.
        if (rejections == 0) {
            EXPECT_NEAR(std::hypot(client.x - sync.x, client.y - sync.y), fault.units, 0.01)
                << "the fault went unseen\n" << road.Report();
        }
        return;
    }
    // ...and the rejection's line has the client where it halted, the
    // fault's distance behind the point the stop request reported (the
    // server's copy is then wherever its walk there had come to when the
    // check failed, more than 300 units from the client's).
    ASSERT_GE(rejections, 1u) << "the fault went unseen\n" << road.Report();
    KvPlace saidServer, saidClient, reported;
    ASSERT_TRUE(RejectedPlaces(road.Log(), &saidServer, &saidClient)) << road.Report();
    ASSERT_TRUE(KvPeerStopPoint(road.PeerRecord(), &reported)) << road.PeerRecord();
    std::printf("[ road ] rejected with the server's copy at %.1f %.1f, the client's at %.1f %.1f; the stop reported "
                "at %.3f %.3f\n",
                saidServer.x, saidServer.y, saidClient.x, saidClient.y, reported.x, reported.y);
    EXPECT_NEAR(std::hypot(reported.x - saidClient.x, reported.y - saidClient.y), fault.units, 0.2) << road.Report();
    EXPECT_GT(std::hypot(saidServer.x - saidClient.x, saidServer.y - saidClient.y), 300.0) << road.Report();
}

INSTANTIATE_TEST_SUITE_P(Faults, KvWorldRoadWindowStep, ::testing::ValuesIn(STEP_FAULTS),
                         [](const ::testing::TestParamInfo<StepFaultCase>& info) { return std::string(info.param.name); });

// ---- The road's pictures ------------------------------------------------------------------
//
// The road into the world against the game peer's still world (two players and
// two creatures standing around the start point, a chest and an item with its
// sparkle on the ground to either side of the character, nothing else
// moving): a picture at each step compared with its reference in
// tests/data/Client/Road, and the deliberate faults each caught by those
// comparisons. The standing picture without the chest, the item or its
// sparkle differs from its reference by a block of 156, 198 and 184, where
// the limit is 50; both lie outside the middle where the character's
// colours are counted (the chest's lid and the item are as saturated).

constexpr char WORLD_REFERENCES[] = "Client/Road";
// The pre-game's screens take the pre-game road's limits (MainRoadWindowTest).
constexpr double PREGAME_MEAN    = 3.0;
constexpr double PREGAME_LARGEST = 50.0;
constexpr double WORLD_LOGIN_SHOT_MS   = 5000;
// Limits of a still world picture against its reference (half size; the mean
// channel difference and the largest 8 x 8 block's mean in a channel), as the
// pre-game's: in eight runs, up to three at once on the shared machine, the
// standing picture stayed within a mean of 0.36 and a block of 8.6.
constexpr double WORLD_MEAN    = 3.0;
constexpr double WORLD_LARGEST = 50.0;
// The camera's drag (pixels of relative motion, down on the screen for y).
constexpr int32_t WORLD_DRAG_X = 260, WORLD_DRAG_Y = 40;
// The dragged and the clicked pictures' largest block: the drag reaches the
// program the same in every run (its camera took ten deltas, the first one
// nothing as the relative motion begins, the others 26 by -4 each), but the
// turn's hold before it, 500 to 502 ms by the server's stamps, carries into
// the view it turns from: after the drag the camera's yaw stood 0.0021
// radians apart between runs at 500 and 501 ms, one millisecond's turn, and
// the click at the same pixel took the ground up to 3 units apart in
// eighteen runs. That moves the near agents' edges by a pixel or two: the
// sound runs came within blocks of 10 to 59 (means up to 2.5). The drag 4
// percent longer gives blocks of 102 to 129 (2 percent, 63 to 73); the
// pitch's sign flipped, 218.
constexpr double DRAGGED_LARGEST = 70.0;
// Grass right of the character once the drag has turned the view, for the
// click's path move (as the walk road clicks).
constexpr int32_t WORLD_GROUND_X = 840, WORLD_GROUND_Y = 860;

// The road's pictures in order, each with its reference's name, and why it
// is not held to it (empty: held).
struct WorldStep {
    const char* name;
    Shot        shot;
    std::string unheld;
};

// How far the X server's own stamps of a hold may stand from what the road
// asked for the moved pictures to be held to their references: the walk's
// 10 ms are 2 units of walk (a run held 2007 ms and came within a block of
// 14.4), the turn's 2 ms a quarter of a degree (501 ms came within a mean of
// 2.2 and a block of 25; 504 ms to 3.8 and 56, a turn one degree further to
// 5.8 and 115). A server that stalls on a loaded machine lets a key go
// later still (one run's half second came at 670 ms): the pictures from
// then on show another road and are compared and printed, not held. A turn
// of 502 ms brings a far island's ground chunk into the dragged view (a
// block of 72 to 73 in each such run, loaded or not; none at 500 and 501
// ms), so the turn is held to 1 ms.
constexpr double WALK_SLACK_MS = 10, TURN_SLACK_MS = 1;

// How long a fault's road waits for what the fault may keep from coming
// (the walk's stop, standing in the world), where the sound road waits two
// minutes.
constexpr uint32_t FAULT_WAIT_MS = 15000;

// Whether the program presented a frame after all of the milestones:
// milestones are logged while their frame is drawn, and the frame line that
// follows the latest of them comes once that frame was presented.
bool PresentedAfter(const KvRoad& road, std::initializer_list<const char*> milestones) {
    const std::string log  = road.Log();
    size_t            last = 0;
    for (const char* name : milestones) {
        const size_t at = log.find(std::string(": ") + name);
        if (at == std::string::npos)
            return false;
        last = std::max(last, at);
    }
    return log.find(" presented in ", last) != std::string::npos;
}

// After an input that moved the character or the camera, the state its
// picture is taken in: the input's end taken by the program (its milestone
// `ended`, the last one logged), the game camera's glide ended since (the
// last of its "at rest" and "moving" milestones the one at rest, so a view
// that never moved counts too; the camera follows the character, so the
// character stands as well) and a frame presented after both. A steady
// screen alone does not tell: a loaded program that draws a frame in
// seconds shows none, and a turn at an even rate can bring the camera to
// rest before the key is let go.
bool CameraAtRest(const KvRoad& road, const char ended[]) {
    const std::string log  = road.Log();
    const size_t      end  = log.rfind(std::string(": ") + ended);
    const size_t      rest = KvCameraRestedAt(log, "game camera at rest", "game camera moving");
    if (end == std::string::npos || rest == std::string::npos)
        return false;
    return log.find(" presented in ", std::max(end, rest)) != std::string::npos;
}

bool CameraAtRestAfter(KvRoad& road, const char ended[], uint32_t patience) {
    return road.WaitUntil([&] { return CameraAtRest(road, ended); }, patience);
}

// Whether the program presented a frame that it began after the log held
// `from` bytes: the first frame line after that point may count the frame
// then under way, the second counts only frames begun after the first was
// written. A frame reads the input that came before it, so such a frame
// shows an input sent before `from` was taken.
bool FrameBegunSince(const KvRoad& road, size_t from) {
    const std::string log   = road.Log();
    const size_t      first = log.find(" presented in ", std::min(from, log.size()));
    return first != std::string::npos && log.find(" presented in ", first + 1) != std::string::npos;
}

// The road from the login screen to the character at rest after the click,
// each step's picture taken once the screen has settled (the camera glides
// after each input). The world is still but for the characters breathing.
// A fault's road ends at `last`, the step whose picture shows the fault: the
// steps after it would only take its time.
// The walk's and the turn's holds as the X server stamped them (-1: not read).
struct WorldHolds {
    double walk = -1, turn = -1;
};

bool DriveWorldRoad(KvRoad& road, std::vector<WorldStep>* steps, bool faulty, const char* last = nullptr,
                    WorldHolds* holds = nullptr) {
    const uint32_t patience = faulty ? FAULT_WAIT_MS : 120000;
    std::string    unheld;  // the reason the pictures from now on are not held
    auto           settled  = [&](const char name[]) {
        Shot shot;
        const bool ok = road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y) && road.WaitForSettledScreen(&shot, 1.0);
        steps->push_back({name, std::move(shot), unheld});
        return ok;
    };
    // The X server's stamps of a hold against what was asked.
    auto held = [&](const char what[], double asked, double slack, double* kept) {
        const double ms = road.LastHoldMs();
        if (holds)
            *kept = ms;
        std::printf("[ world ] the X server held the %s %.0f ms for %.0f\n", what, ms, asked);
        if (unheld.empty() && !(ms >= asked && ms <= asked + slack))
            unheld = std::string("the X server held the ") + what + " " + std::to_string(int(ms)) + " ms";
    };
    auto ended = [&] { return last && !std::strcmp(steps->back().name, last); };
    if (!road.TypeSignIn(KvRoad::EMAIL, KvRoad::PASSWORD) || !road.WaitForMilestone("selection listed") ||
        !road.WaitForSelectionAtRest())
        return false;
    Shot selection;
    if (!road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y) || !road.WaitForSettledScreen(&selection, 0.5))
        return false;
    steps->push_back({"Selection", std::move(selection), ""});
    // The loading screen, which the game peer leaves up after the travel
    // until the road lets it go on (PEER_WORLD_ROAD_LOADING_MS at most). Its
    // picture, bands and bar come with the files the screen asks for, so on
    // this fresh archive it is pictured once they are drawn.
    if (!road.ClickSettled(KvRoad::PLAY_X, KvRoad::PLAY_Y) || !road.WaitForMilestone("loading frame shown") ||
        !road.WaitForMilestone("loading screen art in", 0, patience) ||
        !road.WaitUntil([&road] { return PresentedAfter(road, {"loading screen art in"}); }, patience) ||
        !settled("WorldLoading") || !road.ReleaseGame())
        return false;
    if (!road.WaitForMilestone("game view created"))
        return false;
    // A fault's road goes on without the standing milestone, to its pictures.
    if (!road.WaitForMilestone("Standing in the world", 0, patience) && !faulty)
        return false;
    // The standing picture once the game camera's first glide has ended.
    if (!road.WaitForMilestone("game camera at rest", 0, patience) && !faulty)
        return false;
    // A loaded run took it with the far barrel's model not yet in.
    if (!road.WaitForMilestone("props in view loaded", 0, patience) && !faulty)
        return false;
    // Under load one frame's pass took 20 s and more, and the loading screen
    // (over the clear colour, 7090C0) still stood over the first frames of
    // the world while it faded: the screen, still all that while, passed
    // for settled.
    if (!road.WaitForMilestone("loading frame gone", 0, patience) && !faulty)
        return false;
    if (!road.WaitUntil([&road] { return PresentedAfter(road, {"props in view loaded", "loading frame gone"}); },
                        patience) &&
        !faulty)
        return false;
    // The download icon stands at the top right: files asked for once the
    // world is drawn can arrive after all the above (a block of 65.6).
    if (!road.WaitUntil([&road] { return KvDownloadIconDown(road.Log()); }, patience) && !faulty)
        return false;
    if (!settled("WorldStanding"))
        return false;
    // How long before the picture the icon went: the files' own times.
    double gone = -1;
    for (const KvMilestone& m : road.Milestones())
        if (m.name == "download icon gone")
            gone = m.ms;
    if (gone >= 0)
        std::printf("[ world ] the download icon went %.0f ms before the standing picture\n", KvNowMs() - gone);
    if (ended())
        return true;

    // Forward two seconds, then the stop at the server and the character
    // standing at its point (the server's agent at rest, the camera's glide
    // ended after it).
    // The X server presses and, two seconds later by its own clock,
    // releases: the program places the walk's stop by the two events' times.
    const size_t stops = road.PeerCount("game", 71);
    if (!road.Hold("w", 2000))
        return false;
    held("walk", 2000, WALK_SLACK_MS, holds ? &holds->walk : nullptr);
    const size_t released = road.Log().size();
    auto         walked   = [&] {
        return road.PeerCount("game", 71) > stops && KvPeerAtRest(road.PeerRecord()) &&
               CameraAtRest(road, "walk input forward 0");
    };
    // A fault can keep the walk from starting, and then from its stop: its
    // road has the picture once the program has drawn a frame after the
    // release, a state the sound road's walk has passed too, rather than
    // when its patience (15 s times the machine's slowdown) ran out.
    const bool stopped = road.WaitUntil([&] { return walked() || (faulty && FrameBegunSince(road, released)); },
                                        patience);
    if (!stopped && !faulty)
        return false;
    if (!settled("WorldWalked"))
        return false;
    if (ended())
        return true;
    // The turn-right key half a second, in place.
    const size_t turns = road.PeerCount("game", 64);
    if (!road.Hold("d", 500))
        return false;
    held("turn", 500, TURN_SLACK_MS, holds ? &holds->turn : nullptr);
    // Its start and its end at the server, and the camera come round.
    const bool turned = road.WaitUntil([&] { return road.PeerCount("game", 64) >= turns + 2; }, patience) &&
                        CameraAtRestAfter(road, "turn input 0", patience);
    if (!turned && !faulty)
        return false;
    if (!settled("WorldTurned"))
        return false;
    if (ended())
        return true;
    // A right-button drag from the window's centre turns the camera right
    // and tilts it.
    // The click waits for the program to have read the release: until then
    // the pointer's place is its relative motion's.
    if (!road.LookDrag(640, 512, WORLD_DRAG_X, WORLD_DRAG_Y, 10))
        return false;
    if (!road.WaitForMilestone("camera drag ended", 0, patience) && !faulty)
        return false;
    if (!CameraAtRestAfter(road, "camera drag ended", patience) && !faulty)
        return false;
    if (!settled("WorldDragged"))
        return false;
    if (ended())
        return true;
    // A click on the ground: a path move, walked until the character stops.
    const size_t paths = road.PeerCount("game", 62);
    if (!road.Click(WORLD_GROUND_X, WORLD_GROUND_Y))
        return false;
    const bool arrived = road.WaitUntil([&] { return road.PeerCount("game", 62) > paths; }, patience) &&
                         road.WaitUntil([&] { return KvPeerAtRest(road.PeerRecord()); }, patience) &&
                         CameraAtRestAfter(road, "World click at", patience);
    if (!arrived && !faulty)
        return false;
    return settled("WorldClicked");
}

// Whether a step's picture is one an input moved (the walk, the turn, the
// drag, the click). Each is taken in a set state (the server's agent at
// rest, the camera's glide ended again, a frame presented after it). Where
// that state is used to follow how the program's frames took the input:
// each end of a hold was read up to a frame late (about 85 ms at the quiet
// machine's 12 frames a second), and the walk and the turn ran on the
// agents' clock, which the game peer's time messages start only with the
// first move and then run at a rate set by the gap to the server's clock:
// three runs of one 2-second hold walked 358.4, 366.8 and 385.0 units and
// turned 72, 72 and 60 degrees for one half second, and the pictures after
// them differed by blocks of up to 159.
// The program places a key walk's stop and a turn's end by the key's press
// and release as the display server timed them: the walk its speed times
// that hold from where it began, the turn 120 degrees a second of it. The
// road's holds are the server's own (KvRoad::Hold: the release held back by
// the server): in 45 runs, up to three roads at once, the 2-second walk
// held 2000 to 2007 ms (2000 in 31), the half-second turn 500 to 502 ms in
// 41 (xdotool's sleep between its events gave 512 to 527, up to 2 degrees,
// where 0.4 moves the far shore by a block of 57), 503 and 504 in two, and
// 511 and 670 in two whose X server stalled (TURN_SLACK_MS). The drag is
// the pointer's relative motion, spaced by the server (KvRoad::LookDrag): the program, warping the pointer back to the
// window's middle as it reads it, gets all of it (moves to places, counted
// from wherever the last warp had left the pointer, turned the view by
// another amount in each run: means of 5 to 11 and blocks of 155 to 226
// between runs). The clicked picture follows: the click lands where the
// dragged view puts the ground, and the path move walks there.
// So each moved picture is held to its reference within the still
// pictures' limits (the dragged and the clicked one's block as below), the
// barrels' spots and the sky left out (below).
// A moved view is compared, with the step before and with its reference,
// below its top quarter (of the half-size picture),
// the sky over the hills and the sea, whose clouds drift by themselves: a
// view that no input moved, pictured 8 s and 23 s apart, differed there by
// a mean of 13 (1.5 and 1.7 over the whole picture, near the limit) and by
// 0.1 below it, where the sound road's steps each moved it by 7.8 to 26.6.
constexpr double  MOVED_MEAN = 2.0;
constexpr int32_t SKY_ROWS   = 128;

// Two half-size pictures compared below the sky.
ShotDistance BelowSky(const Shot& a, const Shot& b) {
    ShotDistance d =
        ShotCompare(ShotCrop(a, 0, SKY_ROWS, a.w, a.h - SKY_ROWS), ShotCrop(b, 0, SKY_ROWS, b.w, b.h - SKY_ROWS));
    d.blockY += d.blockY >= 0 ? SKY_ROWS : 0;
    return d;
}

// The HUD's pieces that stand over the sky (half size): the stat bars at the
// top left, the three icons at the top right and the network status under
// them, whose download icon striped it while files arrived (a block of 135
// here). The standing picture holds them and what lies below the sky: its
// clouds drift on the program's clock, which a loaded machine's late
// picture finds further on (at one frame a second, a block of 59.1 at the
// top of the sky, the rest within 19.4).
struct SkyHudSpot {
    int32_t x, y, w, h;
};
constexpr SkyHudSpot SKY_HUD[] = {{4, 4, 100, 12}, {604, 2, 34, 10}, {568, 100, 68, 9}};

ShotDistance BelowSkyWithHud(const Shot& a, const Shot& b) {
    ShotDistance d = BelowSky(a, b);
    for (const SkyHudSpot& s : SKY_HUD) {
        const ShotDistance hud = ShotCompare(ShotCrop(a, s.x, s.y, s.w, s.h), ShotCrop(b, s.x, s.y, s.w, s.h));
        d.largest              = std::max(d.largest, hud.largest);
    }
    return d;
}

double MovedMean(const Shot& picture, const Shot& before) {
    return BelowSky(ShotHalf(picture), ShotHalf(before)).mean;
}

bool MovedStep(const WorldStep& step) {
    return std::strcmp(step.name, "Selection") && std::strcmp(step.name, "WorldLoading") &&
           std::strcmp(step.name, "WorldStanding");
}

// The controlled character in a moved step's picture, wherever the input
// took it: the game camera looks at its head, so it stands in the middle of
// the picture, and the set's player parts are each painted one strongly
// saturated colour that the world's grass, rock, sand, water and sky never
// reach (the world's ground, water and sky have no pixel past the saturation
// below). Counted in the middle third of the half-size picture; in its
// armour (whose lit chest piece is near white and counts none) the sound
// road's standing, walked, turned and dragged pictures held 1,092 to 3,167
// such pixels there, the character faded out none.
constexpr int32_t CHARACTER_SATURATION = 140;
constexpr size_t  CHARACTER_SHOWN      = 400;

size_t CharacterPixels(const Shot& picture) {
    const Shot half  = ShotHalf(picture);
    size_t     count = 0;
    for (int32_t y = half.h * 15 / 64; y < half.h * 57 / 64; ++y)
        for (int32_t x = half.w * 5 / 16; x < half.w * 11 / 16; ++x) {
            const uint8_t* p  = &half.rgb[(size_t(y) * size_t(half.w) + size_t(x)) * 3];
            const int32_t  hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
            count += hi - lo > CHARACTER_SATURATION;
        }
    return count;
}

// The steps whose picture must show the character: standing at its start
// point, after the walk, the turn and the drag (the click's walk can end with
// it at the picture's edge).
bool ShowsCharacter(const WorldStep& step) {
    return !std::strcmp(step.name, "WorldStanding") || !std::strcmp(step.name, "WorldWalked") ||
           !std::strcmp(step.name, "WorldTurned") || !std::strcmp(step.name, "WorldDragged");
}

// Whether the step's picture shows the character, said and counted.
size_t CheckCharacterShown(const WorldStep& step, bool expect) {
    if (!ShowsCharacter(step))
        return 0;
    const size_t shown = CharacterPixels(step.shot);
    std::printf("[ world ] %-14s the character's pixels in the middle: %zu%s\n", step.name, shown,
                shown > CHARACTER_SHOWN ? "" : ": the character is not there");
    if (expect) {
        EXPECT_GT(shown, CHARACTER_SHOWN) << step.name << ": the character is not there";
    }
    return shown <= CHARACTER_SHOWN;
}

// The set's barrels on the far shore (the peer turns the character towards
// the larger one). Their models animate, so sound runs caught them in other
// poses (in the standing picture a block of 57 where the limit is 50, in
// the walked one 84 and 99, where the rest of the picture stayed within
// 31): their spot in each picture that shows them (half size, as the road's
// exact input places them; none past a few pixels' margin) is left out of
// the comparison. In the standing picture they are held by the count of
// their strongly saturated pixels instead, as the character's (the painted
// props: 58 to 101 in sound runs; the grass, rock and sky there have none).
// That spot ends left of the bar at the picture's top right (from x = 568),
// whose fill art is as saturated: the barrels reached x = 560.
struct PropsSpot {
    const char* step;
    int32_t     x0, y0, x1, y1;
};
constexpr PropsSpot PROPS_SPOTS[] = {
    {"WorldStanding", 400, 100, 564, 180}, {"WorldWalked", 452, 150, 492, 186}, {"WorldWalked", 574, 140, 606, 172},
    {"WorldTurned", 12, 138, 52, 174},     {"WorldDragged", 450, 166, 484, 198}, {"WorldClicked", 438, 166, 470, 198},
};
constexpr PropsSpot PROPS_STANDING = PROPS_SPOTS[0];
constexpr size_t    PROPS_SHOWN    = 20;

// The half-size picture with the step's barrels' spots blacked out.
Shot WithoutPropsSpots(Shot half, const char* step) {
    for (const PropsSpot& spot : PROPS_SPOTS) {
        if (std::strcmp(spot.step, step))
            continue;
        for (int32_t y = spot.y0; y < spot.y1 && y < half.h; ++y)
            for (int32_t x = spot.x0; x < spot.x1 && x < half.w; ++x)
                std::memset(&half.rgb[(size_t(y) * size_t(half.w) + size_t(x)) * 3], 0, 3);
    }
    return half;
}

// Whether the standing picture shows the barrels, said and counted.
size_t CheckPropsShown(const WorldStep& step, bool expect) {
    if (std::strcmp(step.name, "WorldStanding"))
        return 0;
    const Shot half  = ShotHalf(step.shot);
    size_t     shown = 0;
    for (int32_t y = PROPS_STANDING.y0; y < PROPS_STANDING.y1 && y < half.h; ++y)
        for (int32_t x = PROPS_STANDING.x0; x < PROPS_STANDING.x1 && x < half.w; ++x) {
            const uint8_t* p  = &half.rgb[(size_t(y) * size_t(half.w) + size_t(x)) * 3];
            const int32_t  hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
            shown += hi - lo > CHARACTER_SATURATION;
        }
    std::printf("[ world ] %-14s the barrels' pixels: %zu%s\n", step.name, shown,
                shown > PROPS_SHOWN ? "" : ": the barrels are not there");
    if (expect) {
        EXPECT_GT(shown, PROPS_SHOWN) << step.name << ": the barrels are not there";
    }
    return shown <= PROPS_SHOWN;
}

// Where the moved steps left the character, from the server's record, and
// how long the program took each key as held, by the keys' events and on
// the agents' clock.
void PrintWorldMoves(const KvRoad& road) {
    const std::vector<ServerMove> moves = ServerMoves(road.PeerRecord());
    const std::string             log   = road.Log();
    for (const ServerMove& m : moves)
        std::printf("[ world ] move %u at %.3f %.3f stands %.3f %.3f facing %.4f\n", m.id, m.atX, m.atY, m.x, m.y,
                    m.facing);
    std::printf("[ world ] walk held %.0f ms, turn held %.0f ms by their keys' events (%.0f and %.0f ms on the "
                "agents' clock)\n",
                EventHeldOf(log, "key"), EventHeldOf(log, "turn key"),
                AgentClockOf(log, "walk input forward 0") - AgentClockOf(log, "walk input forward 1"),
                AgentClockOf(log, "turn input 0") - AgentClockOf(log, "turn input -1"));
    const KvFrameRate rate = road.LastFrameRate();
    std::printf("[ world ] %.1f frames a second\n", rate.perSecond);
}

// Each step against its reference within the limits, and each
// moved one against the step before it; the checks past their limits are
// counted and said. `expect` (the sound road) makes each a test expectation
// as well.
size_t CompareWorldSteps(const std::vector<WorldStep>& steps, bool expect) {
    size_t past = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const WorldStep& step = steps[i];
        // Only the sound road writes references (KV_WRITE_REFERENCE), and
        // never a picture that misses the character it must show: it would
        // pass against itself and fail every later run.
        const bool writable = expect && !(ShowsCharacter(step) && CharacterPixels(step.shot) <= CHARACTER_SHOWN);
        if (expect && !writable && std::getenv("KV_WRITE_REFERENCE"))
            ADD_FAILURE() << step.name << ": not written, the character is not there";
        const Shot ref = writable ? RoadReference(step.shot, WORLD_REFERENCES, step.name)
                                  : RoadReferenceRead(WORLD_REFERENCES, step.name, step.shot.w / 2, step.shot.h / 2);
        if (ref.rgb.empty()) {
            ADD_FAILURE() << "no reference " << step.name << " (KV_WRITE_REFERENCE=1 writes it)";
            continue;
        }
        // A world step is pictured at another time in each run: its sky,
        // whose clouds drift by themselves, is left out (see SKY_ROWS), but
        // for the standing picture's HUD over it (SKY_HUD).
        const Shot         shown = WithoutPropsSpots(ShotHalf(step.shot), step.name);
        const Shot         kept  = WithoutPropsSpots(ref, step.name);
        const ShotDistance d     = MovedStep(step)                          ? BelowSky(shown, kept)
                                   : !std::strcmp(step.name, "WorldStanding") ? BelowSkyWithHud(shown, kept)
                                                                              : ShotCompare(shown, kept);
        const bool   pregame = !std::strcmp(step.name, "Selection");
        const bool   dragged = !std::strcmp(step.name, "WorldDragged") || !std::strcmp(step.name, "WorldClicked");
        const double mean    = pregame ? PREGAME_MEAN : WORLD_MEAN;
        const double largest = pregame ? PREGAME_LARGEST : dragged ? DRAGGED_LARGEST : WORLD_LARGEST;
        const bool   over = step.unheld.empty() && (d.mean > mean || d.largest > largest);
        // A moved step's view must have moved from the step before.
        const bool   movedStep = MovedStep(step);
        const double moved     = movedStep && i ? MovedMean(step.shot, steps[i - 1].shot) : 0;
        const bool   unmoved   = movedStep && moved <= MOVED_MEAN;
        // Where the largest block lies (half size), so a failure's picture
        // says which part of the view stood apart.
        std::printf("[ world ] %-14s mean %.2f, largest block %.1f at %d,%d%s", step.name, d.mean, d.largest,
                    d.blockX, d.blockY,
                    over ? ": past the limits" : step.unheld.empty() ? "" : (" (not held: " + step.unheld + ")").c_str());
        if (movedStep)
            std::printf("; from the step before: mean %.2f%s", moved, unmoved ? ": the view did not move" : "");
        std::printf("\n");
        if (expect) {
            if (step.unheld.empty()) {
                EXPECT_LE(d.mean, mean) << step.name;
                EXPECT_LE(d.largest, largest) << step.name;
            }
            EXPECT_FALSE(unmoved) << step.name << ": the view did not move";
        }
        const size_t missing = CheckCharacterShown(step, expect) + CheckPropsShown(step, expect);
        if (expect && (over || !step.unheld.empty() || missing || unmoved))
            KvKeepPicture(ShotHalf(step.shot), "world", step.name);
        past += over + missing + unmoved;
    }
    return past;
}

// The road taken by a person, each step pictured: the login screen at its set
// time, the selection, the character standing, after the walk, the turn, the
// camera's drag and the click's path move.
TEST(KvWorldRoadWindow, EachStepOfTheRoadLooksAsItsPicture) {
    KvRoad road;
    ASSERT_TRUE(road.Start("--travel " + std::to_string(PEER_SCENARIO_WORLD_ROAD))) << "X server, content set or peers";
    ASSERT_TRUE(road.StartKv()) << road.Report();
    ASSERT_TRUE(road.AnswerInstallSplash()) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("login screen shown")) << road.Report();
    KvMilestone loginShown;
    ASSERT_TRUE(road.Milestone("login screen shown", &loginShown));
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    KvExpectLikeReferenceAt(road, loginShown.ms + WORLD_LOGIN_SHOT_MS, WORLD_REFERENCES, "Login", "world", PREGAME_MEAN,
                            PREGAME_LARGEST);

    std::vector<WorldStep> steps;
    WorldHolds             holds;
    ASSERT_TRUE(DriveWorldRoad(road, &steps, false, nullptr, &holds)) << road.PeerRecord() << road.Report();
    // The program ended the walk and the turn by the holds the X server
    // stamped, as a client of the test's own read them.
    EXPECT_GE(holds.walk, 0.0) << "the X server's stamps of the walk's key were not read";
    EXPECT_EQ(EventHeldOf(road.Log(), "key"), holds.walk) << road.Report();
    EXPECT_EQ(EventHeldOf(road.Log(), "turn key"), holds.turn) << road.Report();
    // The world's milestones in the road's order.
    const char* const world[] = {"game play record", "loading frame shown", "map loaded", "game view created",
                                 "Standing in the world"};
    KvMilestone       before;
    for (const char* name : world) {
        KvMilestone m;
        ASSERT_TRUE(road.Milestone(name, &m)) << name << "\n" << road.Report();
        EXPECT_LE(before.ms, m.ms) << name;
        before = m;
    }
    // The program's camera at the standing frame, and with the pictures'
    // failures the log's end.
    const std::string log    = road.Log();
    const size_t      camera = log.find("The standing frame's camera");
    if (camera != std::string::npos)
        std::printf("[ world ] %s\n", log.substr(camera, log.find('\n', camera) - camera).c_str());
    PrintWorldMoves(road);
    if (CompareWorldSteps(steps, true))
        std::printf("%s\n", road.Report().c_str());
    // SIGTERM from the world: the game server is left in order (its
    // disconnect, 8, once) and the program ends with 0.
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
    EXPECT_TRUE(road.WaitForPeerCount("game", 8, 1)) << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("game", 8), 1u) << road.PeerRecord();
    EXPECT_EQ(road.LogCount("\nError: "), 0u) << road.Report();
    const std::string errors = road.Errors();
    EXPECT_EQ(errors.find("LeakSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("AddressSanitizer"), std::string::npos) << errors;
}

// Faults made in the program itself (KV_FAULT, Base/Os/OsFault.h), each
// taking the road up to its step: caught when one of its checks is past its
// limit.
// Measured beside two other roads (load of 3 tests at once on 6 shared
// cores): the sound road's standing picture stayed within a mean of 0.15 and
// a block of 7.7, its selection within 0.18 and 15.4. The camera's pitch
// raised by 0.2 radians moves the standing picture by a mean of 31.8 and a
// block of 225; the forward binding moved leaves the view after the walk
// within a mean of 0.07 to 0.10 of standing's below the sky (three runs, one
// beside ten busy threads), where the sound walk moves it by 26 to 27. The controlled character's fade held at 0 leaves no pixel of it in the
// middle of the standing, walked, turned and dragged pictures (the sound
// road: over 1,000). The map's props chunk left out takes the barrels off the far
// shore in the standing picture (no pixel of them). The chest armour left
// off the character (the peer puts five pieces on it) shows its body's own
// chest in the standing picture (a block of 151 in two runs). The HUD form's chat row read 200 units
// higher takes the chat's tabs and input line from the bottom left corner of the standing picture.
struct WorldFaultCase {
    const char* name;
    const char* last;  // the step whose picture shows the fault
};

void PrintTo(const WorldFaultCase& c, std::ostream* out) {
    *out << c.name << " up to " << c.last;
}

constexpr WorldFaultCase WORLD_FAULTS[] = {
    {"pitch", "WorldStanding"}, {"forward", "WorldWalked"}, {"fade", "WorldStanding"},
    {"props", "WorldStanding"}, {"armour", "WorldStanding"}, {"chat-row", "WorldStanding"},
};

class KvWorldRoadWindowFault : public ::testing::TestWithParam<WorldFaultCase> {};

TEST_P(KvWorldRoadWindowFault, IsCaughtByTheRoadsPictures) {
    const std::string fault = GetParam().name;
    KvRoad            road;
    ASSERT_TRUE(road.Start("--travel " + std::to_string(PEER_SCENARIO_WORLD_ROAD))) << "X server, content set or peers";
    road.SetKvEnvironment({"KV_FAULT=" + fault});
    ASSERT_TRUE(road.StartKv()) << road.Report();
    ASSERT_TRUE(road.AnswerInstallSplash()) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("login screen shown")) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    EXPECT_EQ(road.LogCount("Deliberate fault in force: KV_FAULT=" + fault), 1u) << road.Report();

    std::vector<WorldStep> steps;
    const bool             whole = DriveWorldRoad(road, &steps, true, GetParam().last);
    std::printf("[ world ] fault %s:%s\n", fault.c_str(), whole ? "" : " the road ended early");
    EXPECT_TRUE(whole) << road.Report();
    if (whole) {
        EXPECT_STREQ(steps.back().name, GetParam().last);
    }
    // Whether the standing milestone came is said; only the pictures count.
    std::printf("[ world ] standing in the world %s\n",
                road.LogCount("Standing in the world") ? "reached" : "never reached");
    const bool caught = CompareWorldSteps(steps, false) > 0;
    EXPECT_TRUE(caught) << fault << " went unseen";
    road.Terminate();
}

INSTANTIATE_TEST_SUITE_P(Faults, KvWorldRoadWindowFault, ::testing::ValuesIn(WORLD_FAULTS),
                         [](const ::testing::TestParamInfo<WorldFaultCase>& info) {
                             std::string name = info.param.name;  // a test's name has no '-'
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });


// ---- Frames in the world beside the floor ---------------------------------------------------
//
// The program in the world at 1280 x 720 (its window covers the screen):
// the frame lines (KV_FRAME_LOG) over ten seconds standing and ten with the
// forward key held, beside the floor of the same view
// (support/GameViewFloor: the agent scene drawn in this process from the
// program's standing camera at the same size, its draws drawn again by plain
// GL ES 3, each frame ended with glFinish). Goal: the pass without the swap within 1.5 times the floor. On
// llvmpipe the pass only hands the frame's commands over: the triangles are
// drawn when the swap flushes them, so the program's pass line holds the
// submission and its swap line the drawing and the copy to the X server.
// What the test holds is therefore the whole frame, the pass and the swap
// together (stricter than the pass without the swap's copy), failing at
// three times the goal times the machine's slowdown (measured on the test's
// thread), so that a slow machine reports a number and only a broken pass
// fails.
constexpr int32_t  FRAMES_W = 1280, FRAMES_H = 720;
constexpr uint32_t FRAME_SECONDS = 10;
constexpr double   PASS_GOAL_X_FLOOR = 1.5, PASS_FAILS_X_GOAL = 3;

// Waits for `lines` frame lines after the log's first `from` bytes: the
// program's own seconds, whatever the machine's load.
bool WaitForFrameLines(KvRoad& road, size_t from, size_t lines) {
    return road.WaitUntil(
        [&] {
            const std::string log = road.Log();
            size_t            n   = 0;
            for (size_t at = from; (at = log.find("Perf: Frames: ", at)) != std::string::npos; ++at)
                ++n;
            return n >= lines;
        },
        (FRAME_SECONDS + 110) * 1000);
}

TEST(KvWorldRoadWindow, FramesInTheWorldStandBesideTheFloor) {
    KvRoad road;
    road.SetScreenSize(FRAMES_W, FRAMES_H);
    ASSERT_TRUE(road.Start("--travel " + std::to_string(PEER_SCENARIO_WHOLE_GAME))) << "X server, content set or peers";
    ASSERT_NO_FATAL_FAILURE(StartKvToStanding(road));
    ASSERT_TRUE(road.WaitForMilestone("game camera at rest")) << road.Report();
    const double slowdownBefore = KvMachineSlowdown();

    size_t from = road.Log().size();
    ASSERT_TRUE(WaitForFrameLines(road, from, FRAME_SECONDS)) << road.Report();
    const KvFrameRate standing = road.FrameRateSince(from);
    ASSERT_TRUE(road.KeyDown("w"));
    from = road.Log().size();
    ASSERT_TRUE(WaitForFrameLines(road, from, FRAME_SECONDS)) << road.Report();
    const KvFrameRate walking = road.FrameRateSince(from);
    ASSERT_TRUE(road.KeyUp("w"));
    const std::string log = road.Log();
    EXPECT_EQ(road.Terminate(), 0) << road.Report();

    size_t       draws   = 0;
    std::string  why;
    const double floorMs = KvStandingViewFloorMs(log, FRAMES_W, FRAMES_H, &draws, &why);
    ASSERT_GT(floorMs, 0.0) << why;
    const double slowdown = std::max(slowdownBefore, KvMachineSlowdown());
    std::printf("[ frames ] the floor of the standing view at %d x %d: %.1f ms a frame (%zu draws); the machine's "
                "slowdown %.2f\n",
                FRAMES_W, FRAMES_H, floorMs, draws, slowdown);
    for (const auto& [what, rate] : {std::pair{"standing", standing}, std::pair{"walking", walking}}) {
        const double frameMs = rate.passMs + rate.swapMs;
        std::printf("[ frames ] %s: %.1f frames a second, pass %.1f ms and swap %.1f ms a frame: %.2f times the floor "
                    "(goal %.1f, failing past %.1f times the slowdown)\n",
                    what, rate.perSecond, rate.passMs, rate.swapMs, frameMs / floorMs, PASS_GOAL_X_FLOOR,
                    PASS_FAILS_X_GOAL * PASS_GOAL_X_FLOOR);
        EXPECT_TRUE(rate.logged) << what;
        EXPECT_LT(frameMs, PASS_FAILS_X_GOAL * PASS_GOAL_X_FLOOR * floorMs * slowdown) << what;
    }
}

}  // namespace
