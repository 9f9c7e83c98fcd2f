// Gamepad buttons through the whole road: an SDL virtual game controller
// driven by the test, read by the gamepad layer and the event system of a
// real interactive context (FrameRig), routed by the frame system to frames
// that record what they get.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Base/Os/OsGamepad.h"
#include "Engine/Event/EvtInput.h"
#include "support/FrameRig.h"
#include "support/VirtualPad.h"

namespace {

using GpStrings = std::vector<std::string>;

GpStrings               g_gpLog;
std::map<FrameId, char> g_gpName;

std::string GpName(FrameId id) {
    auto it = g_gpName.find(id);
    return it == g_gpName.end() ? "?" : std::string(1, it->second);
}

int32_t GpProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    char text[96] = {};
    switch (hdr->msgId) {
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_UP: {
            auto* m = reinterpret_cast<const FrameMouseMsg*>(w);
            std::snprintf(text, sizeof(text), "%s f%u v%u", hdr->msgId == FRAME_MSG_MOUSE_DOWN ? "down" : "up",
                          m->flags, m->value);
            break;
        }
        case FRAME_MSG_KEY_DOWN:
        case FRAME_MSG_KEY_UP: {
            auto* k = reinterpret_cast<const uint32_t*>(w);
            std::snprintf(text, sizeof(text), "%s %u", hdr->msgId == FRAME_MSG_KEY_DOWN ? "keydown" : "keyup", k[0]);
            break;
        }
        case FRAME_MSG_DRAG_END:
            std::snprintf(text, sizeof(text), "dragend r%d",
                          int32_t(reinterpret_cast<const FrameDragMsg*>(w)->result));
            break;
        case FRAME_MSG_INPUT_DEVICE: {
            auto* d = reinterpret_cast<const FrameInputDeviceMsg*>(w);
            std::snprintf(text, sizeof(text), "device %d %u", d->pad, d->active);
            break;
        }
        case FRAME_MSG_GAMEPAD_MODIFIER: {
            auto* d = reinterpret_cast<const FrameGamepadModifierMsg*>(w);
            std::snprintf(text, sizeof(text), "modifier %u %u", d->modifierIndex, d->active);
            break;
        }
        case FRAME_MSG_GAMEPAD_OVERRIDES: std::snprintf(text, sizeof(text), "overrides"); break;
        case FRAME_MSG_GAMEPAD_CURSOR: std::snprintf(text, sizeof(text), "cursor %zu", size_t(w)); break;
        default: break;
    }
    if (text[0])
        g_gpLog.push_back(GpName(hdr->frameId) + ":" + text);
    return FrameDefProc(hdr, w, l);
}

GpStrings GpTake() {
    GpStrings out = std::move(g_gpLog);
    g_gpLog.clear();
    return out;
}

class GpTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_gpLog.clear();
        g_gpName.clear();
        ASSERT_TRUE(rig.Ready());
        ASSERT_TRUE(pad.Ready()) << SDL_GetError();
        FrameEnableGamepad();
        rig.Step();
    }
    void TearDown() override { g_gpName.clear(); }

    FrameId Make(char name, FrameId parent, float x, float y, float w, float h, uint32_t style = 0) {
        FrameId id     = FrameCreate(parent, style, 0, GpProc, 0, nullptr);
        g_gpName[id]   = name;
        FrameSetRect(id, {x, y}, {w, h});
        return id;
    }
    // A press and a release, each seen by one pass of the context.
    void Tap(SDL_GameControllerButton b, uint32_t ms = 16) {
        pad.Button(b, true);
        rig.Step(ms);
        pad.Button(b, false);
        rig.Step(ms);
    }
    void Key(uint32_t key) {
        EvtOsKeyData d{key, 0, 0};
        uint32_t     consumed = 0;
        EvtMsg       msg{0, EVENT_KEY_DOWN, sizeof(d), &consumed, nullptr};
        FrameRouteInput(msg, &d);
        msg.id = EVENT_KEY_UP;
        FrameRouteInput(msg, &d);
    }
    void Cursor() {
        std::u16string art = rig.Art("cursor.dds", 32, 32, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
        FrameSetGamepadCursor(art.c_str(), {32, 32}, {0, 0}, 16);
    }

    FrameRig rig;
    VirtualPad    pad;
};

