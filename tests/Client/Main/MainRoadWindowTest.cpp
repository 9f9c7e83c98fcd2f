// The pre-game road as a person takes it, with the real program on a screen
// of its own against the loopback peer (KvRoad): the first start's install
// splash, the login screen, the e-mail and password typed, the selection
// with the peer's characters, a new character created, another renamed and
// played, the game left by logging out; then a second start on the filled
// archive, quit from the login screen on SIGTERM. Each screen is compared
// with its picture in tests/data/Client/Road (creation's in
// tests/data/Client/Pregame), and the road's times are read from the
// program's milestone lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Client/Const/ConstManifest.h"
#include "Client/Ui/Char/UiChBackdrop.h"
#include "Client/Ui/Char/UiChSelect.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "content/Content.h"
#include "content/ContentAgentSound.h"
#include "content/ContentGameUiArt.h"
#include "content/ContentUiArt.h"
#include "peer/PeerAuth.h"
#include "peer/PeerMove.h"
#include "peer/PeerPortal.h"
#include "peer/PeerWholeGame.h"
#include "support/KvCreateRoad.h"
#include "support/KvRoad.h"
#include "support/KvRoadPicture.h"
#include "support/KvRoadPlace.h"
#include "support/Shell.h"

namespace {

constexpr char REFERENCES[] = "Client/Road";

constexpr int32_t ERROR_OK_X = 744, ERROR_OK_Y = 556;  // a refused sign-in's message
constexpr int32_t LOG_OUT_X = 1192, LOG_OUT_Y = 80;
// The root's exit button, kept 4 units from the top right corner.
constexpr int32_t EXIT_X = 1266, EXIT_Y = 14;
constexpr int32_t LOGIN_X = 1092, LOGIN_Y = 729;
// The agreement dialog's buttons, and its text's view (opaque, so that the
// login scene turning behind the dialog does not show in its picture).
constexpr int32_t ACCEPT_X = 787, ACCEPT_Y = 837;
constexpr int32_t DECLINE_X = 916, DECLINE_Y = 837;
constexpr int32_t EULA_TEXT_X = 586, EULA_TEXT_Y = 368, EULA_TEXT_W = 528, EULA_TEXT_H = 440;
// A message box over the login screen (a broken name rule's, 500 x 500 in
// the middle) and its OK; the network wait dialog and its Cancel. Both are
// boxes drawn with the dialog frame art.
constexpr int32_t RULE_BOX_X = 390, RULE_BOX_Y = 262, RULE_BOX_W = 500, RULE_BOX_H = 500;
// The e-mail field's text from the typed name's end on, where its suffix stands.
constexpr int32_t SUFFIX_X = 924, SUFFIX_Y = 606, SUFFIX_W = 192, SUFFIX_H = 22;
constexpr int32_t RULE_OK_X = 817, RULE_OK_Y = 729;
constexpr int32_t NET_WAIT_X = 462, NET_WAIT_Y = 436, NET_WAIT_W = 356, NET_WAIT_H = 152;
constexpr int32_t NET_CANCEL_X = 744, NET_CANCEL_Y = 555;
// A refused sign-in's message box stands where the wait dialog stood.
constexpr int32_t REFUSAL_BOX_X = NET_WAIT_X, REFUSAL_BOX_Y = NET_WAIT_Y, REFUSAL_BOX_W = NET_WAIT_W,
                  REFUSAL_BOX_H = NET_WAIT_H;
// The remember buttons of the account fields (remember-password only with a
// Secret Service).
constexpr int32_t REMEMBER_X = 895, REMEMBER_EMAIL_Y = 641, REMEMBER_PASSWORD_Y = 715;
// Inside the top-left corner of the login dialog's frame.
constexpr int32_t LOGIN_FRAME_CORNER_X = 870, LOGIN_FRAME_CORNER_Y = 510;
// Grass right of the character and nearer the camera once the drag has
// turned the view out over the sea, for a click (clear of the character and
// what is drawn over its head).
constexpr int32_t GROUND_X = 840, GROUND_Y = 860;
// An empty place of the selection's scene, right of the cards.
constexpr int32_t SCENE_X = 1100, SCENE_Y = 500;

// Limits of a screen against its reference (both at half size), chosen once
// from repeated runs, alone and four at once: the scenes move a little (the
// login scene turns by itself, the caret blinks) and text edges may shift a
// shade between font renderer versions. Runs stayed under 1 level of mean
// difference and 28 levels for the largest 8 x 8 block's mean in a channel
// (42 once, with the machine at a load average of 38, its frames late); a
// string missing, a row moved or the dialog left out moves a block by 67 or
// more (the table of faults below shows it on the real pictures).
constexpr double MEAN    = 3.0;
constexpr double LARGEST = 50.0;
// When the login screen's pictures are taken, after it first showed.
constexpr double LOGIN_SHOT_MS = 5000;
constexpr double TYPED_SHOT_MS = 12000;

// Goals on this machine under Xvfb with llvmpipe; the test fails only past
// KV_ROAD_STALL_FACTOR times a goal, times the machine's slowdown as the test
// measures it beside the road (KvMachineSlowdown), so that a slow or loaded
// machine reports its number and a stalled road fails.
constexpr double WARM_START_GOAL_MS = 2000;
constexpr double LOGIN_TO_SCENE_GOAL_MS = 1500;
constexpr double WARM_TO_STANDING_GOAL_MS = 6000;
constexpr double PLAY_TO_STANDING_GOAL_MS = 2000;
// A turn key held turns the standing character 120 degrees a second.
constexpr double TURN_DEGREES_A_SECOND = 120;

// The game server's record of the player's movement requests (61 walk a
// step, 62 go to a point, 64 turn, 71 stop here), in the order received.
std::vector<uint32_t> GameMoves(const std::string& record) {
    std::vector<uint32_t> moves;
    for (size_t at = 0; at < record.size();) {
        size_t end = record.find('\n', at);
        if (end == std::string::npos)
            end = record.size();
        const std::string line = record.substr(at, end - at);
        at                     = end + 1;
        for (const uint32_t id : {61u, 62u, 64u, 71u})
            if (line == "game " + std::to_string(id))
                moves.push_back(id);
    }
    return moves;
}

// The screen against its reference, the distance printed for the record.
void ExpectLikeRoadReference(const Shot& shot, const char name[]) {
    KvExpectLikeReference(shot, REFERENCES, name, "road", MEAN, LARGEST);
}

// The screen at a set time against its reference (KvExpectLikeReferenceAt).
Shot ExpectLikeRoadReferenceAt(KvRoad& road, double ms, const char name[]) {
    return KvExpectLikeReferenceAt(road, ms, REFERENCES, name, "road", MEAN, LARGEST);
}

// Whether a screen colour is region `region` of a control's art file as the
// content set paints it: the texture's 5:6:5 and the blend move a channel by
// up to three levels.
bool IsArt(uint32_t rgb, uint32_t fileId, uint32_t region) {
    const uint32_t want = ContentGameUiArtColour(fileId, region);
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = int(rgb >> shift & 0xFF), b = int(want >> shift & 0xFF);
        if (a - b > 3 || b - a > 3)
            return false;
    }
    return want != 0;
}

bool IsAnyRegionOf(uint32_t rgb, uint32_t fileId) {
    for (uint32_t region = 0; region < 32; ++region)
        if (IsArt(rgb, fileId, region))
            return true;
    return false;
}

// Any region of any control's art, or the art's region borders: a box drawn
// with its art (its frame, a button), told from the scenes by the content
// set's own colours.
bool IsAnyControlArt(uint32_t rgb) {
    if ((rgb & 0xFFFFFF) == (CONTENT_UI_ART_BORDER & 0xFFFFFF))
        return true;
    for (uint32_t fileId : UI_CTL_ART_FILES)
        if (IsAnyRegionOf(rgb, fileId))
            return true;
    return false;
}

// A rectangle of the picture filled with the colour at its top-left corner
// (a string that was never drawn over its background).
Shot WithoutRect(const Shot& shot, int32_t x0, int32_t y0, int32_t w, int32_t h) {
    return ShotFilled(shot, x0, y0, w, h, shot.At(x0, y0));
}

// A rectangle of the picture moved down by dy (a form row in the wrong place).
Shot WithRectMoved(const Shot& shot, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t dy) {
    return ShotMovedDown(shot, x0, y0, w, h, dy);
}

// Whether a picture can still be taken at its set time. On a loaded machine
// typing (or the reply) can outlast it, and a picture taken later shows the
// turning scene elsewhere: it is then left out, said, and the road goes on,
// so that load never fails the road.
bool InTimeFor(double shotMs, const char name[]) {
    const double now = KvNowMs();
    if (now < shotMs - 1000)
        return true;
    std::printf("[ road ] %s: ready %.0f ms after its picture's time (a loaded machine); not compared\n", name,
                now - shotMs);
    return false;
}

// A part of the screen that has come and stopped changing: the login scene
// turns behind the dialogs, so only the part is waited for. `shown` tells
// the part wanted from what was there before.
bool WaitForStillPart(KvRoad& road, int32_t x, int32_t y, int32_t w, int32_t h, Shot* out,
                      const std::function<bool(const Shot&)>& shown, uint32_t timeoutMs = 60000) {
    Shot       last;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end && road.Running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        Shot now = ShotCrop(road.Screen(), x, y, w, h);
        if (!now.rgb.empty() && now.rgb == last.rgb && shown(now)) {
            *out = std::move(now);
            return true;
        }
        last = std::move(now);
    }
    *out = std::move(last);
    return false;
}

// The agreement's text stands over the turning login scene, so only its
// glyphs are waited for and compared: the text style's yellow, which the
// scene's sky, ground and water never show.
std::vector<uint8_t> GlyphMask(const Shot& shot) {
    std::vector<uint8_t> mask(size_t(shot.w) * size_t(shot.h));
    for (size_t i = 0; i < mask.size(); ++i) {
        const int r = shot.rgb[3 * i], g = shot.rgb[3 * i + 1], b = shot.rgb[3 * i + 2];
        mask[i]     = r > 150 && g > 120 && b < 100 && r - b > 80;
    }
    return mask;
}

size_t MaskDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    size_t differ = 0;
    for (size_t i = 0; i < a.size(); ++i)
        differ += a[i] != b[i];
    return differ;
}

// The glyphs of a part that have come and stopped changing: two shots whose
// masks differ in at most a fiftieth of their glyph pixels (the edges of
// smoothed glyphs take some of the moving scene's colour).
bool WaitForStillGlyphs(KvRoad& road, int32_t x, int32_t y, int32_t w, int32_t h, Shot* out,
                        uint32_t timeoutMs = 60000) {
    std::vector<uint8_t> last;
    const auto           end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end && road.Running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        Shot                 now  = ShotCrop(road.Screen(), x, y, w, h);
        std::vector<uint8_t> mask = now.rgb.empty() ? std::vector<uint8_t>() : GlyphMask(now);
        const size_t         glyphs = size_t(std::count(mask.begin(), mask.end(), 1));
        if (glyphs > 200 && MaskDifference(mask, last) <= glyphs / 50) {
            *out = std::move(now);
            return true;
        }
        last = std::move(mask);
    }
    return false;
}

// The glyphs at half size against the reference's: another text, or the
// text at another place, differs in most of them.
void ExpectGlyphsLikeReference(const Shot& shot, const char name[]) {
    const Shot ref = RoadReference(shot, REFERENCES, name);
    ASSERT_FALSE(ref.rgb.empty()) << name;
    const std::vector<uint8_t> want = GlyphMask(ref), got = GlyphMask(ShotHalf(shot));
    const size_t               glyphs = size_t(std::count(want.begin(), want.end(), 1));
    const size_t               differ = MaskDifference(want, got);
    std::printf("[ road ] %-12s glyph pixels %zu, %zu differ\n", name, glyphs, differ);
    EXPECT_GT(glyphs, 100u) << name;
    EXPECT_LE(differ, glyphs / 5) << name;
}

// Waits until the auth peer's record holds `count` of its message `id`.
bool WaitForPeerCount(const KvRoad& road, uint32_t id, size_t count, uint32_t timeoutMs = 60000) {
    return road.WaitForPeerCount("auth", id, count, timeoutMs);
}

