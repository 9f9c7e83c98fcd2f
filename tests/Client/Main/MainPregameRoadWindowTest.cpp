// The character scene on the pre-game road with the real program (KvRoad):
// from a cold start, the account's characters are built from the player
// parts of the start download and the items their summaries name, and the
// scene reports "selection posed" once every slot model is loaded and posed.
// The posed screen is compared with its picture in tests/data/Client/Pregame,
// and a table of deliberate faults shows what the comparison catches.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Client/Const/ConstManifest.h"
#include "content/ContentPlayerParts.h"
#include "support/KvCreateRoad.h"
#include "support/KvRoad.h"
#include "support/KvRoadPicture.h"

namespace {

// Goal on this machine under Xvfb with llvmpipe; the test fails only at three
// times it, so that a slow machine reports its number and a broken road fails.
constexpr double PRE_LOGIN_TO_POSED_GOAL_MS = 1500;

// The character the road selects: the peer's fifth, of profession 5,
// wearing helm, chest and leg armour, boots and gloves.
constexpr char PRE_ARMOURED[] = "Edrik Thorn";
constexpr uint32_t PRE_ARMOURED_PROFESSION = 5;
const uint32_t     PRE_ARMOUR[] = {CONTENT_PLAYER_HELM, CONTENT_PLAYER_CHEST_ARMOUR, CONTENT_PLAYER_LEGS_ARMOUR,
                                   CONTENT_PLAYER_BOOTS, CONTENT_PLAYER_GLOVES};
const char* const  PRE_ARMOUR_NAMES[] = {"helm", "chest armour", "leg armour", "boots", "gloves"};

// Where the posed character stands on the screen, the two badges after the
// name on the information panel (the panel's words are too thin for the
// limits) and the Log Out button's row (the game window's 1280 x 1024).
constexpr int32_t PRE_FIGURE_X = 480, PRE_FIGURE_Y = 120, PRE_FIGURE_W = 320, PRE_FIGURE_H = 760;
constexpr int32_t PRE_BADGES_X = 106, PRE_BADGES_Y = 26, PRE_BADGES_W = 44, PRE_BADGES_H = 22;
constexpr int32_t PRE_LOG_OUT_X = 1128, PRE_LOG_OUT_Y = 68, PRE_LOG_OUT_W = 128, PRE_LOG_OUT_H = 26;

// Pixels showing a part texture's one colour under the scene's light: the
// colour's own proportions of red, green and blue (each channel within 12
// levels of the colour scaled to the pixel's brightness), from a quarter of
// its brightness up.
size_t PreLitPixels(const Shot& shot, uint32_t rgb) {
    const int r0 = int(rgb >> 16 & 0xFF), g0 = int(rgb >> 8 & 0xFF), b0 = int(rgb & 0xFF);
    const int sum0 = r0 + g0 + b0;
    size_t    n    = 0;
    for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3) {
        const int r = shot.rgb[i], g = shot.rgb[i + 1], b = shot.rgb[i + 2];
        const int sum = r + g + b;
        if (sum * 4 < sum0 || !sum0)
            continue;
        auto near = [&](int c, int c0) { return std::abs(c * sum0 - c0 * sum) <= 12 * sum0; };
        n += near(r, r0) && near(g, g0) && near(b, b0);
    }
    return n;
}