FramePoint GpCentre(FrameId id) {
    FrameRect r = FrameGetContentRect(id);
    return {(r.left + r.right) / 2, (r.bottom + r.top) / 2};
}

// With the cursor on, A reaches the frame under it as a left click marked as
// the gamepad's (flag bit 1); two presses within 400 ms make a double click
// (bit 0), a third quick one does not.
TEST_F(GpTest, CursorClicksAndDoubleClicks) {
    Cursor();
    FrameId panel  = Make('p', 0, 100, 100, 600, 400);
    FrameId button = Make('b', panel, 200, 150, 80, 40);
    FrameSetGamepadFlags(button, FRAME_GAMEPAD_TARGET, 0);
    FrameRegisterMsg(panel, FRAME_MSG_GAMEPAD_CURSOR);
    FrameGamepadAddTarget(panel);
    rig.Step();
    EXPECT_FALSE(FrameIsGamepadCursorOn());  // no gamepad input yet
    Tap(SDL_CONTROLLER_BUTTON_X);
    ASSERT_TRUE(FrameIsGamepadCursorOn());
    FramePoint c = FrameGetGamepadCursorPoint(), want = GpCentre(button);
    EXPECT_FLOAT_EQ(c.x, want.x);
    EXPECT_FLOAT_EQ(c.y, want.y);
    EXPECT_EQ(FrameGamepadGetTarget(), button);
    GpTake();

    // Presses 200 ms apart: a double click disarms, the next press arms again.
    Tap(SDL_CONTROLLER_BUTTON_A, 100);
    Tap(SDL_CONTROLLER_BUTTON_A, 100);
    Tap(SDL_CONTROLLER_BUTTON_A, 100);
    Tap(SDL_CONTROLLER_BUTTON_A, 300);
    Tap(SDL_CONTROLLER_BUTTON_A, 300);
    EXPECT_EQ(GpTake(), (GpStrings{"b:down f2 v1", "b:up f2 v1", "b:down f3 v1", "b:up f2 v1", "b:down f2 v1",
                                   "b:up f2 v1", "b:down f3 v1", "b:up f2 v1", "b:down f2 v1", "b:up f2 v1"}));

    // The mouse, a second after the last gamepad input, takes the pointer back.
    rig.Step(1000);
    EvtOsMouseData d{EVT_OS_NO_BUTTON, 0, 0.9f, 0.9f, 0, 0};
    uint32_t       consumed = 0;
    EvtMsg         msg{0, EVENT_MOUSE_MOVE, sizeof(d), &consumed, nullptr};
    FrameRouteInput(msg, &d);
    EXPECT_FALSE(FrameIsGamepadCursorOn());
    EXPECT_EQ(GpTake(), (GpStrings{"p:cursor 0"}));
}