bool WaitForLogCount(const KvRoad& road, const std::string& text, size_t count, uint32_t timeoutMs = 60000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (road.LogCount(text) < count) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A sound the program placed in the world, as its log line has it.
struct PlacedSound {
    uint32_t fileId = 0, flags = 0;
    float    x = 0, y = 0, z = 0;
};

// The sounds placed in the world between two places of the log.
std::vector<PlacedSound> PlacedSounds(const std::string& log, size_t from, size_t to) {
    std::vector<PlacedSound> sounds;
    const std::string        key = "Sound: 3D '";
    for (size_t at = log.find(key, from); at < to; at = log.find(key, at + 1)) {
        const size_t      name = at + key.size(), end = log.find('\'', name);
        const std::string text = log.substr(name, end - name);
        PlacedSound       p;
        // An archive file shows as its id.
        p.fileId = text.rfind("0x", 0) == 0 ? uint32_t(std::strtoul(text.c_str(), nullptr, 16)) : 0;
        if (std::sscanf(log.c_str() + end, "' flags %x at %f %f %f", &p.flags, &p.x, &p.y, &p.z) == 4)
            sounds.push_back(p);
    }
    return sounds;
}

// The tile type whose step the file is (1..12), 0 for a file that is no step.
uint32_t StepTileType(uint32_t fileId) {
    for (uint32_t t = 0; t < CONTENT_AGENT_SOUND_TILE_TYPES; ++t)
        if (fileId == ContentFileIdOf(CONTENT_AGENT_SOUND_FOOTSTEP_BASE + t))
            return t + 1;
    return 0;
}

// The program ends on SIGTERM with status 0, and the sanitizers reported nothing.
void ExpectEndsClean(KvRoad& road) {
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
    const std::string errors = road.Errors();
    EXPECT_EQ(errors.find("LeakSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("AddressSanitizer"), std::string::npos) << errors;
}

double Between(const KvRoad& road, const std::string& from, const std::string& to, size_t n = 0) {
    KvMilestone a, b;
    EXPECT_TRUE(road.Milestone(from, &a, n)) << from;
    EXPECT_TRUE(road.Milestone(to, &b, n)) << to;
    return b.ms - a.ms;
}

// The selection's Rename, the paid rename dialog's fields and Accept, and the
// confirmation's Yes (with the account's one paid rename, territory 2).
constexpr int32_t RENAME_X = 398, RENAME_Y = 996;
constexpr int32_t PAID_NAME_X = 640, PAID_NAME_Y = 482;
constexpr int32_t PAID_ACCEPT_X = 690, PAID_ACCEPT_Y = 732;
constexpr int32_t CONFIRM_YES_X = 600, CONFIRM_YES_Y = 560;
// The paid rename dialog where the account's territory names in simplified
// characters first (the peer's own, 5): the new name's type drop list, its
// English entry open, then the name's box and Accept once English is chosen
// (its rule lines set the dialog's height).
constexpr int32_t PAID_NAME_TYPE_X = 640, PAID_NAME_TYPE_Y = 476;
constexpr int32_t PAID_ENGLISH_X = 640, PAID_ENGLISH_Y = 508;
constexpr int32_t PAID_ENGLISH_NAME_X = 630, PAID_ENGLISH_NAME_Y = 506;
constexpr int32_t PAID_ENGLISH_ACCEPT_X = 690, PAID_ENGLISH_ACCEPT_Y = 750;
// Inside that dialog's frame, where a refusal's message box stands over it.
constexpr int32_t PAID_DIALOG_X = 500, PAID_DIALOG_Y = 240, PAID_DIALOG_W = 280, PAID_DIALOG_H = 540;
// The first of six cards: the account's own two slots and the peer's four
// extra, the five start characters and the created one in name order.
constexpr int32_t FIRST_OF_SIX_CARD_X = 228, FIRST_OF_SIX_CARD_Y = 790;
// The name creation's game refuses; the created character's free name.
constexpr char TAKEN_NAME[] = "Taken Name";
constexpr char NEW_NAME[]   = "Mira Oakheart";

// The game menu (the key bound to it, F12 by default) over the world, a
// box in the screen's middle; Character selection and Log out in it, and the
// parts of its picture a fault would change: the Log out text, the button
// rows.
constexpr int32_t MENU_X = 554, MENU_Y = 416, MENU_W = 170, MENU_H = 190;
constexpr int32_t MENU_LOG_OUT_X = 640, MENU_LOG_OUT_Y = 541;
constexpr int32_t MENU_CHAR_SELECT_X = 640, MENU_CHAR_SELECT_Y = 507;
constexpr int32_t MENU_LOG_OUT_TEXT_X = 62, MENU_LOG_OUT_TEXT_Y = 117, MENU_LOG_OUT_TEXT_W = 48;
constexpr int32_t MENU_BUTTONS_Y = 40, MENU_BUTTONS_H = 130;
// The menu stands still and opaque over the world: its part matched its
// picture exactly (0.0) in every run, so its limit is tighter than the
// moving screens' (the buttons' thin grey text on white, left out, moves a
// block by about 33).
constexpr double MENU_MEAN = 1.0, MENU_LARGEST = 20.0;

// The game menu opened over the world (F12), its part of the screen once it
// stands still in *menu.
bool OpenGameMenu(KvRoad& road, Shot* menu) {
    return road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y) && road.Key("F12") &&
           WaitForStillPart(road, MENU_X, MENU_Y, MENU_W, MENU_H, menu, [](const Shot& part) {
               // The box's frame art at its top-left corner.
               return IsAnyControlArt(part.At(2, 2));
           });
}

// A refused sign-in's message text rows (in its box, at half size) and the mean channel
// difference there allowed. Another message passes the whole picture's
// limits (its glyphs are thin at half size: the suspension's text against
// the unknown account's moves the largest block by 49) but not these (a
// mean of 18 there; runs of the same message stay under 1).
// The same holds for a dialog's own texts (rows given for each).
struct TextRows {
    int32_t x, y, w, h;
};
constexpr TextRows MESSAGE_ROWS{31, 4, 142, 22};
constexpr double   MESSAGE_MEAN = 6.0;

double MessageMean(const Shot& a, const Shot& b, const TextRows& r) {
    if (a.w != b.w || a.h != b.h || a.w < r.x + r.w || a.h < r.y + r.h)
        return 255;
    double sum = 0;
    for (int32_t y = r.y; y < r.y + r.h; ++y)
        for (int32_t x = r.x; x < r.x + r.w; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t at = (size_t(y) * size_t(a.w) + size_t(x)) * 3 + size_t(c);
                sum += std::abs(int(a.rgb[at]) - int(b.rgb[at]));
            }
    return sum / (r.w * r.h * 3);
}

// The message's text against its reference's, the half-size picture returned
// (so that two messages are told apart by what the program drew).
Shot ExpectMessageLikeReference(const Shot& shot, const char name[], const TextRows& rows = MESSAGE_ROWS) {
    const Shot half = ShotHalf(shot);
    const double mean = MessageMean(half, RoadReference(shot, REFERENCES, name), rows);
    std::printf("[ road ] %-12s message rows mean %.2f\n", name, mean);
    EXPECT_LE(mean, MESSAGE_MEAN) << name;
    return half;
}

// The refused rename's text rows at half size: in the paid rename's dialog
// part, and on the whole screen of the required rename. The unknown error's
// text with its code there passed the whole picture's limits (largest
// blocks 34 and 39) but not these (means of 14 and 12.6).
constexpr TextRows PAID_TAKEN_ROWS{21, 107, 100, 14};
constexpr TextRows RENAME_TAKEN_ROWS{270, 226, 104, 15};

// The road in one run: signed in on an account with a free slot (the peer's
// four extra beside the five start characters); a new character asked for
// through the creation screens as a person does it (KvCreateRoad.h: PvM, the
// chapter offered, the second profession, the other sex, the smallest build
// and a cell of each appearance picker, so the character drawn at random
// when creation starts does not show, the name type English from its drop
// list), where a name the built rules refuse leaves Create disabled and sends
// nothing and a name the server has is refused on the screen, then made with
// a free name and selected; back on the selection a card chosen, the scene
// turned and brought nearer, that character renamed to a free name with the
// account's paid rename, played into the whole game's world, left from the
// game's menu by Log out to the login screen; then a warm start, quit from
// the login screen. Each screen against its picture, and the peers' counts
// follow the road.
TEST(KvRoadWindow, APersonSignsInPlaysAndQuitsFromTheLoginScreen) {
    using P = KvCreatePlaces;
    KvRoad road;
    ASSERT_TRUE(road.Start("--extra-slots 4 --travel " + std::to_string(PEER_SCENARIO_WHOLE_GAME)))
        << "X server, content set or peers";

    // ---- Cold: empty settings and archive; the install splash asks first.
    ASSERT_TRUE(road.StartKv()) << road.Report();
    ASSERT_TRUE(road.AnswerInstallSplash()) << road.Report();
    const double installed = KvNowMs();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    EXPECT_EQ(road.Window().w, 1280);
    EXPECT_EQ(road.Window().h, 1024);
    ASSERT_TRUE(road.WaitForMilestone("login screen shown")) << road.Report();
    KvMilestone loginShown;
    ASSERT_TRUE(road.Milestone("login screen shown", &loginShown));
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    // The login scene turns slowly by itself: its pictures are taken at set
    // times after the screen first showed.
    const Shot login = ExpectLikeRoadReferenceAt(road, loginShown.ms + LOGIN_SHOT_MS, "Login");

    // The comparison sees what a person would miss: the login button's text
    // gone, the dialog's fields a row lower, the whole dialog left out.
    const Shot loginRef = RoadReference(login, REFERENCES, "Login");
    struct Fault {
        const char* what;
        Shot        shot;
    };
    const Fault faults[] = {
        {"the login button's text missing", WithoutRect(login, 1048, 720, 92, 20)},
        {"the e-mail row moved down 16 pixels", WithRectMoved(login, 870, 585, 280, 40, 16)},
        {"the login dialog left out", WithoutRect(login, 860, 570, 300, 250)},
    };
    for (const Fault& f : faults) {
        const ShotDistance d = ShotCompare(ShotHalf(f.shot), loginRef);
        std::printf("[ road ] fault: %-36s mean %.2f, largest block %.1f\n", f.what, d.mean, d.largest);
        EXPECT_GT(d.largest, LARGEST) << f.what;
    }
    // The controls wear the content set's art from the first start: the
    // login dialog's frame corner and the remember check box (one of its six
    // looks), not plain boxes.
    EXPECT_TRUE(IsArt(login.At(LOGIN_FRAME_CORNER_X, LOGIN_FRAME_CORNER_Y), UI_CTL_ART_DLG_UNTITLED, 0))
        << std::hex << login.At(LOGIN_FRAME_CORNER_X, LOGIN_FRAME_CORNER_Y);
    bool checkArt = false;
    for (uint32_t cell = 0; cell < 6; ++cell)
        checkArt = checkArt || IsArt(login.At(REMEMBER_X, REMEMBER_EMAIL_Y), UI_CTL_ART_BTN_CHECK, cell);
    EXPECT_TRUE(checkArt) << std::hex << login.At(REMEMBER_X, REMEMBER_EMAIL_Y);

    // ---- Sign-in, typed as a person would.
    ASSERT_TRUE(road.Click(KvRoad::EMAIL_X, KvRoad::EMAIL_Y));
    ASSERT_TRUE(road.Type(KvRoad::EMAIL));
    ASSERT_TRUE(road.Click(KvRoad::PASSWORD_X, KvRoad::PASSWORD_Y));
    ASSERT_TRUE(road.Type(KvRoad::PASSWORD));
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    if (InTimeFor(loginShown.ms + TYPED_SHOT_MS, "LoginTyped"))
        ExpectLikeRoadReferenceAt(road, loginShown.ms + TYPED_SHOT_MS, "LoginTyped");
    // Nothing goes to the portal before the person asks.
    EXPECT_EQ(road.LogCount("/WebGate/session/create.xml"), 0u) << road.Report();

    const double loginClick = KvNowMs();
    ASSERT_TRUE(road.Key("Return"));
    ASSERT_TRUE(road.WaitForLog("Character selection: 5 characters")) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("selection listed")) << road.Report();
    // One sign-in: the portal's session asked for once, and the auth server's
    // own record holds one sign-in (56).
    EXPECT_EQ(road.LogCount("/WebGate/session/create.xml"), 1u) << road.Report();
    EXPECT_EQ(road.PeerCount("auth", 56), 1u);
    KvMilestone listed;
    ASSERT_TRUE(road.Milestone("selection listed", &listed));
    ASSERT_TRUE(road.WaitForSelectionAtRest()) << road.Report();
    Shot selection;
    ASSERT_TRUE(road.WaitForSettledScreen(&selection, 0.5)) << road.Report();
    // The sixth card empty: the account's free slot.
    ExpectLikeRoadReference(selection, "SelectionFreeSlot");
    // The selection with its own art: the band behind the cards, the
    // information panel and, behind the characters, their regions' art.
    KvExpectCardArt(selection, "Selection", {UI_CH_BACKDROP_ART, UI_CH_INFO_ART});
    size_t regions = 0;
    for (uint32_t art : UI_CH_SELECT_ART_FILES)
        if (art != UI_CH_BACKDROP_ART && art != UI_CH_INFO_ART)
            regions += KvArtPixels(selection, art);
    std::printf("[ road ] Selection: the cards' art over %zu pixels\n", regions);
    EXPECT_GE(regions, 4000u) << "the selection's cards do not show their art";

    // ---- A new character, each creation screen against its picture.
    // Creation starts from the selection at rest, as its pages' pictures
    // were taken.
    ASSERT_TRUE(KvCreateToName(road, [&](const char screen[]) { KvCreateScreenLike(road, screen); }))
        << road.Report();
    ASSERT_TRUE(road.WaitForPeerCount("game", 96, 1)) << "the profession asked of the server\n" << road.Report();
    // The second card's profession set the music to its theme.
    EXPECT_GE(road.LogCount("Creation: music state 4, theme BFC032E8"), 1u) << road.Report();
    ASSERT_TRUE(KvCreateChooseEnglish(road, [&] { KvCreateSettledLike(road, "CreateNameTypeOpen"); }))
        << road.Report();

    // Too short for the built rules: Create stays disabled and sends nothing.
    ASSERT_TRUE(KvRetype(road, P::NAME_X, P::NAME_Y, "x"));
    KvCreateSettledLike(road, "CreateNameRefused", nullptr, KV_PREGAME_LARGEST, true);
    // The press read and drawn: a request it made is logged as sent by then.
    ASSERT_TRUE(road.ClickSettled(P::NEXT_X, P::NEXT_Y));
    ASSERT_TRUE(road.WaitForFramesDrawn()) << road.Report();
    EXPECT_EQ(road.PeerCount("game", 139), 0u) << "a refused name was sent";
    EXPECT_EQ(road.LogCount("create request sent"), 0u) << road.Report();

    // A name the server has: its refusal shows in the system's own words and
    // the name can be typed again once it is dismissed.
    double createClick = 0;
    ASSERT_TRUE(KvRetype(road, P::NAME_X, P::NAME_Y, TAKEN_NAME));
    ASSERT_TRUE(KvCreatePress(road, &createClick));
    ASSERT_TRUE(road.WaitForPeerCount("game", 139, 1)) << road.Report();
    KvCreateSettledLike(road, "CreateNameTaken");
    EXPECT_EQ(road.LogCount("created reply"), 0u) << road.Report();
    ASSERT_TRUE(road.Key("Return"));

    // A free name is asked for: one more create request, timed from the
    // click, whose answer makes the character and selects it.
    ASSERT_TRUE(KvRetype(road, P::NAME_X, P::NAME_Y, NEW_NAME));
    ASSERT_TRUE(KvCreatePress(road, &createClick));
    ASSERT_TRUE(road.WaitForMilestone("create request sent", 1)) << road.Report();
    ASSERT_TRUE(road.WaitForPeerCount("game", 139, 2)) << road.Report();
    KvMilestone sent;
    ASSERT_TRUE(road.Milestone("create request sent", &sent, 1));
    EXPECT_EQ(road.LogCount("create request sent"), 2u);
    ASSERT_TRUE(road.WaitForMilestone("created reply", 0, 30000)) << road.Report();
    KvMilestone created;
    ASSERT_TRUE(road.Milestone("created reply", &created));
    ASSERT_TRUE(WaitForPeerCount(road, 10, 1)) << "the created character selected\n" << road.Report();
    // The game peer's own reading of the free name's request: the name as
    // typed, the second card's profession in the word's bits 20 to 23, the
    // zero word, and no creation mode ticked.
    {
        const std::string record = road.PeerRecord();
        const std::string made   = std::string("game 139 create \"") + NEW_NAME + "\" appearance ";
        const size_t      at     = record.find(made);
        ASSERT_NE(at, std::string::npos) << record;
        unsigned word = 0, zero = 1, flags = 1;
        ASSERT_EQ(std::sscanf(record.c_str() + at + made.size(), "%x %u flags %u", &word, &zero, &flags), 3);
        EXPECT_EQ(word >> 20 & 15, 2u) << std::hex << word;
        EXPECT_EQ(zero, 0u);
        EXPECT_EQ(flags, 0u);
        EXPECT_NE(record.find(std::string("game 139 create \"") + TAKEN_NAME + "\""), std::string::npos) << record;
    }
    ASSERT_TRUE(road.WaitForLog(std::string("Character selection: 6 characters"))) << road.Report();

    // ---- Back on the selection (the creation game left) with the new
    // character selected: the first card chosen, its character shown.
    ASSERT_TRUE(road.WaitForSelectionAtRest(created.ms)) << road.Report();
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    Shot back;
    ASSERT_TRUE(road.WaitForSettledScreen(&back, 0.5)) << road.Report();
    const double cardClick = KvNowMs();
    ASSERT_TRUE(road.ClickSettled(FIRST_OF_SIX_CARD_X, FIRST_OF_SIX_CARD_Y));
    ASSERT_TRUE(road.WaitForSelectionAtRest(cardClick)) << road.Report();
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    Shot chosen;
    ASSERT_TRUE(road.WaitForSettledScreen(&chosen, 0.5)) << road.Report();
    EXPECT_GT(ShotCompare(ShotHalf(chosen), ShotHalf(back)).mean, 2.0) << "the card's click showed nothing";

    // The scene turned by a right-button drag, then brought nearer by the
    // wheel. The drag starts at the window's centre, where relative motion
    // starts from under Xvfb (elsewhere its first step would take the jump
    // there). How far it turns is not compared with a picture: under Xvfb
    // some of xdotool's motion is lost to the pointer's warping, so the
    // angle differs a little from run to run; that each step moved the
    // scene is checked.
    ASSERT_TRUE(road.Drag(640, 512, 640 + 240, 512, 3));
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    Shot turned;
    ASSERT_TRUE(road.WaitForSettledScreen(&turned, 0.5)) << road.Report();
    EXPECT_GT(ShotCompare(ShotHalf(turned), ShotHalf(chosen)).mean, 2.0) << "the drag did not turn the scene";
    ASSERT_TRUE(road.Wheel(SCENE_X, SCENE_Y, 3));
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    Shot nearer;
    ASSERT_TRUE(road.WaitForSettledScreen(&nearer, 0.5)) << road.Report();
    EXPECT_GT(ShotCompare(ShotHalf(nearer), ShotHalf(turned)).mean, 2.0) << "the wheel did not bring it nearer";

    // ---- The chosen character renamed: its current name typed, the name
    // type English chosen, a name another character holds, confirmed: the
    // server refuses it (55), its refusal shows over the dialog, which stays
    // open. Only the dialog's part is compared: the drag's angle behind it
    // differs a little from run to run.
    ASSERT_TRUE(road.ClickSettled(RENAME_X, RENAME_Y));
    ASSERT_TRUE(road.Type("ayla stormborn"));
    ASSERT_TRUE(road.ClickSettled(PAID_NAME_TYPE_X, PAID_NAME_TYPE_Y));
    ASSERT_TRUE(road.ClickSettled(PAID_ENGLISH_X, PAID_ENGLISH_Y));
    ASSERT_TRUE(road.ClickSettled(PAID_ENGLISH_NAME_X, PAID_ENGLISH_NAME_Y));
    ASSERT_TRUE(road.Type("Corin Vale"));
    ASSERT_TRUE(road.ClickSettled(PAID_ENGLISH_ACCEPT_X, PAID_ENGLISH_ACCEPT_Y));
    ASSERT_TRUE(road.ClickSettled(CONFIRM_YES_X, CONFIRM_YES_Y));
    ASSERT_TRUE(WaitForPeerCount(road, 55, 1)) << road.Report();
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    ASSERT_TRUE(road.WaitForLog("to Corin Vale refused")) << road.Report();
    Shot taken;
    ASSERT_TRUE(road.WaitForSettledScreen(&taken, 1.5)) << road.Report();
    const Shot takenPart = ShotCrop(taken, PAID_DIALOG_X, PAID_DIALOG_Y, PAID_DIALOG_W, PAID_DIALOG_H);
    ExpectLikeRoadReference(takenPart, "SelPaidRenameTaken");
    ExpectMessageLikeReference(takenPart, "SelPaidRenameTaken", PAID_TAKEN_ROWS);
    EXPECT_EQ(road.LogCount("renamed Corin Vale"), 0u) << road.Report();
    // Dismissed, the name typed again: a free one is made.
    ASSERT_TRUE(road.Key("Return"));
    ASSERT_TRUE(KvRetype(road, PAID_ENGLISH_NAME_X, PAID_ENGLISH_NAME_Y, "Ayla Wren"));
    ASSERT_TRUE(road.ClickSettled(PAID_ENGLISH_ACCEPT_X, PAID_ENGLISH_ACCEPT_Y));
    ASSERT_TRUE(road.ClickSettled(CONFIRM_YES_X, CONFIRM_YES_Y));
    ASSERT_TRUE(WaitForPeerCount(road, 55, 2)) << road.Report();
    ASSERT_TRUE(road.WaitForLog("Character selection: Ayla Stormborn renamed Ayla Wren")) << road.Report();
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));

    // ---- Play: the renamed character enters the game, a game of its own
    // (the creation game had ended).
    ASSERT_TRUE(road.ClickSettled(KvRoad::PLAY_X, KvRoad::PLAY_Y));
    ASSERT_TRUE(road.WaitForLog("Playing as Ayla Wren")) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("pre-game frame destroyed")) << road.Report();
    ASSERT_TRUE(road.WaitUntil([&] { return road.LogCount("Entered the game") >= 2; }, 60000)) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("Standing in the world")) << road.Report();
    EXPECT_EQ(road.LogCount("Mission: a map connection answered while one is up"), 0u) << road.Report();
    KvMilestone play, entered;
    ASSERT_TRUE(road.Milestone("game play record", &play));
    ASSERT_TRUE(road.Milestone("pre-game frame destroyed", &entered));
    EXPECT_LE(created.ms, play.ms);
    EXPECT_LE(play.ms, entered.ms);
    // The peers' own records against the road: one sign-in; the creation
    // game and the play's game asked for once each (37, or 41 with a
    // district); the taken and the free name's create requests (139), none
    // while Create was disabled; one select (10) for the created character
    // and one for the play of another; two renames asked, the taken name's
    // refused; the drag and the wheel asked nothing.
    EXPECT_EQ(road.PeerCount("auth", 37) + road.PeerCount("auth", 41), 2u) << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("auth", 10), 2u) << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("auth", 56), 1u) << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("auth", 55), 2u) << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("game", 139), 2u) << road.PeerRecord();

    // The milestones in the road's order, each once (the selection listed
    // again when creation gives it back) and in time order. The selection's
    // "selection posed" comes after each list once the characters' models
    // load, and the camera's rest after it; creation's own come between the
    // two lists; the loading frame comes with the pre-game's end, before or
    // after the list is read.
    const std::vector<std::string> order = {"process start",    "login screen shown", "login reply",
                                            "selection listed", "selection listed",   "game play record",
                                            "pre-game frame destroyed"};
    // The world's own milestones after the pre-game's end are left out, and
    // the download icon's, which come with files at no set step.
    std::vector<KvMilestone> milestones = road.Milestones();
    std::erase_if(milestones, [&](const KvMilestone& m) {
        return (std::find(order.begin(), order.end(), m.name) == order.end() && m.ms > listed.ms) ||
               m.name.starts_with("download icon ");
    });
    ASSERT_EQ(milestones.size(), order.size()) << road.Report();
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(milestones[i].name, order[i]);
        if (i) {
            EXPECT_LE(milestones[i - 1].ms, milestones[i].ms) << order[i];
        }
    }
    const double coldStart   = loginShown.ms - installed;
    const double loginToPlay = Between(road, "login reply", "game play record");
    const double loginScene  = listed.ms - loginClick;

    // ---- Left from the game's menu by Log out: the game server hears the
    // orderly close (8) once, the auth server one logout (13), and the login
    // screen comes back without a restart.
    ASSERT_TRUE(road.WaitForMilestone("loading frame gone")) << road.Report();
    Shot menu;
    ASSERT_TRUE(OpenGameMenu(road, &menu)) << "the game menu never came\n" << road.Report();
    ASSERT_TRUE(road.ClickSettled(MENU_LOG_OUT_X, MENU_LOG_OUT_Y));
    ASSERT_TRUE(road.WaitForMilestone("login screen shown", 1)) << road.Report();
    ASSERT_TRUE(WaitForPeerCount(road, 13, 1)) << "the logout\n" << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("game", 8), 2u) << "the creation game's close and the play's\n" << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("auth", 56), 1u) << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("auth", 10), 2u) << road.PeerRecord();
    road.Terminate();

    // ---- Warm: the second start finds the install and a filled archive.
    ASSERT_TRUE(road.StartKv()) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("login screen shown")) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    const double warmStart = Between(road, "process start", "login screen shown");
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    KvMilestone warmShown;
    ASSERT_TRUE(road.Milestone("login screen shown", &warmShown));
    ExpectLikeRoadReferenceAt(road, warmShown.ms + LOGIN_SHOT_MS, "LoginWarm");

    std::printf("[ road ] cold: install splash's OK to the login screen %.0f ms (the content set downloaded first)\n",
                coldStart);
    std::printf("[ road ] warm: process start to the login screen %.0f ms (goal %.0f)\n", warmStart,
                WARM_START_GOAL_MS);
    std::printf("[ road ] login key to the selection listed %.0f ms (goal %.0f, to every model posed)\n", loginScene,
                LOGIN_TO_SCENE_GOAL_MS);
    std::printf("[ road ] login reply to the play record %.0f ms (creation, the rename and the fixture's clicks "
                "included)\n",
                loginToPlay);
    std::printf("[ road ] create click to the request sent %.0f ms, to the created reply %.0f ms\n",
                sent.ms - createClick, created.ms - createClick);
    std::printf("[ road ] the play's record to the pre-game's end %.0f ms\n", entered.ms - play.ms);
    const double slowdown = KvMachineSlowdown();
    std::printf("[ road ] the machine's slowdown %.2f\n", slowdown);
    EXPECT_LT(warmStart, KV_ROAD_STALL_FACTOR * WARM_START_GOAL_MS * slowdown);
    EXPECT_LT(loginScene, KV_ROAD_STALL_FACTOR * LOGIN_TO_SCENE_GOAL_MS * slowdown);

    // SIGTERM on the login screen: an orderly end, and nothing leaked.
    ExpectEndsClean(road);
}

