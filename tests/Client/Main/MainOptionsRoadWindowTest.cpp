// The options dialog's key page on the road a person takes: kv under its own
// X server against the loopback peers, driven with xdotool. Controls are found
// by their frame codes in kv's log (KV_FRAME_PLACES) and clicked where they
// are on the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "peer/PeerWholeGame.h"
#include "support/KvRoad.h"
#include "support/Shell.h"

namespace {

struct FramePlace {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool    Empty() const { return w <= 0 || h <= 0; }
    int32_t MidX() const { return x + w / 2; }
    int32_t MidY() const { return y + h / 2; }
};

// The last place kv logged for the frame of these codes, at or past the
// log's offset `from` (a frame made again logs its places again).
bool LastFramePlace(const std::string& log, const std::string& path, FramePlace* out, size_t from = 0) {
    const std::string line = "Frame place: " + path + " at ";
    for (size_t at = log.rfind(line); at != std::string::npos && at >= from;
         at = at ? log.rfind(line, at - 1) : std::string::npos)
        if (std::sscanf(log.c_str() + at + line.size(), "%d %d size %d %d", &out->x, &out->y, &out->w, &out->h) ==
            4)
            return true;
    return false;
}

bool SamePlace(const FramePlace& a, const FramePlace& b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

// The frame's place once it shows and has stayed put for a second: a layout
// moves a control a few times in the frames after it comes.
bool WaitForFramePlace(KvRoad& road, const std::string& path, FramePlace* out, size_t from = 0,
                       uint32_t timeoutMs = 60000) {
    FramePlace  last{-1, -1, -1, -1};
    double since = 0;
    return road.WaitUntil(
        [&] {
            FramePlace now;
            if (!LastFramePlace(road.Log(), path, &now, from) || now.Empty())
                return false;
            if (!SamePlace(now, last)) {
                last  = now;
                since = KvNowMs();
                return false;
            }
            if (KvNowMs() - since < 1000)
                return false;
            *out = now;
            return true;
        },
        timeoutMs);
}

// A point of a frame's place; its middle unless said otherwise.
using PlacePoint = std::pair<int32_t, int32_t>;
PlacePoint PlaceMiddle(const FramePlace& p) {
    return {p.MidX(), p.MidY()};
}

// Clicks the frame where it is once the pointer has rested there for the
// frames ClickSettled waits for: a place still the same after them, as the
// frames drawn last show it. A second of wall time without a new place is
// no frame at all on a loaded machine (a frame took more): the tabs grew
// when their captions' text came in the frames after, and a click at the
// place read before went to the tab beside.
bool ClickFrame(KvRoad& road, const std::string& path, size_t from,
                const std::function<PlacePoint(const FramePlace&)>& point = PlaceMiddle) {
    FramePlace place;
    if (!WaitForFramePlace(road, path, &place, from))
        return false;
    for (int tries = 0; tries < 10; ++tries) {
        const PlacePoint at = point(place);
        FramePlace       now;
        if (!road.MoveTo(at.first, at.second) || !road.WaitForFramesDrawn() ||
            !LastFramePlace(road.Log(), path, &now, from))
            return false;
        if (SamePlace(now, place))
            return road.Click(at.first, at.second) && road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y);
        if (!WaitForFramePlace(road, path, &place, from))
            return false;
    }
    std::fprintf(stderr, "[ road ] %s moved in every frame the pointer waited on it\n", path.c_str());
    return false;
}

// The reference decoder's width and height of a JPEG file.
bool JpegDecodedSize(const std::string& file, int* width, int* height) {
    const std::string header = ShellOutput("djpeg -pnm '" + file + "' | head -c 32");
    return std::sscanf(header.c_str(), "P6 %d %d", width, height) == 2;
}

bool StartAndStand(KvRoad& road, bool first) {
    return road.StartKv() && (!first || road.AnswerInstallSplash()) && road.WaitForMilestone("login screen shown") &&
           road.FindGameWindow() && road.SignInAndPlayToStanding() && road.WaitForMilestone("loading frame gone");
}

// The dialog is the root's first child (0), its page control 1; the keys
// page is page 3 and its tab the fourth (code -1 - 3). On the page: the
// actions' view (2) whose list's rows carry the actions' codes, the capture
// box (8) and the assign button (9).
const std::string OPT_OPTIONS_DIALOG = "0/0";
const std::string OPT_KEYS_TAB    = OPT_OPTIONS_DIALOG + "/1/" + std::to_string(uint32_t(-1) - 3);
const std::string OPT_KEYS_PAGE   = OPT_OPTIONS_DIALOG + "/1/3";
const std::string OPT_ACTION_LIST = OPT_KEYS_PAGE + "/2/0";
const std::string OPT_CAPTURE     = OPT_KEYS_PAGE + "/8";
const std::string OPT_ASSIGN      = OPT_KEYS_PAGE + "/9";
const std::string OPT_BOUND_KEYS  = OPT_KEYS_PAGE + "/5";
const std::string OPT_REMOVE      = OPT_KEYS_PAGE + "/10";
// The bound keys' list: its first row's middle this far below its top (a
// 4-pixel border and rows of 16).
constexpr int32_t OPT_FIRST_KEY_ROW = 12;
constexpr uint32_t OPT_SCREENSHOT_ACTION = 174;
constexpr int32_t  OPT_ROW_SHOWN         = 12;  // of a row's 16 pixels, enough to click it

// Shuts the dialog opened past the log's offset `from` with its close box,
// at its top-right corner: F11 and Escape would go to the capture box, which
// keeps the focus once it has had it.
bool CloseOptions(KvRoad& road, size_t from) {
    return ClickFrame(road, OPT_OPTIONS_DIALOG, from,
                      [](const FramePlace& d) { return PlacePoint{d.x + d.w - 16, d.y + 10}; });
}

std::string OptionsActionRow(uint32_t action) {
    return OPT_ACTION_LIST + "/0/" + std::to_string(action);
}

// Wheels the action list until the action's row shows whole enough to click;
// "" then, else what went wrong. A list that does not scroll is not shown
// (another tab than the keys is), or the row is past its end: waiting on
// would only wheel it in vain.
std::string ScrollToOptionsAction(KvRoad& road, uint32_t action, size_t from) {
    FramePlace list;
    if (!WaitForFramePlace(road, OPT_ACTION_LIST, &list, from))
        return "the action list never showed";
    const std::string path = OptionsActionRow(action);
    FramePlace        before{-1, -1, -1, -1};
    // A wheel click a loaded X server lost, or one read in a frame that
    // logged nothing yet, leaves the rows still once or twice.
    for (int still = 0; still < 3;) {
        FramePlace now;
        if (!LastFramePlace(road.Log(), path, &now, from))
            return "the action " + std::to_string(action) + " has no row in the list";
        if (now.h >= OPT_ROW_SHOWN)
            return "";
        still = SamePlace(now, before) ? still + 1 : 0;
        before = now;
        // A click scrolls two rows: a few at a time while the row is far.
        const int clicks = std::clamp(std::abs(now.y - list.MidY()) / 96, 1, 4);
        // The rows' new places are logged in the frames that scroll them.
        if (!road.Wheel(list.MidX(), list.MidY(), now.y > list.MidY() ? -clicks : clicks) ||
            !road.WaitForFramesDrawn())
            return "the wheel's frames were not drawn";
    }
    return "the action list does not scroll to the action's row (at " + std::to_string(before.y) +
           "): the list is not the keys tab's, or the row is not in it";
}

}  // namespace

