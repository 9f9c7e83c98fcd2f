// Touch input through the whole road: finger events pushed into SDL's own
// queue, read by the window layer and the event system of a real interactive
// context (FrameRig), and routed by the frame system to frames that record
// what they get.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Engine/Event/EvtInput.h"
#include "support/FrameRig.h"
#include "support/LogCapture.h"

namespace {

using TcStrings = std::vector<std::string>;

TcStrings               g_tcLog;
std::map<FrameId, char> g_tcName;
FrameId                 g_tcTaker;      // takes message 61
FrameId                 g_tcLooker;     // asks for mouse-look at its press

std::string TcName(FrameId id) {
    auto it = g_tcName.find(id);
    return it == g_tcName.end() ? "?" : std::string(1, it->second);
}

int32_t TcProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    char text[96] = {};
    switch (hdr->msgId) {
        case FRAME_MSG_MOUSE_DOWN:
        case FRAME_MSG_MOUSE_UP: {
            auto* m = reinterpret_cast<const FrameMouseMsg*>(w);
            std::snprintf(text, sizeof(text), "%s f%u v%u", hdr->msgId == FRAME_MSG_MOUSE_DOWN ? "down" : "up",
                          m->flags, m->value);
            break;
        }
        case FRAME_MSG_MOUSE_DELTA: {
            auto* m = reinterpret_cast<const FrameMouseMsg*>(w);
            std::snprintf(text, sizeof(text), "delta %.2f %.2f", m->x, m->y);
            break;
        }
        case FRAME_MSG_TOUCH_CANCEL:
        case FRAME_MSG_TOUCH_DOWN:
        case FRAME_MSG_TOUCH_MOVE:
        case FRAME_MSG_TOUCH_UP: {
            static const char* names[4] = {"cancel", "tdown", "tmove", "tup"};
            auto*              t        = reinterpret_cast<const FrameTouchMsg*>(w);
            // Points to the nearest 2 units: a pixel's rounding on the way in.
            std::snprintf(text, sizeof(text), "%s i%u (%ld,%ld) v%u a%u s%x", names[hdr->msgId - 60], t->index,
                          std::lround(t->x / 2) * 2, std::lround(t->y / 2) * 2, t->value, t->ancestor, t->touchState);
            if (hdr->msgId == FRAME_MSG_TOUCH_DOWN && hdr->frameId == g_tcTaker)
                *reinterpret_cast<uint32_t*>(l) = 1;
            break;
        }
        default: break;
    }
    if (text[0])
        g_tcLog.push_back(TcName(hdr->frameId) + ":" + text);
    if (hdr->msgId == FRAME_MSG_MOUSE_DOWN && hdr->frameId == g_tcLooker)
        FrameBeginMouseLook(0);
    return FrameDefProc(hdr, w, l);
}

TcStrings TcTake() {
    TcStrings out = std::move(g_tcLog);
    g_tcLog.clear();
    return out;
}

class TcTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_tcLog.clear();
        g_tcName.clear();
        g_tcTaker = g_tcLooker = 0;
        ASSERT_TRUE(rig.Ready());
        rig.Step();
        root = FrameGetRootSize();
    }
    void TearDown() override { g_tcName.clear(); }

    FrameId Make(char name, FrameId parent, float x, float y, float w, float h) {
        FrameId id   = FrameCreate(parent, 0, 0, TcProc, 0, nullptr);
        g_tcName[id] = name;
        FrameSetRect(id, {x, y}, {w, h});
        return id;
    }
    // A finger at a point in UI units (y up), pushed into SDL's queue and
    // read in the next pass of the context.
    void Finger(uint32_t type, SDL_FingerID id, float x, float y, uint32_t ms = 16) {
        SDL_Event e{};
        e.type             = type;
        e.tfinger.touchId  = 1;
        e.tfinger.fingerId = id;
        e.tfinger.x        = x / root.width;
        e.tfinger.y        = 1 - y / root.height;
        e.tfinger.windowID = 0;  // the newest window: the device's
        SDL_PushEvent(&e);
        rig.Step(ms);
    }

    FrameRig  rig;
    FrameSize root{};
};

// Taps on a frame that takes no touches work it as a mouse (flag bit 2 marks
// touch); a second tap of the same finger within 500 ms is a double click.
TEST_F(TcTest, TapsDriveTheMouse) {
    Make('t', 0, 100, 100, 200, 200);
    rig.Step();
    Finger(SDL_FINGERDOWN, 1, 200, 200);
    Finger(SDL_FINGERUP, 1, 200, 200, 100);
    Finger(SDL_FINGERDOWN, 1, 200, 200);
    Finger(SDL_FINGERUP, 1, 200, 200, 600);
    Finger(SDL_FINGERDOWN, 1, 200, 200);
    Finger(SDL_FINGERUP, 1, 200, 200);
    EXPECT_EQ(TcTake(), (TcStrings{"t:down f4 v1", "t:up f4 v1", "t:down f5 v1", "t:up f4 v1", "t:down f4 v1",
                                   "t:up f4 v1"}));
}

