// The character scene on the pre-game road with the real program (KvRoad):
// from a cold start, the account's characters are built from the player
// parts of the start download and the items their summaries name, and the
// scene reports "selection posed" once every slot model is loaded and posed.
// The posed screen is compared with its picture in tests/data/Client/Pregame,
// and a table of deliberate faults shows what the comparison catches.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Client/Const/ConstManifest.h"
#include "Client/Ui/Char/UiChBackdrop.h"
#include "Client/Ui/Char/UiChSelect.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "content/ContentGameUiArt.h"
#include "content/ContentPlayerParts.h"
#include "support/KvCreateRoad.h"
#include "support/KvRoad.h"
#include "support/KvRoadPicture.h"

namespace {

constexpr char PRE_REFERENCES[] = "Client/Pregame";
// The same limits as the road's other screens (MainRoadWindowTest.cpp says
// how they were chosen): runs stay under 1 level of mean difference and 28
// levels for the largest 8 x 8 block, and a fault moves a block by 67 or more.
constexpr double PRE_MEAN    = 3.0;
constexpr double PRE_LARGEST = 50.0;
// The body state's picture is the character close up, filling the screen:
// a camera a fraction of a pixel short of its framing moves every edge of it
// (pictures taken while it still glided differed by 8 to 14, one at its
// framing by under 1), so it is held closer than the others.
constexpr double PRE_FRAMED_LARGEST = 6.0;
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

// Where the posed character stands on the screen, the start of the line
// under the character's portrait (over the portrait's lower edge: the words
// that stand alone on the scene are too thin for the limits) and the Log Out
// button's row (the game window's 1280 x 1024).
constexpr int32_t PRE_FIGURE_X = 480, PRE_FIGURE_Y = 120, PRE_FIGURE_W = 320, PRE_FIGURE_H = 760;
constexpr int32_t PRE_LINE_X = 24, PRE_LINE_Y = 210, PRE_LINE_W = 64, PRE_LINE_H = 14;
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

// The screen against its reference, the distance printed for the record.
void PreExpectLikeReference(const Shot& shot, const char name[], double largest = PRE_LARGEST) {
    KvExpectLikeReference(shot, PRE_REFERENCES, name, "pregame", PRE_MEAN, largest);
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
    PreExpectLikeReference(posedShot, "SelectionPosed");

    // The faults a person would see: a string missing, the Log
    // Out button a row lower, the character's model not loaded (the model
    // system's stand-in, a white four-sided cylinder, where it stands), and
    // the scene of another chapter (the selection with the peer's chapter 2
    // character, the road's own picture).
    const Shot ref = RoadReference(posedShot, PRE_REFERENCES, "SelectionPosed");
    ASSERT_FALSE(ref.rgb.empty());
    const uint32_t lineGround = posedShot.At(PRE_LINE_X + 8, PRE_LINE_Y - 6);  // the portrait above it
    struct Fault {
        const char* what;
        Shot        shot;
    };
    std::vector<Fault> faults = {
        {"the portrait line's first words missing",
         ShotHalf(ShotFilled(posedShot, PRE_LINE_X, PRE_LINE_Y, PRE_LINE_W, PRE_LINE_H, lineGround))},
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
        EXPECT_GT(d.largest, PRE_LARGEST) << f.what;
    }

    EXPECT_EQ(road.Terminate(), 0) << road.Report();
    const std::string errors = road.Errors();
    EXPECT_EQ(errors.find("LeakSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("AddressSanitizer"), std::string::npos) << errors;
}

// ---- Creation on the road -------------------------------------------------------------------

constexpr char PRE_NEW_NAME[] = "Mira Oakheart";
constexpr char PRE_TAKEN_NAME[] = "Taken Name";  // the creation game's peer refuses it

// Waits until the peer's record holds `count` of message `id` of a role.
bool PreWaitForPeer(KvRoad& road, const char role[], uint32_t id, size_t count) {
    return road.WaitUntil([&] { return road.PeerCount(role, id) >= count; }, 60000);
}

// The name's edit box while it has the focus, its caret blinking: half a
// second of the program's frame time drawn, half not, so a picture a run
// apart may show it or not.
constexpr int32_t PRE_NAME_BOX_X = KvCreatePlaces::NAME_X - 140, PRE_NAME_BOX_Y = KvCreatePlaces::NAME_Y - 40;
constexpr int32_t PRE_NAME_BOX_W = 280, PRE_NAME_BOX_H = 50;

bool PreChannelsApart(uint32_t a, uint32_t b, int limit) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > limit)
            return true;
    return false;
}

// A steady screen taken with the name box's caret drawn. Pictures follow one
// another until the box has shown two states, over four seconds at least
// (up to twenty: a loaded machine's frames come seconds apart); the pixels
// that changed are the caret's. A caret that never blinks gives the first
// picture, which its reference (taken with the caret) tells apart.
bool PreWithCaretDrawn(KvRoad& road, Shot* out) {
    if (!road.WaitForSteadyScreen(out, 1.5))
        return false;
    std::vector<Shot> shots;
    shots.push_back(*out);
    // The box's pixels that any later picture changed, a row per line.
    std::vector<std::vector<bool>> changed(PRE_NAME_BOX_H, std::vector<bool>(PRE_NAME_BOX_W));
    const auto start = std::chrono::steady_clock::now();
    bool       seen  = false;
    for (;;) {
        const double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (waited > 20 || (waited > 4 && seen))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        Shot now = road.Screen();
        if (now.rgb.empty() || now.w != shots[0].w || now.h != shots[0].h)
            return false;
        for (int32_t y = 0; y < PRE_NAME_BOX_H; ++y)
            for (int32_t x = 0; x < PRE_NAME_BOX_W; ++x)
                if (PreChannelsApart(now.At(PRE_NAME_BOX_X + x, PRE_NAME_BOX_Y + y),
                                     shots[0].At(PRE_NAME_BOX_X + x, PRE_NAME_BOX_Y + y), 24))
                    seen = changed[size_t(y)][size_t(x)] = true;
        shots.push_back(std::move(now));
    }
    // The caret: the columns changed down eight rows and more (a glint
    // elsewhere in the box changes a pixel or two).
    int32_t x0 = PRE_NAME_BOX_W, x1 = -1, y0 = PRE_NAME_BOX_H, y1 = -1;
    for (int32_t x = 0; x < PRE_NAME_BOX_W; ++x) {
        int32_t rows = 0;
        for (int32_t y = 0; y < PRE_NAME_BOX_H; ++y)
            rows += changed[size_t(y)][size_t(x)];
        if (rows < 8)
            continue;
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        for (int32_t y = 0; y < PRE_NAME_BOX_H; ++y)
            if (changed[size_t(y)][size_t(x)])
                y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    if (x1 < 0)
        return true;  // no blink: the first picture
    x0 += PRE_NAME_BOX_X, x1 += PRE_NAME_BOX_X, y0 += PRE_NAME_BOX_Y, y1 += PRE_NAME_BOX_Y;
    // Drawn, the caret's pixels stand out from the field on both sides of it;
    // not drawn, they are the field.
    std::vector<size_t> apart(shots.size());
    for (size_t i = 0; i < shots.size(); ++i)
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x)
                apart[i] += PreChannelsApart(shots[i].At(x, y), shots[i].At(x0 - 1, y), 24) &&
                            PreChannelsApart(shots[i].At(x, y), shots[i].At(x1 + 1, y), 24);
    const size_t best  = size_t(std::max_element(apart.begin(), apart.end()) - apart.begin());
    const auto   drawn = std::count_if(apart.begin(), apart.end(), [&](size_t a) { return 2 * a > apart[best]; });
    std::printf("[ pregame ] caret at %d..%d x %d..%d, drawn in %td of %zu pictures\n", x0, x1, y0, y1, drawn,
                shots.size());
    *out = std::move(shots[best]);
    return true;
}

// The step's screen once it has come to rest, against its reference. The
// creation screens never stand quite still (their cards glow and sway), so
// two pictures a quarter second apart need only be close, two seconds after
// the click. With the name box focused, the picture shows its caret drawn.
void PreSettledLike(KvRoad& road, const char name[], Shot* out = nullptr, double largest = PRE_LARGEST,
                    bool caret = false) {
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Shot       shot;
    const auto take = [&](Shot* later) {
        return caret ? PreWithCaretDrawn(road, later) : road.WaitForSteadyScreen(later, 1.5);
    };
    ASSERT_TRUE(take(&shot)) << road.Report();
    KvRetakeWhileFar(&shot, PRE_REFERENCES, name, PRE_LARGEST, take);
    PreExpectLikeReference(shot, name, largest);
    if (out)
        *out = std::move(shot);
}

// The choice, chapter and profession pages at set times after creation starts:
// the camera has glided from the selection's pose to creation's by then and
// the scene turns at 0.01 rad a second of its own time, so a picture at the
// same time after the start shows the same angle in every run (a program
// whose frames were clamped under load shows it late, and later pictures
// are taken then). A run that reached the page after its time says so and
// leaves the picture out.
constexpr double PRE_CHOICE_SHOT_MS = 8000, PRE_CHAPTER_SHOT_MS = 35000, PRE_PROFESSION_SHOT_MS = 50000;

void PreAtTimeLike(KvRoad& road, const char name[], double afterStartMs, Shot* out) {
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    ASSERT_TRUE(road.WaitForMilestone("creation started")) << road.Report();
    KvMilestone started;
    ASSERT_TRUE(road.Milestone("creation started", &started)) << road.Report();
    const double at = started.ms + afterStartMs;
    if (KvNowMs() > at - 1000) {
        std::printf("[ pregame ] %s reached %.0f ms after creation started, past its picture's time: not compared\n",
                    name, KvNowMs() - started.ms);
        ASSERT_TRUE(road.WaitForSteadyScreen(out, 1.5)) << road.Report();
        return;
    }
    *out = KvExpectLikeReferenceAt(road, at, PRE_REFERENCES, name, "pregame", PRE_MEAN, PRE_LARGEST);
}

// Pixels of a screen showing a picture's flat colour as the content set
// paints it (ContentGameUiArtPictureColour): the texture's 5:6:5 and the
// blend move a channel by up to five levels (the later pictures' blues), and
// neighbouring pictures' reds lie eight apart. A card whose art never came
// draws white instead.
size_t PreArtPixels(const Shot& shot, uint32_t art) {
    const uint32_t want = ContentGameUiArtPictureColour(art);
    size_t         n    = 0;
    for (size_t i = 0; want && i + 2 < shot.rgb.size(); i += 3) {
        bool near = true;
        for (int c = 0; c < 3 && near; ++c)
            near = std::abs(int(shot.rgb[i + c]) - int(want >> (16 - 8 * c) & 0xFF)) <= 6;
        n += near;
    }
    return n;
}

// Each of a page's cards shows its art over at least a few thousand pixels
// of the full-size screen (the smallest, a card at the side, covers over
// 10000).
void PreExpectCardArt(const Shot& shot, const char screen[], std::initializer_list<uint32_t> arts) {
    for (uint32_t art : arts) {
        const size_t n = PreArtPixels(shot, art);
        std::printf("[ pregame ] %s: art %u over %zu pixels\n", screen, art, n);
        EXPECT_GE(n, 4000u) << screen << ": the card of art file " << art << " does not show its art";
    }
}

// Signed in on an account with four extra slots beside its own two (the
// five start characters leave one free, which creation needs), the
// selection at rest and settled in *listed: creation starts from the
// selection's pose at rest, as every picture of its pages was taken.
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
    return ::testing::AssertionSuccess();
}

