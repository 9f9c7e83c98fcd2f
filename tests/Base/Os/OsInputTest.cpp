/*
 * Feeds made-up window messages to the input layer and checks the records that come out. Some
 * tests call OsInputTranslateMsg directly, which returns 1 with a filled record or 0 for nothing;
 * others post to the queue and read it back. The last ones register fake on-screen keyboard
 * providers or expect an assertion to end a child process. Held buttons, queued records and
 * providers outlive a single call, so the order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Base/Os/OsInput.h"
#include "support/OsInputDrain.h"
#include "Base/Rtl/Mem.h"

namespace {

// The input state outlives a test, so it is reset on both sides of each one. A button left held
// would, for example, make the WM_CAPTURECHANGED row of MessageKinds produce a record where none
// is expected.
struct OsInputTest : testing::Test {
    void SetUp() override { OsInputReset(); }
    void TearDown() override { OsInputReset(); }
};

// A key message as the window system sends it: scan code, extended flag, repeat.
OsWinMsg KeyMsg(uint32_t message, uint32_t vk, uint8_t scan, bool extended, bool repeat = false) {
    // The low word is a repeat count of 1 and the scan code starts at bit 16: scan 0x1E without
    // flags packs to 0x001E0001.
    uint32_t lParam = 1 | uint32_t(scan) << 16 | (extended ? KEY_LPARAM_EXTENDED : 0) |
                      (repeat ? KEY_LPARAM_PREVIOUS : 0);
    return OsWinMsg{1, message, vk, lParam, nullptr};
}

std::vector<OsMsg> Drain() {
    return DrainOsInput();
}

}  // namespace

// The virtual key is 0 throughout, so the code can come only from the scan code and the extended
// flag. The flag splits keys that share a scan code: 0x1C is Enter (20), or keypad Enter (105)
// when extended. Keys without a code of their own still produce a record, with KEY_UNKNOWN.
TEST_F(OsInputTest, KeyCodesComeFromScanCodes) {
    struct Case {
        const char* key;
        uint8_t     scan;
        bool        extended;
        uint32_t    code;
    } cases[] = {
        {"A", 0x1E, false, 65},        {"Q", 0x10, false, 81},      {"Z", 0x2C, false, 90},
        {"1", 0x02, false, 49},        {"0", 0x0B, false, 48},      {"F1", 0x3B, false, 32},
        {"F4", 0x3E, false, 35},       {"F12", 0x58, false, 43},    {"Escape", 0x01, false, 9},
        {"Backspace", 0x0E, false, 18}, {"Tab", 0x0F, false, 22},   {"Enter", 0x1C, false, 20},
        {"Space", 0x39, false, 21},    {"Caps Lock", 0x3A, false, 5},
        {"left Ctrl", 0x1D, false, 1}, {"right Ctrl", 0x1D, true, 115},
        {"left Alt", 0x38, false, 0},  {"right Alt", 0x38, true, 114},
        {"left Shift", 0x2A, false, 2}, {"right Shift", 0x36, false, 2},
        {"keypad Enter", 0x1C, true, 105}, {"keypad /", 0x35, true, 93},
        {"keypad *", 0x37, false, 94}, {"keypad -", 0x4A, false, 106}, {"keypad +", 0x4E, false, 91},
        {"keypad 0", 0x52, false, 95}, {"keypad 1", 0x4F, false, 96}, {"keypad 2", 0x50, false, 97},
        {"keypad 3", 0x51, false, 98}, {"keypad 4", 0x4B, false, 99}, {"keypad 5", 0x4C, false, 100},
        {"keypad 6", 0x4D, false, 101}, {"keypad 7", 0x47, false, 102}, {"keypad 8", 0x48, false, 103},
        {"keypad 9", 0x49, false, 104}, {"keypad .", 0x53, false, 92},
        {"Insert", 0x52, true, 25},    {"Delete", 0x53, true, 19},  {"Home", 0x47, true, 24},
        {"End", 0x4F, true, 23},       {"Page Up", 0x49, true, 27}, {"Page Down", 0x51, true, 26},
        {"Left", 0x4B, true, 29},      {"Up", 0x48, true, 31},      {"Right", 0x4D, true, 30},
        {"Down", 0x50, true, 28},      {"Num Lock", 0x45, true, 11},
        {";", 0x27, false, 14},        {"=", 0x0D, false, 8},       {",", 0x33, false, 6},
        {"-", 0x0C, false, 7},         {".", 0x34, false, 12},      {"/", 0x35, false, 15},
        {"`", 0x29, false, 17},        {"[", 0x1A, false, 10},      {"\\", 0x2B, false, 4},
        {"]", 0x1B, false, 13},        {"'", 0x28, false, 3},
        {"Scroll Lock", 0x46, false, KEY_UNKNOWN}, {"left Windows", 0x5B, true, KEY_UNKNOWN},
        {"F13", 0x64, false, KEY_UNKNOWN},
    };
    for (const Case& c : cases) {
        OsMsg out;
        ASSERT_EQ(OsInputTranslateMsg(KeyMsg(WM_KEYDOWN, 0, c.scan, c.extended), &out), 1) << c.key;
        EXPECT_EQ(out.type, OS_MSG_KEY_DOWN) << c.key;
        EXPECT_EQ(out.value, c.code) << c.key;
    }
}

TEST_F(OsInputTest, KeyMessageRules) {
    OsMsg out;
    // Print Screen is known by its virtual key.
    ASSERT_EQ(OsInputTranslateMsg(KeyMsg(WM_KEYUP, VK_SNAPSHOT, 0x37, true), &out), 1);
    // Scan 0x37 also belongs to keypad * (94, not extended), but VK_SNAPSHOT decides here.
    EXPECT_EQ(out.type, OS_MSG_KEY_UP);
    EXPECT_EQ(out.value, KEY_PRINT_SCREEN);
    // Alt+Enter and Alt+F4 stay with the system; plain Enter and F4 do not.
    EXPECT_EQ(OsInputTranslateMsg(KeyMsg(WM_SYSKEYDOWN, 0x0D, 0x1C, false), &out), 0);
    EXPECT_EQ(OsInputTranslateMsg(KeyMsg(WM_SYSKEYDOWN, 0x73, 0x3E, false), &out), 0);
    EXPECT_EQ(OsInputTranslateMsg(KeyMsg(WM_KEYDOWN, 0x73, 0x3E, false), &out), 1);
    // Only the main Enter is held back with Alt; the extended one, on the keypad, still comes
    // through.
    EXPECT_EQ(OsInputTranslateMsg(KeyMsg(WM_SYSKEYDOWN, 0x0D, 0x1C, true), &out), 1);
    EXPECT_EQ(out.value, 105u);
    // A key the input method took gives nothing.
    EXPECT_EQ(OsInputTranslateMsg(KeyMsg(WM_KEYDOWN, VK_PROCESSKEY, 0x1E, false), &out), 0);
    // Auto-repeat keeps the previous-state bit in place.
    ASSERT_EQ(OsInputTranslateMsg(KeyMsg(WM_SYSKEYDOWN, 'A', 0x1E, false, true), &out), 1);
    // Alt with an ordinary key is reported too, so WM_SYSKEYDOWN as such is not filtered out.
    EXPECT_EQ(out.flags, OS_MSG_FLAG_REPEAT);
}

// Coordinates are signed 16-bit halves: MakeLParam(-5, 7) is 0x0007FFFB and must come back as -5
// and 7. WM_ACTIVATE goes by the low word, so 0x10002 gives 1 and 0x10000 gives 0. The repeat bit
// of a character moves from bit 30 to bit 14, 0x4000. Characters 13 and 127 give nothing, while a
// lone surrogate half such as 0xD83D passes unchanged.
TEST_F(OsInputTest, MessageKinds) {
    struct Case {
        uint32_t message, wParam, lParam;
        int      produced;
        OsMsg    expect;
    } cases[] = {
        {WM_MOVE, 0, MakeLParam(-5, 7), 1, {OS_MSG_MOVE, -5, 7, 0, 0, nullptr}},
        {WM_SIZE, 0, MakeLParam(640, 480), 1, {OS_MSG_SIZE, 640, 480, 0, 0, nullptr}},
        {WM_ACTIVATE, 0x10002, 0, 1, {OS_MSG_ACTIVATE, 0, 0, 1, 0, nullptr}},
        {WM_ACTIVATE, 0x10000, 0, 1, {OS_MSG_ACTIVATE, 0, 0, 0, 0, nullptr}},
        {WM_SETFOCUS, 0, 0, 1, {OS_MSG_SET_FOCUS, 0, 0, 0, 0, nullptr}},
        {WM_KILLFOCUS, 0, 0, 1, {OS_MSG_KILL_FOCUS, 0, 0, 0, 0, nullptr}},
        {WM_ACTIVATEAPP, 1, 0, 1, {OS_MSG_ACTIVATE_APP, 0, 0, 1, 0, nullptr}},
        {WM_TIMER, 1, 0, 1, {OS_MSG_TIMER, 0, 0, 0, 0, nullptr}},
        {WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0, 1, {OS_MSG_DEVICE_CHANGE, 0, 0, 1, 0, nullptr}},
        {WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0, 1, {OS_MSG_DEVICE_CHANGE, 0, 0, 0, 0, nullptr}},
        {WM_DEVICECHANGE, 7, 0, 0, {}},
        {WM_CHAR, 'x', 1u << 30, 1, {OS_MSG_CHAR, 0, 0, 'x', 0x4000, nullptr}},
        {WM_CHAR, 0xD83D, 0, 1, {OS_MSG_CHAR, 0, 0, 0xD83D, 0, nullptr}},
        {WM_CHAR, 13, 0, 0, {}},
        {WM_CHAR, 127, 0, 0, {}},
        {OS_WM_IME_CHAR, 0x3042, 0, 1, {OS_MSG_IME_CHAR, 0, 0, 0x3042, 0, nullptr}},
        {WM_MOUSEMOVE, 0, MakeLParam(-3, 9), 1, {OS_MSG_MOUSE_MOVE, -3, 9, 0, 0, nullptr}},
        {WM_MOUSELEAVE, 0, 0, 1, {OS_MSG_MOUSE_LEAVE, 0, 0, 0, 0, nullptr}},
        {WM_DPICHANGED, MakeLParam(144, 120), 0, 1, {OS_MSG_DPI, 144, 120, 0, 0, nullptr}},
        {OS_WM_GR_READY, 0, 0, 1, {OS_MSG_GR_READY, 0, 0, 0, 0, nullptr}},
        {OS_WM_GR_RESET, 0, 0, 1, {OS_MSG_GR_RESET, 0, 0, 0, 0, nullptr}},
        {OS_WM_MOUSE_DELTA, 0, MakeLParam(3, -4), 0, {}},  // not in relative mode
        {OS_WM_TOUCH_DOWN, 2, MakeLParam(10, 20), 1, {OS_MSG_TOUCH_DOWN, 10, 20, 2, 0, nullptr}},
        {OS_WM_TOUCH_UP, 2, MakeLParam(10, 20), 1, {OS_MSG_TOUCH_UP, 10, 20, 2, 0, nullptr}},
        {OS_WM_TOUCH_MOVE, 2, MakeLParam(10, 20), 1, {OS_MSG_TOUCH_MOVE, 10, 20, 2, 0, nullptr}},
        {WM_CAPTURECHANGED, 0, 0, 0, {}},  // no button held
        {WM_DISPLAYCHANGE, 32, MakeLParam(1920, 1080), 0, {}},
        {WM_INPUT, 0, 0, 0, {}},
        {WM_PAINT, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        OsMsg out{};
        int   produced = OsInputTranslateMsg(OsWinMsg{1, c.message, c.wParam, c.lParam, nullptr}, &out);
        ASSERT_EQ(produced, c.produced) << std::hex << c.message;
        if (!produced)
            continue;
        EXPECT_EQ(out.type, c.expect.type) << std::hex << c.message;
        EXPECT_EQ(out.x, c.expect.x) << std::hex << c.message;
        EXPECT_EQ(out.y, c.expect.y) << std::hex << c.message;
        EXPECT_EQ(out.value, c.expect.value) << std::hex << c.message;
        EXPECT_EQ(out.flags, c.expect.flags) << std::hex << c.message;
    }
}

// The steps share the set of held buttons, so their order counts. Buttons are numbered left 0,
// middle 1, right 2, then 3 and 4 for the extra ones, told apart by the high word of wParam. A
// double click arrives as a button-down with flag 1. The release of XBUTTON2 is reported although
// no press came before it.
TEST_F(OsInputTest, ButtonsAndCapture) {
    struct Step {
        uint32_t message, wParam;
        uint32_t type, button, flags;
    } steps[] = {
        {WM_LBUTTONDOWN, 0, OS_MSG_BUTTON_DOWN, 0, 0},
        {WM_RBUTTONDBLCLK, 0, OS_MSG_BUTTON_DOWN, 2, 1},
        {WM_MBUTTONDOWN, 0, OS_MSG_BUTTON_DOWN, 1, 0},
        {WM_XBUTTONDOWN, XBUTTON1 << 16, OS_MSG_BUTTON_DOWN, 3, 0},
        {WM_XBUTTONUP, XBUTTON2 << 16, OS_MSG_BUTTON_UP, 4, 0},
        {WM_LBUTTONUP, 0, OS_MSG_BUTTON_UP, 0, 0},
    };
    for (const Step& s : steps) {
        OsMsg out;
        // The pair packs to 0xFFF4000B; a y read without its sign would come out as 65524.
        ASSERT_EQ(OsInputTranslateMsg(OsWinMsg{1, s.message, s.wParam, MakeLParam(11, -12), nullptr}, &out), 1);
        EXPECT_EQ(out.type, s.type);
        EXPECT_EQ(out.value, s.button);
        EXPECT_EQ(out.flags, s.flags);
        EXPECT_EQ(out.x, 11);
        EXPECT_EQ(out.y, -12);
    }
    // Right, middle and the first extra button are still held: losing the capture reports once.
    OsMsg out;
    EXPECT_EQ(OsInputTranslateMsg(OsWinMsg{1, WM_CAPTURECHANGED, 0, 0, nullptr}, &out), 1);
    EXPECT_EQ(out.type, OS_MSG_CAPTURE_LOST);
    // The first report also cleared the held buttons, so a second loss has nothing to tell.
    EXPECT_EQ(OsInputTranslateMsg(OsWinMsg{1, WM_CAPTURECHANGED, 0, 0, nullptr}, &out), 0);
}

// Three timer records meet three trims. The first is read and goes with the first trim; the other
// two survive the second. The second is then read, and the third trim removes it together with the
// third, unread one. The focus record was posted after the second trim, so it alone is left.
TEST_F(OsInputTest, QueueTrimDropsReadAndStaleRecords) {
    for (int i = 0; i < 3; ++i)
        OsInputPostWindowMsg(1, WM_TIMER, 0, 0);
    OsMsg out;
    ASSERT_EQ(OsInputGetMsg(&out), 1);
    OsInputTrimQueue(1);  // drops the one read
    OsInputTrimQueue(1);  // the rest arrived before the first trim: still kept
    ASSERT_EQ(OsInputGetMsg(&out), 1);
    OsInputPostWindowMsg(1, WM_SETFOCUS, 0, 0);
    OsInputTrimQueue(1);  // two trims since: the unread timer record goes
    std::vector<OsMsg> left = Drain();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].type, OS_MSG_SET_FOCUS);
    // Records the window procedure did not produce keep their order; many grow the queue.
    for (uint32_t i = 0; i < 1000; ++i)
        OsInputPostMsg(OsWinMsg{1, WM_MOVE, 0, MakeLParam(int32_t(i), 0), nullptr});
    std::vector<OsMsg> moves = Drain();
    ASSERT_EQ(moves.size(), 1000u);
    // x carries the posting index, 0 to 999, so the last record must hold 999.
    EXPECT_EQ(moves[999].x, 999);
}

// Ownership of a block passes with the posted message: the test allocates it with MEMALLOC and
// neither frees nor touches it afterwards.
TEST_F(OsInputTest, CarriedRecordsHandOverTheirBlock) {
    OsMsg* carried = static_cast<OsMsg*>(MEMALLOC(sizeof(OsMsg), 0));
    *carried       = OsMsg{OS_MSG_OSK_DISMISSED, 0, 0, 0, 0, nullptr};
    OsInputPostMsg(OsWinMsg{1, OS_WM_OSMSG, 0, 0, carried});
    // A record of the input method without a translator here is dropped with its block.
    OsInputPostMsg(OsWinMsg{1, 0x8005, 0, 0, MEMALLOC(32, 0)});
    std::vector<OsMsg> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, OS_MSG_OSK_DISMISSED);
}

namespace {
struct FakeProvider {
    // Must stay the first member: Self casts a pointer to ops back to the whole FakeProvider.
    OsInputProvider ops;
    bool            available;
    int             shown = 0;
    int             hidden = 0;
    int             polls  = 0;
};
FakeProvider* Self(OsInputProvider* p) { return reinterpret_cast<FakeProvider*>(p); }
// The callbacks are matched by position: poll, availability, show, hide. Each poll posts one
// record, so the posts count the providers polled. Show returns the raised counter, so a first
// show gives 1, distinct from the 0 returned when no provider is there.
OsInputProvider FakeOps() {
    return {[](OsInputProvider* p, OsInputPostFunc post, void* ctx) {
                ++Self(p)->polls;
                post(OsMsg{OS_MSG_OSK_DISMISSED, 0, 0, 0, 0, nullptr}, ctx);
            },
            [](OsInputProvider* p) { return Self(p)->available; },
            [](OsInputProvider* p, const float*) { return ++Self(p)->shown; },
            [](OsInputProvider* p) { ++Self(p)->hidden; }};
}
}  // namespace

// Named for death tests: GoogleTest runs them first, their children forked.
using OsInputDeathTest = OsInputTest;

TEST_F(OsInputDeathTest, ProvidersByPriority) {
    const float rect[4] = {0, 0, 100, 20};
    EXPECT_EQ(OsInputOskShow(rect), 0);
    FakeProvider low{FakeOps(), true}, high{FakeOps(), false}, same{FakeOps(), true};
    OsInputProviderAdd(&low.ops, 1);
    OsInputProviderAdd(&high.ops, 1000);
    OsInputProviderAdd(&same.ops, 1000);
    // The statement runs in a child process, so the parent's list still holds low once, at
    // priority 1.
    EXPECT_DEATH(OsInputProviderAdd(&low.ops, 5), "node != existingNode");
    // The unavailable high one is passed over; of the rest the first in order serves.
    EXPECT_EQ(OsInputOskShow(rect), 1);
    EXPECT_EQ(same.shown, 1);
    OsInputOskHide();
    EXPECT_EQ(same.hidden, 1);
    int posted = 0;
    OsInputProviderPoll([](const OsMsg&, void* ctx) { ++*static_cast<int*>(ctx); }, &posted);
    // Polling does not depend on availability: high posts its record too, which makes three.
    EXPECT_EQ(posted, 3);
    OsInputProviderRemove(&same.ops);
    // With same gone, high is still unavailable, so the call falls through to low at priority 1.
    EXPECT_EQ(OsInputOskShow(rect), 1);
    EXPECT_EQ(low.shown, 1);
}

// Each query asserts on a key code it has no case for. Codes 3, 1 and 2 are the apostrophe, left
// Ctrl and Shift in the table of KeyCodesComeFromScanCodes.
TEST_F(OsInputDeathTest, KeyQueriesServeOnlyTheirKeys) {
    EXPECT_DEATH(OsInputIsKeyDownAsync(3), "No valid case for switch variable 'key'");
    EXPECT_DEATH(OsInputIsKeyDown(1), "No valid case for switch variable 'key'");
    EXPECT_DEATH(OsInputIsKeyToggled(2), "No valid case for switch variable 'key'");
    EXPECT_DEATH(OsInputGetMsg(nullptr), "osMsg");
    // An unknown key has no character, which is an ordinary answer of 0 and not an assertion.
    EXPECT_EQ(OsInputGetKeyChar(KEY_UNKNOWN), 0);
}
