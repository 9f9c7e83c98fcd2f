// Mouse routing: the frame under the pointer, the mouse focus (hover), the
// frames that hold pressed buttons, the ephemeral frame closed by a click
// outside it, and drag-and-drop between frames. Globals hold frame ids, never
// records, and each walk that sends runs over a copy, checking every entry
// again before it sends: handlers may destroy frames, start or end drags and
// move the focus inside any message. Events replayed from recordings are
// outside data: a press of a button already held or motion with no button held
// is dropped rather than reaching an assertion.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"

namespace {

constexpr uint32_t KEY_ESCAPE     = 9;
// Move clears this bit before it sends anything, so a handler that asks for another hover test
// during that move still gets one at the next FrameMouseHoverRetest.
constexpr uint32_t OWE_HOVER_TEST = 0x1;
constexpr uint32_t NOT_OWNED      = 0x2;  // moves in mouse mode wait for a press
constexpr uint32_t CURSOR_HIDDEN  = 0x4;  // hidden by the gamepad or touch part

// One delivered press. The serial names the press itself: walks copy s_dispatch and handlers may
// erase nodes meanwhile, so an index in the copy says nothing about the live list, while a serial
// can still be looked up there.
struct Node {
    uint32_t button;
    FrameId  frame;
    uint32_t serial;
};

// Pointer position before the first event. FrameMouseHitTest finds no frame at it, so Move(s_last)
// can run at any time, even right after a reset.
constexpr float           kNowhere = std::numeric_limits<float>::infinity();
// Bit n is set while button n is held, for buttons 0 to 2; higher buttons are routed as keys and
// leave no bit here.
uint32_t                  s_buttons;
FrameMouseEvent           s_last = {0, 0, kNowhere, kNowhere, 0, 0};
uint32_t                  s_mouseFlags;
FrameId                   s_focus;
FrameId                   s_nonclientFocus;
FrameId                   s_ephemeral;
FrameId                   s_dragSource;
FrameId                   s_dragTarget;
bool                      s_dragging;
uint32_t                  s_dragButton;
uint32_t                  s_dragFlags;
uint32_t                  s_dragOp;
const void*               s_dragData;
// Owns the bytes s_dragData points at when the drag was started with a data size. It must not be
// resized during the drag, or the pointer given to handlers would dangle.
std::vector<uint8_t>      s_dragCopy;
// The target's answer. It is -1 when a drag starts and is set to 0 before each question; the
// target writes through the pointer in its drag record, and the source is given the value.
int32_t                   s_dropResult;
std::vector<Node>         s_dispatch;  // one node a press delivered and not yet released
uint32_t                  s_nextSerial;
uint32_t                  s_inputMode;
// Engine clocks start close to their wrap point: every comparison must be a
// difference.
constexpr uint32_t        CLOCK_START = 0xFFFF0000u;
uint32_t                  s_clock     = CLOCK_START;
uint32_t                  s_lastInput;

// Bit 1 marks events of the gamepad cursor, bit 2 those of touch.
uint32_t ModeFlags(uint32_t flags) {
    if (s_inputMode == FRAME_POINTER_GAMEPAD)
        flags |= 0x2;
    else if (s_inputMode == FRAME_POINTER_TOUCH)
        flags |= 0x4;
    return flags;
}

// Valid for buttons 0 to 2 only. ButtonDown and ButtonUp turn higher ones into keys before they
// call this, and FrameMouseSetMode takes the number from s_buttons.
uint32_t ButtonMask(uint32_t button) {
    static const uint32_t masks[3] = {FRAME_MOUSE_LEFT, FRAME_MOUSE_MIDDLE, FRAME_MOUSE_RIGHT};
    return masks[button];
}

// Tells whether a pointer kept across a message still stands for the same frame. It compares
// without reading through the pointer, which may already be freed.
bool Alive(FrameId id, const Frame* frame) {
    return id && FrameFind(id) == frame;
}

// The walk starts at the frame's own relation, so a frame counts as inside itself.
bool IsInside(const Frame* frame, const Frame* ancestor) {
    for (const FrameRelation* rel = &frame->relation; rel; rel = rel->parent)
        if (rel->frame == ancestor)
            return true;
    return false;
}

// Position relative to the lower left corner of the content. With the clip style it is scaled to
// -1..1 across the content: for a content 200 wide, an offset of 50 gives 50 / 200 * 2 - 1 = -0.5.
// An empty content gives 0 rather than a division by zero.
FramePoint FramePointFor(const Frame* frame, const FrameMouseEvent& evt) {
    FramePoint p = FrameMousePoint(evt);
    p.x -= frame->rect.content.left;
    p.y -= frame->rect.content.bottom;
    if (frame->style & FRAME_STYLE_CLIP) {
        float w = frame->rect.content.right - frame->rect.content.left;
        float h = frame->rect.content.top - frame->rect.content.bottom;
        p = {w > 0 ? p.x / w * 2 - 1 : 0, h > 0 ? p.y / h * 2 - 1 : 0};
    }
    return p;
}

// Delivers one mouse message and keeps the record of held buttons. A press adds its node and state
// bit before the message goes out, so a handler that disables or destroys the frame finds the
// press recorded and Release can undo it. For a release the caller has already removed the node.
// The value is 1 when the pointer counts as over the receiving frame.
void Send(Frame* frame, uint32_t msgId, const FrameMouseEvent& evt, uint32_t value) {
    FrameId id = frame->msg.frameId;
    if (msgId == FRAME_MSG_MOUSE_DOWN) {
        s_dispatch.push_back({evt.button, id, ++s_nextSerial});
        frame->mouse.buttonState |= 1u << evt.button;
    } else if (msgId == FRAME_MSG_MOUSE_UP) {
        ASSERTMSG(frame->mouse.buttonState & (1u << evt.button), "m_buttonState & (1 << evt.button)");
        frame->mouse.buttonState &= ~(1u << evt.button);
    }
    FrameMouseMsg m{evt.button, evt.flags, evt.x, evt.y, value, frame->mouse.buttonState, evt.modifiers};
    // A delta carries an amount of motion, not a position, so it must not be shifted by the
    // frame's origin.
    if (msgId != FRAME_MSG_MOUSE_DELTA) {
        FramePoint p = FramePointFor(frame, evt);
        m.x = p.x;
        m.y = p.y;
    }
    FrameMsgSend(frame, msgId, reinterpret_cast<uintptr_t>(&m), 0);
    // The press handler may have destroyed the frame; the notification is sent only if the saved
    // id still leads to it.
    if (msgId == FRAME_MSG_MOUSE_DOWN && Alive(id, frame))
        FrameMsgNotify(frame, FRAME_NOTIFY_MOUSE_DOWN, reinterpret_cast<uintptr_t>(&m), 0);
}

bool HasNode(uint32_t serial) {
    for (const Node& n : s_dispatch)
        if (n.serial == serial)
            return true;
    return false;
}

// True only for the call that took the node out. Callers send the release on true, so a press
// already released by a nested handler does not get a second one.
bool RemoveNode(uint32_t serial) {
    for (size_t i = 0; i < s_dispatch.size(); ++i)
        if (s_dispatch[i].serial == serial) {
            s_dispatch.erase(s_dispatch.begin() + i);
            return true;
        }
    return false;
}

// Each frame holding a button of the event's mask gets the message once, in
// the order of its first press.
void SendToHolders(uint32_t msgId, const FrameMouseEvent& evt, FrameId under) {
    if (!evt.buttons)
        return;
    std::vector<Node>    nodes = s_dispatch;
    std::vector<FrameId> sent;
    for (const Node& n : nodes) {
        // Skips presses released since the copy was made and frames already served: a frame
        // holding left and right has two nodes but gets one message.
        if (!HasNode(n.serial) || std::find(sent.begin(), sent.end(), n.frame) != sent.end())
            continue;
        Frame* frame = FrameFind(n.frame);
        if (!frame || !(frame->mouse.buttonState & evt.buttons))
            continue;
        sent.push_back(n.frame);
        Send(frame, msgId, evt, n.frame == under ? 1 : 0);
    }
}

// Moves the hover from s_focus to the given frame, or to none. The old frame is told first, with
// s_focus already 0, so that a handler which picks a focus of its own can be noticed: its choice
// then stands and the frame asked for here is dropped. The new frame must differ from the current
// one.
void SetFocus(Frame* next) {
    FrameId nextId = next ? next->msg.frameId : 0;
    ASSERTMSG(s_focus != nextId, "currFocus[0] != nextFocus");
    FrameId oldId = s_focus;
    bool    set   = true;
    if (Frame* old = FrameFind(oldId)) {
        s_focus = 0;
        FrameStateChange(old, 0, FRAME_STATE_MOUSE_FOCUS, 0);
        if (Alive(oldId, old))
            FrameMsgSend(old, FRAME_MSG_MOUSE_FOCUS, 0, 0);
        if (next && (s_focus || !Alive(nextId, next)))
            set = false;
    }
    // When the old frame no longer exists the block above was skipped and s_focus still holds its
    // id; it is cleared here.
    s_focus = s_focus == oldId ? 0 : s_focus;
    if (set && next) {
        s_focus = nextId;
        FrameStateChange(next, FRAME_STATE_MOUSE_FOCUS, 0, 0);
        if (Alive(nextId, next))
            FrameMsgSend(next, FRAME_MSG_MOUSE_FOCUS, 1, 0);
    }
    // Both ids are looked up again because the handlers above may have destroyed either frame or
    // moved the focus. The broadcast reports what is true now, with 0 for a frame that is gone.
    Frame*                focus = FrameFind(s_focus);
    FrameMouseFocusChange rec{focus ? s_focus : 0, FrameFind(oldId) ? oldId : 0};
    FrameMsgBroadcast(FRAME_MSG_MOUSE_FOCUS_CHANGED, reinterpret_cast<uintptr_t>(&rec), 0);
    FrameCursorFocus(FrameFind(s_focus));
}

// SetFocus asserts on an unchanged focus, so callers that merely follow the pointer come through
// here.
void SetFocusIfNew(Frame* next) {
    if ((next ? next->msg.frameId : 0) != s_focus)
        SetFocus(next);
}

void SetNonclientFocus(Frame* frame) {
    FrameId id = frame ? frame->msg.frameId : 0;
    if (id == s_nonclientFocus)
        return;
    if (s_nonclientFocus)
        FrameNonClientLeave();
    // The new frame is tested again after the leave call and before it is entered; if it has gone,
    // no frame has the non-client focus.
    s_nonclientFocus = 0;
    if (frame && Alive(id, frame)) {
        s_nonclientFocus = id;
        FrameNonClientEnter(frame);
    }
}

// Builds the record for either end of the drag. The target gets the address of s_dropResult, to
// write its answer; the source gets the number itself. It asserts a running drag, so DragEnd must
// call it before clearing s_dragging.
FrameDragMsg DragRecord(const Frame* frame, const FrameMouseEvent& evt, bool toTarget) {
    ASSERTMSG(s_dragging, toTarget ? "s_dragTarget" : "s_dragSource");
    FramePoint p = FramePointFor(frame, evt);
    return {p.x,
            p.y,
            s_dragOp,
            s_dragData,
            toTarget ? reinterpret_cast<uintptr_t>(&s_dropResult) : uintptr_t(intptr_t(s_dropResult)),
            evt.modifiers,
            evt.flags & 1};
}

void SendDrag(FrameId to, uint32_t msgId, const FrameMouseEvent& evt, bool toTarget) {
    if (Frame* frame = FrameFind(to)) {
        FrameDragMsg m = DragRecord(frame, evt, toTarget);
        FrameMsgSend(frame, msgId, reinterpret_cast<uintptr_t>(&m), 0);
    }
}

void SetTargetState(FrameId id, bool on) {
    Frame* frame = FrameFind(id);
    if (!frame)
        return;
    uint32_t bit = FRAME_STATE_DRAG_OVER;
    // The state changes before the message, and that change may itself destroy the frame, hence
    // the second lookup.
    FrameStateChange(frame, on ? bit : 0, on ? 0 : bit, 0);
    if (FrameFind(id) == frame)
        FrameMsgSend(frame, FRAME_MSG_DRAG_ENTER, on ? 1 : 0, 0);
}

// Leaves the old target, then enters the new one. s_dragTarget is 0 while the old one is told: if
// its handler sets another target, that one is kept. The handler may also end the drag, so
// s_dragging is tested before the new target is entered.
void ChangeTarget(Frame* next) {
    FrameId nextId = next ? next->msg.frameId : 0;
    ASSERTMSG(nextId != s_dragTarget, "currFocus[0] != nextFocus");
    if (FrameId old = s_dragTarget) {
        s_dragTarget = 0;
        SetTargetState(old, false);
        if (s_dragTarget || (next && !Alive(nextId, next)))
            return;
    }
    if (next && s_dragging) {
        s_dragTarget = nextId;
        SetTargetState(nextId, true);
    }
}

void DragEnd(const FrameMouseEvent& evt) {
    FrameId      source = s_dragSource, target = s_dragTarget;
    Frame*       src    = FrameFind(source);
    FrameDragMsg m{};
    if (src)
        m = DragRecord(src, evt, false);
    // The drag is over before anyone hears of it: the source's handler may
    // start another. The copied data lives until the message returns.
    std::vector<uint8_t> data = std::move(s_dragCopy);
    // Moving the vector hands over its buffer, so the data pointer already stored in m stays valid
    // until this function returns.
    s_dragCopy.clear();
    s_dragging   = false;
    s_dragSource = 0;
    s_dragTarget = 0;
    s_dragData   = nullptr;
    FrameCursorDragEnded();
    s_mouseFlags |= OWE_HOVER_TEST;
    if (src)
        FrameMsgSend(src, FRAME_MSG_DRAG_END, reinterpret_cast<uintptr_t>(&m), 0);
    // If the source's handler started a new drag that is already over the same target, that frame
    // must not be told that the drag has left it.
    if (target && target != s_dragTarget)
        SetTargetState(target, false);
}

// At every press and release during a drag: true when the drag ended.
bool DragEndTest(const FrameMouseEvent& evt) {
    // Bit 0 of the drag flags picks the style. Clear, the drag lasts while its button is held and
    // ends on release: for button 0, buttons 0x1 goes on and 0x0 ends. Set, it lasts while the
    // button is up and the next press ends it.
    bool held = evt.buttons & (1u << s_dragButton);
    if ((s_dragFlags & 1) ? !held : held)
        return false;
    s_dropResult = 0;
    if (FrameId target = s_dragTarget) {
        // The target is asked once more at the final position. The drop is sent only if it
        // answered with a nonzero result and its handler neither ended the drag nor changed the
        // target.
        SendDrag(target, FRAME_MSG_DRAG_OVER, evt, true);
        if (s_dropResult && s_dragTarget == target && s_dragging)
            SendDrag(target, FRAME_MSG_DROP, evt, true);
    }
    // A handler above may already have ended the drag; DragEnd would then assert. The answer is
    // true either way.
    if (s_dragging)
        DragEnd(evt);
    return true;
}

void ButtonDown(FrameMouseEvent evt) {
    if (evt.button > 2) {
        // Extra buttons are treated as keys: button 3 becomes key 110. ButtonUp uses the same
        // offset, so presses and releases pair up.
        FrameKeyDown(evt.button + 107, 0);
        return;
    }
    uint32_t bit = 1u << evt.button;
    if (s_buttons & bit)
        return;
    s_buttons |= bit;
    evt.buttons = s_buttons;
    // A press that ends a drag is used up by it and reaches no frame as a mouse press.
    if (s_dragging && DragEndTest(evt))
        return;
    uint32_t element = 0;
    Frame*   under   = FrameMouseHitTest(evt, ButtonMask(evt.button), &element);
    FrameId  underId = under ? under->msg.frameId : 0;
    if (element) {
        ASSERTMSG(under, "underMouse");
        FrameActivatePopup(underId);
    }
    // A press on the ephemeral frame, on its parent or on anything inside it keeps it open; one
    // elsewhere, or on no frame, closes it. The frame under the pointer is looked up by id before
    // and after, since activating the popup or closing the ephemeral frame may destroy it.
    if (Frame* eph = FrameFind(s_ephemeral)) {
        under = FrameFind(underId);
        Frame* parent = eph->relation.parent ? eph->relation.parent->frame : nullptr;
        if (under != eph && under != parent && !(under && IsInside(under, eph)))
            FrameDestroyInternal(eph);
    }
    under = FrameFind(underId);
    // Only the first button held chooses the focus. If right (bit 4) is pressed while left (bit 1)
    // is held, s_buttons is 5, the test fails and the press goes to the frame already in focus.
    if (s_buttons == bit) {
        if (under && !FrameIsInputEnabled(underId)) {
            under   = nullptr;
            underId = 0;
        }
        SetNonclientFocus(under);
        under = FrameFind(underId);
        // Element 1 is the part that takes the mouse focus. For other elements the focus is
        // emptied, so the press goes to the non-client calls and not to the frame as a mouse
        // message.
        SetFocusIfNew(element == 1 ? under : nullptr);
    }
    if (Frame* focus = FrameFind(s_focus))
        Send(focus, FRAME_MSG_MOUSE_DOWN, evt, 1);
    if (s_nonclientFocus && FrameFind(s_nonclientFocus))
        FrameNonClientPress(evt, element);
}

// Handles both real motion and a repeat of the last position after something changed under a still
// pointer. Precedence is drag first, then held buttons, then hover, and the first two leave the
// focus as it is.
void Move(FrameMouseEvent evt) {
    s_mouseFlags &= ~OWE_HOVER_TEST;
    evt.buttons = s_buttons;
    // Stored before any message goes out: handlers that start or cancel a drag, or get a frame
    // released, work from s_last and must see the new position.
    s_last      = evt;
    FrameCursorMouseAt(evt);
    uint32_t element = 0;
    if (s_dragging) {
        Frame*  f  = FrameMouseHitTest(evt, FRAME_MOUSE_DROP, &element);
        FrameId id = f ? f->msg.frameId : 0;
        FrameTipActivate(f);
        // Activating the tip may destroy the frame, so it is found again by id, here and in the
        // hover path below.
        f = FrameFind(id);
        if (f && !FrameIsInputEnabled(id))
            f = nullptr;
        if ((f ? id : 0) != s_dragTarget)
            ChangeTarget(f);
        // The target answers first, and its answer travels on to the source in the move message.
        // With no target the source sees 0.
        s_dropResult = 0;
        if (s_dragTarget)
            SendDrag(s_dragTarget, FRAME_MSG_DRAG_OVER, evt, true);
        if (s_dragging && s_dragSource)
            SendDrag(s_dragSource, FRAME_MSG_DRAG_MOVE, evt, false);
        return;
    }
    if ((s_mouseFlags & NOT_OWNED) && s_inputMode == FRAME_POINTER_MOUSE)
        return;
    Frame*  f  = FrameMouseHitTest(evt, FRAME_MOUSE_HOVER, &element);
    FrameId id = f ? f->msg.frameId : 0;
    FrameTipActivate(f);
    f = FrameFind(id);
    if (s_buttons) {
        // While a button is held, the frames that took the presses get the motion wherever the
        // pointer is; the value tells each whether it is the one under the pointer.
        SendToHolders(FRAME_MSG_MOUSE_MOVE, evt, id);
    } else {
        SetNonclientFocus(f);
        f = FrameFind(id);
        SetFocusIfNew(element == 1 ? f : nullptr);
        if (Frame* focus = FrameFind(s_focus))
            Send(focus, FRAME_MSG_MOUSE_MOVE, evt, 1);
    }
    // The non-client focus can stay on a frame the pointer has left while a button is held;
    // element 0 tells it so.
    if (s_nonclientFocus && FrameFind(s_nonclientFocus))
        FrameNonClientMove(evt, id == s_nonclientFocus ? element : 0);
}

// A release goes to the frames that got the press, not to the one under the pointer. Unlike a
// press, it carries on after ending a drag: the holders still need their release, or their button
// state would stay set.
void ButtonUp(FrameMouseEvent evt) {
    if (evt.button > 2) {
        FrameKeyUp(evt.button + 107);
        return;
    }
    s_buttons &= ~(1u << evt.button);
    evt.buttons = s_buttons;
    if (s_dragging)
        DragEndTest(evt);
    uint32_t element = 0;
    Frame*   under   = FrameMouseHitTest(evt, ButtonMask(evt.button), &element);
    FrameId  underId = under ? under->msg.frameId : 0;
    if (s_nonclientFocus && FrameFind(s_nonclientFocus))
        FrameNonClientRelease(evt, underId == s_nonclientFocus ? element : 0);
    std::vector<Node> nodes = s_dispatch;
    for (const Node& n : nodes) {
        // The node is removed before the message, so if the handler disables or destroys the
        // frame, Release finds no node and sends no second release.
        if (n.button != evt.button || !RemoveNode(n.serial))
            continue;
        if (Frame* frame = FrameFind(n.frame))
            Send(frame, FRAME_MSG_MOUSE_UP, evt, n.frame == underId ? 1 : 0);
    }
}

void Wheel(float amount, uint32_t modifiers) {
    FrameMouseEvent evt = s_last;
    // The wheel amount travels as raw float bits in the button field. That field must not be used
    // as a shift count or button index here; Send does so only for presses and releases.
    std::memcpy(&evt.button, &amount, 4);
    evt.flags     = ModeFlags(0);
    evt.buttons   = s_buttons;
    evt.modifiers = modifiers;
    uint32_t element = 0;
    Frame*   f       = FrameMouseHitTest(evt, FRAME_MOUSE_WHEEL, &element);
    if (f && FrameIsInputEnabled(f->msg.frameId))
        Send(f, FRAME_MSG_MOUSE_WHEEL, evt, 1);
}

void Delta(const EvtOsMouseData& data) {
    FrameSize       root = FrameGetRootSize();
    // The motion comes as a fraction of the root size: 0.01 on a root 1920 wide becomes 19.2.
    FrameMouseEvent evt{data.button, 0, data.x * root.width, data.y * root.height, s_buttons, data.modifiers};
    SendToHolders(FRAME_MSG_MOUSE_DELTA, evt, 0);
}

// Mouse input takes the pointer back from the gamepad cursor, unless the
// gamepad was used within the last second.
void MouseActivity() {
    // The mode then stays on gamepad, and FrameMouseRoute drops a mouse press that arrives in this
    // time.
    if (s_inputMode == FRAME_POINTER_GAMEPAD && FrameGamepadSinceInput() < 1000)
        return;
    if (s_inputMode == FRAME_POINTER_GAMEPAD) {
        FrameGamepadSetWanted(false);
        FrameGamepadRefresh();
        FrameMouseSetMode(FRAME_POINTER_MOUSE);
    }
    s_lastInput = s_clock;
    if (s_mouseFlags & CURSOR_HIDDEN) {
        s_mouseFlags &= ~CURSOR_HIDDEN;
        FrameCursorShowCount(true);
    }
}

// Takes all routing away from a frame that is disabled, moved out of input or going away: held
// buttons, drag, hover and non-client focus. The frame gets the closing message for each, with
// value 0 on releases so that none looks like a click.
void Release(Frame* frame) {
    FrameId id = frame->msg.frameId;
    // The search starts again from the first node each time, because the release handler may have
    // added or removed nodes.
    for (;;) {
        size_t i = 0;
        while (i < s_dispatch.size() && s_dispatch[i].frame != id)
            ++i;
        if (i == s_dispatch.size())
            break;
        FrameMouseEvent evt = s_last;
        evt.button          = s_dispatch[i].button;
        evt.buttons         = s_buttons;
        s_dispatch.erase(s_dispatch.begin() + i);
        Send(frame, FRAME_MSG_MOUSE_UP, evt, 0);
        if (!Alive(id, frame))
            return;
    }
    // Losing its source cancels a drag: the result is 0 and no drop is sent.
    if (s_dragging && id == s_dragSource) {
        s_dropResult = 0;
        DragEnd(s_last);
    }
    if (id == s_dragTarget) {
        s_dragTarget = 0;
        SetTargetState(id, false);
    }
    if (id == s_focus)
        SetFocus(nullptr);
    if (id == s_nonclientFocus) {
        FrameNonClientLeave();
        s_nonclientFocus = 0;
    }
}

}  // namespace