// A message box's frame art over at least a quarter of the part (the box
// grows by its frame's margins, so no one corner of it is at a fixed place).
bool FramedBox(const Shot& part) {
    if (part.rgb.empty())
        return false;
    int32_t framed = 0;
    for (int32_t y = 0; y < part.h; y += 2)
        for (int32_t x = 0; x < part.w; x += 2)
            framed += IsAnyRegionOf(part.At(x, y), UI_CTL_ART_DLG_UNTITLED);
    return 16 * framed >= part.w * part.h;
}

// A message box that has come and stopped changing, told by its reference: a
// plain test of its place once matched while a loaded program's first frames
// had not drawn the box yet, and the OK click that followed came before the
// box. Writing references, the frame has to do.
bool WaitForBoxLike(KvRoad& road, int32_t x, int32_t y, int32_t w, int32_t h, const char name[], Shot* out) {
    if (std::getenv("KV_WRITE_REFERENCE"))
        return WaitForStillPart(road, x, y, w, h, out, FramedBox);
    return WaitForStillPart(road, x, y, w, h, out, [&](const Shot& part) {
        if (!FramedBox(part))
            return false;
        const ShotDistance d = ShotCompare(ShotHalf(part), RoadReference(part, REFERENCES, name));
        return d.mean <= MEAN && d.largest <= LARGEST;
    });
}

// A refused sign-in's message box, once it has come, against its reference.
// Only the box is compared: the login scene turning around it lost time on a
// loaded machine (frames over a second are clamped), and a picture of the
// whole screen then found no angle close enough within twenty seconds.
Shot ExpectRefusalLike(KvRoad& road, const char name[]) {
    Shot box;
    EXPECT_TRUE(WaitForBoxLike(road, REFUSAL_BOX_X, REFUSAL_BOX_Y, REFUSAL_BOX_W, REFUSAL_BOX_H, name, &box))
        << name << "\n" << KvKeepScreen(road, name);
    ExpectLikeRoadReference(box, name);
    return box;
}

// The n-th selection after a refused sign-in, at rest, against a fresh
// start's first selection.
void ExpectRecoveredSelection(KvRoad& road, size_t n) {
    KvMilestone listed;
    ASSERT_TRUE(road.Milestone("selection listed", &listed, n));
    ASSERT_TRUE(road.WaitForSelectionAtRest(listed.ms)) << road.Report();
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    Shot selection;
    ASSERT_TRUE(road.WaitForSettledScreen(&selection, 0.5)) << road.Report();
    ExpectLikeRoadReference(selection, "Selection");
}

// The way back from a refused sign-in, without restarting: the wrong
// password's text, then the right one; the auth server gone between two
// sign-ins (the connection failure's text), then back and a sign-in that
// works. Each sign-in that works shows the selection as a fresh start's
// first one does (the world road's picture), and one process does it all.
TEST(KvRoadWindow, RefusedSignInsAreShownAndRecoveredFrom) {
    KvRoad road;
    ASSERT_TRUE(road.Start()) << "X server, content set or peers";
    ASSERT_TRUE(road.StartKv()) << road.Report();
    ASSERT_TRUE(road.AnswerInstallSplash()) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("login screen shown")) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    KvMilestone loginShown;
    ASSERT_TRUE(road.Milestone("login screen shown", &loginShown));

    ASSERT_TRUE(road.Click(KvRoad::EMAIL_X, KvRoad::EMAIL_Y));
    ASSERT_TRUE(road.Type(KvRoad::EMAIL));
    ASSERT_TRUE(road.Click(KvRoad::PASSWORD_X, KvRoad::PASSWORD_Y));
    ASSERT_TRUE(road.Type("wrong"));
    ASSERT_TRUE(road.Key("Return"));
    ASSERT_TRUE(road.WaitForMilestone("login reply")) << road.Report();
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    ExpectRefusalLike(road, "WrongPassword");
    EXPECT_EQ(road.LogCount("Character selection:"), 0u);
    EXPECT_EQ(road.LogCount("OnAccountLogin err=242"), 1u) << road.Report();

    // OK on the message; the password was cleared, the e-mail kept.
    ASSERT_TRUE(road.Click(ERROR_OK_X, ERROR_OK_Y));
    ASSERT_TRUE(road.Click(KvRoad::PASSWORD_X, KvRoad::PASSWORD_Y));
    ASSERT_TRUE(road.Type(KvRoad::PASSWORD));
    ASSERT_TRUE(road.Key("Return"));
    ASSERT_TRUE(road.WaitForMilestone("selection listed")) << road.Report();
    ExpectRecoveredSelection(road, 0);
    EXPECT_EQ(road.LogCount("/WebGate/session/create.xml"), 2u) << "one sign-in per login\n" << road.Report();
    // The wrong password stopped at the portal: the auth server saw this one.
    EXPECT_EQ(road.PeerCount("auth", 56), 1u);

    // Logged out, and the auth server gone before the next sign-in.
    ASSERT_TRUE(road.Click(LOG_OUT_X, LOG_OUT_Y));
    ASSERT_TRUE(road.WaitForMilestone("login screen shown", 1)) << road.Report();
    ASSERT_TRUE(road.Milestone("login screen shown", &loginShown, 1));
    EXPECT_TRUE(WaitForPeerCount(road, 13, 1)) << "the logout";
    EXPECT_EQ(road.PeerCount("auth", 13), 1u) << "one logout";
    ASSERT_TRUE(road.StopAuth());
    ASSERT_TRUE(road.Click(KvRoad::EMAIL_X, KvRoad::EMAIL_Y));
    ASSERT_TRUE(road.Key("End"));
    ASSERT_TRUE(road.Key("BackSpace", 40));
    ASSERT_TRUE(road.Type(KvRoad::EMAIL));
    ASSERT_TRUE(road.Click(KvRoad::PASSWORD_X, KvRoad::PASSWORD_Y));
    ASSERT_TRUE(road.Type(KvRoad::PASSWORD));
    ASSERT_TRUE(road.Key("Return"));
    ASSERT_TRUE(road.WaitForMilestone("login reply", 2)) << road.Report();
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    ExpectRefusalLike(road, "AuthGone");
    EXPECT_EQ(road.LogCount("OnAccountLogin err=58"), 1u) << "the connection failure\n" << road.Report();

    // Back again: the message's button (Cancel, where the other's OK is), and
    // the same sign-in works.
    ASSERT_TRUE(road.RestartAuth()) << "the auth peer on its old port";
    ASSERT_TRUE(road.Click(ERROR_OK_X, ERROR_OK_Y));
    ASSERT_TRUE(road.Click(KvRoad::PASSWORD_X, KvRoad::PASSWORD_Y));
    ASSERT_TRUE(road.Type(KvRoad::PASSWORD));
    ASSERT_TRUE(road.Key("Return"));
    ASSERT_TRUE(road.WaitForMilestone("selection listed", 1)) << road.Report();
    ExpectRecoveredSelection(road, 1);
    EXPECT_EQ(road.LogCount("/WebGate/session/create.xml"), 4u) << "one sign-in per login\n" << road.Report();
    // The one made while the server was gone never reached it.
    EXPECT_EQ(road.PeerCount("auth", 56), 2u);
    EXPECT_EQ(road.PeerCount("auth", 37) + road.PeerCount("auth", 41), 0u) << "nothing played";
    // Neither refusal restarted the program (the connection failure's
    // message offers a restart; its other button was pressed).
    KvMilestone again;
    EXPECT_FALSE(road.Milestone("process start", &again, 1)) << "started again\n" << road.Report();
    EXPECT_TRUE(road.Running());
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
}

