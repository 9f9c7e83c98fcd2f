// The interface start-up's rules: frame pacing, anchors, territories and
// districts, the driver lists, input art cells, mock devices, and the input tuning profile with its malformed rows.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiInput.h"
#include "content/ContentForms.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

// The inputs run as numeric limit, FpsLimit setting, device present, refresh in Hz, vsync, fps
// option. A result of 0 means no software limit, which is right only while vsync against a known
// refresh does the pacing. The fps option is taken first and unclamped, so 1000 stays 1000, while
// the numeric limit is held to 15..400. With vsync at 60 Hz, a limit of 59 is kept because the
// display alone would run faster, but 60 gives 0.
TEST(UiApi, FrameRateLimitEdgeCases) {
    struct Row {
        const char*       what;
        UiFrameRateInputs in;
        uint32_t          want;
    } rows[] = {
        {"FpsLimit 3, 144 Hz, vsync: the display paces", {0, 3, true, 144, true, 0}, 0},
        {"FpsLimit 3, 144 Hz, no vsync", {0, 3, true, 144, false, 0}, 144},
        {"FpsLimit 0, limit 10 clamps up", {10, 0, true, 144, false, 0}, 15},
        {"FpsLimit 0, limit 1000 clamps down", {1000, 0, true, 144, false, 0}, 400},
        {"FpsLimit 1", {0, 1, true, 144, false, 0}, 30},
        {"FpsLimit 2", {0, 2, true, 144, false, 0}, 60},
        {"the fps option wins over vsync", {0, 3, true, 144, true, 77}, 77},
        {"the fps option wins over the clamp", {0, 0, false, 0, false, 1000}, 1000},
        {"no device: FpsLimit 3 takes the assumed 60", {0, 3, false, 0, false, 0}, 60},
        // A pbuffer or Xvfb reports no refresh and never waits on a swap.
        {"unknown refresh with vsync stays paced", {0, 0, true, 0, true, 0}, 400},
        {"unknown refresh, FpsLimit 3, vsync", {0, 3, true, 0, true, 0}, 60},
        {"a limit at the refresh with vsync", {60, 0, true, 60, true, 0}, 0},
        {"a limit below the refresh with vsync", {59, 0, true, 60, true, 0}, 59},
    };
    for (const Row& r : rows)
        EXPECT_EQ(UiComputeFrameRateLimit(r.in), r.want) << r.what;
}

// Each axis is anchored to the edge with the smaller gap, with y growing upward. For {80, 5} sized
// 10 in a parent of 100, the gaps are 80 left and 10 right, 5 below and 85 above, giving right and
// bottom. A frame hanging outside has a negative gap, which still counts as the nearer: 120 high
// leaves -30 above, so top. Equal gaps give no flag unless keep is set, which then falls back to
// left and bottom.
TEST(UiApi, AnchorFlags) {
    struct Row {
        float    x, y, w, h;
        bool     keep;
        uint32_t want;
    } rows[] = {
        {0, 0, 10, 10, false, UI_ANCHOR_LEFT | UI_ANCHOR_BOTTOM},
        {90, 90, 10, 10, false, UI_ANCHOR_RIGHT | UI_ANCHOR_TOP},
        {45, 45, 10, 10, false, 0},  // centred: no edge on either axis
        {45, 45, 10, 10, true, UI_ANCHOR_LEFT | UI_ANCHOR_BOTTOM},
        {0, 45, 10, 10, false, UI_ANCHOR_LEFT},
        {80, 5, 10, 10, false, UI_ANCHOR_RIGHT | UI_ANCHOR_BOTTOM},
        {-20, 120, 10, 10, false, UI_ANCHOR_LEFT | UI_ANCHOR_TOP},
    };
    const float parent[2] = {100, 100};
    for (const Row& r : rows) {
        const float pos[2] = {r.x, r.y}, size[2] = {r.w, r.h};
        EXPECT_EQ(UiComputeAnchorFlags(pos, size, parent, r.keep), r.want) << r.x << "," << r.y << " " << r.keep;
    }
}

