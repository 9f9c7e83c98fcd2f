// Mouse routing: mouse events handed to the frame system's input handler as
// the event system delivers them (points normalised, y up), over frames laid
// out on a 1920 x 1080 screen, and the messages the frames receive, as rows of
// posted events and expected messages.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Engine/Event/EvtInput.h"
#include "FrameMouseRig.h"
#include "FrameRig.h"

using namespace frame_rig;

namespace {

std::vector<std::string>   g_mouseLog;
std::map<FrameId, char>    g_mouseName;
std::map<FrameId, int32_t> g_mouseAccept;  // what a drop target answers to 42
FrameId                    g_mouseDestroyOnDown;

std::string MouseName(FrameId id) {
    auto it = g_mouseName.find(id);
    return it == g_mouseName.end() ? "?" + std::to_string(id) : std::string(1, it->second);
}

int32_t MouseProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    std::string who = MouseName(hdr->frameId) + ":";
    char        text[96];
    text[0] = 0;
    auto mouse = [&](const char* what) {
        auto* m = reinterpret_cast<const FrameMouseMsg*>(w);
        std::snprintf(text, sizeof(text), "%s b%u f%u (%g,%g) v%u s%u m%u", what, m->button, m->flags,
                      std::round(m->x * 100) / 100, std::round(m->y * 100) / 100, m->value, m->buttonState,
                      m->modifiers);
    };
    auto drag = [&](const char* what, bool target) {
        auto* d = reinterpret_cast<const FrameDragMsg*>(w);
        if (target) {
            std::snprintf(text, sizeof(text), "%s (%g,%g) op%u", what, d->x, d->y, d->op);
            auto it = g_mouseAccept.find(hdr->frameId);
            if (it != g_mouseAccept.end() && std::string(what) == "over")
                *reinterpret_cast<int32_t*>(d->result) = it->second;
        } else {
            std::snprintf(text, sizeof(text), "%s r%d data%s", what, int32_t(d->result),
                          d->data ? static_cast<const char*>(d->data) : "-");
        }
    };
    switch (hdr->msgId) {
        case FRAME_MSG_MOUSE_DOWN: mouse("down"); break;
        case FRAME_MSG_MOUSE_MOVE: mouse("move"); break;
        case FRAME_MSG_MOUSE_DELTA: mouse("delta"); break;
        case FRAME_MSG_MOUSE_UP: mouse("up"); break;
        case FRAME_MSG_MOUSE_WHEEL: {
            auto* m = reinterpret_cast<const FrameMouseMsg*>(w);
            float amount;
            std::memcpy(&amount, &m->button, 4);
            std::snprintf(text, sizeof(text), "wheel %g", amount);
            break;
        }
        case FRAME_MSG_MOUSE_FOCUS: std::snprintf(text, sizeof(text), "hover %zu", size_t(w)); break;
        case FRAME_MSG_DRAG_END: drag("end", false); break;
        case FRAME_MSG_DRAG_MOVE: drag("dragmove", false); break;
        case FRAME_MSG_DROP: drag("drop", true); break;
        case FRAME_MSG_DRAG_OVER: drag("over", true); break;
        case FRAME_MSG_DRAG_ENTER: std::snprintf(text, sizeof(text), "enter %zu", size_t(w)); break;
        case FRAME_MSG_KEY_DOWN:
        case FRAME_MSG_KEY_UP: {
            const uint32_t* rec = reinterpret_cast<const uint32_t*>(w);
            std::snprintf(text, sizeof(text), "%s %u %u", hdr->msgId == FRAME_MSG_KEY_DOWN ? "keydown" : "keyup",
                          rec[0], rec[1]);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            auto* n = reinterpret_cast<const FrameNotifyRecord*>(w);
            if (n->notifyId == FRAME_NOTIFY_MOUSE_DOWN)
                std::snprintf(text, sizeof(text), "childdown");
            break;
        }
        default: break;
    }
    if (text[0])
        g_mouseLog.push_back(who + text);
    if (hdr->msgId == FRAME_MSG_MOUSE_DOWN && hdr->frameId == g_mouseDestroyOnDown) {
        FrameDestroy(hdr->frameId);
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

using Strings = std::vector<std::string>;

Strings TakeMouse() {
    Strings out = std::move(g_mouseLog);
    g_mouseLog.clear();
    return out;
}

class FrMouseTest : public FrameMouseTest {
protected:
    void SetUp() override {
        FrameMouseTest::SetUp();
        g_mouseLog.clear();
        g_mouseName.clear();
        g_mouseAccept.clear();
        g_mouseDestroyOnDown = 0;
    }
    void TearDown() override {
        FrameMouseTest::TearDown();
        g_mouseName.clear();
    }
    // A named frame at (x, y) of its parent's content, w x h units.
    FrameId M(char name, float x, float y, float w, float h, FrameId parent = 0, uint32_t style = 0) {
        FrameId id = FrameCreate(parent ? parent : m_root, style, 0, MouseProc, 0, nullptr);
        g_mouseName[id] = name;
        FrameSetRect(id, {x, y}, {w, h});
        FrameLayoutPass();
        return id;
    }
};

// Left press over a frame without FRAME_MOUSE_LEFT reaches the frame drawn
// before it; nothing under a modal frame is hit; a frame that is not enabled
// up to its popup takes nothing.
TEST_F(FrMouseTest, HitTestPassesThroughAndStopsAtModal) {
    FrameId a = M('a', 100, 100, 400, 400);
    FrameId b = M('b', 200, 200, 100, 100);
    FrameSetMouseFlags(b, 0, FRAME_MOUSE_LEFT);
    Press(0, 250, 250);
    Release(0, 250, 250);
    EXPECT_EQ(TakeMouse(), (Strings{"a:hover 1", "a:down b0 f0 (150,150) v1 s1 m0", "a:up b0 f0 (150,150) v1 s0 m0"}));
    // b still takes the hover.
    MoveTo(260, 260);
    EXPECT_EQ(TakeMouse(), (Strings{"a:hover 0", "b:hover 1", "b:move b5 f0 (60,60) v1 s0 m0"}));
    EXPECT_EQ(FrameGetMouseFocus(), b);
    EXPECT_TRUE(FrameHasMouseFocus(b));
    FrameSetMouseFlags(b, FRAME_MOUSE_LEFT, 0);
    FrameEnable(a, 0);
    Press(0, 150, 150);  // a is disabled: the press reaches nobody
    Release(0, 150, 150);
    EXPECT_EQ(TakeMouse(), (Strings{"b:hover 0"}));
    FrameEnable(a, 1);

    // A modal frame over part of the screen: frames below it are never hit.
    FrameId modal = M('m', 1000, 500, 100, 100, 0, FRAME_STYLE_MODAL);
    FrameSetMouseFlags(modal, 0, FRAME_MOUSE_LEFT);
    Press(0, 150, 150);
    Release(0, 150, 150);
    MoveTo(1050, 550);
    EXPECT_EQ(TakeMouse(), (Strings{"m:hover 1", "m:move b5 f0 (50,50) v1 s0 m0"}));
    FrameDestroy(modal);
    EXPECT_EQ(FrameGetMouseFocus(), 0u);
}

// A screen fading out to be destroyed as the next one opens stands in front
// of the next one's buttons until its fade ends, which takes several slow
// frames under load: the pointer goes through it (and through its children,
// disabled or not, modal or not), so the hover, the press and the release in
// one pump all reach the button behind. A screen that fades and stays keeps
// taking the pointer.
TEST_F(FrMouseTest, AScreenFadingOutToItsEndTakesNoPointer) {
    struct Case {
        const char* what;
        uint32_t    fadeFlags;
        bool        enabled;
        uint32_t    style;
        bool        endsBetween;  // the fade ends and the screen goes between press and release
        Strings     expected;
    };
    const Strings toButton{"b:hover 1", "b:move b5 f0 (50,50) v1 s0 m0", "b:down b0 f0 (50,50) v1 s1 m0",
                           "b:up b0 f0 (50,50) v1 s0 m0"};
    const Case cases[] = {
        {"leaving and disabled", FRAME_FADE_DESTROY, false, 0, false, toButton},
        {"leaving, enabled", FRAME_FADE_DESTROY, true, 0, false, toButton},
        {"leaving modal", FRAME_FADE_DESTROY, false, FRAME_STYLE_MODAL, false, toButton},
        {"leaving, gone before the release", FRAME_FADE_DESTROY, false, 0, true, toButton},
        {"fading and staying", 0, true, 0, false,
         {"k:hover 1", "k:move b5 f0 (100,100) v1 s0 m0", "k:down b0 f0 (100,100) v1 s1 m0", "s:childdown",
          "k:up b0 f0 (100,100) v1 s0 m0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FrameId b      = M('b', 100, 100, 200, 100);
        const FrameId screen = M('s', 0, 0, kMouseW, kMouseH, 0, c.style);
        M('k', 50, 50, 400, 300, screen);
        FrameEnable(screen, c.enabled ? 1 : 0);
        FrameFadeOpacity(screen, 1, 0, 0.25f, c.fadeFlags | FRAME_FADE_FROM_SOURCE);
        TakeMouse();
        MoveTo(150, 150);
        Press(0, 150, 150);
        if (c.endsBetween) {
            FrameContentAdvance(1.0f);
            FrameContentAdvance(0.01f);
            EXPECT_FALSE(FrameIsValid(screen));
        }
        Release(0, 150, 150);
        EXPECT_EQ(TakeMouse(), c.expected);
        if (FrameIsValid(screen))
            FrameDestroy(screen);
        FrameDestroy(b);
        MoveTo(1900, 1000);
        TakeMouse();
    }
}

// While a button is held moves go to its holder (value 1 only over it), the
// hover stays, a second button goes to the same frame, and a release outside
// sends 46 with 0. Double clicks carry flag 0; the parent hears of each press.
TEST_F(FrMouseTest, HoldersKeepTheMoves) {
    FrameId a = M('a', 100, 100, 100, 100);
    M('b', 300, 100, 100, 100);
    g_mouseName[m_root] = 'R';
    MoveTo(150, 150);
    Press(0, 150, 150, 1);
    MoveTo(350, 150);
    FrameSetMouseFlags(a, FRAME_MOUSE_RIGHT, 0);
    Press(2, 350, 150);
    MoveTo(160, 150);
    Release(0, 160, 150);
    Release(2, 350, 150);
    EXPECT_EQ(TakeMouse(), (Strings{"a:hover 1", "a:move b5 f0 (50,50) v1 s0 m0", "a:down b0 f1 (50,50) v1 s1 m0",
                                    "a:move b5 f0 (250,50) v0 s1 m0", "a:down b2 f0 (250,50) v1 s5 m0",
                                    "a:move b5 f0 (60,50) v1 s5 m0", "a:up b0 f0 (60,50) v1 s4 m0",
                                    "a:up b2 f0 (250,50) v0 s0 m0"}));
    EXPECT_EQ(FrameGetMouseFocus(), a);
    // The next move changes the hover.
    MoveTo(350, 150);
    EXPECT_EQ(TakeMouse(), (Strings{"a:hover 0", "b:hover 1", "b:move b5 f0 (50,50) v1 s0 m0"}));
}

// A child's press is told to the parent (notification 5); relative motion
// reaches every holder with the motion times the root's size; frames with
// FRAME_STYLE_CLIP get -1..1 across their rect; the wheel goes to the frame
// under the last position.
TEST_F(FrMouseTest, NotifyDeltaClipAndWheel) {
    FrameId p = M('p', 0, 0, 1000, 1000);
    FrameId c = M('c', 100, 100, 200, 100, p, FRAME_STYLE_CLIP);
    FrameSetMouseFlags(c, FRAME_MOUSE_WHEEL, 0);
    MoveTo(150, 125);
    Press(0, 150, 125);
    TakeMouse();
    EvtOsMouseData d{EVT_OS_NO_BUTTON, 0, 0.01f, -0.02f, 1, 0};
    uint32_t       consumed = 0;
    EvtMsg         msg{0, EVENT_MOUSE_RELATIVE, sizeof(d), &consumed, nullptr};
    FrameRouteInput(msg, &d);
    Release(0, 400, 200);  // (300, 100) in c: 2 and 1 across it
    Turn(120);
    Turn(-240);
    EXPECT_EQ(TakeMouse(), (Strings{"c:delta b5 f0 (19.2,-21.6) v0 s1 m0", "c:up b0 f0 (2,1) v0 s0 m0",
                                    "c:wheel 120", "c:wheel -240"}));
    (void)c;
    // The press itself: value 1, then the parent's child notification.
    Press(0, 200, 150);
    Release(0, 200, 150);
    EXPECT_EQ(TakeMouse(), (Strings{"c:down b0 f0 (0,0) v1 s1 m0", "p:childdown", "c:up b0 f0 (0,0) v1 s0 m0"}));
}

// A press is handled after the system saw it: mouse-look asked for a button
// the system no longer holds (a quick click let go already) asks nothing of
// it, and the press ends as a plain one.
TEST_F(FrMouseTest, MouseLookForAButtonNoLongerHeldIsNothing) {
    M('p', 0, 0, 1000, 1000);
    MoveTo(500, 500);
    Press(2, 500, 500);
    TakeMouse();
    FrameBeginMouseLook(2);
    Release(2, 500, 500);
    TakeMouse();
    // Nothing captured: the next press lands where the pointer is.
    Press(0, 500, 500);
    Release(0, 500, 500);
    EXPECT_EQ(TakeMouse(), (Strings{"p:hover 1", "p:down b0 f0 (500,500) v1 s1 m0", "p:up b0 f0 (500,500) v1 s0 m0"}));
}

// The extra buttons arrive as keys 110 and 111 through the keyboard routing;
// disabling a frame cancels its held keys (34 with 0) and buttons (46 with 0),
// and the later real release reaches nobody.
TEST_F(FrMouseTest, ExtraButtonsAreKeysAndDisableCancels) {
    FrameId a = M('a', 100, 100, 100, 100);
    FrameRegisterKey(a, 110, 0);
    FrameRegisterKey(a, 111, 0);
    FrameRegisterKey(a, 65, 0);
    Press(3, 150, 150);
    Release(3, 150, 150);
    Press(4, 150, 150);
    Release(4, 150, 150);
    EXPECT_EQ(TakeMouse(), (Strings{"a:keydown 110 0", "a:keyup 110 1", "a:keydown 111 0", "a:keyup 111 1"}));
    MoveTo(150, 150);
    Press(0, 150, 150);
    KeyEvent(EVENT_KEY_DOWN, 65);
    TakeMouse();
    FrameEnable(a, 0);
    Release(0, 150, 150);
    KeyEvent(EVENT_KEY_UP, 65);
    EXPECT_EQ(TakeMouse(), (Strings{"a:keyup 65 0", "a:up b0 f0 (50,50) v0 s0 m0", "a:hover 0"}));
    EXPECT_EQ(FrameGetMouseFocus(), 0u);
}

// A press outside an open ephemeral frame (and not on its parent) destroys it
// before the press is delivered; inside or on the parent it stays; Escape
// closes it and is not delivered as a key; a nested one hands back to its
// ephemeral ancestor.
TEST_F(FrMouseTest, EphemeralFramesCloseOnPressOutsideAndEscape) {
    FrameId owner = M('o', 100, 100, 300, 300);
    FrameId other = M('x', 1000, 100, 100, 100);
    FrameRegisterKey(other, 9, 0);
    FrameId menu = M('e', 50, 50, 100, 100, owner, FRAME_STYLE_EPHEMERAL);
    Press(0, 110, 110);  // on the parent
    Release(0, 110, 110);
    EXPECT_TRUE(FrameIsValid(menu));
    FrameId sub = M('s', 10, 10, 20, 20, menu, FRAME_STYLE_EPHEMERAL);
    EXPECT_TRUE(FrameIsValid(menu));
    KeyEvent(EVENT_KEY_DOWN, 9);
    KeyEvent(EVENT_KEY_UP, 9);
    EXPECT_FALSE(FrameIsValid(sub));
    EXPECT_TRUE(FrameIsValid(menu));
    TakeMouse();
    Press(0, 1050, 150);
    Release(0, 1050, 150);
    EXPECT_FALSE(FrameIsValid(menu));
    EXPECT_EQ(TakeMouse(), (Strings{"o:hover 0", "x:hover 1", "x:down b0 f0 (50,50) v1 s1 m0",
                                    "x:up b0 f0 (50,50) v1 s0 m0"}));
    // With none open, Escape is a key again.
    KeyEvent(EVENT_KEY_DOWN, 9);
    EXPECT_EQ(TakeMouse(), (Strings{"x:keydown 9 0"}));
    // A new ephemeral frame outside the open one replaces it.
    FrameId one = M('1', 0, 0, 10, 10, 0, FRAME_STYLE_EPHEMERAL);
    M('2', 20, 0, 10, 10, 0, FRAME_STYLE_EPHEMERAL);
    EXPECT_FALSE(FrameIsValid(one));
}

struct DragRow {
    const char* name;
    uint32_t    dragFlags;
    int32_t     accept;  // what the target answers to 42 (0: never accepts)
    bool        escape;
    Strings     expected;
};

// Drags from s to t: release to drop, click to drop, Escape, and a target
// that never accepts. The drop comes before the end; 41 with 0 after both.
TEST_F(FrMouseTest, DragAndDrop) {
    const DragRow rows[] = {
        {"release to drop", 0, 7, false,
         {"s:dragmove r0 dataab", "t:enter 1", "t:over (50,50) op3",
          "s:dragmove r7 dataab", "t:over (50,50) op3", "t:drop (50,50) op3", "s:end r7 dataab", "t:enter 0",
          "s:up b0 f0 (250,50) v0 s0 m0"}},
        {"click to drop", 1, 7, false,
         {"s:up b0 f0 (50,50) v1 s0 m0", "s:dragmove r0 dataab", "t:enter 1",
          "t:over (50,50) op3", "s:dragmove r7 dataab", "t:over (50,50) op3", "t:drop (50,50) op3",
          "s:end r7 dataab", "t:enter 0"}},
        {"escape", 0, 7, true,
         {"s:dragmove r0 dataab", "t:enter 1", "t:over (50,50) op3",
          "s:dragmove r7 dataab", "s:end r0 dataab", "t:enter 0", "s:up b0 f0 (250,50) v0 s0 m0"}},
        {"never accepts", 0, 0, false,
         {"s:dragmove r0 dataab", "t:enter 1", "t:over (50,50) op3",
          "s:dragmove r0 dataab", "t:over (50,50) op3", "s:end r0 dataab", "t:enter 0",
          "s:up b0 f0 (250,50) v0 s0 m0"}},
    };
    for (const DragRow& row : rows) {
        SCOPED_TRACE(row.name);
        FrameId s = M('s', 100, 100, 100, 100);
        FrameId t = M('t', 300, 100, 100, 100);
        FrameSetMouseFlags(t, FRAME_MOUSE_DROP, 0);
        g_mouseAccept[t] = row.accept;
        MoveTo(150, 150);
        Press(0, 150, 150);
        TakeMouse();
        Press(0, 150, 150);  // a button already held: dropped
        if (row.dragFlags & 1)
            Release(0, 150, 150);
        char data[] = "ab";
        FrameDragStart(s, 0, row.dragFlags, 3, data, sizeof(data));
        data[0] = 'z';  // the drag holds a copy
        EXPECT_TRUE(FrameIsDragging());
        MoveTo(350, 150);
        EXPECT_EQ(FrameGetDragTarget(), t);
        EXPECT_TRUE(FrameLookup(t)->state & FRAME_STATE_DRAG_OVER);
        if (row.escape)
            KeyEvent(EVENT_KEY_DOWN, 9);
        else if (row.dragFlags & 1)
            Press(0, 350, 150);
        Release(0, 350, 150);
        EXPECT_FALSE(FrameIsDragging());
        EXPECT_FALSE(FrameLookup(t)->state & FRAME_STATE_DRAG_OVER);
        Strings got = TakeMouse();
        // The hover after the drag is the next render tick's business.
        EXPECT_EQ(got, row.expected);
        FrameDestroy(s);
        FrameDestroy(t);
        TakeMouse();
    }
}

// A handler destroying its frame in the press: nothing is left behind, and the
// release finds no holder. A drag source destroyed during the drag ends it.
TEST_F(FrMouseTest, DestroyedHoldersAndSources) {
    FrameId a = M('a', 100, 100, 100, 100);
    g_mouseDestroyOnDown = a;
    Press(0, 150, 150);
    Release(0, 150, 150);
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_EQ(TakeMouse(), (Strings{"a:hover 1", "a:down b0 f0 (50,50) v1 s1 m0"}));
    FrameId s = M('s', 100, 100, 100, 100);
    FrameId t = M('t', 300, 100, 100, 100);
    FrameSetMouseFlags(t, FRAME_MOUSE_DROP, 0);
    MoveTo(150, 150);
    FrameDragStart(s, 0, 0, 1, nullptr, 0);
    MoveTo(350, 150);
    TakeMouse();
    FrameDestroy(s);
    EXPECT_FALSE(FrameIsDragging());
    EXPECT_EQ(FrameGetDragTarget(), 0u);
    EXPECT_EQ(TakeMouse(), (Strings{"t:enter 0"}));
}

// The drag frame follows the pointer (less its grab offset), is never the
// drop target, and closes when the drop ends the drag: 40 before 38.
TEST_F(FrMouseTest, DragFrameFollowsThePointer) {
    FrameId s = M('s', 100, 100, 100, 100);
    FrameId t = M('t', 300, 100, 100, 100);
    FrameSetMouseFlags(t, FRAME_MOUSE_DROP, 0);
    g_mouseAccept[t] = 1;
    MoveTo(150, 150);
    Press(0, 150, 150);
    FrameDragStart(s, 0, 0, 1, nullptr, 0);
    FrameId art = FrameDragFrameCreate(0, MouseProc, 0, {10, 5});
    g_mouseName[art] = 'd';
    FrameSetSize(art, {20, 20});
    MoveTo(350, 160);
    FrameLayoutPass();
    FrameRect o = FrameGetOuterRect(art);
    EXPECT_EQ(o.left, 340.0f);
    EXPECT_EQ(o.bottom, 155.0f);
    EXPECT_EQ(FrameGetDragTarget(), t);
    MoveTo(352, 161);
    FrameLayoutPass();
    EXPECT_EQ(FrameGetOuterRect(art).left, 342.0f);
    TakeMouse();
    Release(0, 352, 161);
    EXPECT_FALSE(FrameIsValid(art));
    EXPECT_EQ(FrameGetDragFrame(), 0u);
    EXPECT_EQ(TakeMouse(), (Strings{"t:over (52,61) op1", "t:drop (52,61) op1", "s:end r1 data-", "t:enter 0",
                                    "s:up b0 f0 (252,61) v0 s0 m0"}));
}

}  // namespace

// ---- The hit test against a walk over the records ----------------------------------
//
// The hit test walks a copy of what it reads of each frame. The reference here
// walks the draw list's records themselves, front to back: a frame whose mouse
// flags hold the mask and whose parent's clip holds the point hears 23 (result
// 1 inside its outer rect, else 0, then as the handler left it) and, on 1, 22;
// the first non-zero answer of a frame not fading out to its end is the hit; a
// modal frame not fading out ends the walk.

namespace {

std::vector<std::string>   g_hitLog;
std::map<FrameId, int64_t> g_hitAnswer;  // what a frame answers to 23, if it answers
std::function<void()>      g_hitOnce;    // run by the next frame that hears 23

int32_t HitProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_HIT_TEST_CHILD || hdr->msgId == FRAME_MSG_HIT_TEST) {
        auto* m = reinterpret_cast<const FrameMsgHitTest*>(w);
        char  text[96];
        std::snprintf(text, sizeof(text), "%u:%u (%g,%g) %gx%g r%u", hdr->frameId, hdr->msgId, m->x, m->y, m->width,
                      m->height, *m->result);
        g_hitLog.push_back(text);
        if (hdr->msgId == FRAME_MSG_HIT_TEST_CHILD) {
            auto it = g_hitAnswer.find(hdr->frameId);
            if (it != g_hitAnswer.end())
                *m->result = uint32_t(it->second);
            if (g_hitOnce) {
                auto once = std::move(g_hitOnce);
                g_hitOnce = nullptr;
                once();
            }
        }
    }
    return FrameDefProc(hdr, w, l);
}

bool InRect(const FrameRect& r, FramePoint p) {
    return r.left <= p.x && p.x < r.right && r.bottom <= p.y && p.y < r.top;
}

Frame* ReferenceHit(FramePoint p, uint32_t mask, uint32_t* element) {
    *element            = 0;
    uint32_t      count = 0;
    Frame* const* list  = FrameGetDrawList(&count);
    for (uint32_t i = count; i-- > 0;) {
        Frame* f       = list[i];
        bool   leaving = FrameLeaving(f);
        if ((f->mouse.flags & mask) == mask && InRect(FrameClippedTo(f), p)) {
            const FrameRect& o = f->rect.outer;
            uint32_t         r = InRect(o, p) ? 1 : 0;
            FrameMsgHitTest  outer{p.x - o.left, p.y - o.bottom, o.right - o.left, o.top - o.bottom, &r};
            FrameMsgSend(f, FRAME_MSG_HIT_TEST_CHILD, reinterpret_cast<uintptr_t>(&outer), 0);
            if (r == 1) {
                const FrameRect& c = f->rect.content;
                FrameMsgHitTest  inner{p.x - c.left, p.y - c.bottom, c.right - c.left, c.top - c.bottom, &r};
                FrameMsgSend(f, FRAME_MSG_HIT_TEST, reinterpret_cast<uintptr_t>(&inner), 0);
            }
            if (r && !leaving) {
                *element = r;
                return f;
            }
        }
        if ((f->style & FRAME_STYLE_MODAL) && !leaving)
            break;
    }
    return nullptr;
}

// One hit test by both walks: the frame, the element and every message heard.
std::string HitOf(float x, float y, uint32_t mask, bool reference) {
    FrameMouseEvent evt{0, 0, x / kMouseW, y / kMouseH, 0, 0};
    uint32_t        element = 0;
    g_hitLog.clear();
    Frame* hit = reference ? ReferenceHit(FrameMousePoint(evt), mask, &element) : FrameMouseHitTest(evt, mask, &element);
    std::string out = "hit " + std::to_string(hit ? hit->msg.frameId : 0) + " e" + std::to_string(element);
    for (const std::string& line : g_hitLog)
        out += " | " + line;
    g_hitLog.clear();
    return out;
}

class FrHitWalkTest : public FrameMouseTest {
protected:
    void SetUp() override {
        FrameMouseTest::SetUp();
        g_hitLog.clear();
        g_hitAnswer.clear();
        g_hitOnce = nullptr;
    }
    void TearDown() override {
        g_hitOnce = nullptr;
        FrameMouseTest::TearDown();
    }
    FrameId H(FrameId parent, float x, float y, float w, float h, FrameProc proc = HitProc, uint32_t style = 0) {
        FrameId id = FrameCreate(parent ? parent : m_root, style, 0, proc, 0, nullptr);
        FrameSetRect(id, {x, y}, {w, h});
        FrameLayoutPass();
        return id;
    }
};

// Random trees of frames with and without procedures, clipping, modal, popup
// and fading frames, answers that pass through or name an element outside the
// rect; between rounds one change of the kinds the copy must follow.
TEST_F(FrHitWalkTest, AgreesWithTheWalkOverTheRecordsOnRandomTrees) {
    const uint32_t masks[] = {FRAME_MOUSE_HOVER, FRAME_MOUSE_LEFT, FRAME_MOUSE_DROP, FRAME_MOUSE_WHEEL};
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        auto         pick = [&](uint32_t n) { return uint32_t(rng() % n); };
        auto         real = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
        std::vector<FrameId> ids{m_root};
        for (int i = 0; i < 150; ++i) {
            uint32_t style = (pick(6) == 0 ? uint32_t(FRAME_STYLE_CLIP) : 0u) |
                             (pick(25) == 0 ? uint32_t(FRAME_STYLE_MODAL) : 0u) |
                             (pick(40) == 0 ? uint32_t(FRAME_STYLE_POPUP) : 0u);
            FrameId id = H(ids[pick(uint32_t(ids.size()))], real(-60, 500), real(-60, 400), real(5, 600),
                           real(5, 500), pick(2) ? HitProc : nullptr, style);
            FrameSetMouseFlags(id, pick(64), ~0u);
            if (pick(5) == 0)
                g_hitAnswer[id] = pick(3);
            if (pick(30) == 0)
                FrameFadeOpacity(id, 1, 0, 10, FRAME_FADE_DESTROY);
            ids.push_back(id);
        }
        for (int round = 0; round < 30; ++round) {
            for (int k = 0; k < 20; ++k) {
                float    x = real(0, kMouseW), y = real(0, kMouseH);
                uint32_t mask = masks[pick(4)];
                ASSERT_EQ(HitOf(x, y, mask, false), HitOf(x, y, mask, true))
                    << "round " << round << " at (" << x << "," << y << ") mask " << mask;
            }
            FrameId f = ids[1 + pick(uint32_t(ids.size() - 1))];
            if (!FrameIsValid(f))
                continue;
            switch (pick(8)) {
                case 0: FrameSetMouseFlags(f, pick(64), pick(64)); break;
                case 1:
                    FrameSetRect(f, {real(-60, 500), real(-60, 400)}, {real(5, 600), real(5, 500)});
                    FrameLayoutPass();
                    break;
                case 2: FrameSubclass(f, HitProc, 0); break;
                case 3: {
                    CMsg& msg = FrameLookup(f)->msg;
                    if (msg.m_classes.Count() > 0)
                        FrameUnsubclass(f, msg.m_classes.Count() - 1);
                    break;
                }
                case 4: FrameFadeOpacity(f, 1, 0, 10, FRAME_FADE_DESTROY); break;
                case 5: FrameDestroy(f); break;
                case 6: FrameShow(f, pick(2)); break;
                default: FrameSetScreenSize(uint32_t(kMouseW), uint32_t(kMouseH), pick(2) ? 1.0f : 1.25f); break;
            }
        }
        FrameDestroyChildren(m_root);
        g_hitAnswer.clear();
        FrameSetScreenSize(uint32_t(kMouseW), uint32_t(kMouseH), 1.0f);
    }
}

// A hit-test handler of the frame in front changes the frame behind it (a
// plain frame, no procedure): the rest of the walk sees the change.
TEST_F(FrHitWalkTest, AHandlerChangingAFrameBehindItIsSeenByTheRestOfTheWalk) {
    struct Case {
        const char*                  what;
        std::function<void(FrameId)> change;
        bool                         behindHit;
    } cases[] = {
        {"nothing", [](FrameId) {}, true},
        {"mouse flags", [](FrameId b) { FrameSetMouseFlags(b, 0, FRAME_MOUSE_HOVER); }, false},
        {"moved away",
         [](FrameId b) {
             FrameSetRect(b, {1500, 900}, {50, 50});
             FrameLayoutPass();
         },
         false},
        {"a procedure that passes", [](FrameId b) { FrameSubclass(b, HitProc, 0); }, false},
        {"fading out", [](FrameId b) { FrameFadeOpacity(b, 1, 0, 10, FRAME_FADE_DESTROY); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameId behind = H(0, 100, 100, 300, 300, nullptr);
        FrameId front  = H(0, 150, 150, 100, 100);
        g_hitAnswer[front] = 0;  // passes through
        // The walk has taken its copy before the change.
        EXPECT_EQ(HitOf(200, 200, FRAME_MOUSE_HOVER, false),
                  "hit " + std::to_string(behind) + " e1 | " + std::to_string(front) + ":23 (50,50) 100x100 r1");
        g_hitAnswer[behind] = 0;
        g_hitOnce           = [&c, behind] { c.change(behind); };
        std::string got     = HitOf(200, 200, FRAME_MOUSE_HOVER, false);
        std::string front23 = std::to_string(front) + ":23 (50,50) 100x100 r1";
        if (c.behindHit)
            EXPECT_EQ(got, "hit " + std::to_string(behind) + " e1 | " + front23);
        else if (std::string(c.what) == "a procedure that passes")
            EXPECT_EQ(got, "hit 0 e0 | " + front23 + " | " + std::to_string(behind) + ":23 (100,100) 300x300 r1");
        else
            EXPECT_EQ(got, "hit 0 e0 | " + front23);
        FrameDestroyChildren(m_root);
        g_hitAnswer.clear();
    }
}

}  // namespace
