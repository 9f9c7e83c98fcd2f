// The virtual joystick, the selection highlight and the focus-releasing edit box.
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Game/Controls/GmCtl.h"
#include "Client/Ui/UiArtHighlight.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Gr/GrBuild.h"

namespace {

// Turns a press on an area into a stick under the finger or cursor, and adds two small frame
// procedures beside it. A press spawns a knob child centred on the press point, and later movement
// goes to that knob, which sums it, works out a report and notifies the joystick, which passes the
// report on to its own parent. Releasing the same pointer destroys the knob. The selection
// highlight keeps its state in the frame's record word instead of an object, and the edit box
// gives up key focus on chosen notifications.
constexpr uint32_t               CHILD_KNOB = 1;
// Mode 1 bends the output by a power of the deflection. With exponent 3 a half push gives 0.5 *
// 0.125 = 0.0625, while a full push still gives 1.
constexpr GmCtlJoystickResponse  kDefaultResponse{1, 3.0f};
constexpr float                  KNOB_SIZE = 2 * GM_CTL_JOYSTICK_RADIUS, HANDLE_SIZE = 26;

// Shared by the knobs: built when the knob class is initialised and closed when it is terminated.
HGrMaterial s_joystickRectMaterial;

// One gesture at a time: a nonzero knob means a press is being followed, and new presses are
// ignored until it is dropped.
struct JoystickObj {
    FrameId               frame = 0;
    GmCtlJoystickResponse response = kDefaultResponse;
    FrameId               knob     = 0;
    // The mouse button or touch index that started the gesture, -1 for none. Both number ranges
    // can hold the same value, so byMouse has to be compared along with it.
    int32_t               pointer  = -1;
    int32_t               byMouse  = 0;
    // The last touch position. Mouse gestures don't use it, as their messages already carry
    // movement.
    FramePoint            last{0, 0};
    int32_t               enabled = 0;
};

// Lives on the stack of Spawn, so the knob has to take its values, the response included, while it
// handles its create message.
struct KnobCreate {
    float                        x, y;
    const GmCtlJoystickResponse* response;
};

struct KnobObj {
    FrameId               frame = 0;
    Ui::CLayout           layout;
    // The offset is the unclamped sum of all movement. A drag of two radii outward must come back
    // by more than one radius before the stick leaves its rim.
    FramePoint            centre{0, 0}, position{0, 0}, offset{0, 0};
    GmCtlJoystickReport   report{0, 0, 0, 0};
    GmCtlJoystickResponse response = kDefaultResponse;
};

// Callers check that no knob exists first; a second call would overwrite the handle of the first
// knob.
void Spawn(JoystickObj* o, int32_t pointer, bool byMouse, float x, float y) {
    o->pointer = pointer;
    o->byMouse = byMouse ? 1 : 0;
    const KnobCreate create{x, y, &o->response};
    o->knob = FrameCreate(o->frame, 0, CHILD_KNOB, GmCtlVirtualJoystickKnobProc, reinterpret_cast<uintptr_t>(&create),
                          nullptr);
    FrameNotifyParent(o->frame, 8, 1, 0);
}

// Ends the gesture and resets the fields that identify its pointer. The parent learns of the
// release from notification 8 with 0, since no closing report of a centred stick is sent.
void Drop(JoystickObj* o) {
    if (o->knob)
        FrameDestroy(o->knob);
    o->knob    = 0;
    o->pointer = -1;
    o->byMouse = 0;
    FrameNotifyParent(o->frame, 8, 0, 0);
}

// Takes a movement, not a position. The report is recomputed from the whole offset each time, so
// clamping one step does not distort the next.
void KnobMove(KnobObj* k, float dx, float dy) {
    if (dx == 0 && dy == 0)
        return;
    k->offset.x += dx;
    k->offset.y += dy;
    k->report = GmCtlJoystickStick(k->offset, k->response);
    // 0x20 is the bit of layer 5, where the handle is drawn; the backdrop on layer 0 stays as it
    // is.
    FrameContentClearLayers(k->frame, 0x20);
    // The parent gets a pointer into this knob's record, so it holds good no longer than the knob
    // does.
    FrameNotifyParent(k->frame, 7, reinterpret_cast<uintptr_t>(&k->report), 0);
}

void KnobDraw(const KnobObj* k, const FrameMsgContentRebuild& m) {
    if (m.layers & 0x1)
        CtlContentAddColor(k->frame, m.outer, 0x80202020, 0, nullptr);
    if ((m.layers & 0x20) && s_joystickRectMaterial) {
        // Maps the stick's -1 to 1 onto the knob's 0 to twice the radius: 0 lands in the middle,
        // 0.5 at one and a half radii.
        const float cx = (k->report.stickX + 1) * GM_CTL_JOYSTICK_RADIUS;
        const float cy = (k->report.stickY + 1) * GM_CTL_JOYSTICK_RADIUS;
        const float h  = HANDLE_SIZE / 2;
        FrameContentAddMaterial(k->frame, {cx - h, cy - h, cx + h, cy + h}, s_joystickRectMaterial, {1, 1}, {0, 0}, 5,
                                nullptr);
    }
}

}  // namespace