// ---- Hit test ------------------------------------------------------------------------

uint32_t g_frameHitStamp;

namespace {

constexpr uint32_t kHitAhead = 8;

// What the walk reads of each draw-list entry, side by side: walking the
// records themselves chased a frame and its parent per entry. Taken again
// whenever g_frameHitStamp, the pixel size or the screen moves.
constexpr uint32_t HIT_MODAL   = 0x1;
constexpr uint32_t HIT_LEAVING = 0x2;
constexpr uint32_t HIT_PLAIN   = 0x4;  // no class procedure: messages 23 and 22 reach no one
// Entry i describes frame i of the draw list, so both must be taken from the same list.
struct HitEntry {
    FrameRect clip;  // FrameClippedTo
    FrameRect outer;
    uint32_t  mouseFlags;
    uint32_t  bits;
};
std::vector<HitEntry> s_hits;
uint32_t              s_hitStamp;
float                 s_hitPixel;
FrameRect             s_hitScreen;
const Frame* const*   s_hitList;
bool                  s_hitValid;

bool Plain(const Frame* frame) {
    return !frame->msg.m_sendTo;
}

void TakeHitEntries(Frame* const* list, uint32_t count) {
    s_hits.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const Frame* frame = list[i];
        HitEntry&    h     = s_hits[i];
        h.clip             = FrameClippedTo(frame);
        h.outer            = frame->rect.outer;
        h.mouseFlags       = frame->mouse.flags;
        h.bits = ((frame->style & FRAME_STYLE_MODAL) ? HIT_MODAL : 0) | (FrameLeaving(frame) ? HIT_LEAVING : 0) |
                 (Plain(frame) ? HIT_PLAIN : 0);
    }
    s_hitStamp  = g_frameHitStamp;
    s_hitPixel  = FrameGetPixelSize();
    s_hitScreen = FrameScreenRect();
    s_hitList   = list;
    s_hitValid  = true;
}

