// Touch input: each touch stays with the frame that took its start (or an
// ancestor that asks for touches), and the first touch nobody takes drives the
// emulated mouse, with double-taps and mouse-look. Touch indices come from the
// event system, but a replayed recording is outside data: an index that does
// not fit the 32-bit state masks is dropped with one log line.
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"

namespace {

// FrameTouchRoute decodes each event and hands it to TouchDown, TouchMove or TouchEnd. A start
// that a frame is sent makes a node in s_touch.nodes and sets a bit in that frame's touch state;
// later events find the frame through the node, wherever the finger is. Node and bit must come and
// go together, which Send, TakeNode and FrameTouchDropRouting see to between them. Separately,
// mouseTouch names the one touch that drives the mouse. Handlers may destroy frames at almost any
// step, so frames are kept by id and looked up again.
constexpr uint32_t DOUBLE_TAP_MS = 500;
// One bit per touch in a 32-bit state; a larger index would make the shift in Send undefined.
constexpr uint32_t MAX_TOUCHES   = 32;
constexpr float    kNowhere      = std::numeric_limits<float>::infinity();

// ancestor is 1 when the frame got the touch as a parent of the one that was hit, and is repeated
// in the later move and end messages.
struct TouchNode {
    uint32_t index;
    uint32_t ancestor;
    FrameId  frame;
};

struct TouchState {
    std::vector<TouchNode> nodes;  // start order
    int32_t                mouseTouch   = -1;
    int32_t                lastTapIndex = -1;
    uint32_t               lastTapTime  = 0;
    // Where the mouse touch was last seen: the base for mouse-look steps and the point used when
    // it is cancelled.
    FramePoint             lastPoint{0, 0};
    bool                   mouseLook = false;
    float                  lookScale = 1.0f;
    bool                   touchUi   = false;
};
TouchState s_touch;

// Turns a point in fractions of the screen into one relative to the frame's content corner. A
// clipping frame gets -1 to 1 across its content instead: 50 into a width of 200 gives -0.5, and
// an empty side gives 0.
FramePoint FramePointOf(const Frame* frame, FramePoint n) {
    FrameRect  screen = FrameScreenRect();
    FramePoint p{n.x * screen.right - frame->rect.content.left, n.y * screen.top - frame->rect.content.bottom};
    if (frame->style & FRAME_STYLE_CLIP) {
        float w = frame->rect.content.right - frame->rect.content.left;
        float h = frame->rect.content.top - frame->rect.content.bottom;
        p       = {w > 0 ? p.x / w * 2 - 1 : 0, h > 0 ? p.y / h * 2 - 1 : 0};
    }
    return p;
}

// Sends one touch message; true when the frame took message 61.
bool Send(Frame* frame, uint32_t msgId, uint32_t index, FramePoint n, uint32_t value, uint32_t ancestor) {
    FrameId  id  = frame->msg.frameId;
    uint32_t bit = 1u << index;
    // The state changes before the message, so the mask a handler receives already includes a new
    // touch and leaves out an ended one.
    if (msgId == FRAME_MSG_TOUCH_CANCEL || msgId == FRAME_MSG_TOUCH_UP) {
        ASSERTMSG(frame->touch.state & bit, "m_touchState & (1 << evt.index)");
        frame->touch.state &= ~bit;
    } else if (msgId == FRAME_MSG_TOUCH_DOWN) {
        // Recorded before the handler runs, so a handler that drops the frame's touches finds this
        // one too.
        s_touch.nodes.push_back({index, ancestor, id});
        frame->touch.state |= bit;
    }
    FramePoint    p = FramePointOf(frame, n);
    FrameTouchMsg m{index, 0, p.x, p.y, value, ancestor, frame->touch.state};
    uint32_t      taken = 0;
    FrameMsgSend(frame, msgId, reinterpret_cast<uintptr_t>(&m),
                 msgId == FRAME_MSG_TOUCH_DOWN ? reinterpret_cast<uintptr_t>(&taken) : 0);
    // The notification follows only if the frame outlived its own handler.
    if (msgId == FRAME_MSG_TOUCH_DOWN && FrameFind(id) == frame)
        FrameMsgNotify(frame, FRAME_NOTIFY_TOUCH_DOWN, reinterpret_cast<uintptr_t>(&m), 0);
    return taken != 0;
}

// The frame under a normalised point that takes touches (touchMask) or the
// mouse (mouseMask, when nonzero).
Frame* HitTest(FramePoint n, uint32_t touchMask, uint32_t mouseMask, uint32_t* element) {
    *element = 0;
    if (n.x == kNowhere || n.y == kNowhere || std::isnan(n.x) || std::isnan(n.y))
        return nullptr;
    FrameRect     screen = FrameScreenRect();
    FramePoint    p{n.x * screen.right, n.y * screen.top};
    uint32_t      count = 0;
    Frame* const* list  = FrameGetDrawList(&count);
    // Runs from the end of the draw list, so frames later in the list win over earlier ones.
    for (uint32_t i = count; i-- > 0;) {
        Frame* frame = list[i];
        // A frame must have all the bits of a mask, and a zero mouseMask leaves the mouse out.
        bool   asks  = (mouseMask && (frame->mouse.flags & mouseMask) == mouseMask) ||
                    (frame->touch.flags & touchMask) == touchMask;
        uint32_t e = 0;
        if (asks) {
            FrameId id = frame->msg.frameId;
            e          = FrameHitTestPoint(frame, p);
            // The hit test can run handlers that invalidate the draw list. The walk cannot go on
            // then, and only a hit on a frame that still exists is kept.
            if (!FrameDrawListValid() && !(e && FrameFind(id) == frame))
                return nullptr;
            if (e && !FrameLeaving(frame)) {
                *element = e;
                return frame;
            }
        }
        // A modal frame hides everything behind it, even when the point misses it.
        if ((frame->style & FRAME_STYLE_MODAL) && !FrameLeaving(frame))
            return nullptr;
    }
    return nullptr;
}

// Removes the touch's node; its frame and ancestor flag, or false.
bool TakeNode(uint32_t index, FrameId* frame, uint32_t* ancestor) {
    for (size_t i = 0; i < s_touch.nodes.size(); ++i) {
        if (s_touch.nodes[i].index != index)
            continue;
        *frame    = s_touch.nodes[i].frame;
        *ancestor = s_touch.nodes[i].ancestor;
        // The node goes before TouchEnd sends the last message, so a handler cannot end the same
        // touch twice.
        s_touch.nodes.erase(s_touch.nodes.begin() + i);
        return true;
    }
    return false;
}

bool Holds(const Frame* frame) {
    return frame->touch.state != 0;
}

void TouchDown(uint32_t index, FramePoint n) {
    uint32_t element = 0;
    // Frames that want only the mouse count as hits only while no touch drives it.
    Frame*   r       = HitTest(n, FRAME_TOUCH_DOWN, s_touch.mouseTouch == -1 ? uint32_t(FRAME_MOUSE_LEFT) : 0u, &element);
    FrameId  rid     = r ? r->msg.frameId : 0;
    bool     gotIt   = false;
    // A busy frame without the multi flag gets no second touch, and clearing rid keeps its
    // ancestors from being asked. The touch may still become the mouse.
    if (r && Holds(r) && !(r->touch.flags & FRAME_TOUCH_MULTI)) {
        rid = 0;
    } else if (r) {
        if (element)
            FrameActivatePopup(rid);
        // Activating the popup may have destroyed the frame.
        r = FrameFind(rid);
        if (r && (r->touch.flags & FRAME_TOUCH_DOWN) && FrameIsInputEnabled(rid)) {
            // The frame now has a node for this touch even if its handler does not take it. In
            // that case the touch may drive the mouse too, but no ancestor is offered it.
            gotIt = true;
            if (Send(r, FRAME_MSG_TOUCH_DOWN, index, n, 1, 0))
                return;
        }
    }
    if (s_touch.mouseTouch == -1) {
        s_touch.mouseTouch = int32_t(index);
        uint32_t now       = FrameInputNow();
        // The same index must come back within 500 ms. The unsigned difference survives a wrap of
        // the clock: from 0xFFFFFF00 to 0x64 is 356.
        bool     dbl       = int32_t(index) == s_touch.lastTapIndex && now - s_touch.lastTapTime < DOUBLE_TAP_MS;
        s_touch.lastTapIndex = int32_t(index);
        s_touch.lastTapTime  = now;
        s_touch.lastPoint    = n;
        FrameMouseTouchPress(n, dbl);
    }
    r = FrameFind(rid);
    if (!r || gotIt)
        return;
    // Goes to the nearest ancestor that asks for touches and is free or takes several. A disabled
    // or modal frame ends the climb.
    for (FrameRelation* rel = r->relation.parent; rel && rel->frame; rel = rel->parent) {
        Frame* a = rel->frame;
        if (!FrameIsInputEnabled(a->msg.frameId))
            return;
        if ((a->touch.flags & FRAME_TOUCH_DOWN) && (!Holds(a) || (a->touch.flags & FRAME_TOUCH_MULTI))) {
            Send(a, FRAME_MSG_TOUCH_DOWN, index, n, 1, 1);
            return;
        }
        if (a->style & FRAME_STYLE_MODAL)
            return;
    }
}

void TouchMove(uint32_t index, FramePoint n) {
    for (const TouchNode& node : s_touch.nodes) {
        if (node.index != index)
            continue;
        // Copied because the hit test and the message may change the node list. The break below
        // matters for the same reason: the loop cannot safely continue.
        TouchNode copy    = node;
        uint32_t  element = 0;
        Frame*    hit     = HitTest(n, FRAME_TOUCH_DOWN, 0, &element);
        // Looked up after the hit test, which may have destroyed the frame. The value sent is 1
        // while the finger is over its own frame and 0 elsewhere.
        if (Frame* frame = FrameFind(copy.frame))
            Send(frame, FRAME_MSG_TOUCH_MOVE, index, n, hit == frame ? 1 : 0, copy.ancestor);
        break;
    }
    if (int32_t(index) != s_touch.mouseTouch)
        return;
    // Mouse-look sends scaled steps rather than positions: from 0.50 to 0.52 at scale 2 is a
    // motion of 0.04.
    if (s_touch.mouseLook)
        FrameMouseTouchMotion({(n.x - s_touch.lastPoint.x) * s_touch.lookScale,
                               (n.y - s_touch.lastPoint.y) * s_touch.lookScale});
    else
        FrameMouseTouchMove(n);
    s_touch.lastPoint = n;
}

void TouchEnd(uint32_t index, FramePoint n, bool cancel) {
    FrameId  id;
    uint32_t ancestor;
    if (TakeNode(index, &id, &ancestor))
        if (Frame* frame = FrameFind(id))
            Send(frame, cancel ? FRAME_MSG_TOUCH_CANCEL : FRAME_MSG_TOUCH_UP, index, n, 0, ancestor);
    if (int32_t(index) != s_touch.mouseTouch)
        return;
    // Cleared before the mouse is told, so handlers already see it as free for another touch.
    s_touch.mouseTouch = -1;
    s_touch.mouseLook  = false;
    // A cancel uses the last known point and ignores the one in the event.
    if (cancel)
        FrameMouseTouchCancel(s_touch.lastPoint);
    else
        FrameMouseTouchRelease(n);
}

Frame* Checked(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameLookup(frameId);
}

}  // namespace

