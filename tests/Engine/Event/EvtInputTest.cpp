/*
 * Sends hand-made OS messages through EvtOsTranslate and checks the events that come out: their
 * ids and order, their bodies and the held-key and button state behind the queries. A test sends
 * messages into the fixture's queue, drains it with Take, compares the id list, and then decodes
 * single bodies with As. Translation keeps its state outside the queue, so the fixture calls
 * EvtOsReset before and after a test. Gamepads take another path: SDL virtual controllers are
 * changed and EvtOsPollGamepads turns the differences into events.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Os/OsGamepad.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Event/EvtQueue.h"

namespace {

struct Event {
    uint32_t             id;
    std::vector<uint8_t> body;
    template <class T>
    T As() const {
        T v{};
        EXPECT_EQ(body.size(), sizeof(T)) << "event " << id;
        // A failed size check does not stop the function, so the copy is bounded by the smaller
        // size and the rest of v stays zero.
        std::memcpy(&v, body.data(), std::min(body.size(), sizeof(T)));
        return v;
    }
};

struct EvtOsTest : testing::Test {
    EvtQueue queue;
    void SetUp() override {
        EvtOsReset();
        EvtQueueInit(&queue, EVT_QUEUE_MARK_SOURCE);
    }
    void TearDown() override {
        EvtQueueDestroy(&queue);
        EvtOsReset();
    }
    // value and flags mean different things per message: for a key they are the key and its repeat
    // word, for a touch the slot and the touch flags.
    void Send(uint32_t type, int32_t x = 0, int32_t y = 0, uint32_t value = 0, uint32_t flags = 0) {
        EvtOsTranslate(&queue, OsMsg{type, x, y, value, flags, nullptr});
    }
    // Reads what was queued, noting each event as its dispatch would.
    std::vector<Event> Take() {
        std::vector<Event> out;
        EvtQueueReader     reader;
        EvtQueueReaderAttach(&reader, &queue);
        EvtQueueRecord r;
        while (EvtQueueReaderNext(&reader, &r)) {
            EXPECT_TRUE(r.source);
            // r.data points into a queue block that may be reused once the reader moves on, so the
            // bytes are copied here.
            out.push_back({r.id, std::vector<uint8_t>(r.data, r.data + r.bytes)});
            EvtOsNote(r.id, r.data, r.bytes);
        }
        EvtQueueReaderDetach(&reader);
        return out;
    }
};

std::vector<uint32_t> Ids(const std::vector<Event>& events) {
    std::vector<uint32_t> ids;
    for (const Event& e : events)
        ids.push_back(e.id);
    return ids;
}

}  // namespace

// Named for death tests: GoogleTest runs them first, their children forked.
using EvtOsDeathTest = EvtOsTest;

TEST_F(EvtOsDeathTest, KeysAndModifiers) {
    Send(OS_MSG_KEY_DOWN, 0, 0, 1);               // Ctrl
    Send(OS_MSG_KEY_DOWN, 0, 0, 81, 0x4000);      // Q, repeated
    Send(OS_MSG_CHAR, 0, 0, 'q', 0x4000);
    Send(OS_MSG_KEY_UP, 0, 0, 1);
    Send(OS_MSG_KEY_UP, 0, 0, 50);                // never down: ignored
    Send(OS_MSG_KEY_UP, 0, 0, KEY_PRINT_SCREEN);  // release only: a press comes first
    std::vector<Event> e = Take();
    // Ctrl down, Q down, the character, Ctrl up, then a made-up press and the release of Print
    // Screen. Key 50 leaves nothing.
    ASSERT_EQ(Ids(e), (std::vector<uint32_t>{26, 26, 3, 27, 26, 27}));
    // The Ctrl press already reports modifier 2 and its release reports 0, so the mask includes
    // the key change that the event describes.
    struct KeyCase {
        size_t   index;
        uint32_t key, repeat, modifiers;
    } keys[] = {{0, 1, 0, 2}, {1, 81, 0x4000, 2}, {3, 1, 0, 0}, {4, 16, 0, 0}, {5, 16, 0, 0}};
    for (const KeyCase& k : keys) {
        EvtOsKeyData d = e[k.index].As<EvtOsKeyData>();
        EXPECT_EQ(d.key, k.key);
        EXPECT_EQ(d.repeat, k.repeat);
        EXPECT_EQ(d.modifiers, k.modifiers);
    }
    EvtOsCharData c = e[2].As<EvtOsCharData>();
    EXPECT_EQ(c.unit, 'q');
    EXPECT_EQ(c.repeat, 0x4000u);
    EXPECT_EQ(c.modifiers, 2u);
    EXPECT_TRUE(EvtOsIsKeyDown(81));
    EXPECT_FALSE(EvtOsIsKeyDown(1));
    EXPECT_DEATH(EvtOsIsKeyDown(KEYS), "key < KEYS");

    // Losing the activation releases every held key first, in key order.
    Send(OS_MSG_KEY_DOWN, 0, 0, 2);
    // Key 2 went down after 81 but is released before it. The activation loss and the focus loss
    // together give one event 28.
    Send(OS_MSG_ACTIVATE, 0, 0, 0);
    Send(OS_MSG_KILL_FOCUS);
    e = Take();
    ASSERT_EQ(Ids(e), (std::vector<uint32_t>{26, 27, 27, 28}));
    EXPECT_EQ(e[1].As<EvtOsKeyData>().key, 2u);
    EXPECT_EQ(e[2].As<EvtOsKeyData>().key, 81u);
    EXPECT_FALSE(EvtOsIsKeyDown(81));
}

TEST_F(EvtOsDeathTest, MousePositionsAreNormalised) {
    Send(OS_MSG_SIZE, 0, 0);
    Send(OS_MSG_MOUSE_MOVE, 10, 20);  // zero height: every y is 0
    Send(OS_MSG_SIZE, 200, 100);
    Send(OS_MSG_MOUSE_MOVE, 50, 49);
    Send(OS_MSG_MOUSE_MOVE, 50, 49);  // same place: no event
    Send(OS_MSG_BUTTON_DOWN, 100, 0, 0, 1);
    Send(OS_MSG_BUTTON_DOWN, 100, 0, 0);  // already down: no event
    Send(OS_MSG_WHEEL, 0, 99, uint32_t(-120));
    Send(OS_MSG_BUTTON_UP, 100, 0, 0);
    std::vector<Event> e = Take();
    // The move at zero height lands on (0, 0), where the mouse already was: no event.
    ASSERT_EQ(Ids(e), (std::vector<uint32_t>{39, 39, 32, 30, 34, 33}));
    EvtOsMouseData m = e[2].As<EvtOsMouseData>();
    EXPECT_EQ(m.button, EVT_OS_NO_BUTTON);
    // Position is a fraction of the client size with y counted from the bottom: x is 50 / 200 =
    // 0.25 and y is (99 - 49) / 100 = 0.5. The top row, y 0, gives 0.99 further down, and the
    // wheel's y 99 gives 0.
    EXPECT_FLOAT_EQ(m.x, 0.25f);
    EXPECT_FLOAT_EQ(m.y, 0.5f);
    m = e[3].As<EvtOsMouseData>();
    EXPECT_EQ(m.flag, 1u);
    EXPECT_FLOAT_EQ(m.x, 0.5f);
    EXPECT_FLOAT_EQ(m.y, 0.99f);
    EXPECT_EQ(m.buttons, 1u);
    EvtOsWheelData w = e[4].As<EvtOsWheelData>();
    EXPECT_EQ(w.delta, -120.0f);
    EXPECT_FLOAT_EQ(w.y, 0.0f);
    m = e[5].As<EvtOsMouseData>();
    EXPECT_EQ(m.buttons, 0u);
    EvtOsPair size = EvtOsGetClientSize();
    EXPECT_EQ(size.x, 200);
    EXPECT_EQ(size.y, 100);
    EXPECT_FALSE(EvtOsIsButtonDown(0));

    // Losing the capture releases held buttons with an empty button mask.
    Send(OS_MSG_BUTTON_DOWN, 0, 0, 2);
    Send(OS_MSG_BUTTON_DOWN, 0, 0, 4);
    Take();
    EXPECT_TRUE(EvtOsIsButtonDown(4));
    Send(OS_MSG_CAPTURE_LOST);
    e = Take();
    ASSERT_EQ(Ids(e), (std::vector<uint32_t>{33, 33}));
    EXPECT_EQ(e[0].As<EvtOsMouseData>().button, 2u);
    EXPECT_EQ(e[1].As<EvtOsMouseData>().button, 4u);
    EXPECT_EQ(e[1].As<EvtOsMouseData>().buttons, 0u);
    EXPECT_DEATH(EvtOsIsButtonDown(5), "button < BUTTONS");
}

TEST_F(EvtOsTest, TouchesAndWindowRecords) {
    Send(OS_MSG_SIZE, 100, 100);
    Send(OS_MSG_TOUCH_DOWN, 10, 10, 0, 7);
    Send(OS_MSG_TOUCH_DOWN, 10, 10, 0);  // active: ignored
    Send(OS_MSG_TOUCH_DOWN, 20, 20, 3);
    Send(OS_MSG_TOUCH_MOVE, 30, 30, 3);
    Send(OS_MSG_TOUCH_UP, 30, 30, 5);    // not active: ignored
    Send(OS_MSG_TOUCH_CANCEL, 50, 50);
    Send(OS_MSG_DPI, 144, 144);
    Send(OS_MSG_MOVE, -4, 8);
    Send(OS_MSG_ACTIVATE_APP, 0, 0, 7);
    Send(OS_MSG_DEVICE_CHANGE, 0, 0, 1);
    Send(OS_MSG_TIMER);
    Send(OS_MSG_GR_READY);
    std::vector<Event> e = Take();
    // The cancel at (50, 50) ends both active touches, lowest slot first. Of the last four
    // messages sent, two leave an event: 0 and 8.
    ASSERT_EQ(Ids(e), (std::vector<uint32_t>{39, 43, 43, 44, 45, 45, 10, 35, 0, 8}));
    EvtOsTouchData t = e[1].As<EvtOsTouchData>();
    EXPECT_EQ(t.flags, 7u);
    EXPECT_EQ(t.touches, 1u);
    // touches has one bit per active slot: slots 0 and 3 give 1 + 8 = 9, and the second release of
    // the cancel leaves 0.
    EXPECT_EQ(e[2].As<EvtOsTouchData>().touches, 9u);
    EXPECT_EQ(e[4].As<EvtOsTouchData>().slot, 0u);
    EXPECT_EQ(e[5].As<EvtOsTouchData>().slot, 3u);
    EXPECT_FLOAT_EQ(e[5].As<EvtOsTouchData>().x, 0.5f);
    EXPECT_EQ(e[5].As<EvtOsTouchData>().touches, 0u);
    EXPECT_EQ(e[6].As<EvtOsPair>().x, 144);
    EXPECT_EQ(e[7].As<EvtOsPair>().x, -4);
    EXPECT_EQ(e[8].As<uint32_t>(), 1u);
    EXPECT_EQ(EvtOsGetDpi().y, 144);
}

// Virtual controllers drive the gamepad events: connection, axes, buttons,
// and a disconnection that first releases everything.
TEST_F(EvtOsTest, GamepadEvents) {
    ASSERT_EQ(OsGamepadGetSupport(0), 2u);
    EvtOsPollGamepads(&queue);
    EXPECT_TRUE(Take().empty());

    SDL_VirtualJoystickDesc desc{};
    desc.version  = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type     = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // With the full set of controller axes and buttons, the SDL_CONTROLLER_ constants can be used
    // directly as joystick indices below.
    desc.naxes    = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    int device    = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(device, 0) << SDL_GetError();
    EvtOsPollGamepads(&queue);
    std::vector<Event> e = Take();
    ASSERT_EQ(Ids(e), std::vector<uint32_t>{11});
    EXPECT_EQ(e[0].As<uint32_t>(), 0u);

    // SDL finds just opened joysticks by instance id, so this works after the poll above has
    // opened the device. The attach call returned a device index, hence the conversion.
    SDL_Joystick* pad = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
    ASSERT_NE(pad, nullptr);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, 1);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_START, 1);
    EvtOsPollGamepads(&queue);
    e = Take();
    // Right stick, right trigger, then the button bits lowest first (B 2, START 5, trigger 10).
    ASSERT_EQ(Ids(e), (std::vector<uint32_t>{13, 13, 14, 14, 14}));
    EvtOsPadAxisData axis = e[0].As<EvtOsPadAxisData>();
    EXPECT_EQ(axis.axis, 1u);
    // Full deflection, 32767, becomes 1.0. The right trigger counts twice: as axis 3 here and as
    // button bit 10.
    EXPECT_FLOAT_EQ(axis.x, 1.0f);
    EXPECT_EQ(e[1].As<EvtOsPadAxisData>().axis, 3u);
    EXPECT_EQ(e[2].As<EvtOsPadButtonData>().bit, 2u);
    EXPECT_EQ(e[3].As<EvtOsPadButtonData>().bit, 5u);
    EXPECT_EQ(e[4].As<EvtOsPadButtonData>().bit, 10u);
    EvtOsPollGamepads(&queue);
    EXPECT_TRUE(Take().empty());  // nothing changed

    SDL_JoystickDetachVirtual(device);
    EvtOsPollGamepads(&queue);
    e = Take();
    // The two axes return to 0 and the three buttons are released before event 12 reports the
    // controller gone, so a listener is not left with held input.
    ASSERT_EQ(Ids(e), (std::vector<uint32_t>{13, 13, 15, 15, 15, 12}));
    EXPECT_EQ(e[0].As<EvtOsPadAxisData>().x, 0.0f);
    EXPECT_EQ(e[5].As<uint32_t>(), 0u);
}

// A composition block (eight words, the text, then its runs of three words)
// goes out as event 24 with the byte count of text and runs as a ninth word:
// every run arrives, and a block whose counts run past it is dropped.
TEST_F(EvtOsTest, CompositionsCarryTheirTextAndEveryRun) {
    // Word 6 is the text size, 4 bytes holding the UTF-16 letters a and b, and word 7 the size of
    // the two runs, 24 bytes. The event's ninth word is therefore 4 + 24 = 28.
    const uint32_t words[8 + 1 + 6] = {0, 2, 2, 1, 0, 2, 4, 24, 0x00620061, 0, 1, 1, 1, 2, 0};
    for (const uint32_t runBytes : {24u, 1200u}) {
        SCOPED_TRACE(runBytes);
        auto* block = static_cast<uint32_t*>(MEMALLOC(sizeof(words), 0));
        std::memcpy(block, words, sizeof(words));
        block[7] = runBytes;
        EvtOsTranslate(&queue, OsMsg{OS_MSG_IME_COMPOSITION, 0, 0, 0, 0, block});
        const std::vector<Event> e = Take();  // the translation frees the block
        if (runBytes != 24) {
            EXPECT_TRUE(e.empty());
            continue;
        }
        ASSERT_EQ(Ids(e), std::vector<uint32_t>{24});
        ASSERT_EQ(e[0].body.size(), 36u + 28u);
        // Room for nine words and 28 bytes, 64 in all; the size assertion above keeps the copy
        // inside it.
        uint32_t body[16];
        std::memcpy(body, e[0].body.data(), e[0].body.size());
        EXPECT_EQ(body[8], 28u);
        EXPECT_EQ(body[9], 0x00620061u);
        EXPECT_EQ(std::vector<uint32_t>(body + 10, body + 16), (std::vector<uint32_t>{0, 1, 1, 1, 2, 0}));
    }
}