// A new character asked for through the creation screens as a person does
// it (KvCreateRoad.h: PvM, the chapter offered, the second profession, the
// other sex, the smallest build and a cell of each appearance picker, so the
// character drawn at random when creation starts does not show, the name
// type English from its drop list): a name the built
// rules refuse leaves Create disabled and sends nothing; a free one is sent
// once. The peers' counts follow the road: one sign-in, the creation game
// asked for once, one create request. Each screen against its picture; the
// create click to the request, to the created reply and to the game entered
// with the new character timed. A name the server has is refused on the
// screen first.
TEST(KvPregameRoad, APersonAsksForANewCharacterThroughTheCreationScreens) {
    using P = KvCreatePlaces;
    KvRoad road;
    Shot   listed;
    ASSERT_TRUE(PreSignedInForCreation(road, &listed));
    // The selection with its own art: the band behind the cards, the
    // information panel and, behind the characters, their regions' art.
    PreExpectCardArt(listed, "Selection", {UI_CH_BACKDROP_ART, UI_CH_INFO_ART});
    size_t regions = 0;
    for (uint32_t art : UI_CH_SELECT_ART_FILES)
        if (art != UI_CH_BACKDROP_ART && art != UI_CH_INFO_ART)
            regions += PreArtPixels(listed, art);
    std::printf("[ pregame ] Selection: the cards' art over %zu pixels\n", regions);
    EXPECT_GE(regions, 4000u) << "the selection's cards do not show their art";

    // ---- Creation, each screen against its picture.
    ASSERT_TRUE(KvCreateToName(road, [&](const char screen[]) {
        Shot shot;
        if (!std::strcmp(screen, "CreateChoice")) {
            PreAtTimeLike(road, screen, PRE_CHOICE_SHOT_MS, &shot);
            PreExpectCardArt(shot, screen, {CHAR_CREATE_ART_PVM, CHAR_CREATE_ART_PVM + 1});
        } else if (!std::strcmp(screen, "CreateChapter")) {
            PreAtTimeLike(road, screen, PRE_CHAPTER_SHOT_MS, &shot);
            PreExpectCardArt(shot, screen,
                             {CHAR_CREATE_ART_CHAPTER, CHAR_CREATE_ART_CHAPTER + 1, CHAR_CREATE_ART_CHAPTER + 2});
        } else if (!std::strcmp(screen, "CreateProfession")) {
            // Chapter 3 offers professions 1 to 6, 9 and 10.
            PreAtTimeLike(road, screen, PRE_PROFESSION_SHOT_MS, &shot);
            PreExpectCardArt(shot, screen,
                             {CHAR_CREATE_ART_PROFESSION, CHAR_CREATE_ART_PROFESSION + 1, CHAR_CREATE_ART_PROFESSION + 2,
                              CHAR_CREATE_ART_PROFESSION + 3, CHAR_CREATE_ART_PROFESSION + 4,
                              CHAR_CREATE_ART_PROFESSION + 5, CHAR_CREATE_ART_PROFESSION + 8,
                              CHAR_CREATE_ART_PROFESSION + 9});
        } else if (!std::strcmp(screen, "CreateBody"))
            PreSettledLike(road, screen, nullptr, PRE_FRAMED_LARGEST);
        else if (!std::strcmp(screen, "CreateName"))
            PreSettledLike(road, screen, nullptr, PRE_LARGEST, true);
        else
            PreSettledLike(road, screen);
    })) << road.Report();
    ASSERT_TRUE(PreWaitForPeer(road, "game", 96, 1)) << "the profession asked of the server\n" << road.Report();
    ASSERT_TRUE(KvCreateChooseEnglish(road, [&] { PreSettledLike(road, "CreateNameTypeOpen"); })) << road.Report();

    // Too short for the built rules: Create stays disabled and sends nothing.
    ASSERT_TRUE(KvRetype(road, P::NAME_X, P::NAME_Y, "x"));
    PreSettledLike(road, "CreateNameRefused", nullptr, PRE_LARGEST, true);
    ASSERT_TRUE(road.ClickSettled(P::NEXT_X, P::NEXT_Y));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(road.PeerCount("game", 139), 0u) << "a refused name was sent";
    EXPECT_EQ(road.LogCount("create request sent"), 0u) << road.Report();

    // A name the server has: its refusal shows in the system's own words and
    // the name can be typed again once it is dismissed.
    double createClick = 0;
    ASSERT_TRUE(KvRetype(road, P::NAME_X, P::NAME_Y, PRE_TAKEN_NAME));
    ASSERT_TRUE(KvCreatePress(road, &createClick));
    ASSERT_TRUE(PreWaitForPeer(road, "game", 139, 1)) << road.Report();
    PreSettledLike(road, "CreateNameTaken");
    EXPECT_EQ(road.LogCount("created reply"), 0u) << road.Report();
    ASSERT_TRUE(road.Key("Return"));

    // A free name is asked for: one more create request, timed from the
    // click, whose answer makes the character and selects it.
    ASSERT_TRUE(KvRetype(road, P::NAME_X, P::NAME_Y, PRE_NEW_NAME));
    ASSERT_TRUE(KvCreatePress(road, &createClick));
    ASSERT_TRUE(road.WaitForMilestone("create request sent", 1)) << road.Report();
    ASSERT_TRUE(PreWaitForPeer(road, "game", 139, 2)) << road.Report();
    KvMilestone sent;
    ASSERT_TRUE(road.Milestone("create request sent", &sent, 1));
    EXPECT_EQ(road.LogCount("create request sent"), 2u);
    std::printf("[ pregame ] create click to the request sent %.0f ms\n", sent.ms - createClick);
    ASSERT_TRUE(road.WaitForMilestone("created reply", 0, 30000)) << road.Report();
    KvMilestone created;
    ASSERT_TRUE(road.Milestone("created reply", &created));
    std::printf("[ pregame ] create click to the created reply %.0f ms\n", created.ms - createClick);
    ASSERT_TRUE(PreWaitForPeer(road, "auth", 10, 1)) << "the created character selected\n" << road.Report();

    // Back on the selection (the creation game left) with the new character
    // selected, Play enters the game with it: the play asks for its game and
    // selects nothing more.
    ASSERT_TRUE(road.WaitForSelectionAtRest(created.ms)) << road.Report();
    ASSERT_TRUE(road.ClickSettled(KvRoad::PLAY_X, KvRoad::PLAY_Y));
    ASSERT_TRUE(road.WaitForLog(std::string("Playing as ") + PRE_NEW_NAME)) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("pre-game frame destroyed")) << road.Report();
    ASSERT_TRUE(road.WaitForLog("Entered the game")) << road.Report();
    KvMilestone play, entered;
    ASSERT_TRUE(road.Milestone("game play record", &play));
    ASSERT_TRUE(road.Milestone("pre-game frame destroyed", &entered));
    EXPECT_LE(created.ms, play.ms);
    EXPECT_LE(play.ms, entered.ms);
    // The play's game is a game of its own: the creation game had ended.
    ASSERT_TRUE(road.WaitUntil([&] { return road.LogCount("Entered the game") >= 2; }, 60000)) << road.Report();
    EXPECT_EQ(road.LogCount("Mission: a map connection answered while one is up"), 0u) << road.Report();
    std::printf("[ pregame ] create click to the game entered %.0f ms (the selection's return and the Play click "
                "included; its play record to the pre-game's end %.0f ms)\n",
                entered.ms - createClick, entered.ms - play.ms);

    // The peers' own records against the road: one sign-in, the creation
    // game and the play's game asked for once each, the taken and the free
    // name's create requests, the created character selected once and
    // played without another select.
    EXPECT_EQ(road.PeerCount("auth", 56), 1u) << "one sign-in\n" << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("auth", 37) + road.PeerCount("auth", 41), 2u) << "the creation game and the play";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(road.PeerCount("auth", 10), 1u) << "one select";
    EXPECT_EQ(road.PeerCount("game", 139), 2u) << "two create requests: none while Create was disabled";

    EXPECT_EQ(road.Terminate(), 0) << road.Report();
    const std::string errors = road.Errors();
    EXPECT_EQ(errors.find("LeakSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("AddressSanitizer"), std::string::npos) << errors;
}

// ---- Leaving creation -----------------------------------------------------------------------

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
    ASSERT_TRUE(road.ClickSettled(PRE_CREATE_BACK_X, PRE_CREATE_BACK_Y));
    std::this_thread::sleep_for(std::chrono::seconds(1));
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
    EXPECT_LE(d.mean, PRE_MEAN);
    EXPECT_LE(d.largest, PRE_LARGEST);
    if (d.mean > PRE_MEAN || d.largest > PRE_LARGEST) {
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