void FrameTouchRoute(const EvtMsg& msg, const void* data) {
    EvtOsTouchData d;
    // A message too short to hold the data is ignored.
    if (msg.bytes < sizeof(d))
        return;
    std::memcpy(&d, data, sizeof(d));
    if (d.slot >= MAX_TOUCHES) {
        LogMsg(LOG_ERROR, "Frame: touch event %u dropped (touch index %u)\n", uint32_t(msg.id), d.slot);
        return;
    }
    FramePoint n{d.x, d.y};
    switch (msg.id) {
        case EVENT_TOUCH_DOWN: TouchDown(d.slot, n); return;
        case EVENT_TOUCH_MOVE: TouchMove(d.slot, n); return;
        case EVENT_TOUCH_UP: TouchEnd(d.slot, n, false); return;
        case EVENT_42: TouchEnd(d.slot, n, true); return;
        default: return;
    }
}

// Applies only to the touch that drives the mouse, and lasts until that touch ends.
void FrameTouchBeginMouseLook(uint32_t touchIndex) {
    if (int32_t(touchIndex) == s_touch.mouseTouch)
        s_touch.mouseLook = true;
}

// Touches stay with a frame the move leaves enabled, as the mouse's buttons do.
void FrameTouchOnMove(Frame* frame) {
    if (s_touch.nodes.empty())
        return;
    // The ids are copied first, since dropping a frame's routing erases nodes from the list.
    std::vector<FrameId> routed;
    for (const TouchNode& n : s_touch.nodes)
        routed.push_back(n.frame);
    for (FrameId id : FrameMovedOutOfInput(frame, routed))
        if (Frame* f = FrameFind(id))
            FrameTouchDropRouting(f);
}