// A change to anything an entry copies must move g_frameHitStamp, or hit tests go on using the old
// values. FrameSetMouseFlags calls FrameHitChanged for that reason.
bool HitEntriesCurrent(Frame* const* list, uint32_t count) {
    return s_hitValid && s_hitStamp == g_frameHitStamp && s_hitList == list && s_hits.size() == count &&
           s_hitPixel == FrameGetPixelSize() && FrameRectEqual(s_hitScreen, FrameScreenRect());
}

// The walk on the records, from entry `from` down: what is left of a walk
// after a handler changed what the entries hold.
Frame* WalkRecords(Frame* const* list, uint32_t from, FramePoint p, uint32_t mask, uint32_t* element) {
    for (uint32_t i = from; i-- > 0;) {
        // The walk is bound by memory: the records it reads a few frames
        // ahead are asked for now, their parents' clips once known.
        if (i >= kHitAhead) {
            // Each stage needs a pointer the earlier one asked for. At i = 20, frame 12 has its
            // own fields fetched, frame 16 its parent relation and class data, and frame 18 its
            // parent's rectangle.
            const Frame* ahead = list[i - kHitAhead];
            __builtin_prefetch(&ahead->style);
            __builtin_prefetch(&ahead->mouse.flags);
            __builtin_prefetch(&ahead->relation.parent);
            __builtin_prefetch(&ahead->rect.outer);
            __builtin_prefetch(&ahead->msg.m_classes);
        }
        if (i >= kHitAhead / 2) {
            const Frame* ahead = list[i - kHitAhead / 2];
            if (const FrameRelation* parent = ahead->relation.parent) {
                __builtin_prefetch(&parent->frame);
                __builtin_prefetch(ahead->msg.m_classes.Ptr());
            }
        }
        if (i >= kHitAhead / 4) {
            const Frame* ahead = list[i - kHitAhead / 4];
            if (const FrameRelation* parent = ahead->relation.parent)
                if (const Frame* p = parent->frame)
                    __builtin_prefetch(&p->rect.snapped);
        }
        Frame* frame = list[i];
        // Read before the hit test, whose handler may change the frame's style.
        bool   modal = frame->style & FRAME_STYLE_MODAL;
        if ((frame->mouse.flags & mask) == mask) {
            FrameId  id = frame->msg.frameId;
            uint32_t e  = FrameHitTestPoint(frame, p);
            // A hit-test handler that changed the tree ends the walk.
            if (!FrameDrawListValid() && !(e && FrameFind(id) == frame))
                return nullptr;
            // A frame on its way out (a screen fading away as the next one
            // opens) takes nothing: a click on what stands behind it, in the
            // slow frames of the change, went to it and was lost.
            if (e && !FrameLeaving(frame)) {
                *element = e;
                return frame;
            }
        }
        // A modal frame hides everything behind it, even when the point missed it; one that is
        // leaving no longer does.
        if (modal && !FrameLeaving(frame))
            break;
    }
    return nullptr;
}

}  // namespace

