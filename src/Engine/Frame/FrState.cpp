// Frame state: the state word and the rules that read it (enabled, shown,
// visible, accepts input), the style word, the user value, the hideable
// counter, pixel snapping and the event system's input state.
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Math.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"

namespace {

int32_t s_hideableCounter;
float   s_pixelSize = 1.0f;

Frame* Checked(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameLookup(frameId);
}

// Set or clear one bit through the state change.
void SetBit(Frame* frame, uint32_t bit, bool on) {
    FrameStateChange(frame, on ? bit : 0, on ? 0 : bit, 0);
}

// Enable and show: toggle the bit only when the state differs, then tell the
// frame with the caller's value unchanged.
void SetSwitch(Frame* frame, uint32_t offBit, uint32_t msgId, uint32_t value) {
    bool on = !(frame->state & offBit);
    if (on == (value != 0))
        return;
    FrameId id = frame->msg.frameId;
    FrameStateChange(frame, 0, 0, offBit);
    // A part's message (a cancelled key) may have destroyed the frame.
    if (FrameFind(id) == frame)
        FrameMsgSend(frame, msgId, value, 0);
}

}  // namespace

void FrameStateTellParts(Frame* frame, uint32_t newState, uint32_t changed) {
    if (!(changed & FRAME_STATE_WATCHED)) {
        // A frame newly laid out concerns the gamepad cursor alone; the pass
        // sets the bit on every frame it lays out.
        FrameGamepadOnState(frame, newState, changed);
        return;
    }
    FrameCacheOnState(frame, newState, changed);
    FrameContentOnState(frame, newState, changed);
    FrameGamepadOnState(frame, newState, changed);
    FrameId id = frame->msg.frameId;
    FrameKeyOnState(frame, newState, changed);
    // The key and mouse parts send messages whose handlers may destroy the frame.
    if (FrameFind(id) != frame)
        return;
    FrameMouseOnState(frame, newState, changed);
    if (FrameFind(id) != frame)
        return;
    FrameTextOnState(frame, newState, changed);
}

void FrameStateOnStyle(Frame* frame) {
    uint32_t set = 0;
    if (frame->style & FRAME_STYLE_CREATE_HIDDEN)
        set |= FRAME_STATE_HIDDEN;
    if (frame->style & FRAME_STYLE_CREATE_DISABLED)
        set |= FRAME_STATE_DISABLED;
    if (set)
        FrameStateChange(frame, set, 0, 0);
}

// ---- Enabled, shown, visible ------------------------------------------------------

void FrameEnable(FrameId frameId, uint32_t enable) {
    SetSwitch(Checked(frameId), FRAME_STATE_DISABLED, FRAME_MSG_ENABLE, enable);
}

bool FrameIsEnabled(FrameId frameId) {
    return !(Checked(frameId)->state & FRAME_STATE_DISABLED);
}

bool FrameIsInputEnabled(FrameId frameId) {
    for (const FrameRelation* rel = &Checked(frameId)->relation; rel; rel = rel->parent) {
        const Frame* frame = rel->frame;
        if (frame->state & FRAME_STATE_DISABLED)
            return false;
        if (frame->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            return true;
    }
    return true;
}

void FrameShow(FrameId frameId, uint32_t show) {
    SetSwitch(Checked(frameId), FRAME_STATE_HIDDEN, FRAME_MSG_SHOW, show);
}

void FrameSetShown(FrameId frameId, uint32_t show) {
    if (frameId)
        FrameShow(frameId, show);
}

bool FrameIsShown(FrameId frameId) {
    return !(Checked(frameId)->state & FRAME_STATE_HIDDEN);
}

bool FrameIsVisible(FrameId frameId) {
    for (const FrameRelation* rel = &Checked(frameId)->relation; rel; rel = rel->parent)
        if (rel->frame->state & FRAME_STATE_INVISIBLE_MASK)
            return false;
    return true;
}

bool FrameIsDestroying(FrameId frameId) {
    return Checked(frameId)->state & FRAME_STATE_DESTROYING;
}

bool FrameHasKeyFocus(FrameId frameId) {
    return Checked(frameId)->state & FRAME_STATE_KEY_FOCUS;
}

bool FrameHasMouseFocus(FrameId frameId) {
    return Checked(frameId)->state & FRAME_STATE_MOUSE_FOCUS;
}

void FrameSetRender3d(FrameId frameId, uint32_t enable) {
    SetBit(Checked(frameId), FRAME_STATE_NO_RENDER_3D, !enable);
}

void FrameSetOpacityByMsg(FrameId frameId, uint32_t enable) {
    SetBit(Checked(frameId), FRAME_STATE_OPACITY_BY_MSG, enable != 0);
}

void FrameSetUiHideable(FrameId frameId, uint32_t hideable) {
    SetBit(Checked(frameId), FRAME_STATE_UI_HIDEABLE, hideable != 0);
}

// Calls nest: two hides need two shows.
void FrameShowHideableFrames(bool show) {
    bool wasShown = s_hideableCounter >= 0;
    s_hideableCounter += show ? 1 : -1;
    if (wasShown != (s_hideableCounter >= 0)) {
        FrameCacheInvalidate();
        FrameMouseOweHoverTest();
    }
}

bool FrameAreHideableFramesShown() {
    return s_hideableCounter >= 0;
}

int32_t FrameGetHideableCounter() {
    return s_hideableCounter;
}

uint32_t FrameTestStyles(FrameId frameId, uint32_t mask) {
    return Checked(frameId)->style & mask;
}

uint32_t FrameGetUserValue(FrameId frameId) {
    return Checked(frameId)->userValue;
}

void FrameSetUserValue(FrameId frameId, uint32_t value) {
    Checked(frameId)->userValue = value;
}

// ---- Pixel snapping -----------------------------------------------------------------

void FrameSetSnapPixelSize(float pixelSize) {
    ASSERT(pixelSize > 0.0f);
    s_pixelSize = pixelSize;
}

float FrameGetSnapPixelSize() {
    return s_pixelSize;
}

float FrameSnapToPixel(float length) {
    return std::ceil(length / s_pixelSize - 0.01f) * s_pixelSize;
}

void FrameSnapRect(float rect[4]) {
    for (int i = 0; i < 4; ++i)
        rect[i] = FrameSnapToPixel(rect[i]);
}

void FrameSnapPoint(FramePoint* out, FramePoint point) {
    out->x = float(MathRound(point.x / s_pixelSize)) * s_pixelSize;
    out->y = float(MathRound(point.y / s_pixelSize)) * s_pixelSize;
}

// ---- Input state ----------------------------------------------------------------------

bool FrameIsKeyHeld(uint32_t key) {
    return EvtOsIsKeyDown(key);
}

bool FrameGetOsKeyState(uint32_t key) {
    return EvtOsIsKeyDown(key);
}

bool FrameIsKeyToggled(uint32_t key) {
    return EvtOsIsKeyToggled(key);
}

bool FrameIsMouseButtonDown(uint32_t button) {
    return EvtOsIsButtonDown(button);
}
