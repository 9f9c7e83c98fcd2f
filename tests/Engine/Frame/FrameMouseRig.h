// Mouse and key events handed to the frame system's input handler as the
// event system delivers them: points given in UI units of a 1920 x 1080
// screen (y up) and posted normalised.
#pragma once
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"
#include "FrameRig.h"

namespace frame_rig {

constexpr float kMouseW = 1920, kMouseH = 1080;

inline void MouseEvent(EvtId id, uint32_t button, float x, float y, uint32_t flag = 0, uint32_t mods = 0) {
    EvtOsMouseData d{button, flag, x / kMouseW, y / kMouseH, 0, mods};
    uint32_t       consumed = 0;
    EvtMsg         msg{0, id, sizeof(d), &consumed, nullptr};
    FrameRouteInput(msg, &d);
}
inline void MoveTo(float x, float y) { MouseEvent(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, x, y); }
inline void Press(uint32_t b, float x, float y, uint32_t flag = 0) { MouseEvent(EVENT_MOUSE_DOWN, b, x, y, flag); }
inline void Release(uint32_t b, float x, float y) { MouseEvent(EVENT_MOUSE_UP, b, x, y); }
inline void Turn(float delta) {
    EvtOsWheelData d{delta, 0, 0, 0, 0, 0};
    uint32_t       consumed = 0;
    EvtMsg         msg{0, EVENT_MOUSE_WHEEL, sizeof(d), &consumed, nullptr};
    FrameRouteInput(msg, &d);
}
inline void KeyEvent(EvtId id, uint32_t key) {
    EvtOsKeyData d{key, 0, 0};
    uint32_t     consumed = 0;
    EvtMsg       msg{0, id, sizeof(d), &consumed, nullptr};
    FrameRouteInput(msg, &d);
}

// The rig's root on a 1920 x 1080 screen, taking no mouse input itself.
class FrameMouseTest : public FrameTest {
protected:
    void SetUp() override {
        FrameSystemResetMetrics();
        FrameSetScreenSize(uint32_t(kMouseW), uint32_t(kMouseH), 1.0f);
        FrameTest::SetUp();
        FrameSetMouseFlags(m_root, 0, ~0u);
    }
    void TearDown() override {
        FrameTest::TearDown();
        FrameSystemResetMetrics();
    }
};

}  // namespace frame_rig