void FrameTouchDropRouting(Frame* frame) {
    FrameId id = frame->msg.frameId;
    for (;;) {
        // Searches from the start each time, because the handler of the last message may have
        // changed the list.
        size_t i = 0;
        while (i < s_touch.nodes.size() && s_touch.nodes[i].frame != id)
            ++i;
        if (i == s_touch.nodes.size())
            return;
        ASSERTMSG(s_touch.nodes[i].frame == id, "node->frame == frame");
        uint32_t index = s_touch.nodes[i].index;
        // Erased before the message, so a nested call cannot report the same touch again.
        s_touch.nodes.erase(s_touch.nodes.begin() + i);
        // The end of a frame's touches carries the screen's lower left.
        Send(frame, FRAME_MSG_TOUCH_UP, index, {0, 0}, 0, 0);
        if (FrameFind(id) != frame)
            return;
    }
}

void FrameTouchTeardown(Frame* frame) {
    FrameId id = frame->msg.frameId;
    // All the frame's touches must have been ended or dropped before its teardown.
    ASSERTMSG(!frame->touch.state, "!m_touchState");
    for (const TouchNode& node : s_touch.nodes)
        ASSERTMSG(node.frame != id, "!m_dispatchList.Head()");
}

// Puts the look scale and the touch UI switch back to their defaults too.
void FrameTouchReset() {
    s_touch = TouchState{};
}

void FrameSetTouchFlags(FrameId frameId, uint32_t set, uint32_t clear) {
    Frame* frame       = Checked(frameId);
    // A bit in both set and clear ends up set.
    frame->touch.flags = set | (frame->touch.flags & ~clear);
}

void FrameSetTouchLookScale(float scale) {
    // The comparison also sends NaN to the minimum of 0.01.
    s_touch.lookScale = scale >= 0.01f ? scale : 0.01f;
}

// Frees the mouse while the finger is still down. A node for the same touch stays, so its frame
// goes on getting messages.
void FrameTouchEndMouse(uint32_t touchIndex) {
    if (int32_t(touchIndex) != s_touch.mouseTouch)
        return;
    s_touch.mouseTouch = -1;
    s_touch.mouseLook  = false;
    FrameMouseTouchCancel(s_touch.lastPoint);
}

void FrameSetTouchUi(bool on) {
    s_touch.touchUi = on;
}

bool FrameIsTouchUi() {
    return s_touch.touchUi;
}