// The text ids don't follow the territory order (1 gives 2580, 2 gives 2578), so they can't be
// computed from a base. Territories 5 and 6 share one name, -2 has its own, and values outside the
// known set, such as -1 and 7, get the fallback 100298.
TEST(UiApi, TerritoryNames) {
    const std::pair<int32_t, uint32_t> rows[] = {{0, 2576}, {1, 2580}, {2, 2578}, {3, 2581},   {4, 2579},
                                                 {5, 2577}, {6, 2577}, {-2, 2575}, {7, 100298}, {-1, 100298}};
    for (auto [territory, id] : rows)
        EXPECT_EQ(UiGetTerritoryNameId(territory), id) << territory;
}

// The slider holds speed times 100 plus 1, so its lowest position is 1 and not 0: speed 0.5 is 51
// and speed 0 is 1.
TEST(UiApi, CursorSpeedSliderAndSwipeRotation) {
    EXPECT_EQ(UiCursorSpeedToSlider(0.5f), 51u);
    EXPECT_FLOAT_EQ(UiSliderToCursorSpeed(51), 0.5f);
    EXPECT_EQ(UiCursorSpeedToSlider(0.0f), 1u);
    EXPECT_FLOAT_EQ(UiSliderToCursorSpeed(1), 0.0f);
    // Position 137 stands for 1.36, which a float can't hold exactly. The way back has to land on
    // 137 again, or a stored setting would drift by a step when it is reloaded.
    EXPECT_EQ(UiCursorSpeedToSlider(UiSliderToCursorSpeed(137)), 137u);

    // Five different values, so a swapped pair of fields shows. The profile puts the threshold
    // last while the struct is filled with it apart: the first four go to screenMin, unitMin,
    // screenMax and unitMax in that order.
    const float        v[5] = {1, 2, 3, 4, 5};
    CtlSwipeUnitConfig c{};
    // The struct starts zeroed, so the configured flag checked below can only have been set by
    // this call.
    UiMakeSwipeZoneConfig(v, &c);
    EXPECT_EQ(c.threshold, 5);
    EXPECT_EQ(c.screenMin, 1);
    EXPECT_EQ(c.unitMin, 2);
    EXPECT_EQ(c.screenMax, 3);
    EXPECT_EQ(c.unitMax, 4);
    EXPECT_EQ(c.configured, 1);
}

// Territory is settled first, from the last one, then the current, then the home, taking the first
// in range. Language is then fitted to that territory: the last one, else the location's, else 0.
// In {9, 3, 8, 1, 5} both 9 and 8 are past 6, so home territory 1 is taken; it has neither
// language 3 nor 5, which leaves 0. A mission of type 19 overrides this with -2 unless the home is
// territory 5, and a mission without a table row is treated as an ordinary one.
TEST(UiApi, PreferredDistricts) {
    constexpr uint32_t kPlain   = 0;    // a mission of type 0
    constexpr uint32_t kType19  = 4;    // the mission table's first row of type 19
    struct Row {
        const char*         what;
        uint32_t            mission;
        UiDistrictSituation s;  // last T, last L, current T, home T, location L
        int32_t             territory, language;
    } rows[] = {
        {"the last district", kPlain, {2, 3, 0, 0, 0}, 2, 3},
        {"a stored territory past 6 takes the current one", kPlain, {9, 3, 2, 0, 0}, 2, 3},
        {"then the home territory", kPlain, {9, 3, 8, 1, 5}, 1, 0},
        {"a language the territory lacks takes the location's", kPlain, {2, 7, 0, 0, 9}, 2, 9},
        {"a language past 10 takes the location's", kPlain, {2, 12, 0, 0, 4}, 2, 4},
        {"the location's language is fitted too", kPlain, {2, 12, 0, 0, 8}, 2, 0},
        {"the international district of type 19", kType19, {2, 3, 0, 0, 0}, -2, 0},
        {"a home of territory 5 stays at home", kType19, {2, 3, 0, 5, 0}, 2, 3},
        {"a stored international territory is kept", kPlain, {-2, 0, 0, 0, 0}, -2, 0},
        // A character's stored location is server data.
        {"mission 880 has no row", 880, {2, 3, 0, 0, 0}, 2, 3},
        {"a mission far past the table", 70000, {2, 3, 0, 0, 0}, 2, 3},
    };
    for (const Row& r : rows) {
        // No row expects 99, so an output the function leaves unwritten fails the comparison.
        int32_t territory = 99, language = 99;
        UiComputePreferredDistrict(r.mission, r.s, &territory, &language);
        EXPECT_EQ(territory, r.territory) << r.what;
        EXPECT_EQ(language, r.language) << r.what;
    }
}