// Bindings: a tap key before 250 ms and a hold key after; the modifier sets,
// held and latched; B ends a drag and sends no key; a keyboard key 2000 ms
// after the last gamepad input makes the gamepad inactive.
TEST_F(GpTest, BindingsModifiersAndActivity) {
    uint32_t keys0[GAMEPAD_BUTTON_COUNT][3] = {};
    uint32_t keys1[GAMEPAD_BUTTON_COUNT][3] = {};
    uint32_t axes[GAMEPAD_AXIS_COUNT]       = {};
    keys0[4][1] = 50, keys0[4][2] = 51;  // Y: tap 50, hold 51
    keys0[3][0] = 80;                    // X
    keys1[3][0] = 81;                    // X with modifier 1
    keys0[7][0] = 70;                    // left shoulder: modifier key 1
    keys0[2][0] = 60;                    // B
    FrameSetGamepadBindings(0, GAMEPAD_BUTTON_COUNT, &keys0[0][0], GAMEPAD_AXIS_COUNT, axes);
    FrameSetGamepadBindings(1, GAMEPAD_BUTTON_COUNT, &keys1[0][0], GAMEPAD_AXIS_COUNT, axes);
    const uint32_t mods[3] = {0, 70, 71};
    FrameSetGamepadModifierKeys(3, mods);
    FrameId r = Make('r', 0, 10, 10, 100, 100);
    FrameSetKeyFocus(r);
    FrameRegisterMsg(r, FRAME_MSG_INPUT_DEVICE);
    FrameRegisterMsg(r, FRAME_MSG_GAMEPAD_MODIFIER);

    pad.Button(SDL_CONTROLLER_BUTTON_Y, true);
    rig.Step(100);
    rig.Step(100);
    pad.Button(SDL_CONTROLLER_BUTTON_Y, false);
    rig.Step(16);
    EXPECT_EQ(GpTake(), (GpStrings{"r:device 0 1", "r:keydown 50", "r:keyup 50"}));
    pad.Button(SDL_CONTROLLER_BUTTON_Y, true);
    rig.Step(100);
    rig.Step(100);
    EXPECT_EQ(GpTake(), GpStrings{});
    rig.Step(100);
    EXPECT_EQ(GpTake(), (GpStrings{"r:keydown 51"}));
    pad.Button(SDL_CONTROLLER_BUTTON_Y, false);
    rig.Step(16);
    EXPECT_EQ(GpTake(), (GpStrings{"r:keyup 51"}));

    // Held modifier: the set applies while the shoulder is down.
    pad.Button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    rig.Step();
    Tap(SDL_CONTROLLER_BUTTON_X);
    pad.Button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, false);
    rig.Step();
    Tap(SDL_CONTROLLER_BUTTON_X);
    EXPECT_EQ(GpTake(), (GpStrings{"r:modifier 1 1", "r:keydown 81", "r:keyup 81", "r:modifier 1 0", "r:keydown 80",
                                   "r:keyup 80"}));
    // Latched: a press switches it on, the next press off.
    FrameSetGamepadModifierLatch(true);
    Tap(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    EXPECT_TRUE(FrameIsGamepadModifierActive(1));
    Tap(SDL_CONTROLLER_BUTTON_X);
    Tap(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    EXPECT_FALSE(FrameIsGamepadModifierActive(1));
    Tap(SDL_CONTROLLER_BUTTON_X);
    EXPECT_EQ(GpTake(), (GpStrings{"r:modifier 1 1", "r:keydown 81", "r:keyup 81", "r:modifier 1 0", "r:keydown 80",
                                   "r:keyup 80"}));
    FrameSetGamepadModifierLatch(false);

    // B during a drag ends it and nothing else; without one it is its key.
    FrameDragStart(r, 0, 0, 1, nullptr, 0);
    Tap(SDL_CONTROLLER_BUTTON_B);
    EXPECT_FALSE(FrameIsDragging());
    Tap(SDL_CONTROLLER_BUTTON_B);
    EXPECT_EQ(GpTake(), (GpStrings{"r:dragend r0", "r:keydown 60", "r:keyup 60"}));

    // The keyboard: within 2000 ms the gamepad stays active; after, not.
    rig.Step(1000);
    Key(90);
    EXPECT_TRUE(FrameIsGamepadActive());
    rig.Step(1000);
    Key(90);
    EXPECT_FALSE(FrameIsGamepadActive());
    EXPECT_EQ(FrameGetGamepadIndex(), -1);
    EXPECT_EQ(GpTake(), (GpStrings{"r:keydown 90", "r:keyup 90", "r:device -1 0", "r:keydown 90", "r:keyup 90"}));
}

// A modal frame takes the gamepad target away while it lives; overrides
// rewrite modifier set 0 while their frame is the target.
TEST_F(GpTest, ModalFramesAndOverrides) {
    uint32_t keys0[GAMEPAD_BUTTON_COUNT][3] = {};
    uint32_t axes[GAMEPAD_AXIS_COUNT]       = {};
    keys0[3][0] = 80;
    FrameSetGamepadBindings(0, GAMEPAD_BUTTON_COUNT, &keys0[0][0], GAMEPAD_AXIS_COUNT, axes);
    FrameId r = Make('r', 0, 10, 10, 100, 100);
    FrameSetKeyFocus(r);
    FrameRegisterMsg(r, FRAME_MSG_GAMEPAD_OVERRIDES);
    FrameId        t          = Make('t', 0, 200, 10, 100, 100);
    const uint32_t pairs[2]   = {3, 99};
    FrameSetGamepadOverrides(t, 1, pairs);
    FrameGamepadSetTarget(FrameLookup(t));
    Tap(SDL_CONTROLLER_BUTTON_X);
    FrameId m = Make('m', 0, 400, 10, 100, 100, FRAME_STYLE_MODAL);
    EXPECT_EQ(FrameGamepadGetTarget(), 0u);
    FrameSetKeyFocus(m);
    Tap(SDL_CONTROLLER_BUTTON_X);
    FrameDestroy(m);
    EXPECT_EQ(FrameGamepadGetTarget(), t);
    Tap(SDL_CONTROLLER_BUTTON_X);
    EXPECT_EQ(GpTake(), (GpStrings{"r:overrides", "r:keydown 99", "r:keyup 99", "r:overrides", "m:keydown 80",
                                   "m:keyup 80", "r:overrides", "r:keydown 99", "r:keyup 99"}));
}

// Receivers of raw buttons: by layer, highest first, newest link first; the
// first that takes the press stops it.
TEST_F(GpTest, RawButtonsReachReceiversByLayerAndLink) {
    FrameId d = Make('d', 0, 0, 0, 10, 10), a = Make('a', 0, 0, 0, 10, 10), b = Make('b', 0, 0, 0, 10, 10),
            c = Make('c', 0, 0, 0, 10, 10);
    FrameSetLayer(c, 5);
    for (FrameId id : {d, a, b, c}) {
        FrameSetGamepadFlags(id, FRAME_GAMEPAD_BUTTON, 0);
        FrameSubclass(id, [](const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) -> int32_t {
            if (hdr->msgId == FRAME_MSG_GAMEPAD_BUTTON_DOWN) {
                g_gpLog.push_back(GpName(hdr->frameId) + ":button " +
                                  std::to_string(reinterpret_cast<const FrameGamepadMsg*>(w)->value));
                if (GpName(hdr->frameId) == "a")
                    *reinterpret_cast<uint32_t*>(l) = 1;
            }
            return FrameDefProc(hdr, w, l);
        }, 0);
    }
    FrameGamepadListAdd(d);  // the oldest: a takes every press before it is asked
    FrameGamepadListAdd(a);
    FrameGamepadListAdd(b);
    FrameGamepadListAdd(c);
    Tap(SDL_CONTROLLER_BUTTON_START);
    EXPECT_EQ(GpTake(), (GpStrings{"c:button 5", "b:button 5", "a:button 5"}));
    FrameGamepadListAdd(b);  // relinked: now the newest
    FrameSetLayer(c, 0);
    Tap(SDL_CONTROLLER_BUTTON_START);
    EXPECT_EQ(GpTake(), (GpStrings{"b:button 5", "c:button 5", "a:button 5"}));
}

// Outside data: a replayed button or axis beyond the tables is dropped.
TEST_F(GpTest, ReplayedEventsBeyondTheTablesAreDropped) {
    EvtOsPadButtonData b{0, 25};
    uint32_t           consumed = 0;
    EvtMsg             msg{0, EVENT_PAD_BUTTON_DOWN, sizeof(b), &consumed, nullptr};
    FrameRouteInput(msg, &b);
    EvtOsPadAxisData a{0, 9, 1, 1};
    msg = {0, EVENT_PAD_AXIS, sizeof(a), &consumed, nullptr};
    FrameRouteInput(msg, &a);
    EXPECT_FALSE(FrameIsGamepadActive());
}

}  // namespace