// The first start up to the login screen: the peers, kv, the install splash
// answered, the game window found.
::testing::AssertionResult ReachLoginScreen(KvRoad& road) {
    if (!road.StartKv() || !road.AnswerInstallSplash() || !road.FindGameWindow() ||
        !road.WaitForMilestone("login screen shown"))
        return ::testing::AssertionFailure() << road.Report();
    return ::testing::AssertionSuccess();
}

// The login screen shown, the pointer parked and the download window gone.
::testing::AssertionResult ReachQuietLoginScreen(KvRoad& road) {
    KvMilestone loginShown;
    if (!ReachLoginScreen(road) || !road.Milestone("login screen shown", &loginShown) ||
        !road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y))
        return ::testing::AssertionFailure() << road.Report();
    road.ScreenAt(loginShown.ms + LOGIN_SHOT_MS);
    return ::testing::AssertionSuccess();
}

// An address that breaks the name rules is refused on the screen before
// anything is sent: the message box with the rule's text, no portal session,
// no sign-in at the auth server. A sign-in cancelled on the wait dialog while
// the portal hangs ends without a message and leaves the dialog usable: the
// same sign-in then goes through once.
TEST(KvRoadWindow, RuleBreakingAndCancelledSignInsReachNoServer) {
    KvRoad road;
    ASSERT_TRUE(road.Start()) << "X server, content set or peers";
    ASSERT_TRUE(ReachLoginScreen(road));

    // A name without an at sign: the field shows the territory's mail
    // domain after it (the peer's territory 1), lighter than the typed text.
    // Its glyphs are the pixels the at sign's removal of it darkens.
    ASSERT_TRUE(road.Click(KvRoad::EMAIL_X, KvRoad::EMAIL_Y) && road.Key("End") && road.Key("BackSpace", 40) &&
                road.Type("tester") && road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    Shot suffixed, bare;
    const auto anything = [](const Shot&) { return true; };
    // The suffix's text is decoded a few frames after the name is typed: the
    // field is waited for until it looks as its reference, not only until
    // it stands still.
    const auto likeSuffix = [](const Shot& part) {
        if (std::getenv("KV_WRITE_REFERENCE"))
            return true;
        const ShotDistance d = ShotCompare(ShotHalf(part), RoadReference(part, REFERENCES, "AccountSuffix"));
        return d.mean <= MEAN && d.largest <= LARGEST;
    };
    ASSERT_TRUE(WaitForStillPart(road, SUFFIX_X, SUFFIX_Y, SUFFIX_W, SUFFIX_H, &suffixed, likeSuffix))
        << KvKeepScreen(road, "suffix");
    ExpectLikeRoadReference(suffixed, "AccountSuffix");
    ASSERT_TRUE(road.Click(KvRoad::EMAIL_X, KvRoad::EMAIL_Y) && road.Key("End") && road.Type("@") &&
                road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    // The "@" read and drawn: the part still from then on is the bare one.
    ASSERT_TRUE(road.WaitForFramesDrawn()) << road.Report();
    ASSERT_TRUE(WaitForStillPart(road, SUFFIX_X, SUFFIX_Y, SUFFIX_W, SUFFIX_H, &bare, anything));
    size_t darkened = 0;
    for (size_t i = 0; i + 2 < suffixed.rgb.size(); i += 3) {
        const int was = suffixed.rgb[i] + suffixed.rgb[i + 1] + suffixed.rgb[i + 2];
        const int now = bare.rgb[i] + bare.rgb[i + 1] + bare.rgb[i + 2];
        darkened += was > now + 60;
    }
    std::printf("[ road ] suffix glyph pixels: %zu\n", darkened);
    EXPECT_GT(darkened, 150u) << "the suffix shows after the typed name\n" << KvKeepScreen(road, "suffix");

    ASSERT_TRUE(road.TypeSignIn("tester..x@example.com", KvRoad::PASSWORD));
    Shot box;
    ASSERT_TRUE(WaitForBoxLike(road, RULE_BOX_X, RULE_BOX_Y, RULE_BOX_W, RULE_BOX_H, "RuleBroken", &box))
        << KvKeepScreen(road, "rule");
    ExpectLikeRoadReference(box, "RuleBroken");
    EXPECT_EQ(road.LogCount("/WebGate/session/create.xml"), 0u) << road.Report();
    EXPECT_EQ(road.PeerCount("auth", 56), 0u);
    ASSERT_TRUE(road.ClickSettled(RULE_OK_X, RULE_OK_Y));

    // The portal stopped: the sign-in waits, and the wait dialog shows.
    ASSERT_TRUE(road.PausePortal(true));
    ASSERT_TRUE(road.TypeSignIn(KvRoad::EMAIL, KvRoad::PASSWORD));
    Shot wait;
    ASSERT_TRUE(WaitForBoxLike(road, NET_WAIT_X, NET_WAIT_Y, NET_WAIT_W, NET_WAIT_H, "NetWait", &wait))
        << KvKeepScreen(road, "wait");
    ExpectLikeRoadReference(wait, "NetWait");
    ASSERT_TRUE(road.ClickSettled(NET_CANCEL_X, NET_CANCEL_Y));
    ASSERT_TRUE(road.WaitForLog("OnAccountLogin err=1")) << "cancelled\n" << road.Report();
    // A message the cancelled sign-in raised would be drawn by then.
    ASSERT_TRUE(road.WaitForFramesDrawn()) << road.Report();
    EXPECT_FALSE(FramedBox(ShotCrop(road.Screen(), RULE_BOX_X, RULE_BOX_Y, RULE_BOX_W, RULE_BOX_H)))
        << "no message after a cancel";
    EXPECT_EQ(road.LogCount("Signed in as"), 0u);
    ASSERT_TRUE(road.PausePortal(false));

    // The dialog is usable again: the password typed anew signs in.
    ASSERT_TRUE(road.Click(KvRoad::PASSWORD_X, KvRoad::PASSWORD_Y));
    ASSERT_TRUE(road.Type(KvRoad::PASSWORD));
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    ASSERT_TRUE(road.Key("Return"));
    ASSERT_TRUE(road.WaitForLog("Signed in as tester")) << road.Report();
    ASSERT_TRUE(road.WaitForLog("Character selection: 5 characters")) << road.Report();
    EXPECT_EQ(road.PeerCount("auth", 56), 1u) << "only the last sign-in reached the auth server";
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
}

// With a Secret Service (a private keyring): the remember-password button is
// there; ticked with remember e-mail, the sign-in writes the login to the
// keyring (secret-tool finds it under the account), and the next start
// fills both fields and signs in without typing.
TEST(KvRoadWindow, ASavedPasswordSignsInWithoutTyping) {
    KvRoad road;
    ASSERT_TRUE(road.Start()) << "X server, content set or peers";
    ASSERT_TRUE(road.StartSecretService()) << "dbus-run-session with gnome-keyring";
    ASSERT_TRUE(ReachLoginScreen(road));
    EXPECT_EQ(road.SecretTool("search --all product Kestrovane").find("user = "), std::string::npos)
        << "nothing saved yet";

    ASSERT_TRUE(road.ClickSettled(REMEMBER_X, REMEMBER_EMAIL_Y));
    ASSERT_TRUE(road.ClickSettled(REMEMBER_X, REMEMBER_PASSWORD_Y));
    ASSERT_TRUE(road.TypeSignIn(KvRoad::EMAIL, KvRoad::PASSWORD));
    ASSERT_TRUE(road.WaitForLog("Signed in as tester")) << KvKeepScreen(road, "saved");
    const std::string found = road.SecretTool("search --all product Kestrovane");
    EXPECT_NE(found.find(std::string("user = ") + KvRoad::EMAIL), std::string::npos) << found;
    EXPECT_EQ(road.LogCount("Failed to store credentials"), 0u);
    EXPECT_EQ(road.Terminate(), 0) << road.Report();

    // The next start: nothing typed, Enter alone signs in.
    ASSERT_TRUE(road.StartKv()) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("login screen shown")) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    ASSERT_TRUE(road.WaitForLog("Login: the saved login read, its password taken")) << road.Report();
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    ASSERT_TRUE(road.Key("Return"));
    ASSERT_TRUE(road.WaitForLog("Signed in as tester", 60000)) << KvKeepScreen(road, "filled");
    ASSERT_TRUE(road.WaitForLog("Character selection: 5 characters")) << road.Report();
    EXPECT_EQ(road.PeerCount("auth", 56), 2u);
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
}

// The account that has accepted only the older agreement: the agreement
// dialog shows the English file's text; declining logs out (the server's
// logout) and gives the login dialog back with the account kept and the
// password gone; the next sign-in shows the agreement again, and accepting
// sends message 38 with the current version before the selection comes.
TEST(KvRoadWindow, TheAgreementIsShownDeclinedAndAccepted) {
    KvRoad road;
    ASSERT_TRUE(road.Start()) << "X server, content set or peers";
    ASSERT_TRUE(ReachLoginScreen(road));

    const std::string password(PEER_AUTH_PASSWORD, PEER_AUTH_PASSWORD + 6);
    ASSERT_TRUE(road.TypeSignIn(PEER_PORTAL_EULA, password));
    ASSERT_TRUE(road.WaitForLog("User agreement: file 381417, ")) << road.Report();
    Shot text;
    ASSERT_TRUE(WaitForStillGlyphs(road, EULA_TEXT_X, EULA_TEXT_Y, EULA_TEXT_W, EULA_TEXT_H, &text))
        << road.Report();
    ExpectGlyphsLikeReference(text, "AgreementText");
    EXPECT_EQ(road.PeerCount("auth", 56), 1u);
    EXPECT_EQ(road.LogCount("Signed in as"), 0u) << "not before the agreement is answered";

    ASSERT_TRUE(road.ClickSettled(DECLINE_X, DECLINE_Y));
    ASSERT_TRUE(WaitForPeerCount(road, 13, 1)) << "declining logs out\n" << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("auth", 38), 0u);
    // Back on the login dialog: only the password is typed again.
    ASSERT_TRUE(road.Click(KvRoad::PASSWORD_X, KvRoad::PASSWORD_Y));
    ASSERT_TRUE(road.Type(password));
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    ASSERT_TRUE(road.Key("Return"));
    ASSERT_TRUE(WaitForPeerCount(road, 56, 2)) << "the account was kept\n" << road.Report();
    ASSERT_TRUE(WaitForLogCount(road, "User agreement: file 381417, ", 2)) << road.Report();
    ASSERT_TRUE(WaitForStillGlyphs(road, EULA_TEXT_X, EULA_TEXT_Y, EULA_TEXT_W, EULA_TEXT_H, &text));
    ASSERT_TRUE(road.ClickSettled(ACCEPT_X, ACCEPT_Y));
    ASSERT_TRUE(road.WaitForLog(std::string("Signed in as ") + PEER_PORTAL_EULA, 30000)) << KvKeepScreen(road, "accepted");
    ASSERT_TRUE(road.WaitForLog("Character selection: 5 characters")) << road.Report();
    // Message 38 has no answer: it reaches the server's record in its own time.
    EXPECT_TRUE(WaitForPeerCount(road, 38, 1)) << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("auth", 38), 1u);
    EXPECT_NE(road.PeerRecord().find("auth 38 value " + std::to_string(PEER_AUTH_EULA_VERSION) + "\n"),
              std::string::npos)
        << road.PeerRecord();
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
}

// A first start up to its login screen, the auth peer started with
// peerArgs; the screen's milestone in *shown.
void ToTheLoginScreen(KvRoad& road, KvMilestone* shown, const std::string& peerArgs = "") {
    ASSERT_TRUE(road.Start(peerArgs)) << "X server, content set or peers";
    ASSERT_TRUE(road.StartKv()) << road.Report();
    ASSERT_TRUE(road.AnswerInstallSplash()) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("login screen shown")) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    ASSERT_TRUE(road.Milestone("login screen shown", shown));
}


// Refusals the auth server hands out (kv_peer --refuse): a suspension of 59
// minutes of kind 7, whose message says the account is suspended for the
// hour begun, with the code; then, on the same screen, an account the server
// does not know, named in its message. Each as its picture shows; nothing
// is listed.
TEST(KvRoadWindow, RefusalsTheServerScriptsShowTheirMessages) {
    KvRoad      road;
    KvMilestone loginShown;
    ASSERT_NO_FATAL_FAILURE(ToTheLoginScreen(road, &loginShown, "--refuse 45,59,7"));
    ASSERT_TRUE(road.TypeSignIn(KvRoad::EMAIL, KvRoad::PASSWORD));
    ASSERT_TRUE(road.WaitForMilestone("login reply")) << road.Report();
    const Shot suspended = ExpectMessageLikeReference(ExpectRefusalLike(road, "Suspended"), "Suspended");
    EXPECT_EQ(road.LogCount("OnAccountLogin err=45"), 1u) << road.Report();
    // Waited for, not read once: a loaded run once read no sign-in in the
    // peer's record just after the client had logged the refusal.
    EXPECT_TRUE(WaitForPeerCount(road, 56, 1)) << "the sign-in reached the auth server";
    EXPECT_EQ(road.PeerCount("auth", 56), 1u);

    ASSERT_TRUE(road.Click(ERROR_OK_X, ERROR_OK_Y));
    ASSERT_TRUE(road.StopAuth());
    ASSERT_TRUE(road.RestartAuth("--refuse 21")) << "the auth peer on its old port";
    ASSERT_TRUE(road.TypeSignIn(KvRoad::EMAIL, KvRoad::PASSWORD));
    ASSERT_TRUE(road.WaitForMilestone("login reply", 1)) << road.Report();
    const Shot unknown = ExpectMessageLikeReference(ExpectRefusalLike(road, "UnknownAccount"), "UnknownAccount");
    // The message rows' check tells the two messages apart.
    EXPECT_GT(MessageMean(suspended, unknown, MESSAGE_ROWS), MESSAGE_MEAN);
    EXPECT_EQ(road.LogCount("OnAccountLogin err=21"), 1u) << road.Report();
    EXPECT_TRUE(WaitForPeerCount(road, 56, 2));
    EXPECT_EQ(road.PeerCount("auth", 56), 2u);
    EXPECT_EQ(road.LogCount("Character selection:"), 0u);
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
}

// The screenshot key writes the window's picture as Screens/kv001.jpg, which
// the reference decoder reads at the window's size; the root's exit button
// then ends the program with 0.
TEST(KvRoadWindow, PrintWritesTheWindowsPictureAndTheExitButtonEnds) {
    KvRoad      road;
    KvMilestone loginShown;
    ASSERT_NO_FATAL_FAILURE(ToTheLoginScreen(road, &loginShown));
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    ASSERT_TRUE(road.Key("Print"));
    const std::string shot = KvWaitForScreenshot(road, "kv001.jpg", 60);
    ASSERT_FALSE(shot.empty()) << road.Report();
    // The decoder's own header: "P6", width, height.
    const std::string header = ShellOutput("djpeg -pnm '" + shot + "' | head -c 32");
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(header.c_str(), "P6 %d %d", &width, &height), 2) << header;
    EXPECT_EQ(width, road.Window().w);
    EXPECT_EQ(height, road.Window().h);
    EXPECT_EQ(road.LogCount("Screenshot: cannot write"), 0u);

    ASSERT_TRUE(road.Click(EXIT_X, EXIT_Y));
    // The sanitizers' leak check at the program's exit reads the debug
    // information of every loaded module: tens of seconds on a loaded
    // machine, so the bound scales with the load as the road's other waits.
    EXPECT_TRUE(road.WaitUntil([&] { return !road.Running(); }, 60000))
        << "the exit button ended nothing\n" << road.Report();
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
    const std::string errors = road.Errors();
    EXPECT_EQ(errors.find("LeakSanitizer"), std::string::npos) << errors;
}