// Event positions are fractions of the screen: x = 0.5 on a screen 1920 wide gives 960.
FramePoint FrameMousePoint(const FrameMouseEvent& evt) {
    FrameRect screen = FrameScreenRect();
    return {evt.x * screen.right, evt.y * screen.top};
}

// Returns the frontmost frame that has all bits of the mask and accepts the point, and stores in
// element which part was hit, 0 when there is none. The list is walked from its end, where the
// front frames are. Asking a frame runs its handlers, so callers should keep ids rather than older
// frame pointers across this call.
Frame* FrameMouseHitTest(const FrameMouseEvent& evt, uint32_t mask, uint32_t* element) {
    ASSERTMSG(element, "element");
    *element = 0;
    if (evt.x == kNowhere || evt.y == kNowhere || std::isnan(evt.x) || std::isnan(evt.y))
        return nullptr;
    FramePoint    p     = FrameMousePoint(evt);
    // The gamepad cursor has a radius, so it takes the closest frame within reach instead of
    // needing an exact hit.
    if (s_inputMode == FRAME_POINTER_GAMEPAD)
        return FrameMouseHitTestNearest(p, FrameGamepadCursorRadius(), mask, element);
    uint32_t      count = 0;
    Frame* const* list  = FrameGetDrawList(&count);
    if (!HitEntriesCurrent(list, count))
        TakeHitEntries(list, count);
    const HitEntry* hits = s_hits.data();
    for (uint32_t i = count; i-- > 0;) {
        const HitEntry& h = hits[i];
        if ((h.mouseFlags & mask) == mask && FrameRectHolds(h.clip, p)) {
            Frame*   frame = list[i];
            uint32_t e;
            if (h.bits & HIT_PLAIN) {
                e = FrameRectHolds(h.outer, p) ? 1 : 0;
            } else {
                // The frame is asked (messages 23 and 22) as on the records.
                uint32_t stamp = g_frameHitStamp;
                FrameId  id    = frame->msg.frameId;
                e              = FrameHitMessages(frame, p, FrameRectHolds(h.outer, p) ? 1 : 0);
                // With the draw list no longer valid, the walk cannot go on to further entries.
                // Only a hit on a frame that still exists can be used.
                if (!FrameDrawListValid() && !(e && FrameFind(id) == frame))
                    return nullptr;
                if (stamp != g_frameHitStamp) {
                    // The handler changed what the entries hold: the rest of
                    // the walk reads the records.
                    bool leaving = FrameLeaving(frame);
                    if (e && !leaving) {
                        *element = e;
                        return frame;
                    }
                    if ((h.bits & HIT_MODAL) && !leaving)
                        return nullptr;
                    // Entry i has been answered, so the walk resumes at i - 1.
                    return WalkRecords(list, i, p, mask, element);
                }
            }
            if (e && !(h.bits & HIT_LEAVING)) {
                *element = e;
                return frame;
            }
        }
        // Bits 0x1 end the walk; 0x3, a modal frame on its way out, lets it continue to the frames
        // behind.
        if ((h.bits & (HIT_MODAL | HIT_LEAVING)) == HIT_MODAL)
            break;
    }
    return nullptr;
}