namespace {

// ---- The cursor: navigation, flicks, the stick's speed and snapping ------------------

struct GcBox {
    char      name;
    int       group;  // 0 the screen's user, 1 inside the container, 2 inside the modal frame
    float     x, y, w, h, margin;
    uint32_t  flags;
    FrameId   id;
    FrameRect r;
};

bool GcEncloses(const FrameRect& a, const FrameRect& b) {
    return a.left <= b.left && a.bottom <= b.bottom && a.right >= b.right && a.top >= b.top;
}

// The navigation's choice worked out again from the rules: the gap along the
// direction (less the margin; overlapping by at most 0.085 of the origin
// counts as 0), the overlap across it, and a tenth of the extra overlap
// weighed against the extra gap.
int GcBrute(const std::vector<GcBox>& boxes, size_t start, uint32_t dir, FrameRect cursor) {
    int   best = -1;
    float bestGap = 0, bestOverlap = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const GcBox& b = boxes[i];
        if (i == start || (b.group != boxes[start].group && !(boxes[start].group == 0 && b.group == 1)))
            continue;
        FrameRect o = boxes[start].r, c = b.r;
        if (GcEncloses(c, o) && !(b.flags & FRAME_GAMEPAD_ENCLOSING))
            continue;
        if (o.left < c.left && o.bottom < c.bottom && o.right > c.right && o.top > c.top)
            o = cursor;
        float gaps[4] = {o.left - c.right, c.left - o.right, c.bottom - o.top, o.bottom - c.top};
        float gap     = gaps[dir] - b.margin;
        bool  horiz   = dir < 2;
        float along   = horiz ? o.right - o.left : o.top - o.bottom;
        if (gap < 0 && -gap > 0.085f * along)
            continue;
        gap           = std::max(gap, 0.0f);
        float lo      = horiz ? o.bottom : o.left, hi = horiz ? o.top : o.right;
        float clo     = horiz ? c.bottom : c.left, chi = horiz ? c.top : c.right;
        float overlap = std::min(hi - lo, b.margin + std::min(chi - lo, hi - clo));
        if (!(overlap / (hi - lo) > 0))
            continue;
        if (best < 0 || gap < bestGap + (overlap - bestOverlap) / 10) {
            best        = int(i);
            bestGap     = gap;
            bestOverlap = overlap;
        }
    }
    return best;
}