// Into the world: signed in on the login screen, the character played, the
// game peer playing the whole game (the travel into the set's map, the
// character put under control, the crowd around it); the map loads, the game
// view comes and the world is drawn through the game camera; the forward key
// held for two seconds walks the character, so the camera's picture moves,
// the server's record holds the walk's move while the key is down and one
// stop after its release, and nothing is out of step with the server;
// SIGTERM leaves the game and the program in order.
TEST(KvRoadWindow, APersonEntersTheWorldAndWalksInIt) {
    KvRoad road;
    ASSERT_TRUE(road.Start("--travel " + std::to_string(PEER_SCENARIO_WHOLE_GAME))) << "X server, content set or peers";
    ASSERT_TRUE(road.StartKv()) << road.Report();
    ASSERT_TRUE(road.AnswerInstallSplash()) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("login screen shown")) << road.Report();
    ASSERT_TRUE(road.TypeSignIn(KvRoad::EMAIL, KvRoad::PASSWORD));
    ASSERT_TRUE(road.WaitForMilestone("selection listed")) << road.Report();
    // Play once the selection's scene has settled (its button answers then),
    // the pointer resting on it a moment first as a person's does: a loaded
    // machine once let a press at once go unanswered.
    ASSERT_TRUE(road.WaitForSelectionAtRest()) << road.Report();
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    Shot selection;
    ASSERT_TRUE(road.WaitForSettledScreen(&selection, 0.5)) << road.Report();
    ASSERT_TRUE(road.ClickSettled(KvRoad::PLAY_X, KvRoad::PLAY_Y));
    ASSERT_TRUE(road.WaitForLog(std::string("Playing as ") + KvRoad::CHARACTER)) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("map loaded")) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("game view created")) << road.Report();
    ASSERT_TRUE(road.WaitForLog(std::string("Controlling ") + KvRoad::CHARACTER)) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("Standing in the world")) << road.Report();
    EXPECT_LT(Between(road, "game play record", "map loaded"), Between(road, "game play record", "game view created"));
    EXPECT_GE(Between(road, "game view created", "Standing in the world"), 0.0);
    // The road's times, from the program's own milestones: the start (cold:
    // the content set downloaded first) to the login screen, the sign-in to
    // the selection, and Play to standing in the world.
    const double startToLogin   = Between(road, "process start", "login screen shown");
    const double signInToList   = Between(road, "login reply", "selection listed");
    const double playToStanding = Between(road, "game play record", "Standing in the world");
    // A cold road downloads the map after Play: its times are printed; the
    // goal of Play to standing (2 s) is a warm start's.
    std::printf("[ road ] cold: start to the login screen %.0f ms, sign-in reply to the selection %.0f ms, "
                "play to standing in the world %.0f ms\n",
                startToLogin, signInToList, playToStanding);

    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    Shot standing;
    ASSERT_TRUE(road.WaitForSteadyScreen(&standing, 1.0)) << road.Report();
    const KvFrameRate still = road.LastFrameRate();
    // The forward key held two seconds, and on until the server has the
    // walk's move (a loaded machine's frames come late): the move goes out
    // while the key is down, not with a later order or the leave.
    const double slowdownBefore = KvMachineSlowdown();
    const double pressed = KvNowMs();
    ASSERT_TRUE(road.KeyDown("w"));
    // The press's event lies between `pressed` and here, the release's
    // between `releasing` and the key-up's end.
    const double pressedBy      = KvNowMs();
    const bool movedWhileHeld = road.WaitUntil([&] { return road.PeerCount("game", 61) > 0; }, 60000);
    const double movedMs      = KvNowMs() - pressed;
    if (KvNowMs() < pressed + 2000)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(pressed + 2000 - KvNowMs()));
    const KvFrameRate walking = road.LastFrameRate();
    const double      releasing = KvNowMs();
    ASSERT_TRUE(road.KeyUp("w"));
    const double heldMs = KvNowMs() - pressed;
    EXPECT_TRUE(movedWhileHeld) << "no move reached the server while the key was held\n" << road.PeerRecord();
    std::printf("[ road ] the walk's move reached the server %.0f ms after the key went down\n", movedMs);
    // The release stops the character at the server.
    EXPECT_TRUE(road.WaitUntil([&] { return road.PeerCount("game", 71) > 0; }, 60000))
        << "no stop after the release\n" << road.PeerRecord() << road.Report();
    Shot walked;
    ASSERT_TRUE(road.WaitForSteadyScreen(&walked, 1.0)) << road.Report();
    EXPECT_GT(ShotCompare(ShotHalf(walked), ShotHalf(standing)).mean, 2.0) << "the view did not move";
    EXPECT_EQ(road.LogCount("out of sync"), 0u) << road.Report();
    // The server's record of the walk: the key's moves (61), then one stop (71).
    const std::vector<uint32_t> moves = GameMoves(road.PeerRecord());
    ASSERT_GE(moves.size(), 2u) << road.PeerRecord();
    for (size_t i = 0; i + 1 < moves.size(); ++i)
        EXPECT_EQ(moves[i], 61u) << "request " << i << "\n" << road.PeerRecord();
    EXPECT_EQ(moves.back(), 71u) << road.PeerRecord();
    // The frame lines the program writes (KV_FRAME_LOG), standing and walking.
    for (const auto& [what, rate] : {std::pair{"standing", still}, std::pair{"walking", walking}}) {
        // A loaded machine may show one frame in several seconds: only the line's presence is required.
        EXPECT_TRUE(rate.logged) << what << ": no frame line\n" << road.Report();
        std::printf("[ road ] %s in the world: %.1f frames a second, pass %.1f ms, swap %.1f ms a frame\n", what,
                    rate.perSecond, rate.passMs, rate.swapMs);
    }
    // The walk as the server has it: from where the first step began to the
    // stop's point, the character's speed times the time the key was held
    // by its press's and release's own events (which reach the program a
    // frame or more late under Xvfb, the press and the release each by its
    // own frame); that hold lies within what the test's clock saw around
    // the two xdotool runs. The agents' clock, which the walk runs on and
    // which the server's time messages drive, is only printed.
    std::vector<ServerMove> server = ServerMoves(road.PeerRecord());
    ASSERT_GE(server.size(), 2u) << road.PeerRecord();
    ASSERT_EQ(server.front().id, 61u);
    ASSERT_EQ(server.back().id, 71u);
    const ServerMove stop        = server.back();
    const double     walkedUnits = std::hypot(stop.atX - server.front().atX, stop.atY - server.front().atY);
    const double     heading     = std::atan2(stop.atY - server.front().atY, stop.atX - server.front().atX);
    const double     speed       = server.front().speed;
    KvMilestone walkOn, walkOff;
    ASSERT_TRUE(road.Milestone("walk input forward 1", &walkOn)) << road.Report();
    ASSERT_TRUE(road.Milestone("walk input forward 0", &walkOff)) << road.Report();
    const double walkOnClock = AgentClockOf(road.Log(), "walk input forward 1");
    const double walkOffClock = AgentClockOf(road.Log(), "walk input forward 0");
    const double heldByEvents = EventHeldOf(road.Log(), "key");
    const double heldWalkClock = walkOffClock - walkOnClock;
    // The walk heard. On this explorable map a character's steps are made
    // only for its party's members, and the server formed the player's party
    // as it entered: each footfall places the set's step of a tile type in
    // the world, as the controlled character's sound (flags 0x2041), along
    // the walk; standing, the character made none.
    {
        const std::string log     = road.Log();
        const size_t      walkOn  = log.find("Walk: walk input forward 1");
        ASSERT_NE(walkOn, std::string::npos) << road.Report();
        uint32_t before = 0;
        for (const PlacedSound& p : PlacedSounds(log, 0, walkOn))
            before += StepTileType(p.fileId) != 0;
        EXPECT_EQ(before, 0u) << "steps while standing\n" << road.Report();
        const float x0 = std::min(server.front().atX, stop.atX) - 100, x1 = std::max(server.front().atX, stop.atX) + 100;
        const float y0 = std::min(server.front().atY, stop.atY) - 100, y1 = std::max(server.front().atY, stop.atY) + 100;
        uint32_t    steps = 0;
        for (const PlacedSound& p : PlacedSounds(log, walkOn, log.size())) {
            if (!StepTileType(p.fileId))
                continue;
            ++steps;
            EXPECT_EQ(p.flags, 0x2041u) << "step " << steps;
            EXPECT_TRUE(p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1)
                << "step " << steps << " at " << p.x << " " << p.y;
        }
        std::printf("[ road ] %u footsteps heard on the walk\n", steps);
        // A stride is a second at most (the set's walk), two footfalls each.
        EXPECT_GE(steps, 2u) << "the walk made no steps\n" << road.Report();
    }
    std::printf("[ road ] walked %.1f units at %.0f units a second, the key held %.0f ms (%.0f ms by its events, "
                "%.0f ms as the program's frames took it, %.0f ms on the agents' clock)\n",
                walkedUnits, speed, heldMs, heldByEvents, walkOff.ms - walkOn.ms, heldWalkClock);
    // On a loaded machine the program's frames come a second or more apart,
    // which the events' times leave out of the walk and the turn; the
    // client's own copy below is still compared only while the test's own
    // thread runs at most half again slower than its CPU time.
    const double slowdown = std::max(slowdownBefore, KvMachineSlowdown());
    const bool   quiet    = slowdown <= 1.5;
    std::printf("[ road ] the machine's slowdown %.2f\n", slowdown);
    // A hold the program took as several seconds (a run at a load of 35 took
    // 2.2 s as 5.7 s on the agents' clock) walks the step to its end, 767
    // units ahead, and the server's agent rests there before the stop comes:
    // the walk then ends there, and is reported, not compared.
    const std::string record  = road.PeerRecord();
    const size_t      stopAt  = record.find("\ngame 71\n");
    const bool        ranOut  = record.rfind("game move rest ", stopAt) != std::string::npos;
    if (ranOut)
        std::printf("[ road ] the walk reached its step's end before the release\n");
    if (!ranOut) {
        ASSERT_GE(heldByEvents, 0.0) << "the walk's stop was not placed by the key's events\n" << road.Report();
        EXPECT_GE(heldByEvents, releasing - pressedBy) << road.Report();
        EXPECT_LE(heldByEvents, heldMs) << road.Report();
        // Within one agent tick's travel (20 units), as the server's ticks
        // would allow; the stop is placed exactly, so it is held to a unit.
        EXPECT_NEAR(walkedUnits, speed * heldByEvents / 1000, 1.0) << road.PeerRecord();
    }

    // The turn-right key held half a second while standing: a turn in place
    // (64, its start with an infinite angle, then its end with the facing),
    // the view turning with the character.
    const double turning = KvNowMs();
    ASSERT_TRUE(road.Hold("d", 500));
    const double turnTook = KvNowMs() - turning;
    EXPECT_TRUE(road.WaitUntil([&] { return road.PeerCount("game", 64) >= 2; }, 60000))
        << "no turn reached the server\n" << road.PeerRecord() << road.Report();
    Shot turned;
    ASSERT_TRUE(road.WaitForSteadyScreen(&turned, 1.0)) << road.Report();
    EXPECT_GT(ShotCompare(ShotHalf(turned), ShotHalf(walked)).mean, 2.0) << "the view did not turn";
    server = ServerMoves(road.PeerRecord());
    const ServerMove turn = server.back();
    ASSERT_EQ(turn.id, 64u) << road.PeerRecord();
    // The turn's start as the server took it: a turn without end (an
    // infinite angle) to the right.
    const auto began = std::find_if(server.rbegin(), server.rend(),
                                    [](const ServerMove& m) { return m.id == 64 && std::isinf(m.atX); });
    ASSERT_NE(began, server.rend()) << road.PeerRecord();
    EXPECT_LT(began->atX, 0.0f) << road.PeerRecord();
    // The turn's end is placed by the key's press and release as their own
    // events time them (the X server held the release back the half second), not
    // by the updates that took them a frame or more late under Xvfb: 120
    // degrees a second of that hold, within half a degree (one agent tick's
    // turn, the server's step, is 12). The release's facing
    // is where the server turns the character to; it turned from the walk's
    // heading, which the client's character kept (the server's may have
    // turned back to the stop's point, its copy having run ahead).
    KvMilestone turnOn, turnOff;
    ASSERT_TRUE(road.Milestone("turn input -1", &turnOn)) << road.Report();
    // The release reaches the log a frame or more after the turn shows.
    ASSERT_TRUE(road.WaitForMilestone("turn input 0", 0, 30000)) << road.Report();
    ASSERT_TRUE(road.Milestone("turn input 0", &turnOff)) << road.Report();
    const double heldTurnMs    = turnOff.ms - turnOn.ms;
    const double heldTurnClock = AgentClockOf(road.Log(), "turn input 0") - AgentClockOf(road.Log(), "turn input -1");
    const double turnedDegrees =
        std::remainder(double(turn.atX) - heading, 2 * std::numbers::pi) * 180 / std::numbers::pi;
    const double turnByEvents  = EventHeldOf(road.Log(), "turn key");
    std::printf("[ road ] turned %.1f degrees in place, the key held 500 ms (%.0f ms by its events, %.0f ms as the "
                "program's frames took it, %.0f ms on the agents' clock)\n",
                turnedDegrees, turnByEvents, heldTurnMs, heldTurnClock);
    // (The frames may take it far off: a loaded run took the half second's
    // hold as 299 ms, another as 1219.)
    ASSERT_GE(turnByEvents, 0.0) << "the turn's end was not placed by the key's events\n" << road.Report();
    EXPECT_GE(turnByEvents, 500.0) << road.Report();
    EXPECT_LE(turnByEvents, turnTook) << road.Report();
    EXPECT_NEAR(turnedDegrees, -TURN_DEGREES_A_SECOND * turnByEvents / 1000, 0.5) << road.PeerRecord();

    // A right-button drag turns the camera about the character. It starts at
    // the window's centre, where relative motion starts from under Xvfb.
    ASSERT_TRUE(road.Drag(640, 512, 900, 512, 3));
    // Until the program has read the release, the pointer's place is its
    // relative motion's and not where it is: a click then lands elsewhere.
    // A steady screen does not tell, as a program that draws a frame in
    // seconds shows none.
    ASSERT_TRUE(road.WaitForMilestone("camera drag ended")) << road.Report();
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    // Nor does it tell when the camera's turn has eased out or the walk a
    // click starts has been drawn: the program's own milestones do, and the
    // picture is taken once a frame after them is presented.
    const auto cameraAtRest = [&] {
        std::string last;
        for (const KvMilestone& m : road.Milestones())
            if (m.name == "game camera at rest" || m.name == "game camera moving")
                last = m.name;
        return last == "game camera at rest";
    };
    ASSERT_TRUE(road.WaitUntil(cameraAtRest, 60000)) << "the camera never came to rest\n" << road.Report();
    ASSERT_TRUE(road.WaitForFramesDrawn()) << road.Report();
    Shot dragged;
    ASSERT_TRUE(road.WaitForSteadyScreen(&dragged, 1.0)) << road.Report();
    EXPECT_GT(ShotCompare(ShotHalf(dragged), ShotHalf(turned)).mean, 2.0) << "the drag did not turn the camera";

    // A click on the ground: a path move to the point (62), walked until the
    // character stands again.
    // The pointer stays on the ground until the server has the move: a
    // program that draws a frame in seconds reads the release after a move
    // away as the end of a drag, not as a click.
    const double clicking = KvNowMs();
    ASSERT_TRUE(road.Click(GROUND_X, GROUND_Y));
    EXPECT_TRUE(road.WaitUntil([&] { return road.PeerCount("game", 62) > 0; }, 120000))
        << "no path move reached the server\n" << road.PeerRecord();
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    EXPECT_TRUE(road.WaitUntil([&] { return KvPeerAtRest(road.PeerRecord()); }, 120000))
        << "the server's agent never came to rest\n" << road.PeerRecord();
    // The character as this program has it at the walk's end, and the camera
    // that follows it at rest there.
    EXPECT_TRUE(road.WaitForMilestoneSince("character at rest", clicking)) << "the click moved nothing\n"
                                                                           << road.Report();
    ASSERT_TRUE(road.WaitUntil(cameraAtRest, 60000)) << "the camera never came to rest\n" << road.Report();
    ASSERT_TRUE(road.WaitForFramesDrawn()) << road.Report();
    Shot clicked;
    ASSERT_TRUE(road.WaitForSteadyScreen(&clicked, 1.0)) << road.Report();
    EXPECT_GT(ShotCompare(ShotHalf(clicked), ShotHalf(dragged)).mean, 2.0) << "the click moved nothing";
    // The server's requests in order: the walk's moves and its stop, the
    // turn's start and end, then the click's path move.
    const std::vector<uint32_t> requests = GameMoves(road.PeerRecord());
    std::string                 order;
    for (const uint32_t id : requests)
        order += " " + std::to_string(id);
    std::printf("[ road ] the server's move requests:%s\n", order.c_str());
    const auto walkStop = std::find(requests.begin(), requests.end(), 71u);
    ASSERT_LE(walkStop + 3, requests.end()) << order;
    EXPECT_EQ(std::vector<uint32_t>(walkStop + 1, walkStop + 3), (std::vector<uint32_t>{64, 64})) << order;
    EXPECT_NE(std::find(walkStop + 3, requests.end(), 62u), requests.end()) << order;
    // The server refused none of it, and its position checks, sent every
    // tick from its own copy (the point's and velocity's bits), found the
    // client's copy equal throughout: no "out of sync" line.
    for (const ServerMove& m : ServerMoves(road.PeerRecord()))
        EXPECT_FALSE(m.refused) << "request " << m.id << "\n" << road.PeerRecord();
    EXPECT_EQ(road.LogCount("out of sync"), 0u) << road.Report();

    EXPECT_EQ(road.Terminate(), 0) << road.Report();
    // Where the character stood when the program left, at rest since the
    // click's walk: the server's copy as the client holds it equals the
    // server's own agent bit for bit, and the client's own copy is within
    // 0.01 of it; no verification of the client's moves was rejected.
    KvPlace client, sync, atServer;
    ASSERT_TRUE(KvLeftPlace(road.Log(), &client, &sync)) << road.Report();
    ASSERT_TRUE(KvPeerEndPlace(road.PeerRecord(), &atServer)) << road.PeerRecord();
    std::printf("[ road ] left standing at %.3f %.3f, the server's copy at %.3f %.3f, the server at %.3f %.3f\n",
                client.x, client.y, sync.x, sync.y, atServer.x, atServer.y);
    EXPECT_EQ(std::bit_cast<uint32_t>(sync.x), std::bit_cast<uint32_t>(atServer.x));
    EXPECT_EQ(std::bit_cast<uint32_t>(sync.y), std::bit_cast<uint32_t>(atServer.y));
    EXPECT_EQ(sync.plane, atServer.plane);
    // On a loaded machine the agents' clock stands still through long frames
    // (by design), so the client's own walk may still be under way when the
    // server's has ended and the screen stands still: compared when quiet.
    if (quiet) {
        EXPECT_NEAR(client.x, sync.x, 0.01);
        EXPECT_NEAR(client.y, sync.y, 0.01);
    }
    // For the same reason the peer can have a move at its end while the
    // client's walk is still under way, and its verification then finds the
    // client short of it (seen at 0.2 frames a second: the client rebuilt its
    // world and then stood where the server has it, as checked above): a
    // rejection counts when quiet.
    if (quiet)
        EXPECT_EQ(road.LogCount("verification rejected"), 0u) << road.Report();
    else
        std::printf("[ road ] verifications rejected on the loaded machine: %zu\n",
                    road.LogCount("verification rejected"));
    // The whole run, from the download to the leave, wrote no Error line.
    EXPECT_EQ(road.LogCount("\nError: "), 0u) << road.Report();
    std::string errors = road.Errors();
    EXPECT_EQ(errors.find("LeakSanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("AddressSanitizer"), std::string::npos) << errors;

    // ---- Warm: the filled archive, the same road to standing. The time is
    // the program's own (start to the login screen, sign-in reply to the
    // selection, Play to standing): the fixture's typing and waits left out.
    // The machine's slowdown is taken at both ends of the road (a load that
    // ends during it would otherwise go unseen).
    const double warmSlowdownBefore = KvMachineSlowdown();
    ASSERT_TRUE(road.StartKv()) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("login screen shown")) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    ASSERT_TRUE(road.SignInAndPlayToStanding()) << road.Report();
    const double warmPlay = Between(road, "game play record", "Standing in the world");
    const double warm     = Between(road, "process start", "login screen shown") +
                        Between(road, "login reply", "selection listed") + warmPlay;
    std::printf("[ road ] warm: start to standing in the world %.0f ms (goal %.0f), play to standing %.0f ms "
                "(goal %.0f)\n",
                warm, WARM_TO_STANDING_GOAL_MS, warmPlay, PLAY_TO_STANDING_GOAL_MS);
    const double warmSlowdown = std::max(warmSlowdownBefore, KvMachineSlowdown());
    std::printf("[ road ] the machine's slowdown %.2f\n", warmSlowdown);
    EXPECT_LT(warm, KV_ROAD_STALL_FACTOR * WARM_TO_STANDING_GOAL_MS * warmSlowdown);
    EXPECT_LT(warmPlay, KV_ROAD_STALL_FACTOR * PLAY_TO_STANDING_GOAL_MS * warmSlowdown);
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
    EXPECT_EQ(road.LogCount("\nError: "), 0u) << road.Report();
    errors = road.Errors();
    EXPECT_EQ(errors.find("LeakSanitizer"), std::string::npos) << errors;
}

}  // namespace