// From a cold start (an empty archive, the content set downloaded first) to
// the character scene with every slot model posed: the milestone comes after
// the list, the selected character stands in its armour (each piece's
// texture colour lit on the screen, which the white stand-in of a model that
// never loaded does not show), and the screen matches its picture. The
// table of faults below is caught by the same comparison.
TEST(KvPregameRoad, TheCharacterSceneIsPosedWithTheCharactersItems) {
    KvRoad road;
    ASSERT_TRUE(road.Start()) << "X server, content set or peers";
    ASSERT_TRUE(road.StartKv({"-character", PRE_ARMOURED})) << road.Report();
    ASSERT_TRUE(road.AnswerInstallSplash()) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("login screen shown")) << road.Report();
    // The first window found may have been the splash's.
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    ASSERT_TRUE(road.Click(KvRoad::EMAIL_X, KvRoad::EMAIL_Y));
    ASSERT_TRUE(road.Key("End") && road.Key("BackSpace", 40));
    ASSERT_TRUE(road.Type(KvRoad::EMAIL));
    ASSERT_TRUE(road.Click(KvRoad::PASSWORD_X, KvRoad::PASSWORD_Y));
    ASSERT_TRUE(road.Type(KvRoad::PASSWORD));
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    const double loginKey = KvNowMs();
    ASSERT_TRUE(road.Key("Return"));
    ASSERT_TRUE(road.WaitForMilestone("selection listed")) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("selection posed", 0, 60000))
        << "the slot models never all loaded\n" << road.Report();
    KvMilestone listed, posed;
    ASSERT_TRUE(road.Milestone("selection listed", &listed));
    ASSERT_TRUE(road.Milestone("selection posed", &posed));
    EXPECT_LE(listed.ms, posed.ms);
    const double loginToPosed = posed.ms - loginKey;
    std::printf("[ pregame ] login key to the selection listed %.0f ms, to every model posed %.0f ms (goal %.0f)\n",
                listed.ms - loginKey, loginToPosed, PRE_LOGIN_TO_POSED_GOAL_MS);
    const double slowdown = KvMachineSlowdown();
    std::printf("[ pregame ] the machine's slowdown %.2f\n", slowdown);
    EXPECT_LT(loginToPosed, KV_ROAD_STALL_FACTOR * PRE_LOGIN_TO_POSED_GOAL_MS * slowdown);
    // The auth server's own record: one sign-in (56), and the scene asked
    // for nothing more, no select (10) and no game (37, 41).
    EXPECT_EQ(road.PeerCount("auth", 56), 1u) << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("auth", 10), 0u) << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("auth", 37) + road.PeerCount("auth", 41), 0u) << road.PeerRecord();

    ASSERT_TRUE(road.WaitForSelectionAtRest()) << road.Report();
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    Shot posedShot;
    ASSERT_TRUE(road.WaitForSettledScreen(&posedShot, 0.5)) << road.Report();
    for (size_t i = 0; i < std::size(PRE_ARMOUR); ++i) {
        const uint32_t colour = ContentPlayerPartColour(PRE_ARMOUR[i]);
        const size_t   lit    = PreLitPixels(posedShot, colour);
        std::printf("[ pregame ] %-12s #%06x: %zu pixels\n", PRE_ARMOUR_NAMES[i], colour, lit);
        EXPECT_GE(lit, 200u) << PRE_ARMOUR_NAMES[i] << " of profession " << PRE_ARMOURED_PROFESSION
                             << " does not show";
    }
    KvPregameLike(posedShot, "SelectionPosed");

    // The faults a person would see: the badges missing, the Log
    // Out button a row lower, the character's model not loaded (the model
    // system's stand-in, a white four-sided cylinder, where it stands), and
    // the scene of another chapter (the selection with the peer's chapter 2
    // character, the road's own picture).
    const Shot ref = RoadReference(posedShot, KV_PREGAME_REFERENCES, "SelectionPosed");
    ASSERT_FALSE(ref.rgb.empty());
    const uint32_t panelGround = posedShot.At(PRE_BADGES_X + PRE_BADGES_W + 8, PRE_BADGES_Y + 8);  // beside them
    struct Fault {
        const char* what;
        Shot        shot;
    };
    std::vector<Fault> faults = {
        {"the name's badges missing",
         ShotHalf(ShotFilled(posedShot, PRE_BADGES_X, PRE_BADGES_Y, PRE_BADGES_W, PRE_BADGES_H, panelGround))},
        {"the Log Out row moved down 20 pixels",
         ShotHalf(ShotMovedDown(posedShot, PRE_LOG_OUT_X, PRE_LOG_OUT_Y, PRE_LOG_OUT_W, PRE_LOG_OUT_H, 20))},
        {"the character's model not loaded",
         ShotHalf(ShotFilled(posedShot, PRE_FIGURE_X, PRE_FIGURE_Y, PRE_FIGURE_W, PRE_FIGURE_H, 0xFFFFFF))},
    };
    const Shot otherChapter = RoadReferenceRead("Client/Road", "SelChMustRename", ref.w, ref.h);
    ASSERT_FALSE(otherChapter.rgb.empty()) << "the chapter 2 selection's picture";
    faults.push_back({"the scene of another chapter", otherChapter});
    for (const Fault& f : faults) {
        const ShotDistance d = ShotCompare(f.shot, ref);
        std::printf("[ pregame ] fault: %-38s mean %.2f, largest block %.1f\n", f.what, d.mean, d.largest);
        EXPECT_GT(d.largest, KV_PREGAME_LARGEST) << f.what;
    }

    EXPECT_EQ(road.Terminate(), 0) << road.Report();
    const std::string errors = road.Errors();
    EXPECT_EQ(errors.find("LeakSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("AddressSanitizer"), std::string::npos) << errors;
}

// ---- Leaving creation -----------------------------------------------------------------------

// Waits until the peer's record holds `count` of message `id` of a role.
bool PreWaitForPeer(KvRoad& road, const char role[], uint32_t id, size_t count) {
    return road.WaitUntil([&] { return road.PeerCount(role, id) >= count; }, 60000);
}

// The selected card's border is held at the start of its turn on the road
// (KV_ROAD_HOLD), so the two pictures of the selection compare it as closely
// as the rest (left turning, a block of its edge was up to 49 levels off, 18
// at the closest of 60 pictures of a loaded run). Held to PRE_BACK_LARGEST,
// the comparison fails the information panel whose lines and badges came
// back stacked in another order (a block of 20 to 26).
constexpr double PRE_BACK_LARGEST = 15, PRE_BACK_MEAN = 0.5;

// Signed in on an account with four extra slots beside its own two (the
// five start characters leave one free, which creation needs), the
// selection at rest and settled in *listed, its card's border held: creation
// starts from the selection's pose at rest, as every picture of its pages
// was taken.
::testing::AssertionResult PreSignedInForCreation(KvRoad& road, Shot* listed) {
    if (!road.Start("--extra-slots 4"))
        return ::testing::AssertionFailure() << "X server, content set or peers";
    const bool signedIn = road.StartKv() && road.AnswerInstallSplash() && road.FindGameWindow() &&
                          road.WaitForMilestone("login screen shown") && road.FindGameWindow() &&
                          road.TypeSignIn(KvRoad::EMAIL, KvRoad::PASSWORD) &&
                          road.WaitForMilestone("selection listed") && road.WaitForSelectionAtRest() &&
                          road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y) && road.WaitForSettledScreen(listed, 0.5);
    if (!signedIn)
        return ::testing::AssertionFailure() << road.Report();
    if (road.LogCount(std::string("Hold in force: ") + KV_ROAD_HOLD) != 1)
        return ::testing::AssertionFailure() << "the border's turn not held\n" << road.Report();
    return ::testing::AssertionSuccess();
}