// ---- Routing -------------------------------------------------------------------------

void FrameMouseRoute(const EvtMsg& msg, const void* data) {
    // The size is checked before the bytes are copied into a local struct, so short data is
    // dropped and the source buffer needs no alignment.
    switch (msg.id) {
        case EVENT_MOUSE_LEAVE:
            if (s_focus)
                SetFocus(nullptr);
            return;
        case EVENT_MOUSE_WHEEL: {
            if (msg.bytes < sizeof(EvtOsWheelData))
                return;
            MouseActivity();
            EvtOsWheelData w;
            std::memcpy(&w, data, sizeof(w));
            // An infinite or NaN amount would otherwise be handed to handlers.
            if (std::isfinite(w.delta))
                Wheel(w.delta, w.modifiers);
            return;
        }
        default: break;
    }
    if (msg.bytes < sizeof(EvtOsMouseData))
        return;
    EvtOsMouseData d;
    std::memcpy(&d, data, sizeof(d));
    MouseActivity();
    FrameMouseEvent evt{d.button, ModeFlags(d.flag & 1), d.x, d.y, s_buttons, d.modifiers};
    switch (msg.id) {
        case EVENT_MOUSE_DOWN:
            if (s_inputMode == FRAME_POINTER_GAMEPAD)
                return;
            FrameMouseSetMode(FRAME_POINTER_MOUSE);
            s_mouseFlags &= ~NOT_OWNED;
            s_lastInput = s_clock;
            // The flags were built before the mode changed and may carry the touch bit; only the
            // double-click bit is kept for a mouse press.
            evt.flags   = d.flag & 1;
            if (d.button < BUTTONS)
                ButtonDown(evt);
            return;
        case EVENT_MOUSE_MOVE: Move(evt); return;
        case EVENT_MOUSE_UP:
            s_dropResult = 0;
            // In another mode there is nothing to release here: FrameMouseSetMode let go of the
            // mouse buttons when it switched.
            if (d.button < BUTTONS && s_inputMode == FRAME_POINTER_MOUSE)
                ButtonUp(evt);
            return;
        case EVENT_MOUSE_RELATIVE:
            if (d.buttons && std::isfinite(d.x) && std::isfinite(d.y))
                Delta(d);
            return;
        default: return;
    }
}