namespace {

// Places on the selection screen and its dialogs (the game window's 1280 x 1024).
constexpr int32_t DELETE_X = 279, DELETE_Y = 996;
constexpr int32_t DIALOG_DELETE_X = 700, DIALOG_DELETE_Y = 550;
constexpr int32_t RENAME_CANCEL_X = 592, RENAME_CANCEL_Y = 666;
// The row of four cards with nothing selected.
constexpr int32_t CARD_X[4] = {410, 566, 714, 870}, CARD_Y = 790;

// The download icon's milestone as it comes up (the required rename's
// strings come from the file server as it opens).
constexpr char ICON_SHOWN[] = ": download icon shown";

// A settled screen in which the download icon stood at no time: taken once
// the icon is down, and again while it came up during the taking (a picture
// taken within its three seconds held it in some runs and not in others).
bool SettledWithoutDownloadIcon(KvRoad& road, Shot* shot) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!road.WaitUntil([&] { return KvDownloadIconDown(road.Log()); }, 60000)) {
            std::printf("[ road ] the download icon stayed up\n");
            return false;
        }
        const size_t shown = road.LogCount(ICON_SHOWN);
        if (!road.WaitForSettledScreen(shot, 0.5))
            return false;
        if (road.LogCount(ICON_SHOWN) == shown)
            return true;
    }
    std::printf("[ road ] the download icon came up in every picture\n");
    return false;
}

// Each step's screen once it has settled, against its reference.
void ExpectSettledLike(KvRoad& road, const char name[], Shot* out = nullptr) {
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    Shot shot;
    ASSERT_TRUE(SettledWithoutDownloadIcon(road, &shot)) << road.Report();
    KvRetakeWhileFar(&shot, REFERENCES, name, LARGEST,
                     [&](Shot* later) { return SettledWithoutDownloadIcon(road, later); });
    ExpectLikeRoadReference(shot, name);
    if (out)
        *out = std::move(shot);
}

// Signed in on the login screen with a character named on the command line,
// which the selection then has selected, its camera come to rest from the
// login's pose.
void StartAndSignInAs(KvRoad& road, const char character[]) {
    ASSERT_TRUE(road.StartKv({"-character", character})) << road.Report();
    ASSERT_TRUE(road.AnswerInstallSplash()) << road.Report();
    ASSERT_TRUE(road.FindGameWindow()) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("login screen shown")) << road.Report();
    ASSERT_TRUE(road.TypeSignIn(KvRoad::EMAIL, KvRoad::PASSWORD));
    ASSERT_TRUE(road.WaitForMilestone("selection listed")) << road.Report();
    ASSERT_TRUE(road.WaitForSelectionAtRest()) << road.Report();
}

// The selection as a person uses it against the auth peer. The character the
// server wants renamed (107) opens the required rename on Play, and its
// Cancel sends nothing; then the delete dialog takes the name typed in lower
// case with blanks around and between, and the peer removes the character
// from the list; a click on a card shows its character and a double click
// on another plays it. (A new name cannot be given here yet: the peer's
// territory names in simplified characters first, which xdotool does not
// type into the window, and the name type's drop list does not open on a
// click.)
TEST(KvRoadWindow, APersonMeetsTheRequiredRenameThenDeletesOnTheSelection) {
    KvRoad road;
    ASSERT_TRUE(road.Start()) << "X server, content set or peers";
    ASSERT_NO_FATAL_FAILURE(StartAndSignInAs(road, "Dessa Marr"));
    ASSERT_TRUE(road.WaitForLog("Character selection: 5 characters in 2 slots")) << road.Report();
    ExpectSettledLike(road, "SelChMustRename");

    ASSERT_TRUE(road.Click(KvRoad::PLAY_X, KvRoad::PLAY_Y));
    ExpectSettledLike(road, "SelChRenameOpen");
    ASSERT_TRUE(road.Click(RENAME_CANCEL_X, RENAME_CANCEL_Y));
    ExpectSettledLike(road, "SelChMustRename");
    EXPECT_EQ(road.PeerCount("auth", 42), 0u) << "no rename";
    EXPECT_EQ(road.PeerCount("auth", 10), 0u) << "nothing selected";
    EXPECT_EQ(road.PeerCount("auth", 37) + road.PeerCount("auth", 41), 0u) << "nothing played";

    ASSERT_TRUE(road.Click(DELETE_X, DELETE_Y));
    ASSERT_TRUE(road.Type("  dessa   marr "));
    ExpectSettledLike(road, "SelChDeleteTyped");
    ASSERT_TRUE(road.Click(DIALOG_DELETE_X, DIALOG_DELETE_Y));
    ASSERT_TRUE(WaitForPeerCount(road, 7, 1)) << road.Report();
    ASSERT_TRUE(road.WaitForLog("Character selection: 4 characters in 2 slots", 60000)) << road.Report();
    Shot deleted;
    ExpectSettledLike(road, "SelChDeleted", &deleted);

    // Nothing is selected now and the camera shows the row of four cards: a
    // click on the first shows its character (panel and scene), a double
    // click on the second plays it through the peer's select.
    ASSERT_TRUE(road.Click(CARD_X[0], CARD_Y));
    Shot chosen;
    ExpectSettledLike(road, "SelChCardChosen", &chosen);
    EXPECT_GT(ShotCompare(ShotHalf(chosen), ShotHalf(deleted)).mean, 2.0) << "the click showed nothing";
    ASSERT_TRUE(road.DoubleClick(CARD_X[1], CARD_Y));
    ASSERT_TRUE(road.WaitForLog("Playing as ")) << road.Report();
    ASSERT_TRUE(road.WaitForMilestone("pre-game frame destroyed")) << road.Report();
    EXPECT_EQ(road.PeerCount("auth", 10), 1u) << "one select";
    EXPECT_EQ(road.PeerCount("auth", 37) + road.PeerCount("auth", 41), 1u) << "one play";
    ExpectEndsClean(road);
}

}  // namespace

namespace {

// The selection of an account with six slots (the peer's four extra): the
// five start characters' cards in name order, then the empty sixth.
constexpr int32_t SIX_CARD_X[6] = {228, 409, 565, 714, 870, 1051};
// The creation's first page (the PvP/PvM choice) and its Back.
constexpr int32_t CREATE_BACK_X = 84, CREATE_BACK_Y = 990;
// The required rename dialog with the name type English, its Accept.
constexpr int32_t ENGLISH_ACCEPT_X = 690, ENGLISH_ACCEPT_Y = 640;

// Creation's first page pictured this long after creation starts: its
// camera has glided from the selection's pose to its own by then, and the
// scene has turned by 0.01 rad a second of it.
constexpr double CREATION_SHOT_MS = 8000;

// A screen whose character stands close to the camera after a card's
// click and keeps moving a little: the click drawn, the camera's glide to
// the card ended, then steady against its reference.
void ExpectSteadyLike(KvRoad& road, const char name[], const TextRows* rows = nullptr) {
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    ASSERT_TRUE(road.WaitForFramesDrawn()) << road.Report();
    ASSERT_TRUE(road.WaitUntil(
        [&] {
            return KvCameraRestedAt(road.Log(), "selection camera at rest", "selection camera moving") !=
                   std::string::npos;
        },
        120000))
        << "the selection camera never came to rest\n"
        << road.Report();
    Shot shot;
    ASSERT_TRUE(road.WaitForSteadyScreen(&shot, 1.5)) << road.Report();
    ExpectLikeRoadReference(shot, name);
    if (rows)
        ExpectMessageLikeReference(shot, name, *rows);
}

// An account whose home territory names in English first (2), with four
// extra slots: a double click on the empty sixth card opens creation, whose
// Back gives the selection back with nothing selected; the character the
// server wants renamed, chosen by a click, opens the required rename on
// Play. A name another character holds is sent, refused by the peer, shown
// in the system's own words for that refusal, and the dialog stays open
// with the name; a free name then renames the character, and Play plays it.
// The selection's camera glides in from the login's pose (and back from
// creation's): a loaded program can draw the glide's first frame, the close
// view of the selected character with the cards hidden, and stall on it for
// seconds, so each picture and card click waits for the camera's rest.
// Creation's first page turns with the scene from the moment creation
// starts: it is pictured at a set time after that.
TEST(KvRoadWindow, AnEmptyCardCreatesAndATakenNameIsRefusedOnTheRequiredRename) {
    KvRoad road;
    ASSERT_TRUE(road.Start("--extra-slots 4 --home-territory 2")) << "X server, content set or peers";
    ASSERT_NO_FATAL_FAILURE(StartAndSignInAs(road, "Dessa Marr"));
    ASSERT_TRUE(road.WaitForLog("Character selection: 5 characters in 6 slots")) << road.Report();
    ExpectSettledLike(road, "SelSixSlots");

    ASSERT_TRUE(road.DoubleClick(SIX_CARD_X[5], CARD_Y));
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    ASSERT_TRUE(road.WaitForMilestone("creation started")) << road.Report();
    KvMilestone started;
    ASSERT_TRUE(road.Milestone("creation started", &started));
    ExpectLikeRoadReferenceAt(road, started.ms + CREATION_SHOT_MS, "SelEmptyCardCreates");
    const double back = KvNowMs();
    ASSERT_TRUE(road.ClickSettled(CREATE_BACK_X, CREATE_BACK_Y));
    ASSERT_TRUE(road.WaitForSelectionAtRest(back)) << road.Report();
    ExpectSettledLike(road, "SelBackFromCreation");
    EXPECT_EQ(road.PeerCount("auth", 10), 0u) << "nothing selected on the server";

    ASSERT_TRUE(road.ClickSettled(SIX_CARD_X[3], CARD_Y));
    ASSERT_TRUE(road.ClickSettled(KvRoad::PLAY_X, KvRoad::PLAY_Y));
    ExpectSteadyLike(road, "SelChRenameEnglish");
    ASSERT_TRUE(road.Type("Corin Vale"));
    ASSERT_TRUE(road.ClickSettled(ENGLISH_ACCEPT_X, ENGLISH_ACCEPT_Y));
    ASSERT_TRUE(WaitForPeerCount(road, 42, 1)) << road.Report();
    ExpectSteadyLike(road, "SelChRenameTaken", &RENAME_TAKEN_ROWS);
    ASSERT_TRUE(road.Key("Return"));
    ExpectSteadyLike(road, "SelChRenameStillOpen");
    EXPECT_EQ(road.PeerCount("auth", 10), 0u) << "a refused rename plays nothing";

    ASSERT_TRUE(road.Key("End") && road.Key("BackSpace", 24) && road.Type("Dessa Wren"));
    ASSERT_TRUE(road.ClickSettled(ENGLISH_ACCEPT_X, ENGLISH_ACCEPT_Y));
    ASSERT_TRUE(WaitForPeerCount(road, 42, 2)) << road.Report();
    ExpectSteadyLike(road, "SelChRenamed");
    ASSERT_TRUE(road.ClickSettled(KvRoad::PLAY_X, KvRoad::PLAY_Y));
    ASSERT_TRUE(road.WaitForLog("Playing as Dessa Wren")) << road.Report();
    EXPECT_EQ(road.PeerCount("auth", 10), 1u) << "one select";
    ExpectEndsClean(road);
}

}  // namespace