// The creation states' Back at the bottom left (the chapter state's leaves
// creation, the later states' go a state back) and the selection's Log Out.
constexpr int32_t PRE_CREATE_BACK_X = 84, PRE_CREATE_BACK_Y = 990;
constexpr int32_t PRE_SELECTION_LOG_OUT_X = 1192, PRE_SELECTION_LOG_OUT_Y = 80;

// A person who started a character goes back through the states and out of
// creation: the creation game is left in order (the game server hears its
// close once, and the client ends the game as its own close), the choice and
// then the selection come back, the selection as it was, nothing was created or
// selected; its Log Out then ends the session with one logout and the login
// screen comes back without a restart, from which the account signs in again.
TEST(KvPregameRoad, APersonLeavesCreationForTheSelectionAndLogsOutFromThere) {
    using P = KvCreatePlaces;
    KvRoad road;
    Shot   before;
    ASSERT_TRUE(PreSignedInForCreation(road, &before));

    // Into creation as far as the profession, which the creation game's
    // server is asked for.
    ASSERT_TRUE(road.ClickSettled(P::CREATE_X, P::CREATE_Y));
    ASSERT_TRUE(road.ClickSettled(P::NEXT_X, P::NEXT_Y));
    ASSERT_TRUE(road.WaitForMilestone("creation frame created")) << road.Report();
    ASSERT_TRUE(road.ClickSettled(P::NEXT_X, P::NEXT_Y));
    ASSERT_TRUE(PreWaitForPeer(road, "game", 96, 1)) << "the profession asked of the server\n" << road.Report();
    EXPECT_EQ(road.PeerCount("auth", 37) + road.PeerCount("auth", 41), 1u) << "the creation game asked once";

    // Back to the chapter, Back again out of creation to the PvP/PvM
    // choice once the creation game has closed, and the choice's Back.
    const size_t leftBefore = road.LogCount("Mission: left the game");
    ASSERT_TRUE(road.ClickSettled(PRE_CREATE_BACK_X, PRE_CREATE_BACK_Y));
    // The press read and handled within these frames: a leave would have begun.
    ASSERT_TRUE(road.WaitForFramesDrawn()) << road.Report();
    EXPECT_EQ(road.LogCount("Mission: left the game"), leftBefore) << "a state back left the game\n"
                                                                    << road.Report();
    EXPECT_EQ(road.PeerCount("game", 8), 0u) << "a state back left the game\n" << road.PeerRecord();
    ASSERT_TRUE(road.ClickSettled(PRE_CREATE_BACK_X, PRE_CREATE_BACK_Y));
    ASSERT_TRUE(PreWaitForPeer(road, "game", 8, 1)) << "the creation game's close\n" << road.PeerRecord();
    ASSERT_TRUE(road.WaitForLog("Mission: left the game", 60000)) << "the close never ended creation\n"
                                                                  << road.Report();
    const double left = KvNowMs();
    ASSERT_TRUE(road.ClickSettled(PRE_CREATE_BACK_X, PRE_CREATE_BACK_Y));
    ASSERT_TRUE(road.WaitForSelectionAtRest(left)) << road.Report();
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    Shot back;
    ASSERT_TRUE(road.WaitForSettledScreen(&back, 0.5)) << road.Report();
    // The whole screen as it was: the scene, the cards, the portrait, the
    // chosen character's buttons on and no status icon of the game left.
    const ShotDistance d = ShotCompare(ShotHalf(back), ShotHalf(before));
    std::printf("[ pregame ] the selection back from creation against the one left: mean %.2f, largest block %.1f\n",
                d.mean, d.largest);
    EXPECT_LE(d.mean, PRE_BACK_MEAN);
    EXPECT_LE(d.largest, PRE_BACK_LARGEST);
    if (d.mean > PRE_BACK_MEAN || d.largest > PRE_BACK_LARGEST) {
        KvKeepPicture(ShotHalf(before), "pregame", "SelectionBeforeCreation");
        KvKeepPicture(ShotHalf(back), "pregame", "SelectionBackFromCreation");
    }
    EXPECT_EQ(road.PeerCount("game", 139), 0u) << "nothing created";
    EXPECT_EQ(road.PeerCount("auth", 10), 0u) << "nothing selected";
    EXPECT_EQ(road.PeerCount("auth", 13), 0u) << "still signed in";

    ASSERT_TRUE(road.ClickSettled(PRE_SELECTION_LOG_OUT_X, PRE_SELECTION_LOG_OUT_Y));
    ASSERT_TRUE(road.WaitForMilestone("login screen shown", 1)) << road.Report();
    ASSERT_TRUE(PreWaitForPeer(road, "auth", 13, 1)) << "the logout\n" << road.PeerRecord();
    ASSERT_TRUE(road.TypeSignIn(KvRoad::EMAIL, KvRoad::PASSWORD));
    ASSERT_TRUE(road.WaitForMilestone("selection listed", 1)) << road.Report();
    EXPECT_EQ(road.PeerCount("auth", 56), 2u) << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("auth", 13), 1u) << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("game", 8), 1u) << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("auth", 37) + road.PeerCount("auth", 41), 1u) << road.PeerRecord();
    EXPECT_EQ(road.LogCount("\nError: "), 0u) << road.Report();

    EXPECT_EQ(road.Terminate(), 0) << road.Report();
    const std::string errors = road.Errors();
    EXPECT_EQ(errors.find("LeakSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("AddressSanitizer"), std::string::npos) << errors;
}

}  // namespace