void FrameMouseHoverRetest() {
    if (s_mouseFlags & OWE_HOVER_TEST)
        Move(s_last);
}

void FrameMouseOweHoverTest() {
    s_mouseFlags |= OWE_HOVER_TEST;
}

// True means the key was used up. A drag is cancelled first; the ephemeral frame closes only at an
// escape with no drag running.
bool FrameMouseTakeEscape(uint32_t key) {
    if (key != KEY_ESCAPE)
        return false;
    if (s_dragging) {
        s_dropResult = 0;
        DragEnd(s_last);
        return true;
    }
    if (Frame* eph = FrameFind(s_ephemeral)) {
        FrameDestroyInternal(eph);
        return true;
    }
    return false;
}

// ---- Hooks of the frame's life ---------------------------------------------------------

void FrameMouseOnStyle(Frame* frame) {
    s_mouseFlags |= OWE_HOVER_TEST;
    if (!(frame->style & FRAME_STYLE_EPHEMERAL))
        return;
    // A new ephemeral frame closes the current one unless it lies inside it, as a submenu would;
    // then both stay and the inner one is tracked.
    if (Frame* eph = FrameFind(s_ephemeral))
        if (!IsInside(frame, eph))
            FrameDestroyInternal(eph);
    s_ephemeral = frame->msg.frameId;
}

void FrameMouseOnState(Frame* frame, uint32_t newState, uint32_t changed) {
    if (changed & FRAME_STATE_INVISIBLE_MASK)
        s_mouseFlags |= OWE_HOVER_TEST;
    // True only when the disabled bit has just been set, not when it was cleared or when other
    // bits changed.
    if (changed & newState & FRAME_STATE_DISABLED)
        Release(frame);
}

// Held buttons, the drag's ends, the hover and the non-client focus stay with
// a frame the move leaves enabled, as a disable decides. (The hover is tested
// again either way: the move invalidated the draw list.)
void FrameMouseOnMove(Frame* frame) {
    // The ids are collected first because Release changes these variables and the node list as it
    // goes. Zeros and repeats may be among them.
    std::vector<FrameId> routed{s_focus, s_nonclientFocus, s_dragSource, s_dragTarget};
    for (const Node& n : s_dispatch)
        routed.push_back(n.frame);
    for (FrameId id : FrameMovedOutOfInput(frame, routed))
        if (Frame* f = FrameFind(id))
            Release(f);
}

void FrameMouseDropRouting(Frame* frame) {
    FrameId id = frame->msg.frameId;
    if (id == s_ephemeral) {
        s_ephemeral = 0;
        // When a nested ephemeral frame goes, its nearest ephemeral ancestor is tracked again, so
        // a later click outside can close that one too.
        for (FrameRelation* rel = frame->relation.parent; rel; rel = rel->parent)
            if (rel->frame->style & FRAME_STYLE_EPHEMERAL) {
                s_ephemeral = rel->frame->msg.frameId;
                break;
            }
    }
    Release(frame);
}

// Expects FrameMouseDropRouting to have run for this frame, with no routing given to it since: the
// asserts check that no global or node still names it.
void FrameMouseTeardown(Frame* frame) {
    FrameId id = frame->msg.frameId;
    ASSERTMSG(id != s_dragSource, "Frame::FromMouse(this) != s_dragSource");
    ASSERTMSG(id != s_dragTarget, "Frame::FromMouse(this) != s_dragTarget");
    ASSERTMSG(id != s_ephemeral, "Frame::FromMouse(this) != s_ephemeral");
    ASSERTMSG(id != s_focus, "Frame::FromMouse(this) != s_focus");
    ASSERTMSG(id != s_nonclientFocus, "Frame::FromMouse(this) != s_nonclientFocus");
    ASSERTMSG(!frame->mouse.buttonState, "!m_buttonState");
    for (const Node& n : s_dispatch)
        ASSERTMSG(n.frame != id, "!m_dispatchList.Head()");
    s_mouseFlags |= OWE_HOVER_TEST;
}