namespace {

// The account's one paid rename spent on the selection: the dialog asks for
// the current name typed and a new one, confirms, and the peer renames. Rename
// stays on the screen (the account is weighed again only when it changes),
// and its dialog now shows the unmet mark and says that no rename is left;
// with both names typed Accept stays shut and a press on it sends nothing.
TEST(KvRoadWindow, TheLastPaidRenameIsSpentAndTheDialogThenSaysNoneIsLeft) {
    KvRoad road;
    ASSERT_TRUE(road.Start("--home-territory 2")) << "X server, content set or peers";
    ASSERT_NO_FATAL_FAILURE(StartAndSignInAs(road, "Ayla Stormborn"));
    ASSERT_TRUE(road.WaitForLog("Character selection: 5 characters in 2 slots")) << road.Report();

    ASSERT_TRUE(road.ClickSettled(RENAME_X, RENAME_Y));
    ASSERT_TRUE(road.Type("ayla  stormborn"));
    ASSERT_TRUE(road.ClickSettled(PAID_NAME_X, PAID_NAME_Y));
    ASSERT_TRUE(road.Type("Ayla Wren"));
    ExpectSteadyLike(road, "SelPaidRenameTyped");
    ASSERT_TRUE(road.ClickSettled(PAID_ACCEPT_X, PAID_ACCEPT_Y));
    ExpectSteadyLike(road, "SelPaidRenameConfirm");
    ASSERT_TRUE(road.ClickSettled(CONFIRM_YES_X, CONFIRM_YES_Y));
    ASSERT_TRUE(WaitForPeerCount(road, 55, 1)) << road.Report();
    // The reply closes the dialog, which holds the screen until then.
    ASSERT_TRUE(road.WaitForLog("Character selection: Ayla Stormborn renamed Ayla Wren")) << road.Report();

    ASSERT_TRUE(road.ClickSettled(RENAME_X, RENAME_Y));
    ExpectSteadyLike(road, "SelPaidRenameNoneLeft");
    ASSERT_TRUE(road.Type("ayla wren"));
    ASSERT_TRUE(road.ClickSettled(PAID_NAME_X, PAID_NAME_Y));
    ASSERT_TRUE(road.Type("Ayla Stone"));
    ASSERT_TRUE(road.ClickSettled(PAID_ACCEPT_X, PAID_ACCEPT_Y));
    ExpectSteadyLike(road, "SelPaidRenameNoneLeftTyped");
    EXPECT_EQ(road.PeerCount("auth", 55), 1u) << "nothing sent with none left";
    ExpectEndsClean(road);
}

}  // namespace

namespace {

// The account-creation wizard over the login screen: its "Create Account"
// link, the choice page's new-account button and Next, the e-mail form's
// four fields, the create button at the bottom right; its error box; Back
// and Cancel at the bottom left.
constexpr int32_t CREATE_LINK_X = 925, CREATE_LINK_Y = 775;
constexpr int32_t NEW_ACCOUNT_X = 905, NEW_ACCOUNT_Y = 796;
constexpr int32_t NEW_ACCOUNT_BOX_X = 834, NEW_ACCOUNT_BOX_Y = 785;
constexpr int32_t WIZARD_RIGHT_X = 1196, WIZARD_LEFT_X = 84, WIZARD_BUTTON_Y = 1002;
constexpr int32_t FORM_FIELD_X = 815;
constexpr int32_t FORM_FIELD_Y[4] = {539, 599, 659, 719};
constexpr int32_t CREATE_BOX_X = 470, CREATE_BOX_Y = 440, CREATE_BOX_W = 340, CREATE_BOX_H = 140;

// A person asks for a new account: the form's create button stays shut
// while the password is six characters (a press there sends nothing), opens
// at seven; the creation is refused at once (the servers take no accounts
// from the client) with its message; closing it gives the form back, and Back then
// Cancel return to the login screen, whose sign-in still works.
TEST(KvRoadWindow, TheAccountCreationFormChecksItsFieldsAndIsRefused) {
    KvRoad road;
    ASSERT_TRUE(road.Start()) << "X server, content set or peers";
    ASSERT_TRUE(ReachQuietLoginScreen(road));
    ASSERT_TRUE(road.ClickSettled(CREATE_LINK_X, CREATE_LINK_Y));
    // Under load the wizard's choice page comes frames later: a click
    // before it shows lands on the login screen. Its new-account box wears
    // a control's art, where the login screen shows its dialog's frame.
    Shot choice;
    ASSERT_TRUE(WaitForStillPart(road, NEW_ACCOUNT_BOX_X, NEW_ACCOUNT_BOX_Y, 24, 24, &choice, [](const Shot& part) {
        return IsAnyControlArt(part.At(10, 10)) && !IsAnyRegionOf(part.At(10, 10), UI_CTL_ART_DLG_UNTITLED);
    })) << KvKeepScreen(road, "create-choice");
    ASSERT_TRUE(road.ClickSettled(NEW_ACCOUNT_X, NEW_ACCOUNT_Y));
    ASSERT_TRUE(road.ClickSettled(WIZARD_RIGHT_X, WIZARD_BUTTON_Y));  // Next
    ASSERT_TRUE(road.WaitForFramesDrawn()) << "the form page made\n" << road.Report();

    const char* fields[4] = {"new@example.com", "new@example.com", "six666", "six666"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(road.Click(FORM_FIELD_X, FORM_FIELD_Y[i]));
        ASSERT_TRUE(road.Type(fields[i]));
    }
    ASSERT_TRUE(road.ClickSettled(WIZARD_RIGHT_X, WIZARD_BUTTON_Y));
    // The press is read within these frames, and an open button would have
    // logged the creation while handling it.
    ASSERT_TRUE(road.WaitForFramesDrawn()) << road.Report();
    EXPECT_EQ(road.LogCount("Account creation"), 0u) << "six characters: the button stays shut\n"
                                                      << KvKeepScreen(road, "create-six");

    for (int i = 2; i < 4; ++i) {
        ASSERT_TRUE(road.Click(FORM_FIELD_X, FORM_FIELD_Y[i]));
        ASSERT_TRUE(road.Key("End"));
        ASSERT_TRUE(road.Type("7"));
    }
    ASSERT_TRUE(road.ClickSettled(WIZARD_RIGHT_X, WIZARD_BUTTON_Y));
    ASSERT_TRUE(road.WaitForLog("Account creation: the servers take no new accounts", 30000))
        << KvKeepScreen(road, "create-seven");
    Shot box;
    ASSERT_TRUE(WaitForStillPart(road, CREATE_BOX_X, CREATE_BOX_Y, CREATE_BOX_W, CREATE_BOX_H, &box, FramedBox))
        << KvKeepScreen(road, "create-refused");
    ASSERT_TRUE(road.ClickSettled(ERROR_OK_X, ERROR_OK_Y));
    EXPECT_TRUE(road.WaitUntil(
        [&] { return !FramedBox(ShotCrop(road.Screen(), CREATE_BOX_X, CREATE_BOX_Y, CREATE_BOX_W, CREATE_BOX_H)); },
        30000))
        << "the message closed";

    ASSERT_TRUE(road.ClickSettled(WIZARD_LEFT_X, WIZARD_BUTTON_Y));  // Back
    ASSERT_TRUE(road.WaitForFramesDrawn()) << "the choice page made\n" << road.Report();
    ASSERT_TRUE(road.ClickSettled(WIZARD_LEFT_X, WIZARD_BUTTON_Y));  // Cancel
    ASSERT_TRUE(road.WaitForFramesDrawn()) << road.Report();
    EXPECT_EQ(road.LogCount("Account creation"), 1u);
    EXPECT_EQ(road.LogCount("/WebGate/session/create.xml"), 0u) << "nothing reached the portal";

    ASSERT_TRUE(road.TypeSignIn(KvRoad::EMAIL, KvRoad::PASSWORD));
    ASSERT_TRUE(road.WaitForLog("Signed in as tester")) << KvKeepScreen(road, "create-back");
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
}

}  // namespace

namespace {

// The second-factor dialog where the login screen's questions stand: its Log
// In button (drawn with its face art once the dialog shows) and the part of
// it waited for.
constexpr int32_t CODE_LOGIN_X = 572, CODE_LOGIN_Y = 575;
constexpr int32_t CODE_LOGIN_PART_X = 517, CODE_LOGIN_PART_Y = 566;
// Inside the code dialog's frame: its text, field, remember box and buttons;
// the prompt's and help's rows in it (at half size).
constexpr int32_t  CODE_DIALOG_X = 440, CODE_DIALOG_Y = 404, CODE_DIALOG_W = 400, CODE_DIALOG_H = 208;
constexpr TextRows CODE_PROMPT_ROWS{10, 12, 160, 18};

bool ButtonShown(const Shot& part) {
    // A third of the part in the face art's colours: its slices' edge texels
    // are filtered with the art's border, so no one place is sure.
    if (part.rgb.empty())
        return false;
    int32_t art = 0;
    for (int32_t y = 0; y < part.h; ++y)
        for (int32_t x = 0; x < part.w; ++x)
            art += IsAnyControlArt(part.At(x, y));
    return 3 * art >= part.w * part.h;
}

// An account that asks for a second factor: the code dialog replaces the
// login dialog and shows the code typed; a wrong code reaches the portal and
// is refused with its message; the peer's code, sent with Enter, signs in.
TEST(KvRoadWindow, TheSecondFactorCodeIsAskedRefusedAndTaken) {
    KvRoad road;
    ASSERT_TRUE(road.Start()) << "X server, content set or peers";
    ASSERT_TRUE(ReachQuietLoginScreen(road));

    ASSERT_TRUE(road.TypeSignIn(PEER_PORTAL_TESTER_OTP, KvRoad::PASSWORD));
    Shot part;
    ASSERT_TRUE(WaitForStillPart(road, CODE_LOGIN_PART_X, CODE_LOGIN_PART_Y, 30, 20, &part, ButtonShown))
        << KvKeepScreen(road, "otp-asked");
    EXPECT_EQ(road.LogCount("/my_account/upgrade_login.xml"), 0u) << "nothing sent before the code";

    ASSERT_TRUE(road.Type("654321"));
    Shot dialog;
    EXPECT_TRUE(WaitForBoxLike(road, CODE_DIALOG_X, CODE_DIALOG_Y, CODE_DIALOG_W, CODE_DIALOG_H, "CodeTyped", &dialog))
        << KvKeepScreen(road, "otp-typed");
    ExpectLikeRoadReference(dialog, "CodeTyped");
    ExpectMessageLikeReference(dialog, "CodeTyped", CODE_PROMPT_ROWS);
    ASSERT_TRUE(road.ClickSettled(CODE_LOGIN_X, CODE_LOGIN_Y));
    ASSERT_TRUE(road.WaitForLog("OnAccountLogin err=44", 30000)) << KvKeepScreen(road, "otp-wrong");
    ExpectMessageLikeReference(ExpectRefusalLike(road, "CodeRefused"), "CodeRefused");
    EXPECT_EQ(road.LogCount("/my_account/upgrade_login.xml"), 1u);
    EXPECT_EQ(road.PeerCount("auth", 56), 0u) << "a refused code reaches no game server";
    ASSERT_TRUE(road.ClickSettled(ERROR_OK_X, ERROR_OK_Y));
    EXPECT_TRUE(road.WaitUntil(
        [&] { return !FramedBox(ShotCrop(road.Screen(), CREATE_BOX_X, CREATE_BOX_Y, CREATE_BOX_W, CREATE_BOX_H)); },
        30000))
        << "the message closed";

    ASSERT_TRUE(road.TypeSignIn(PEER_PORTAL_TESTER_OTP, KvRoad::PASSWORD));
    ASSERT_TRUE(WaitForStillPart(road, CODE_LOGIN_PART_X, CODE_LOGIN_PART_Y, 30, 20, &part, ButtonShown))
        << KvKeepScreen(road, "otp-asked-again");
    // Enter logs in as the button does (the sign-in's wait dialog, hidden
    // with the login dialog, once kept Enter from the code dialog).
    ASSERT_TRUE(road.Type(PEER_PORTAL_OTP));
    ASSERT_TRUE(road.Key("Return"));
    ASSERT_TRUE(road.WaitForLog("Signed in as tester", 30000)) << KvKeepScreen(road, "otp-taken");
    EXPECT_EQ(road.LogCount("/my_account/upgrade_login.xml"), 2u);
    EXPECT_EQ(road.PeerCount("auth", 56), 1u) << "one sign-in at the game server";
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
}

}  // namespace

namespace {

// The game-account choice over the login screen: its two names in their
// sorted order, and its Log In button.
constexpr int32_t CHOICE_SECOND_X = 482, CHOICE_SECOND_Y = 514;
constexpr int32_t CHOICE_LOGIN_X = 572, CHOICE_LOGIN_Y = 596;
// Inside the choice's frame: its text, the list and the buttons; the list's
// two names in it (at half size: short names in the whole picture move no
// block past its limit, however they are ordered).
constexpr int32_t  CHOICE_DIALOG_X = 460, CHOICE_DIALOG_Y = 384, CHOICE_DIALOG_W = 360, CHOICE_DIALOG_H = 248;
constexpr TextRows CHOICE_NAME_ROWS{10, 46, 24, 22};

// A portal account with two game accounts, the auth peer's own first: the
// choice lists "kvspare" first and the auth peer's own second; a person
// picks the second with the pointer and signs in with it, asking the portal
// for its token once.
TEST(KvRoadWindow, TheGameAccountChoiceSignsInWithTheOtherAccount) {
    KvRoad road;
    ASSERT_TRUE(road.Start()) << "X server, content set or peers";
    ASSERT_TRUE(ReachQuietLoginScreen(road));

    ASSERT_TRUE(road.TypeSignIn(PEER_PORTAL_PAIR, PEER_PORTAL_PASSWORD));
    ASSERT_TRUE(road.WaitForLog("/my_account/game_accounts.xml", 30000)) << road.Report();
    Shot choice;
    EXPECT_TRUE(WaitForBoxLike(road, CHOICE_DIALOG_X, CHOICE_DIALOG_Y, CHOICE_DIALOG_W, CHOICE_DIALOG_H,
                               "AccountChoice", &choice))
        << KvKeepScreen(road, "pair-listed");
    ExpectLikeRoadReference(choice, "AccountChoice");
    ExpectMessageLikeReference(choice, "AccountChoice", CHOICE_NAME_ROWS);
    EXPECT_EQ(road.LogCount("/my_account/token.xml"), 0u) << "nothing asked before the choice";
    ASSERT_TRUE(road.ClickSettled(CHOICE_SECOND_X, CHOICE_SECOND_Y));
    ASSERT_TRUE(road.ClickSettled(CHOICE_LOGIN_X, CHOICE_LOGIN_Y));
    // The portal's name is the one signed in; only the auth peer's own game
    // account gets in there (the other's token is unknown to it).
    ASSERT_TRUE(road.WaitForLog(std::string("Signed in as ") + PEER_PORTAL_PAIR, 30000))
        << KvKeepScreen(road, "pair-chosen");
    EXPECT_EQ(road.LogCount("/my_account/token.xml"), 1u);
    EXPECT_EQ(road.PeerCount("auth", 56), 1u) << "one sign-in at the game server";
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
}

}  // namespace