// The rows sit on both sides of each range's end: for vendor 0x10DE, device 0x2F still warns and
// 0x30 does not, and 0x15F warns once while 0x160 is fine. A device id counts only together with
// its vendor, so 0x20 under 0x8086 is no match.
TEST(UiApi, DriverLists) {
    struct Row {
        uint32_t        vendor, device;
        UiDriverWarning want;
    } rows[] = {
        {0x10DE, 0x20, UI_DRIVER_WARN_ALWAYS},  {0x10DE, 0x2B, UI_DRIVER_WARN_ALWAYS},
        {0x10DE, 0x2F, UI_DRIVER_WARN_ALWAYS},  {0x10DE, 0x30, UI_DRIVER_OK},
        {0x5333, 0x8D04, UI_DRIVER_WARN_ALWAYS}, {0x1002, 0x4C5A, UI_DRIVER_WARN_ONCE},
        {0x1002, 0x4C5B, UI_DRIVER_OK},         {0x8086, 0x7125, UI_DRIVER_WARN_ONCE},
        {0x10DE, 0x15F, UI_DRIVER_WARN_ONCE},   {0x10DE, 0x160, UI_DRIVER_OK},
        {0x8086, 0x20, UI_DRIVER_OK},           {0, 0, UI_DRIVER_OK},  // llvmpipe reports no PCI ids
    };
    for (const Row& r : rows)
        EXPECT_EQ(UiDriverClassify(r.vendor, r.device), r.want) << std::hex << r.vendor << ":" << r.device;
}

// Codes 32 to 43 map to cells 10 to 21. Both digit runs share cells 0 to 9, with 1 to 9 first and
// zero last, so 49 and 96 give 0 while 48 and 95 give 9. The codes just outside the runs (31, 44,
// 58, 105) must give no cell, since any number would draw some other key's picture.
TEST(UiApi, InputArtCells) {
    const std::pair<uint32_t, uint32_t> keys[] = {
        {32, 10}, {43, 21}, {48, 9}, {95, 9}, {49, 0}, {57, 8}, {96, 0}, {104, 8},
        {31, UI_INPUT_NO_CELL}, {44, UI_INPUT_NO_CELL}, {58, UI_INPUT_NO_CELL}, {105, UI_INPUT_NO_CELL},
    };
    for (auto [code, cell] : keys)
        EXPECT_EQ(UiInputKeyCell(code), cell) << code;
    // Buttons 1 to 20 take the cell one below their number. Button 0 needs its own cell, 31,
    // because subtracting one from an unsigned zero would wrap.
    const std::pair<uint32_t, uint32_t> buttons[] = {
        {0, 31}, {1, 0}, {20, 19}, {21, UI_INPUT_NO_CELL}, {0xFFFFFFFF, UI_INPUT_NO_CELL},
    };
    for (auto [button, cell] : buttons)
        EXPECT_EQ(UiInputGamepadCell(button), cell) << button;
    // Only family 2 has art of its own besides family 1; the other values tried, including the
    // unknown 99, fall back to 1.
    const std::pair<uint32_t, uint32_t> families[] = {{0, 1}, {1, 1}, {2, 2}, {3, 1}, {99, 1}};
    for (auto [family, fitted] : families)
        EXPECT_EQ(UiInputFitFamily(family), fitted) << family;
}