class GcTest : public GpTest {
protected:
    void SetUp() override {
        GpTest::SetUp();
        Cursor();
        screen = Make('U', 0, 0, 0, 1200, 700);
        FrameGamepadAddTarget(screen);
        Tap(SDL_CONTROLLER_BUTTON_X);
        ASSERT_TRUE(FrameIsGamepadCursorOn());
    }
    void Build(std::vector<GcBox>& boxes, FrameId container, FrameId modal) {
        for (GcBox& b : boxes) {
            FrameId parent = b.group == 0 ? screen : b.group == 1 ? container : modal;
            b.id           = Make(b.name, parent, b.x, b.y, b.w, b.h);
            FrameSetGamepadFlags(b.id, FRAME_GAMEPAD_NAVIGABLE | b.flags, 0);
            FrameSetGamepadMargin(b.id, b.margin);
        }
        rig.Step();
        for (GcBox& b : boxes)
            b.r = FrameGetContentRect(b.id);
    }
    // The cursor on a frame's centre, and the mouse told so in the next tick.
    void Hover(FrameId id) {
        FrameGamepadMoveCursor(GpCentre(id));
        rig.Step(10);
        ASSERT_EQ(FrameGetMouseFocus(), id);
    }
    FrameRect CursorRect() const {
        FramePoint p = FrameGetGamepadCursorPoint();
        return {p.x, p.y - 32, p.x + 32, p.y};
    }
    void CheckAll(const std::vector<GcBox>& boxes, int group) {
        for (size_t s = 0; s < boxes.size(); ++s) {
            if (boxes[s].group != group && !(group == 0 && boxes[s].group == 1))
                continue;
            for (uint32_t dir = 0; dir < FLICK_DIR_COUNT; ++dir) {
                Hover(boxes[s].id);
                int        want = GcBrute(boxes, s, dir, CursorRect());
                FramePoint to   = want < 0 ? GpCentre(boxes[s].id) : GpCentre(boxes[size_t(want)].id);
                EXPECT_TRUE(FrameGamepadNavigate(dir));
                FramePoint got = FrameGetGamepadCursorPoint();
                EXPECT_TRUE(got.x == to.x && got.y == to.y)
                    << "from " << boxes[s].name << " dir " << dir << ": want "
                    << (want < 0 ? '-' : boxes[size_t(want)].name) << " (" << to.x << "," << to.y << "), got ("
                    << got.x << "," << got.y << ")";
            }
        }
    }
    FrameId screen = 0;
};