namespace {

// The e-mail validation question over the login screen (its texts stand
// over the scene): its "send again" and "go on" links, and the part of the
// screen its links fill.
constexpr int32_t RESEND_X = 532, RESEND_Y = 490;
constexpr int32_t GO_ON_X = 519, GO_ON_Y = 518;
constexpr int32_t LINKS_X = 452, LINKS_Y = 451, LINKS_W = 170, LINKS_H = 80;

// The question's links have come: their blue over the turning scene, which
// holds none so light (the scene never stands still behind them).
bool LinksShown(KvRoad& road) {
    const Shot part  = ShotCrop(road.Screen(), LINKS_X, LINKS_Y, LINKS_W, LINKS_H);
    size_t     links = 0;
    for (int32_t y = 0; y < part.h; ++y)
        for (int32_t x = 0; x < part.w; ++x) {
            const uint32_t c = part.At(x, y);
            if ((c >> 16 & 0xFF) < 130 && (c >> 8 & 0xFF) > 150 && (c & 0xFF) > 190)
                ++links;
        }
    return links > 200;
}

// An account whose e-mail address was refused: the sign-in stops at the
// validation question before any character is listed. "Send again" reaches
// the server once and says so in a message naming the address; closing it
// goes on to the selection. Signed in again, "go on" goes straight on.
TEST(KvRoadWindow, TheRefusedAddressAsksToValidate) {
    KvRoad road;
    ASSERT_TRUE(road.Start()) << "X server, content set or peers";
    ASSERT_TRUE(ReachQuietLoginScreen(road));

    ASSERT_TRUE(road.TypeSignIn(PEER_PORTAL_UNVALIDATED, KvRoad::PASSWORD));
    ASSERT_TRUE(road.WaitUntil([&] { return LinksShown(road); }, 60000)) << KvKeepScreen(road, "validation-asked");
    EXPECT_EQ(road.PeerCount("auth", 56), 1u);
    EXPECT_EQ(road.LogCount("Signed in as"), 0u) << "the question comes first";

    ASSERT_TRUE(road.ClickSettled(RESEND_X, RESEND_Y));
    ASSERT_TRUE(WaitForPeerCount(road, 23, 1)) << KvKeepScreen(road, "validation-resend");
    Shot box;
    ASSERT_TRUE(WaitForBoxLike(road, CREATE_BOX_X, CREATE_BOX_Y, CREATE_BOX_W, CREATE_BOX_H, "ValidationMailSent", &box))
        << KvKeepScreen(road, "validation-sent");
    ExpectLikeRoadReference(box, "ValidationMailSent");
    EXPECT_EQ(road.LogCount("Signed in as"), 0u) << "not before the message is closed";
    ASSERT_TRUE(road.ClickSettled(ERROR_OK_X, ERROR_OK_Y));
    ASSERT_TRUE(road.WaitForLog(std::string("Signed in as ") + PEER_PORTAL_UNVALIDATED, 30000))
        << KvKeepScreen(road, "validation-went-on");
    ASSERT_TRUE(road.WaitForLog("Character selection: 5 characters")) << road.Report();
    EXPECT_EQ(road.PeerCount("auth", 23), 1u) << "sent once";
    EXPECT_EQ(road.PeerCount("auth", 5), 0u) << "no address change";

    ASSERT_TRUE(road.WaitForSelectionAtRest()) << road.Report();
    ASSERT_TRUE(road.ClickSettled(LOG_OUT_X, LOG_OUT_Y));
    ASSERT_TRUE(road.WaitForMilestone("login screen shown", 1)) << road.Report();
    ASSERT_TRUE(road.TypeSignIn(PEER_PORTAL_UNVALIDATED, KvRoad::PASSWORD));
    ASSERT_TRUE(road.WaitUntil([&] { return LinksShown(road); }, 60000))
        << KvKeepScreen(road, "validation-asked-again");
    ASSERT_TRUE(road.ClickSettled(GO_ON_X, GO_ON_Y));
    ASSERT_TRUE(WaitForLogCount(road, "Character selection: 5 characters", 2)) << KvKeepScreen(road, "validation-go-on");
    EXPECT_EQ(road.PeerCount("auth", 56), 2u);
    EXPECT_EQ(road.PeerCount("auth", 23), 1u) << "going on sends nothing";
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
}

// Signed in on the whole game's peer and standing in the world, no logout
// yet, with the game menu (F12) over it: its part of the screen, once it
// stands still, in *menu.
::testing::AssertionResult StandWithTheGameMenu(KvRoad& road, Shot* menu) {
    if (!road.Start("--travel " + std::to_string(PEER_SCENARIO_WHOLE_GAME)))
        return ::testing::AssertionFailure() << "X server, content set or peers";
    if (!ReachLoginScreen(road) || !road.FindGameWindow() || !road.SignInAndPlayToStanding() ||
        !road.WaitForMilestone("loading frame gone"))
        return ::testing::AssertionFailure() << road.Report();
    if (road.PeerCount("auth", 13) != 0)
        return ::testing::AssertionFailure() << "a logout before the menu\n" << road.PeerRecord();
    if (!OpenGameMenu(road, menu))
        return ::testing::AssertionFailure() << "the game menu never came\n" << road.Report();
    return ::testing::AssertionSuccess();
}

// Leaving from the game's menu: standing in the world, the menu comes over
// it (compared with its picture; the world behind it is left out), and Log
// out ends the game: the game server hears the orderly close (8) once, the
// auth server one logout (13), and the login screen comes back without a
// restart, from which the account signs in again.
TEST(KvRoadWindow, APersonLeavesTheGameFromItsMenuAndLogsOut) {
    KvRoad road;
    Shot   menu;
    ASSERT_TRUE(StandWithTheGameMenu(road, &menu));
    KvExpectLikeReference(menu, REFERENCES, "GameMenu", "road", MENU_MEAN, MENU_LARGEST);
    const Shot menuRef = RoadReference(menu, REFERENCES, "GameMenu");
    ASSERT_FALSE(menuRef.rgb.empty());
    struct Fault {
        const char* what;
        Shot        shot;
    };
    const Fault faults[] = {
        {"Log out's text missing",
         WithoutRect(menu, MENU_LOG_OUT_TEXT_X, MENU_LOG_OUT_TEXT_Y, MENU_LOG_OUT_TEXT_W, 16)},
        {"the buttons a row lower", WithRectMoved(menu, 0, MENU_BUTTONS_Y, MENU_W, MENU_BUTTONS_H, 16)},
    };
    for (const Fault& f : faults) {
        const ShotDistance d = ShotCompare(ShotHalf(f.shot), menuRef);
        std::printf("[ road ] fault: %-36s mean %.2f, largest block %.1f\n", f.what, d.mean, d.largest);
        EXPECT_GT(d.largest, MENU_LARGEST) << f.what;
    }

    ASSERT_TRUE(road.ClickSettled(MENU_LOG_OUT_X, MENU_LOG_OUT_Y));
    ASSERT_TRUE(road.WaitForMilestone("login screen shown", 1)) << road.Report();
    ASSERT_TRUE(WaitForPeerCount(road, 13, 1)) << "the logout\n" << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("game", 8), 1u) << road.PeerRecord();
    EXPECT_EQ(road.LogCount("Mission: the map connection closed (reason 1)"), 1u) << road.Report();
    EXPECT_EQ(road.LogCount("\nError: "), 0u) << road.Report();

    // Signed in again from the screen the logout left.
    ASSERT_TRUE(road.TypeSignIn(KvRoad::EMAIL, KvRoad::PASSWORD));
    ASSERT_TRUE(road.WaitForMilestone("selection listed", 1)) << road.Report();
    EXPECT_EQ(road.PeerCount("auth", 56), 2u) << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("auth", 13), 1u) << road.PeerRecord();
    ExpectEndsClean(road);
}


// Character selection in the game's menu goes back to the account's
// characters without signing out: the game closes in order (8) once, the
// selection is listed again with no login screen between, no logout (13)
// and no second sign-in (56); Play from there enters the game again without
// a select (10), the character being the account's current one.
TEST(KvRoadWindow, APersonGoesBackToTheSelectionFromTheGameMenuAndPlaysAgain) {
    KvRoad road;
    Shot   menu;
    ASSERT_TRUE(StandWithTheGameMenu(road, &menu));
    const double clicked = KvNowMs();
    ASSERT_TRUE(road.ClickSettled(MENU_CHAR_SELECT_X, MENU_CHAR_SELECT_Y));
    KvMilestone m;
    ASSERT_TRUE(road.WaitUntil(
        [&] { return road.Milestone("selection listed", &m, 1) || road.Milestone("login screen shown", &m, 1); },
        60000))
        << road.Report();
    ASSERT_TRUE(road.Milestone("selection listed", &m, 1)) << KvKeepScreen(road, "menu-selection");
    EXPECT_FALSE(road.Milestone("login screen shown", &m, 1)) << road.Report();
    EXPECT_TRUE(road.WaitForPeerCount("game", 8, 1)) << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("game", 8), 1u) << road.PeerRecord();
    EXPECT_EQ(road.LogCount("Mission: the map connection closed (reason 1)"), 1u) << road.Report();
    EXPECT_EQ(road.PeerCount("auth", 13), 0u) << "no logout\n" << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("auth", 56), 1u) << "no second sign-in\n" << road.PeerRecord();

    ASSERT_TRUE(road.WaitForSelectionAtRest(clicked)) << KvKeepScreen(road, "menu-selection-rest");
    Shot selection;
    ASSERT_TRUE(road.WaitForSettledScreen(&selection, 0.5));
    ASSERT_TRUE(road.ClickSettled(KvRoad::PLAY_X, KvRoad::PLAY_Y));
    ASSERT_TRUE(road.WaitForMilestone("Standing in the world", 1)) << KvKeepScreen(road, "menu-play-again");
    EXPECT_EQ(road.PeerCount("auth", 37) + road.PeerCount("auth", 41), 2u) << road.PeerRecord();
    EXPECT_EQ(road.PeerCount("auth", 10), 0u) << "the current character plays without a select";
    EXPECT_EQ(road.LogCount("\nError: "), 0u) << road.Report();
    ExpectEndsClean(road);
}

}  // namespace

namespace {

// The address change over the login screen: the validation question's
// "change" link, then the change form's three fields and its Submit.
constexpr int32_t CHANGE_LINK_X = 532, CHANGE_LINK_Y = 462;
constexpr int32_t NEW_MAIL_X = 640, NEW_MAIL_Y = 450;
constexpr int32_t AGAIN_MAIL_X = 640, AGAIN_MAIL_Y = 506;
constexpr int32_t CHANGE_PASS_X = 640, CHANGE_PASS_Y = 562;
constexpr int32_t SUBMIT_X = 570, SUBMIT_Y = 611;
constexpr int32_t SUBMIT_PART_X = 515, SUBMIT_PART_Y = 602;

// The message naming both addresses is wider than the refusals'.
constexpr int32_t CHANGED_BOX_X = 430, CHANGED_BOX_W = 420;

// Types the three fields afresh and submits, then takes the message that
// answers (it stands where a refused sign-in's does) against its reference.
// The form wears the message's frame and stands still too, so the message is
// waited for by the program's frames: a refusal is shown as the click is
// read, and a frame presented after it shows the message; an answer the
// server gives comes with `answered` (the program's own sign of it) first.
bool ChangeAddress(KvRoad& road, const std::string& address, const std::string& again, const char reference[],
                   const std::function<bool()>& answered = nullptr, int32_t boxX = CREATE_BOX_X,
                   int32_t boxW = CREATE_BOX_W) {
    auto field = [&](int32_t x, int32_t y, const std::string& text) {
        return road.Click(x, y) && road.Key("End") && road.Key("BackSpace", 40) && road.Type(text);
    };
    if (!field(NEW_MAIL_X, NEW_MAIL_Y, address) || !field(AGAIN_MAIL_X, AGAIN_MAIL_Y, again) ||
        !field(CHANGE_PASS_X, CHANGE_PASS_Y, KvRoad::PASSWORD) || !road.ClickSettled(SUBMIT_X, SUBMIT_Y))
        return false;
    if ((answered && !road.WaitUntil(answered, 60000)) || !road.WaitForFramesDrawn()) {
        ADD_FAILURE() << reference << ": no answer drawn\n" << KvKeepScreen(road, reference);
        return false;
    }
    Shot box;
    if (!WaitForStillPart(road, boxX, CREATE_BOX_Y, boxW, CREATE_BOX_H, &box, FramedBox)) {
        ADD_FAILURE() << KvKeepScreen(road, reference);
        return false;
    }
    ExpectLikeRoadReference(box, reference);
    // The form under the message wears the same frame: the message's own
    // picture gone tells that it closed.
    const auto closed = [&] {
        const Shot now = ShotCrop(road.Screen(), boxX, CREATE_BOX_Y, boxW, CREATE_BOX_H);
        return ShotCompare(ShotHalf(now), ShotHalf(box)).largest > LARGEST;
    };
    return road.ClickSettled(ERROR_OK_X, ERROR_OK_Y) && road.WaitUntil(closed, 60000);
}

// The refused address changed from the validation question: the current
// address, or a confirmation that differs, is refused with its message and
// nothing reaches the server; a good one is sent once, logs out and names
// both addresses.
TEST(KvRoadWindow, TheRefusedAddressIsChangedAfterItsChecks) {
    KvRoad road;
    ASSERT_TRUE(road.Start()) << "X server, content set or peers";
    ASSERT_TRUE(ReachQuietLoginScreen(road));

    ASSERT_TRUE(road.TypeSignIn(PEER_PORTAL_UNVALIDATED, KvRoad::PASSWORD));
    ASSERT_TRUE(road.WaitUntil([&] { return LinksShown(road); }, 60000)) << KvKeepScreen(road, "change-asked");
    ASSERT_TRUE(road.ClickSettled(CHANGE_LINK_X, CHANGE_LINK_Y));
    Shot part;
    ASSERT_TRUE(WaitForStillPart(road, SUBMIT_PART_X, SUBMIT_PART_Y, 30, 20, &part, ButtonShown))
        << KvKeepScreen(road, "change-form");

    ASSERT_TRUE(ChangeAddress(road, PEER_PORTAL_UNVALIDATED, PEER_PORTAL_UNVALIDATED, "AddressIsCurrent"));
    ASSERT_TRUE(ChangeAddress(road, "renamed@example.com", "renamed@example.org", "AddressesDiffer"));
    EXPECT_EQ(road.PeerCount("auth", 5), 0u) << "nothing sent";
    EXPECT_EQ(road.PeerCount("auth", 13), 0u) << "still signed in";

    // The change's message comes in the handler of the server's answer that
    // signs out: the sign-out reaching the peer is the program's sign of it.
    ASSERT_TRUE(ChangeAddress(
        road, "renamed@example.com", "renamed@example.com", "AddressChanged",
        [&] { return road.PeerCount("auth", 13) > 0; }, CHANGED_BOX_X, CHANGED_BOX_W));
    EXPECT_EQ(road.PeerCount("auth", 5), 1u) << "the change sent once";
    ASSERT_TRUE(WaitForPeerCount(road, 13, 1)) << "a change logs out\n" << road.PeerRecord();
    EXPECT_EQ(road.LogCount("Signed in as"), 0u);
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
}

}  // namespace