TEST(UiApi, MockDevices) {
    // The lookup ignores letter case but compares the whole name, so the longer name tried at the
    // end finds nothing.
    const UiMockDevice* deck = UiMockDeviceFind(u"steamDECK");
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(deck->width, 1280u);
    EXPECT_EQ(deck->height, 800u);
    EXPECT_EQ(deck->uiScale, 2u);
    EXPECT_EQ(deck->touch, 1u);
    EXPECT_EQ(UiMockDeviceFind(u""), nullptr);
    EXPECT_EQ(UiMockDeviceFind(u"SteamDeck2"), nullptr);
}

// ---- Input tuning --------------------------------------------------------------------------

void LoadTuning(const std::string& text) {
    // The length is passed along with the text, so this takes the parser's path without a file.
    // Tuning is process-wide: each load here changes what the getters return to later tests.
    UiLoadInputTuningText(text.data(), text.size());
}

TEST(UiInputTuning, DefaultsAndAFullProfile) {
    // Loads first instead of trusting the start state, since another test may already have loaded
    // a profile in this process.
    LoadTuning("");
    const UiInputTuning& d = UiGetInputTuning();
    // The profile gives this angle in degrees but the tuning holds its cosine: 45 degrees becomes
    // about 0.7071.
    EXPECT_FLOAT_EQ(d.autorunCancelCosine, std::cos(45 * 3.1415927f / 180));
    EXPECT_FLOAT_EQ(d.cursorAccelerationTime, 0.5f);
    EXPECT_FLOAT_EQ(d.cursorMaxSnapArea, 10000);
    EXPECT_EQ(d.cursorDiameter, 40u);
    EXPECT_EQ(d.cursorOverlaySize, 14u);
    EXPECT_FLOAT_EQ(d.cursorSpeeds[1], 1);
    EXPECT_FLOAT_EQ(d.cursorDeadZones[0], 0.05f);
    EXPECT_FLOAT_EQ(d.flickThreshold, 0.8f);
    EXPECT_FLOAT_EQ(d.flickTimeout, 0.3f);
    EXPECT_FLOAT_EQ(d.tapHoldTime, 0.2f);
    EXPECT_FLOAT_EQ(d.tapDragDistance, 3);
    EXPECT_FLOAT_EQ(d.swipeZone.threshold, 1);  // {3, 0.75, 6, 1.25, 1} rotated
    EXPECT_FLOAT_EQ(d.swipeZone.screenMin, 3);
    // Unlike the game view's swipe zone, the scroll swipe has no default values, and the cleared
    // flag tells its readers so.
    EXPECT_EQ(UiGetScrollSwipeConfig().configured, 0);

    // The values differ from the defaults checked above, so a key that isn't read shows up as an
    // old value.
    LoadTuning("GamepadAutorunCancelAngle=60\r\nGamepadCursorAccelerationTime=0.25\r\n"
               "GamepadCursorMaxSnapArea=500\r\nGamepadCursorDiameter=64\r\nGamepadCursorOverlaySize=20\r\n"
               "GamepadCursorSpeeds=0.5,1.5,3\r\nGamepadCursorXDeadzone=0.1\r\nGamepadCursorYDeadzone=0.2\r\n"
               "GamepadFlickThreshold=0.7\r\nGamepadFlickTimeout=0.4\r\nTouchSynthMouseDeltaScale=2\r\n"
               "GameViewTapHoldTime=0.3\r\nGameViewTapDragDistance=5\r\n"
               "GameViewSwipeZoneUnitConfig=4,0.5,7,1.5,2\r\nCtlViewSwipeUnitConfig=2,1,3,4,9\r\n");
    const UiInputTuning& t = UiGetInputTuning();
    // Compared with a tolerance because pi is rounded, so the cosine of 60 degrees need not come
    // out as exactly one half.
    EXPECT_NEAR(t.autorunCancelCosine, 0.5f, 1e-6);
    EXPECT_FLOAT_EQ(t.cursorAccelerationTime, 0.25f);
    EXPECT_FLOAT_EQ(t.cursorMaxSnapArea, 500);
    EXPECT_EQ(t.cursorDiameter, 64u);
    EXPECT_EQ(t.cursorOverlaySize, 20u);
    EXPECT_FLOAT_EQ(t.cursorSpeeds[0], 0.5f);
    EXPECT_FLOAT_EQ(t.cursorSpeeds[2], 3);
    // The default speed is the middle one of the three in GamepadCursorSpeeds, here 1.5.
    EXPECT_FLOAT_EQ(UiGetDefaultCursorSpeed(), 1.5f);
    // The X and Y dead zones are separate keys that fill one array, with Y at index 1.
    EXPECT_FLOAT_EQ(t.cursorDeadZones[1], 0.2f);
    EXPECT_FLOAT_EQ(t.touchMouseDeltaScale, 2);
    EXPECT_FLOAT_EQ(t.tapHoldTime, 0.3f);
    EXPECT_FLOAT_EQ(t.tapDragDistance, 5);
    // From 4,0.5,7,1.5,2 the fifth value is the threshold and the fourth is unitMax.
    EXPECT_FLOAT_EQ(t.swipeZone.threshold, 2);
    EXPECT_FLOAT_EQ(t.swipeZone.unitMax, 1.5f);
    const CtlSwipeUnitConfig& scroll = UiGetScrollSwipeConfig();
    EXPECT_EQ(scroll.configured, 1);
    EXPECT_FLOAT_EQ(scroll.threshold, 9);
    EXPECT_FLOAT_EQ(scroll.screenMin, 2);
}