// In the world, F11 opens the options dialog; on its keys tab the screenshot
// action is chosen, J (bound to another action by default) is captured and
// assigned. J then writes Screens/kv001.jpg, which the reference decoder reads
// at the window's size. Opened again on the same tab, Print (the action's
// first key, above J) is removed: Print then takes nothing while J takes
// kv002.jpg. Once the account's preferences have reached the auth peer after
// the change, a second kv signed in as the same account takes kv003.jpg on J:
// the binding came back with the account.
TEST(KvOptionsRoadWindow, AKeyAssignedToTheScreenshotWritesItAndComesBackWithTheAccount) {
    KvRoad road;
    ASSERT_TRUE(road.Start("--travel " + std::to_string(PEER_SCENARIO_WHOLE_GAME))) << "X server, content set or peers";
    road.SetKvEnvironment({"KV_FRAME_PLACES=1"});
    ASSERT_TRUE(StartAndStand(road, true)) << road.Report();
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    const size_t opened = road.Log().size();
    ASSERT_TRUE(road.Key("F11"));

    const std::string row = OptionsActionRow(OPT_SCREENSHOT_ACTION);
    ASSERT_TRUE(ClickFrame(road, OPT_KEYS_TAB, opened)) << KvKeepScreen(road, "options");
    std::string why = ScrollToOptionsAction(road, OPT_SCREENSHOT_ACTION, opened);
    ASSERT_EQ(why, "") << KvKeepScreen(road, "options-actions");
    ASSERT_TRUE(ClickFrame(road, row, opened)) << road.Report();
    ASSERT_TRUE(ClickFrame(road, OPT_CAPTURE, opened)) << road.Report();
    ASSERT_TRUE(road.Key("j"));
    const size_t blobsBefore = road.PeerCount("auth", 33);
    ASSERT_TRUE(ClickFrame(road, OPT_ASSIGN, opened)) << road.Report();
    ASSERT_TRUE(CloseOptions(road, opened)) << road.Report();
    ASSERT_TRUE(road.WaitForFramesDrawn()) << "the dialog closed\n" << road.Report();

    ASSERT_TRUE(road.Key("j"));
    const std::string first = KvWaitForScreenshot(road, "kv001.jpg", 30);
    ASSERT_FALSE(first.empty()) << KvKeepScreen(road, "options-first-shot");
    int width = 0, height = 0;
    ASSERT_TRUE(JpegDecodedSize(first, &width, &height)) << first;
    EXPECT_EQ(width, road.Window().w);
    EXPECT_EQ(height, road.Window().h);

    // Print taken off the action: the dialog comes back on the keys tab.
    const size_t reopened = road.Log().size();
    ASSERT_TRUE(road.Key("F11"));
    why = ScrollToOptionsAction(road, OPT_SCREENSHOT_ACTION, reopened);
    ASSERT_EQ(why, "") << KvKeepScreen(road, "options-again");
    ASSERT_TRUE(ClickFrame(road, row, reopened)) << road.Report();
    ASSERT_TRUE(ClickFrame(road, OPT_BOUND_KEYS, reopened,
                           [](const FramePlace& k) { return PlacePoint{k.MidX(), k.y + OPT_FIRST_KEY_ROW}; }))
        << road.Report();
    ASSERT_TRUE(ClickFrame(road, OPT_REMOVE, reopened)) << road.Report();
    ASSERT_TRUE(CloseOptions(road, reopened)) << road.Report();
    ASSERT_TRUE(road.WaitForFramesDrawn()) << "the dialog closed\n" << road.Report();
    // Print first, J once Print's frames are drawn: had Print still taken
    // one, J's would be kv003. A key's screenshot is written at the end of
    // the next frame drawn after the frames that read it (a second asked
    // for while one waits is dropped, so J must not come before).
    constexpr uint32_t SHOT_FRAMES = KV_ROAD_INPUT_FRAMES + 1;
    ASSERT_TRUE(road.Key("Print"));
    ASSERT_TRUE(road.WaitForFramesDrawn(SHOT_FRAMES)) << road.Report();
    ASSERT_TRUE(road.Key("j"));
    ASSERT_FALSE(KvWaitForScreenshot(road, "kv002.jpg", 30).empty())
        << KvKeepScreen(road, "options-second-shot");
    ASSERT_TRUE(road.WaitForFramesDrawn(SHOT_FRAMES)) << road.Report();
    EXPECT_TRUE(KvFindScreenshot(road.Folder(), "kv003.jpg").empty()) << "Print still takes screenshots";

    // The account's preferences reach the server a few seconds after a change.
    ASSERT_TRUE(road.WaitForPeerCount("auth", 33, blobsBefore + 1)) << road.PeerRecord();
    EXPECT_EQ(road.Terminate(), 0) << road.Report();

    ASSERT_TRUE(StartAndStand(road, false)) << road.Report();
    ASSERT_TRUE(road.MoveTo(KvRoad::PARK_X, KvRoad::PARK_Y));
    ASSERT_TRUE(road.Key("j"));
    const std::string third = KvWaitForScreenshot(road, "kv003.jpg", 30);
    ASSERT_FALSE(third.empty()) << KvKeepScreen(road, "options-third-shot");
    ASSERT_TRUE(JpegDecodedSize(third, &width, &height)) << third;
    EXPECT_EQ(width, road.Window().w);
    EXPECT_EQ(height, road.Window().h);
    EXPECT_EQ(road.Terminate(), 0) << road.Report();
}