// A frame that takes the touch keeps it: its moves follow (value 0 once the
// finger left it), no mouse is emulated, and a second finger on it (no
// FRAME_TOUCH_MULTI) only drives the mouse. Its destruction ends the touch,
// heard by the frame before its classes go, at the screen's lower left; the
// finger's later release reaches nobody.
TEST_F(TcTest, TakenTouchesStayWithTheirFrame) {
    FrameId k = Make('k', 0, 100, 100, 200, 200);
    FrameSetTouchFlags(k, FRAME_TOUCH_DOWN, 0);
    g_tcTaker = k;
    rig.Step();
    Finger(SDL_FINGERDOWN, 1, 150, 150);
    Finger(SDL_FINGERMOTION, 1, 250, 150);
    Finger(SDL_FINGERMOTION, 1, 500, 150);
    Finger(SDL_FINGERUP, 1, 500, 150);
    EXPECT_EQ(TcTake(), (TcStrings{"k:tdown i0 (50,50) v1 a0 s1", "k:tmove i0 (150,50) v1 a0 s1",
                                   "k:tmove i0 (400,50) v0 a0 s1", "k:tup i0 (400,50) v0 a0 s0"}));
    Finger(SDL_FINGERDOWN, 1, 150, 150);
    Finger(SDL_FINGERDOWN, 2, 250, 250);
    Finger(SDL_FINGERUP, 2, 250, 250);
    EXPECT_EQ(TcTake(), (TcStrings{"k:tdown i0 (50,50) v1 a0 s1", "k:down f4 v1", "k:up f4 v1"}));
    FrameDestroy(k);
    EXPECT_EQ(TcTake(), TcStrings{"k:tup i0 (-100,-100) v0 a0 s0"});
    Finger(SDL_FINGERUP, 1, 150, 150);
    EXPECT_EQ(TcTake(), TcStrings{});
}

// A touch on a frame without touch flags reaches its nearest ancestor that
// takes touches, marked as an ancestor's; the touch also works the mouse.
TEST_F(TcTest, AncestorsGetTouchesOfTheirChildren) {
    FrameId p = Make('p', 0, 100, 100, 400, 400);
    FrameSetTouchFlags(p, FRAME_TOUCH_DOWN, 0);
    FrameSetMouseFlags(p, 0, ~0u);
    Make('c', p, 100, 100, 100, 100);
    rig.Step();
    Finger(SDL_FINGERDOWN, 1, 250, 250);
    Finger(SDL_FINGERUP, 1, 250, 250);
    EXPECT_EQ(TcTake(), (TcStrings{"c:down f4 v1", "p:tdown i0 (150,150) v1 a1 s1", "p:tup i0 (150,150) v0 a1 s0",
                                   "c:up f4 v1"}));
}

// With mouse-look on for the mouse touch, its moves become motion scaled by
// the look scale, which is never below 0.01.
TEST_F(TcTest, MouseLookScalesTheMotion) {
    g_tcLooker = Make('l', 0, 0, 0, 600, 600);
    rig.Step();
    FrameSetTouchLookScale(0.001f);
    Finger(SDL_FINGERDOWN, 1, 100, 100);
    Finger(SDL_FINGERMOTION, 1, 300, 100);
    Finger(SDL_FINGERUP, 1, 300, 100);
    char want[64];
    // 200 units of finger travel, a hundredth of it, in root units.
    std::snprintf(want, sizeof(want), "l:delta %.2f %.2f", 200 / root.width * 0.01f * root.width, 0.0f);
    EXPECT_EQ(TcTake(), (TcStrings{"l:down f4 v1", want, "l:up f4 v1"}));
    FrameSetTouchLookScale(1);
}

// A replayed recording is outside data: a touch index that does not fit the
// state masks is dropped with one log line.
TEST_F(TcTest, ReplayedTouchIndexBeyondTheMasksIsDropped) {
    FrameId k = Make('k', 0, 0, 0, 600, 600);
    FrameSetTouchFlags(k, FRAME_TOUCH_DOWN, 0);
    rig.Step();
    LogCapture       log;
    EvtOsTouchData   d{40, 0.1f, 0.1f, 0, 0};
    uint32_t         consumed = 0;
    EvtMsg           msg{0, EVENT_TOUCH_DOWN, sizeof(d), &consumed, nullptr};
    FrameRouteInput(msg, &d);
    msg.id = EVENT_TOUCH_UP;
    FrameRouteInput(msg, &d);
    EXPECT_EQ(TcTake(), TcStrings{});
    EXPECT_EQ(log.Count(u"touch index 40"), 2u);
}

}  // namespace