// Each malformed row keeps its default with one log line; the rows beside it are read.
TEST(UiInputTuning, MalformedRowsKeepTheirDefaults) {
    // The check is a plain function pointer, so its lambdas can't capture; each looks at the
    // rejected field and, where the text has a second key, at the good neighbour too. The size
    // limit is inclusive: 256 is taken and 257 refused. A swipe setting with too few values counts
    // as not given, so it keeps the default without a log line.
    struct Row {
        const char* text;
        const char* what;
        bool        logs;
        bool (*check)(const UiInputTuning&);
    } rows[] = {
        {"GameViewTapHoldTime=-1\r\nGameViewTapDragDistance=4", "negative tap hold time", true,
         [](const UiInputTuning& t) { return t.tapHoldTime == 0.2f && t.tapDragDistance == 4; }},
        {"GameViewTapDragDistance=-0.5", "negative drag distance", true,
         [](const UiInputTuning& t) { return t.tapDragDistance == 3.0f; }},
        {"GamepadFlickThreshold=nan\r\nGamepadFlickTimeout=0.5", "a float that is not a number", true,
         [](const UiInputTuning& t) { return t.flickThreshold == 0.8f && t.flickTimeout == 0.5f; }},
        {"GamepadCursorMaxSnapArea=inf", "an infinite float", true,
         [](const UiInputTuning& t) { return t.cursorMaxSnapArea == 10000.0f; }},
        {"GamepadCursorDiameter=100000", "a cursor past the art's size", true,
         [](const UiInputTuning& t) { return t.cursorDiameter == 40u; }},
        {"GamepadCursorOverlaySize=257\r\nGamepadCursorDiameter=256", "an overlay past the art's size", true,
         [](const UiInputTuning& t) { return t.cursorOverlaySize == 14u && t.cursorDiameter == 256u; }},
        {"GameViewSwipeZoneUnitConfig=1,2,3,4", "four values are no swipe setting", false,
         [](const UiInputTuning& t) { return t.swipeZone.threshold == 1.0f && t.swipeZone.screenMin == 3.0f; }},
        {"GameViewSwipeZoneUnitConfig=1,2,3,4,inf", "a swipe setting with an infinite value", true,
         [](const UiInputTuning& t) { return t.swipeZone.threshold == 1.0f; }},
    };
    for (const Row& r : rows) {
        // A fresh capture for each row, as a shared one would add up the lines of earlier rows and
        // break the exact count.
        LogCapture log;
        // Each load must start again from the defaults: the first row leaves a drag distance of 4,
        // yet the second, whose value is refused, expects 3.
        LoadTuning(r.text);
        EXPECT_TRUE(r.check(UiGetInputTuning())) << r.what;
        EXPECT_EQ(log.Count(u"Input tuning:"), r.logs ? 1u : 0u) << r.what;
    }
}

