// The road into the world with deliberate faults in the real program (KvRoad,
// the game peer playing the whole game): each is caught against the server's
// own record of the character's place.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "peer/PeerWholeGame.h"
#include "support/KvRoad.h"
#include "support/KvRoadPlace.h"

namespace {

// KV_FAULT_STEP=1: the character's stop lands one unit east of the point its
// stop request (71) reports. The server stops its agent at the reported point
// and the client's copy of the server's follows it there, so the copies no
// longer agree: the client's own copy stands apart from the server's, where
// the sound road has them within 0.01. Whether the movement history's
// verification is rejected as well depends on how far the server's agent ran
// ahead of the client's before the stop (its tolerance is 100 units, and 300
// with a clear way): under load it was, once, and the client's copy was then
// left 465 units from the server's; the count is printed.
TEST(KvWorldRoadWindow, AStopThatLandsAUnitAsideIsCaughtAgainstTheServer) {
    KvRoad road;
    ASSERT_TRUE(road.Start("--travel " + std::to_string(PEER_SCENARIO_WHOLE_GAME))) << "X server, content set or peers";
    road.SetKvEnvironment({"KV_FAULT_STEP=1"});
    ASSERT_TRUE(road.StartKv()) << road.Report();
    ASSERT_TRUE(road.AnswerInstallSplash()) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("login screen shown")) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    ASSERT_TRUE(road.SignInAndPlayToStanding()) << road.Report();
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    Shot standing;
    ASSERT_TRUE(road.WaitForSteadyScreen(&standing, 1.0)) << road.Report();

    // Forward a second, then the stop at the server.
    ASSERT_TRUE(road.Hold("w", 1000));
    ASSERT_TRUE(road.WaitUntil([&] { return road.PeerCount("game", 71) > 0; }, 60000))
        << "no stop after the release\n" << road.PeerRecord() << road.Report();
    Shot walked;
    ASSERT_TRUE(road.WaitForSteadyScreen(&walked, 1.0)) << road.Report();
    EXPECT_EQ(road.Terminate(), 0) << road.Report();

    KvPlace client, sync, server;
    ASSERT_TRUE(KvLeftPlace(road.Log(), &client, &sync)) << road.Report();
    ASSERT_TRUE(KvPeerEndPlace(road.PeerRecord(), &server)) << road.PeerRecord();
    std::printf("[ road ] astray: left standing at %.3f %.3f, the server's copy at %.3f %.3f, the server at %.3f "
                "%.3f; %zu verifications rejected\n",
                client.x, client.y, sync.x, sync.y, server.x, server.y, road.LogCount("verification rejected"));
    // The client's copy of the server's still follows the server...
    EXPECT_EQ(std::bit_cast<uint32_t>(sync.x), std::bit_cast<uint32_t>(server.x));
    EXPECT_EQ(std::bit_cast<uint32_t>(sync.y), std::bit_cast<uint32_t>(server.y));
    // ...and the client's own copy stands apart from both.
    EXPECT_GT(std::hypot(client.x - sync.x, client.y - sync.y), 0.01) << "the fault went unseen\n" << road.Report();
}

}  // namespace