// Forgets all routing without sending anything, so it does not tell frames that they lost a button
// or the focus. With s_lastInput at 0 and the clock at its start value, the time since input reads
// as very long.
void FrameMouseReset() {
    s_hitValid       = false;
    s_buttons        = 0;
    s_last           = {0, 0, kNowhere, kNowhere, 0, 0};
    s_mouseFlags     = 0;
    s_focus          = 0;
    s_nonclientFocus = 0;
    s_ephemeral      = 0;
    s_dragSource     = 0;
    s_dragTarget     = 0;
    s_dragging       = false;
    s_dragData       = nullptr;
    s_dragCopy.clear();
    s_dropResult = 0;
    s_dispatch.clear();
    s_inputMode = FRAME_POINTER_MOUSE;
    s_clock     = CLOCK_START;
    s_lastInput = 0;
}

// ---- Public operations -----------------------------------------------------------------

void FrameSetMouseFlags(FrameId frameId, uint32_t set, uint32_t clear) {
    ASSERTMSG(frameId, "frameId");
    Frame* frame       = FrameLookup(frameId);
    // A bit in both arguments ends up set. Flags 0x3 with set 0x4 and clear 0x1 become 0x6.
    frame->mouse.flags = set | (frame->mouse.flags & ~clear);
    FrameHitChanged();
}

uint32_t FrameGetMouseFlags(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameLookup(frameId)->mouse.flags;
}

FrameId FrameGetMouseFocus() {
    return FrameFind(s_focus) ? s_focus : 0;
}

// Starts a drag and at once looks for a target at the last pointer position. With a data size the
// bytes are copied; with size 0 the pointer is passed on as it is, and the caller must keep what
// it points at alive until the drag ends.
void FrameDragStart(FrameId sourceFrameId, uint32_t button, uint32_t flags, uint32_t op, const void* data,
                    uint32_t dataSize) {
    ASSERTMSG(sourceFrameId, "sourceFrameId");
    Frame* source = FrameLookup(sourceFrameId);
    if (s_dragging) {
        // A running drag is cancelled first. Its end message may destroy the new source, hence the
        // check that follows.
        s_dropResult = 0;
        DragEnd(s_last);
        if (!Alive(sourceFrameId, source))
            return;
    }
    // A frame on its way out cannot start one: nothing would end it.
    if (source->state & FRAME_STATE_DESTROYING)
        return;
    s_dragging   = true;
    // Kept below 32 so that the shift in DragEndTest stays defined.
    s_dragButton = button & 31;
    s_dragFlags  = flags;
    s_dragOp     = op;
    s_dropResult = -1;
    if (dataSize) {
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        s_dragCopy.assign(bytes, bytes + dataSize);
        s_dragData = s_dragCopy.data();
    } else {
        s_dragCopy.clear();
        s_dragData = data;
    }
    // All drag state is complete before SetFocus sends messages, so a handler there can query or
    // cancel the drag. If it did end it, the move below is skipped.
    s_dragSource = sourceFrameId;
    if (s_focus != sourceFrameId)
        SetFocus(source);
    if (s_dragging)
        Move(s_last);
}

void FrameDragCancel() {
    s_dropResult = 0;
    if (s_dragging)
        DragEnd(s_last);
}

bool FrameIsDragging() {
    return s_dragging;
}

FrameId FrameGetDragSource() {
    return s_dragging ? s_dragSource : 0;
}

FrameId FrameGetDragTarget() {
    return s_dragTarget;
}

void FrameBeginMouseLook(uint32_t button) {
    if (s_inputMode == FRAME_POINTER_GAMEPAD)
        return;
    if (s_inputMode == FRAME_POINTER_TOUCH) {
        FrameTouchBeginMouseLook(button);
        return;
    }
    // The press is handled after the system saw it: a quick click may be let
    // go by then, and the capture is for held buttons only.
    if (button < 3 && EvtOsIsButtonDown(button))
        EvtOsBeginCapture(button);
}

// ---- Pointer modes, and the pointer as the gamepad and touch parts drive it -----------

uint32_t FrameInputNow() {
    return s_clock;
}

void FrameInputAdvance(uint32_t ms) {
    s_clock += ms;
}

uint32_t FrameMouseGetMode() {
    return s_inputMode;
}

void FrameMouseSetMode(uint32_t mode) {
    if (mode == s_inputMode)
        return;
    // Buttons held in the old mode are let go where the pointer was last.
    while (s_buttons) {
        // Takes the highest held button first: s_buttons 5 releases button 2, then button 0. The
        // condition is read anew each round, as handlers may change it.
        uint32_t button = 31 - uint32_t(__builtin_clz(s_buttons));
        s_buttons &= ~(1u << button);
        FrameMouseEvent evt = s_last;
        evt.button          = button;
        evt.buttons         = s_buttons;
        if (s_dragging)
            DragEndTest(evt);
        uint32_t element = 0;
        Frame*   under   = FrameMouseHitTest(evt, ButtonMask(button), &element);
        FrameId  underId = under ? under->msg.frameId : 0;
        if (s_nonclientFocus && FrameFind(s_nonclientFocus))
            FrameNonClientRelease(evt, underId == s_nonclientFocus ? element : 0);
        std::vector<Node> nodes = s_dispatch;
        for (const Node& n : nodes) {
            if (n.button != button || !RemoveNode(n.serial))
                continue;
            if (Frame* frame = FrameFind(n.frame))
                Send(frame, FRAME_MSG_MOUSE_UP, evt, n.frame == underId ? 1 : 0);
        }
    }
    // Set last, so that the hit tests and releases above still run under the old mode.
    s_inputMode = mode;
}

uint32_t FrameMouseSinceInput() {
    // Unsigned subtraction stays right across the wrap: a clock of 0x10 and a last input at
    // 0xFFFFFFF0 give 32 ms.
    return s_clock - s_lastInput;
}

// The flag lets the cursor be hidden once however often this is called, and MouseActivity shows it
// again once, which keeps the show count balanced.
void FrameMouseHideForPointer() {
    if (s_mouseFlags & CURSOR_HIDDEN)
        return;
    s_mouseFlags |= CURSOR_HIDDEN;
    FrameCursorShowCount(false);
}

void FrameMouseOwnPointer(bool own) {
    if (own) {
        s_mouseFlags &= ~NOT_OWNED;
        s_lastInput = s_clock;
    } else {
        s_mouseFlags |= NOT_OWNED;
    }
}