// The content set's profile, as the start-up reads it from the archive.
TEST(UiInputTuning, TheSetsProfileGivesItsValues) {
    // A fixed seed, so the profile is generated alike on each run and can be compared with
    // constants.
    ContentRng   rng(1);
    ContentBytes bytes;
    ContentWriteInputTuning(rng, 0, &bytes);
    TempFolder  folder;
    const std::string path = folder / "tuning.ini";
    {
        // Binary mode keeps the line ends as generated. The block closes the stream, and so
        // flushes it, before the loader opens the file.
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    LogCapture log;
    // Each byte of the path becomes one UTF-16 unit, so the path has to be plain ASCII.
    ASSERT_TRUE(UiLoadInputTuning(std::u16string(path.begin(), path.end()).c_str()));
    // Checked before the values, since a refused key would fall back to a default that might
    // happen to match.
    EXPECT_EQ(log.Count(u"Input tuning:"), 0u);
    const UiInputTuning& t = UiGetInputTuning();
    EXPECT_FLOAT_EQ(t.cursorAccelerationTime, 0.4f);
    EXPECT_FLOAT_EQ(t.cursorSpeeds[0], 0.5f);
    EXPECT_FLOAT_EQ(t.cursorSpeeds[2], 1.5f);
    EXPECT_FLOAT_EQ(t.cursorDeadZones[1], 0.1f);
    EXPECT_FLOAT_EQ(t.tapHoldTime, 0.25f);
    EXPECT_FLOAT_EQ(t.tapDragDistance, 4);
    EXPECT_FLOAT_EQ(t.swipeZone.unitMax, 1.25f);
    const CtlSwipeUnitConfig& scroll = UiGetScrollSwipeConfig();
    EXPECT_EQ(scroll.configured, 1);
    EXPECT_FLOAT_EQ(scroll.threshold, 1);
    EXPECT_FLOAT_EQ(scroll.unitMin, 0.1f);
    EXPECT_FLOAT_EQ(scroll.unitMax, 0.2f);
}

TEST(UiInputTuning, AMissingFileLogsItsLine) {
    TempFolder folder;
    const std::string     path = folder / "absent.ini";
    const std::u16string  wide(path.begin(), path.end());
    // Sets a diameter other than the default 40 first, so the last check can tell a reset from
    // tuning left untouched. The capture begins after this load and sees only the failed one.
    LoadTuning("GamepadCursorDiameter=64");
    LogCapture log;
    EXPECT_FALSE(UiLoadInputTuning(wide.c_str()));
    EXPECT_EQ(log.Count((u"Frame: Failed to load form file " + wide).c_str()), 1u);
    // A failed load still puts the defaults back; the 64 loaded earlier must not survive it.
    EXPECT_EQ(UiGetInputTuning().cursorDiameter, 40u);
}

}  // namespace