// For every start and direction the frame chosen is the one the rules pick,
// worked out again here: margins, a frame enclosing others with and without
// FRAME_GAMEPAD_ENCLOSING, a container that keeps navigation inside it, a
// hidden frame, and a modal frame whose children only see each other.
TEST_F(GcTest, DirectionalNavigationMatchesTheRules) {
    std::vector<GcBox> boxes = {
        {'A', 0, 100, 500, 100, 80, 0, 0, 0, {}},
        {'B', 0, 300, 520, 100, 40, 0, 0, 0, {}},
        {'C', 0, 500, 470, 120, 120, 10, 0, 0, {}},
        {'D', 0, 100, 300, 150, 100, 0, 0, 0, {}},
        {'E', 0, 320, 260, 300, 180, 0, FRAME_GAMEPAD_ENCLOSING, 0, {}},
        {'F', 0, 330, 270, 60, 60, 0, 0, 0, {}},
        {'G', 0, 700, 300, 80, 300, 0, 0, 0, {}},
        {'H', 0, 900, 100, 200, 60, 0, 0, 0, {}},
        {'I', 0, 100, 100, 60, 60, 20, 0, 0, {}},
        {'W', 0, 640, 120, 90, 40, 0, 0, 0, {}},
        // Beside P: to the right the nearer Q beats R, whose extra overlap (25)
        // is worth 2.5 units, not the 4 it is farther; to the left the
        // farther R2 (2 units) beats Q2 by the same extra overlap.
        {'P', 0, 700, 620, 40, 60, 0, 0, 0, {}},
        {'Q', 0, 750, 665, 30, 30, 0, 0, 0, {}},
        {'R', 0, 754, 615, 30, 45, 0, 0, 0, {}},
        {'S', 0, 660, 665, 30, 30, 0, 0, 0, {}},
        {'T', 0, 658, 615, 30, 45, 0, 0, 0, {}},
        {'K', 1, 10, 10, 50, 50, 0, 0, 0, {}},
        {'L', 1, 80, 120, 50, 50, 5, 0, 0, {}},
    };
    FrameId container = Make('k', screen, 850, 300, 150, 200);
    FrameSetGamepadFlags(container, FRAME_GAMEPAD_CONTAINER, 0);
    FrameSetMouseFlags(container, 0, ~0u);
    FrameId hidden = Make('h', screen, 100, 420, 50, 50);
    FrameSetGamepadFlags(hidden, FRAME_GAMEPAD_NAVIGABLE, 0);
    FrameShow(hidden, 0);
    Build(boxes, container, 0);
    // Siblings of one layer share a draw depth; F goes above E to be the one
    // the cursor finds over both.
    FrameSetLayer(boxes[5].id, 1);
    rig.Step();
    CheckAll(boxes, 0);
    // From inside the container only its own children are candidates.
    CheckAll(boxes, 1);

    // A modal frame of its own: the hover cannot leave it, nor navigation.
    std::vector<GcBox> modalBoxes = {
        {'M', 2, 10, 10, 40, 40, 0, 0, 0, {}},
        {'N', 2, 100, 20, 40, 40, 0, 0, 0, {}},
        {'O', 2, 20, 110, 50, 30, 0, 0, 0, {}},
    };
    FrameId modal = Make('m', 0, 1020, 520, 170, 170, FRAME_STYLE_MODAL);
    FrameSetMouseFlags(modal, 0, ~0u);
    Build(modalBoxes, 0, modal);
    FrameGamepadAddTarget(modal);
    CheckAll(modalBoxes, 2);
}