void FrameMouseGamepadPress(FramePoint n, bool doubleClick) {
    if (s_inputMode != FRAME_POINTER_GAMEPAD) {
        FrameMouseSetMode(FRAME_POINTER_GAMEPAD);
        // The first press in this mode moves the pointer there first, so hover and s_last are
        // right before the press is routed. The mode is already set, so ModeFlags adds the gamepad
        // bit.
        Move({0, ModeFlags(0), n.x, n.y, s_buttons, FrameKeyGetModifiers()});
    }
    ButtonDown({0, ModeFlags(doubleClick ? 1 : 0), n.x, n.y, s_buttons, FrameKeyGetModifiers()});
}

void FrameMouseGamepadMove(FramePoint n) {
    FrameMouseSetMode(FRAME_POINTER_GAMEPAD);
    Move({EVT_OS_NO_BUTTON, ModeFlags(0), n.x, n.y, s_buttons, FrameKeyGetModifiers()});
}

void FrameMouseGamepadRelease(FramePoint n) {
    if (s_inputMode == FRAME_POINTER_GAMEPAD)
        ButtonUp({0, ModeFlags(0), n.x, n.y, s_buttons, FrameKeyGetModifiers()});
}

void FrameMouseGamepadScroll(float horizontal, float vertical) {
    if (s_inputMode != FRAME_POINTER_GAMEPAD)
        return;
    Wheel(vertical, FrameKeyGetModifiers());
    // Built afresh from s_last, since the wheel handler may have run a move. The horizontal amount
    // goes in the button field as float bits, as in Wheel, and may reach a different frame because
    // the mask differs.
    FrameMouseEvent evt = s_last;
    std::memcpy(&evt.button, &horizontal, 4);
    evt.flags     = ModeFlags(0);
    evt.buttons   = s_buttons;
    evt.modifiers = FrameKeyGetModifiers();
    uint32_t element = 0;
    Frame*   f       = FrameMouseHitTest(evt, FRAME_MOUSE_SCROLL, &element);
    if (f && FrameIsInputEnabled(f->msg.frameId))
        Send(f, FRAME_MSG_MOUSE_SCROLL, evt, 1);
}

void FrameMouseTouchPress(FramePoint n, bool doubleClick) {
    FrameMouseSetMode(FRAME_POINTER_TOUCH);
    s_mouseFlags |= NOT_OWNED;
    FrameMouseHideForPointer();
    // A touch can land anywhere without motion before it, so a move to the point sets the hover
    // before the press.
    Move({EVT_OS_NO_BUTTON, ModeFlags(0), n.x, n.y, s_buttons, FrameKeyGetModifiers()});
    ButtonDown({0, ModeFlags(doubleClick ? 1 : 0), n.x, n.y, s_buttons, FrameKeyGetModifiers()});
}

void FrameMouseTouchMove(FramePoint n) {
    if (s_inputMode == FRAME_POINTER_TOUCH)
        Move({EVT_OS_NO_BUTTON, ModeFlags(0), n.x, n.y, s_buttons, FrameKeyGetModifiers()});
}

void FrameMouseTouchMotion(FramePoint motion) {
    if (s_inputMode != FRAME_POINTER_TOUCH)
        return;
    FrameSize       root = FrameGetRootSize();
    FrameMouseEvent evt{0, ModeFlags(0), motion.x * root.width, motion.y * root.height, s_buttons,
                        FrameKeyGetModifiers()};
    // Under-frame id 0 matches no holder, so each one gets value 0.
    SendToHolders(FRAME_MSG_MOUSE_DELTA, evt, 0);
}

void FrameMouseTouchRelease(FramePoint n) {
    if (s_inputMode == FRAME_POINTER_TOUCH)
        ButtonUp({0, ModeFlags(0), n.x, n.y, s_buttons, FrameKeyGetModifiers()});
}

// Ends a touch without letting it count: a drag ends with result 0 and no drop, and the holders
// get their release with value 0, as if the pointer were off them. Touch presses use button 0, so
// only that bit is handled.
void FrameMouseTouchCancel(FramePoint n) {
    if (s_inputMode != FRAME_POINTER_TOUCH || !(s_buttons & 1))
        return;
    s_buttons &= ~1u;
    FrameMouseEvent evt{0, ModeFlags(0), n.x, n.y, s_buttons, FrameKeyGetModifiers()};
    if (s_dragging) {
        s_dropResult = 0;
        DragEnd(evt);
    }
    if (s_nonclientFocus && FrameFind(s_nonclientFocus))
        FrameNonClientRelease(evt, 0);
    std::vector<Node> nodes = s_dispatch;
    for (const Node& node : nodes) {
        if (node.button != 0 || !RemoveNode(node.serial))
            continue;
        if (Frame* frame = FrameFind(node.frame))
            Send(frame, FRAME_MSG_MOUSE_UP, evt, 0);
    }
}

// Picks the frame closest to the point within the radius. The walk goes from front to back and a
// later frame must be strictly closer, so at equal distance the front one wins.
Frame* FrameMouseHitTestNearest(FramePoint p, float radius, uint32_t mask, uint32_t* element) {
    ASSERTMSG(element, "element");
    *element = 0;
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return nullptr;
    Frame*        best      = nullptr;
    float         bestDist  = std::numeric_limits<float>::max();
    uint32_t      bestDepth = 0;
    FrameRect     bestOuter{};
    uint32_t      count = 0;
    Frame* const* list  = FrameGetDrawList(&count);
    for (uint32_t i = count; i-- > 0;) {
        Frame* frame = list[i];
        const FrameRect& o = frame->rect.outer;
        // A frame less deep than the best so far whose rectangle encloses it is passed over.
        // Otherwise a panel containing the point, at distance 0, would beat a button on it that is
        // 5 away.
        bool encloses = best && o.left <= bestOuter.left && o.bottom <= bestOuter.bottom &&
                        o.right >= bestOuter.right && o.top >= bestOuter.top;
        if (!(best && frame->cache.depth < bestDepth && encloses) && (frame->mouse.flags & mask) == mask) {
            FrameId  id   = frame->msg.frameId;
            float    dist = 100000.0f;
            uint32_t e    = FrameHitTestRadius(frame, p, radius * radius, &dist);
            if (!FrameDrawListValid() && FrameFind(id) != frame)
                return nullptr;
            if (e && dist < bestDist && !FrameLeaving(frame)) {
                best      = frame;
                bestDist  = dist;
                bestDepth = frame->cache.depth;
                bestOuter = o;
                *element  = e;
            }
        }
        // Frames behind a modal frame are out of reach even if they would be closer.
        if ((frame->style & FRAME_STYLE_MODAL) && !FrameLeaving(frame))
            break;
    }
    return best;
}
