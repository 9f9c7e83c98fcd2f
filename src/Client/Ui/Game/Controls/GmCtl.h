// Small controls of the game view: the virtual joystick of the touch layout,
// the selection highlight behind list rows, and the edit box that gives up
// the keyboard focus when editing ends.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// ---- Virtual joystick --------------------------------------------------------------------
//
// Notifications to the parent: 7 with a GmCtlJoystickReport* on every
// accepted movement; 8 with 1 (a drag started) or 0 (it ended).

struct GmCtlJoystickResponse {
    uint32_t mode;      // 1: the output is the stick times its length to the exponent
    float    exponent;
};
struct GmCtlJoystickReport {
    float stickX, stickY, outputX, outputY;
};
constexpr float GM_CTL_JOYSTICK_RADIUS = 30;  // the knob is 60 x 60

int32_t GmCtlVirtualJoystickProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlVirtualJoystickKnobProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
void    GmCtlVirtualJoystickSetEnabled(FrameId frameId, int32_t enabled);
// The stick (offset / 30 within the unit disc) and the curved output of a
// knob pushed by `offset` from where it landed.
GmCtlJoystickReport GmCtlJoystickStick(FramePoint offset, const GmCtlJoystickResponse& response);

// ---- Selection highlight and focus-releasing edit box -----------------------------------

int32_t GmCtlSelectionProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlEditFocusProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