// Returns the clamped stick position, which places the handle, and after it the output, which is
// shaped by the response.
GmCtlJoystickReport GmCtlJoystickStick(FramePoint offset, const GmCtlJoystickResponse& response) {
    float sx = offset.x / GM_CTL_JOYSTICK_RADIUS, sy = offset.y / GM_CTL_JOYSTICK_RADIUS;
    // The limit is on the squared length, so it is about 0.003 of the radius. Below it the output
    // is exactly zero, though the handle keeps its tiny offset.
    if (sx * sx + sy * sy <= 0.00001f)
        return {sx, sy, 0, 0};
    float m = std::sqrt(sx * sx + sy * sy);
    // Clamps to the unit circle and keeps the direction. An offset of 1.5 by 2 radii has length
    // 2.5 and becomes 0.6 by 0.8.
    if (m > 1) {
        sx /= m;
        sy /= m;
        m = 1;
    }
    if (response.mode == 1) {
        // The factor multiplies a vector that already has length m, so the output's length is m to
        // the power of exponent + 1.
        const float k = std::pow(m, response.exponent);
        return {sx, sy, sx * k, sy * k};
    }
    return {sx, sy, sx, sy};
}

void GmCtlVirtualJoystickSetEnabled(FrameId frameId, int32_t enabled) {
    // The handler reads the value through the pointer, so the address of the argument is sent, not
    // the number.
    FrameSendMsg(frameId, FRAME_MSG_EX, reinterpret_cast<uintptr_t>(&enabled), 0);
}

int32_t GmCtlVirtualJoystickProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        JoystickObj* o = CtlInstanceCreate<JoystickObj>(hdr);
        o->frame       = id;
        if (const auto* r = reinterpret_cast<const GmCtlJoystickResponse*>(CtlCreateParam(wparam)))
            o->response = *r;
        // The mouse starts switched off, matching enabled = 0. Touch presses are accepted from the
        // start, and the enable message changes mouse flags alone.
        FrameSetMouseFlags(id, 0, ~0u);
        FrameSetTouchFlags(id, FRAME_TOUCH_DOWN, 0);
        return FrameDefProc(hdr, wparam, lparam);
    }
    // Without a record there is no object to fetch, so such messages go straight to the default
    // handling.
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    JoystickObj* o = CtlInstanceGet<JoystickObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<JoystickObj>(hdr);
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
            if (m && m->value && !o->knob)
                Spawn(o, int32_t(m->button), true, m->x, m->y);
            break;
        }
        case FRAME_MSG_MOUSE_DELTA:
            // The mouse message is forwarded unchanged; the knob reads its x and y as movement.
            if (o->knob)
                FrameSendMsg(o->knob, FRAME_MSG_EX, wparam, 0);
            break;
        case FRAME_MSG_MOUSE_UP: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
            // Another button going up, or a touch with the same number, must not end the gesture.
            if (m && o->knob && int32_t(m->button) == o->pointer && o->byMouse)
                Drop(o);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // Passes the knob's report upward under the same number, so the parent deals with the
            // joystick and never with the knob.
            if (n->childCode == CHILD_KNOB && n->notifyId == 7)
                return FrameNotifyParent(id, 7, n->wparam, n->lparam);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = {m.availWidth, m.availHeight};
            return 0;
        }
        case FRAME_MSG_TOUCH_CANCEL:
        case FRAME_MSG_TOUCH_UP: {
            const auto* t = reinterpret_cast<const FrameTouchMsg*>(wparam);
            if (t && o->knob && int32_t(t->index) == o->pointer && !o->byMouse)
                Drop(o);
            break;
        }
        case FRAME_MSG_TOUCH_DOWN: {
            const auto* t = reinterpret_cast<const FrameTouchMsg*>(wparam);
            if (t && t->value && !t->ancestor && !o->knob) {
                Spawn(o, int32_t(t->index), false, t->x, t->y);
                // The first touch move is measured from here, so the stick starts with no jump.
                o->last = {t->x, t->y};
                // The result is set only when this touch started the stick.
                if (lparam)
                    *reinterpret_cast<uint32_t*>(lparam) = 1;
            }
            break;
        }
        case FRAME_MSG_TOUCH_MOVE: {
            const auto* t = reinterpret_cast<const FrameTouchMsg*>(wparam);
            if (t && o->knob && int32_t(t->index) == o->pointer && !o->byMouse) {
                // Touch messages carry positions while the knob expects movement, so the
                // difference is sent in a mouse record. From (100, 50) to (104, 47) the knob
                // receives (4, -3).
                const float dx = t->x - o->last.x, dy = t->y - o->last.y;
                o->last        = {t->x, t->y};
                FrameMouseMsg move{0, 0, dx, dy, 0, 0, 0};
                FrameSendMsg(o->knob, FRAME_MSG_EX, reinterpret_cast<uintptr_t>(&move), 0);
            }
            break;
        }
        case FRAME_MSG_EX: {
            const int32_t enabled = wparam ? *reinterpret_cast<const int32_t*>(wparam) : 0;
            // Compared as on or off, so going from 1 to 2 does not set the flags again.
            if ((enabled != 0) != (o->enabled != 0)) {
                o->enabled = enabled;
                if (enabled)
                    FrameSetMouseFlags(id, 7, 0);
                else
                    FrameSetMouseFlags(id, 0, ~0u);
            }
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t GmCtlVirtualJoystickKnobProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = CtlDefProc;
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_CLASS_INIT: {
            const ColorArgb white = 0xFFFFFFFF;
            s_joystickRectMaterial = GrBuildColorMaterial(&white, 0x20003E0, 0);
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_CLASS_TERM:
            if (s_joystickRectMaterial)
                HandleClose(HandleRecOf(s_joystickRectMaterial));
            // Cleared so that KnobDraw skips the handle instead of using a closed material.
            s_joystickRectMaterial = nullptr;
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_CREATE: {
            KnobObj* k = CtlInstanceCreate<KnobObj>(hdr);
            k->frame   = id;
            k->layout.SetFrame(id);
            if (const auto* c = reinterpret_cast<const KnobCreate*>(CtlCreateParam(wparam))) {
                k->centre   = {c->x, c->y};
                // Copied by value, so the knob does not depend on the joystick's record
                // afterwards.
                k->response = c->response ? *c->response : kDefaultResponse;
            }
            // The press point is the middle of the knob; its rectangle starts one radius to the
            // left and below.
            k->position = {k->centre.x - GM_CTL_JOYSTICK_RADIUS, k->centre.y - GM_CTL_JOYSTICK_RADIUS};
            FrameSetMouseFlags(id, 1, 0);
            const int32_t r = FrameDefProc(hdr, wparam, lparam);
            FrameSetRect(id, k->position, {KNOB_SIZE, KNOB_SIZE});
            return r;
        }
    }
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    KnobObj* k = CtlInstanceGet<KnobObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<KnobObj>(hdr);
            break;
        case FRAME_MSG_CONTENT_REBUILD:
            KnobDraw(k, *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            break;
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = {KNOB_SIZE, KNOB_SIZE};
            return 0;
        }
        case FRAME_MSG_EX: {
            const auto* m = reinterpret_cast<const FrameMouseMsg*>(wparam);
            if (m)
                KnobMove(k, m->x, m->y);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- Selection highlight -------------------------------------------------------------------

int32_t GmCtlSelectionProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The record word is itself the state here. The top bit keeps it nonzero even when
            // both state bits are off.
            ASSERTMSG(hdr->param && !*hdr->param, "!obj");
            *hdr->param = 0x80000000u;  // a live record with no state bits
            FrameSetMouseFlags(id, 0, ~0u);
            break;
        case FRAME_MSG_DESTROY:
            if (hdr->param)
                *hdr->param = 0;
            break;
        case FRAME_MSG_EX:
        case FRAME_MSG_EX + 1: {
            // The first message drives bit 1 and the second bit 2. Switching both on takes the
            // word from 0x80000000 to 0x80000003.
            const uintptr_t bit  = hdr->msgId == FRAME_MSG_EX ? 1 : 2;
            const uintptr_t next = wparam ? (*hdr->param | bit) : (*hdr->param & ~bit);
            // Repeating the current state causes no redraw.
            if (next != *hdr->param) {
                *hdr->param = next;
                FrameContentClear(id);
            }
            return 0;
        }
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if ((m.layers & 0x1) && hdr->param)
                UiArtDrawHighlight(id, m.outer, 0, (*hdr->param & 2) != 0, (*hdr->param & 1) != 0, nullptr);
            break;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- Focus-releasing edit box -------------------------------------------------------------

int32_t GmCtlEditFocusProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = UiCtlEditProc;
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_NOTIFY: {
            const auto*    n    = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // Maps notifications 10, 11 and 12 to style bits 1, 2 and 4. A frame created with the
            // matching bit keeps its focus on that notification; other notifications give 0 and
            // change nothing.
            const uint32_t keep = n->notifyId == 10 ? 1 : n->notifyId == 11 ? 2 : n->notifyId == 12 ? 4 : 0;
            // Reacts to the box's own notifications. The message still goes on to the default
            // handling after the focus is released.
            if (n->childId == hdr->frameId && keep && !(hdr->flags & keep))
                FrameSetKeyFocus(0);
            break;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}