// A stick pushed past 0.8 and let go within 0.3 s jumps one frame; a slow
// push only moves the cursor, by the cubic response of the dead-zoned stick.
TEST_F(GcTest, FlicksNavigateAndSlowPushesMove) {
    std::vector<GcBox> boxes = {
        {'A', 0, 100, 300, 200, 100, 0, 0, 0, {}},
        {'B', 0, 500, 300, 100, 100, 0, 0, 0, {}},
    };
    Build(boxes, 0, 0);
    Hover(boxes[0].id);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    for (int i = 0; i < 3; ++i)
        rig.Step(10);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    for (int i = 0; i < 10; ++i)
        rig.Step(10);
    FramePoint got = FrameGetGamepadCursorPoint(), want = GpCentre(boxes[1].id);
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);

    // Half deflection after the event system's own dead zone: never a flick.
    Hover(boxes[0].id);
    FramePoint from = FrameGetGamepadCursorPoint();
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 20316);
    rig.Step(16);  // the push is read; the cursor moves from the next tick on
    FramePoint pushed = FrameGetGamepadCursorPoint();
    for (int i = 0; i < 10; ++i)
        rig.Step(16);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    for (int i = 0; i < 10; ++i)
        rig.Step(16);
    got            = FrameGetGamepadCursorPoint();
    float v        = (0.5f - 0.05f) / 0.95f;
    float perTick  = v * v * v * 16;
    EXPECT_NEAR(pushed.x - from.x, perTick, 0.05f);
    EXPECT_NEAR(got.x - from.x, 11 * perTick, 0.5f);
    EXPECT_FLOAT_EQ(got.y, from.y);
}

// The dead zone keeps a small push still; full deflection moves speed-factor
// units a millisecond; a dead zone of 1 from the tuning file is kept below 1,
// so the cursor stays finite.
TEST_F(GcTest, DeadZonesAndSpeed) {
    auto stick = [&](float x) {
        EvtOsPadAxisData a{0, 0, x, 0};
        uint32_t         consumed = 0;
        EvtMsg           msg{0, EVENT_PAD_AXIS, sizeof(a), &consumed, nullptr};
        FrameRouteInput(msg, &a);
    };
    FrameGamepadMoveCursor({600, 350});
    rig.Step(10);
    FrameSetGamepadCursorSpeed(2, 0);
    stick(0.04f);
    rig.Step(10);
    EXPECT_FLOAT_EQ(FrameGetGamepadCursorPoint().x, 600);
    stick(1);
    rig.Step(10);
    EXPECT_FLOAT_EQ(FrameGetGamepadCursorPoint().x, 620);
    stick(0);
    rig.Step(10);

    FrameSetGamepadDeadZones({1, 1});
    stick(1);
    rig.Step(10);
    FramePoint p = FrameGetGamepadCursorPoint();
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    EXPECT_NEAR(p.x, 640, 0.01f);
    stick(0);
    rig.Step(10);
}

// A target that is not laid out yet is snapped to once its layout pass ran.
TEST_F(GcTest, SnapWaitsForTheLayout) {
    FrameGamepadMoveCursor({50, 50});
    rig.Step(10);
    FrameId late = Make('z', screen, 700, 500, 100, 60);
    FrameSetGamepadFlags(late, FRAME_GAMEPAD_TARGET, 0);
    FrameGamepadAddTarget(late);
    EXPECT_FLOAT_EQ(FrameGetGamepadCursorPoint().x, 50);
    rig.Step(10);
    FramePoint got = FrameGetGamepadCursorPoint(), want = GpCentre(late);
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
}

}  // namespace
