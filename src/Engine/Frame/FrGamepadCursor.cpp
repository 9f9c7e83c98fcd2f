// The gamepad's virtual cursor: an image frame over everything that the left
// stick moves (a cubic response with acceleration), the right stick scrolls,
// a flick or the D-pad jumps to the best frame in a direction, and that snaps
// onto the frames that ask for it. Clicks and moves reach frames through the
// mouse part in its gamepad mode. The tuning comes from a file: every value is
// clamped where it is stored, so that no dead zone divides by zero.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameInt.h"

// Moves a virtual cursor with the sticks and passes its position and clicks to the mouse part.
// FrameGamepadRefresh alone decides whether the cursor shows, from the cursor frame, the wanted
// and active states and the number of users, so whatever changes one of these calls it afterwards.
// While it shows, FrameGamepadTick looks for flicks, settles owed snaps, moves the point and
// updates the target under it. Jumps go through SnapTo, which lets frames choose their own anchor,
// and JumpTo, which only marks the new position for a later tick to report. State lives in s_cur
// and refers to frames by id.
bool g_frameGamepadCursorOn;

namespace {

constexpr uint32_t DOUBLE_CLICK_MS  = 400;
constexpr float    HOVER_RADIUS     = 20.0f;
constexpr float    SCROLL_RATE      = 1.2f;
// The share of the origin's length by which a candidate may overlap it and still count as lying
// beside it.
constexpr float    OVERLAP_LIMIT    = 0.085f;
// A rate per second: a tick of 16 ms closes 0.016 * 55 = 0.88 of the distance to the stick's raw
// value.
constexpr float    FLICK_SMOOTHING  = 55.0f;
// Cursor art has clear parts: its layer blends by the art's alpha (a load
// would draw them opaque), as the controls' file images do.
constexpr uint32_t CURSOR_TEX_OP    = 7;

struct CursorState {
    bool       alwaysOn = false;
    // A frame to snap to once it is laid out; 0 when none waits.
    FrameId    pendingSnap = 0;
    FrameId    frame       = 0;  // the cursor frame
    FrameId    overlay     = 0;  // its child of code 0
    FramePoint hot{0, 0};        // the frame's lower left less the point
    FrameSize  size{0, 0};
    float      radius      = 1.0f;
    float      overlaySize = 0;
    HGrMaterial material   = nullptr;
    HGrMaterial overlayMaterial = nullptr;
    FramePoint point{0, 0};  // UI units
    FramePoint motion{0, 0}, scroll{0, 0};
    float      speed = 0;
    // positionDirty means the mouse part has not yet heard of the current point. StickMotion
    // reports it and clears the mark.
    bool       positionDirty = false, movedWhileClicking = false;
    uint32_t   clickHeld  = 0;
    bool       dblArmed   = true;
    uint32_t   lastClick  = 0;
    // FrameGamepadTick compares this before and after a flick to learn whether the cursor jumped.
    uint32_t   moves      = 0;  // counts the cursor's jumps
    // Tuning.
    float flickThreshold = 0.8f, longestFlick = 0.3f, largestSnapArea = 10000.0f;
    float speedFactor = 1.0f, acceleration = 0;
    float deadZone[2] = {0.05f, 0.05f};
    // Flick detection.
    float    smoothed = 0, timer = 0;
    // 1 is a stick at rest, 2 a stick in motion that has not passed the threshold, 3 one that has.
    uint32_t state    = 1;
    uint32_t direction = 0;
    bool     snapOwed  = false;
    // The frame under the cursor when the stick left its rest.
    FrameId  remembered = 0;
    // Cursor users.
    uint32_t             userCount = 0;
    // users holds each registered frame once, in order of registration; owed holds those still
    // waiting for their first snap.
    std::vector<FrameId> users, owed;
};
CursorState s_cur;

FrameId HoverFrame() {
    if (FrameIsDragging())
        return FrameGetDragTarget();
    return FrameGetMouseFocus();
}

// A frame's point in screen coordinates from its own (-1..1 for the
// normalised style).
FramePoint ToScreen(Frame* frame, FramePoint p) {
    if (frame->style & FRAME_STYLE_CLIP)
        p = FrameMapFromNormalized(frame->msg.frameId, p);
    return {frame->rect.content.left + p.x, frame->rect.content.bottom + p.y};
}

FramePoint FromScreen(Frame* frame, FramePoint p) {
    FramePoint q{p.x - frame->rect.content.left, p.y - frame->rect.content.bottom};
    if (frame->style & FRAME_STYLE_CLIP)
        q = FrameMapToNormalized(frame->msg.frameId, q);
    return q;
}

FramePoint Centre(const FrameRect& r) {
    return {(r.left + r.right) / 2, (r.bottom + r.top) / 2};
}

bool Contains(const FrameRect& r, FramePoint p) {
    // Edges count as inside, so a point clamped onto an edge of the rectangle still passes.
    return p.x >= r.left && p.x <= r.right && p.y >= r.bottom && p.y <= r.top;
}

bool TakesMouse(const Frame* frame) {
    return frame->mouse.flags & (FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER);
}

void PlaceCursorFrame() {
    if (Frame* f = FrameFind(s_cur.frame))
        FrameMoveTo(f->msg.frameId, {s_cur.point.x + s_cur.hot.x, s_cur.point.y + s_cur.hot.y});
}

// The cursor jumps to a point (a snap, or a move by hand).
void JumpTo(FramePoint p) {
    // Takes the point as given, without clamping it to the screen. The mouse part is not told
    // here: positionDirty leaves that to StickMotion, so several jumps in one tick cost one
    // report.
    s_cur.point         = p;
    s_cur.positionDirty = true;
    if (s_cur.clickHeld)
        s_cur.movedWhileClicking = true;
    ++s_cur.moves;
    PlaceCursorFrame();
}

FramePoint Normalized(FramePoint p) {
    FrameSize root = FrameGetRootSize();
    // A root without size gives 0 instead of a division by zero.
    return {root.width > 0 ? p.x / root.width : 0, root.height > 0 ? p.y / root.height : 0};
}

// Message 19 to a frame; true when it refused.
bool Ask(Frame* frame, FramePoint screenPoint, bool ancestor, FrameGamepadAnchor* a) {
    *a = {0, FRAME_GAMEPAD_NO_POINT, FRAME_GAMEPAD_NO_POINT, 0, ancestor ? 1u : 0u, 0};
    // The frame is asked in its own coordinates, so its answer goes back through ToScreen.
    FramePoint p = FromScreen(frame, screenPoint);
    FrameMsgSend(frame, FRAME_MSG_GAMEPAD_ANCHOR, reinterpret_cast<uintptr_t>(&p), reinterpret_cast<uintptr_t>(a));
    return a->refused != 0;
}

bool HasPoint(const FrameGamepadAnchor& a) {
    return a.x != FRAME_GAMEPAD_NO_POINT || a.y != FRAME_GAMEPAD_NO_POINT;
}

// Asks a frame and the descendants it names in turn; the frame that answered
// last and its point (screen). False when one refused or died.
bool AskDown(FrameId* answering, FramePoint screenPoint, bool ancestor, FramePoint* out) {
    // Each round moves to a true descendant, so the loop ends at the latest at the bottom of the
    // tree.
    for (;;) {
        Frame* frame = FrameFind(*answering);
        if (!frame)
            return false;
        FrameGamepadAnchor a;
        // The handler may have destroyed the frame it was called for, so the pointer is used again
        // only after this lookup.
        if (Ask(frame, screenPoint, ancestor, &a) || !FrameFind(*answering))
            return false;
        // Only a live descendant may be named: anything else would not end.
        if (a.frameId && a.frameId != *answering && FrameFind(a.frameId) && FrameIsAncestor(*answering, a.frameId)) {
            *answering = a.frameId;
            // Only the first frame can be asked as an ancestor; those it names are asked for
            // themselves.
            ancestor   = false;
            continue;
        }
        *out = HasPoint(a) ? ToScreen(frame, {a.x, a.y}) : Centre(frame->rect.content);
        return true;
    }
}

// Finds the point in two passes. Going down, the frame and the descendants it names choose an
// anchor. If that lies outside the clip rectangle of the frame that answered, the parents are
// asked in turn for a better one. A refusal or a dead frame anywhere gives up the whole snap, and
// the cursor stays where it is.
void SnapTo(Frame* frame) {
    if (!g_frameGamepadCursorOn || !frame)
        return;
    if (!(frame->state & FRAME_STATE_LAID_OUT)) {
        // Without layout the rectangles mean nothing yet. FrameGamepadCursorOnState takes the snap
        // up again when the frame is laid out.
        s_cur.pendingSnap = frame->msg.frameId;
        return;
    }
    // All frames are asked about the same starting point, even if a handler moves the cursor
    // meanwhile.
    FramePoint P         = s_cur.point;
    FrameId    answering = frame->msg.frameId;
    FramePoint point;
    if (!AskDown(&answering, P, false, &point))
        return;
    Frame*  first  = FrameFind(answering);
    FrameId finalId = answering;
    bool    result  = Contains(first->rect.clip, point);
    for (FrameRelation* rel = first->relation.parent; !result && rel && rel->frame; rel = rel->parent) {
        Frame*             parent = rel->frame;
        FrameId            pid    = parent->msg.frameId;
        FrameGamepadAnchor a;
        // The parent must still live before the loop follows its link upwards, and the answering
        // frame before it is compared below.
        if (Ask(parent, P, true, &a) || !FrameFind(pid) || !FrameFind(answering))
            return;
        if (!(a.accepted & 1))
            continue;
        if (a.frameId) {
            // A parent that names the answering frame, or a frame above it, offers nothing new.
            // The climb stops and the point is clamped instead.
            if (a.frameId == answering || FrameIsAncestor(a.frameId, answering) || !FrameFind(a.frameId))
                break;
            FrameId named = a.frameId;
            FramePoint p;
            if (!AskDown(&named, P, false, &p))
                return;
            point   = p;
            finalId = named;
            result  = true;
            break;
        }
        // Accepting with a point of its own and no frame: passed over.
        if (HasPoint(a))
            continue;
        // Accepted without a frame or a point: the parent's own centre serves, and the result ends
        // the loop.
        point   = Centre(parent->rect.content);
        finalId = pid;
        result  = true;
    }
    // Looked up again because the parents' handlers ran since the last lookup.
    first = FrameFind(answering);
    if (!result && first) {
        const FrameRect& v = first->rect.clip;
        // No parent helped, so the nearest visible point is taken: with a clip from 100 to 200, an
        // x of 250 becomes 200. The inner max covers an empty clip whose edges have crossed, as
        // std::clamp needs low <= high.
        point              = {std::clamp(point.x, v.left, std::max(v.left, v.right)),
                              std::clamp(point.y, v.bottom, std::max(v.bottom, v.top))};
    }
    Frame* target = FrameFind(finalId);
    if (!target)
        return;
    // The final frame may differ from the one laid out at the start, so its own state decides
    // between jumping and waiting.
    if (target->state & FRAME_STATE_LAID_OUT)
        JumpTo(point);
    else
        s_cur.pendingSnap = finalId;
}

// The nearest target descendant by its content corner's distance to the
// screen's top left.
Frame* NearestTarget(Frame* parent, float* bestDist) {
    Frame* best = nullptr;
    *bestDist   = std::numeric_limits<float>::max();
    float top   = std::round(FrameGetRootSize().height);
    for (FrameId c = FrameGetRelative(parent->msg.frameId, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(parent->msg.frameId, FRAME_REL_NEXT_CHILD, c)) {
        Frame* child = FrameLookup(c);
        float  d;
        Frame* found;
        // A target ends the descent: its own descendants are not looked at.
        if (child->gamepad.flags & FRAME_GAMEPAD_TARGET) {
            // Measured from the lower left content corner, and left squared, which is enough for
            // comparing. A corner at (30, top - 40) gives 900 + 1600 = 2500.
            float dx = child->rect.content.left, dy = child->rect.content.bottom - top;
            d        = dx * dx + dy * dy;
            found    = child;
        } else {
            found = NearestTarget(child, &d);
        }
        // The strict comparison keeps the earlier child on a tie.
        if (found && d < *bestDist) {
            *bestDist = d;
            best      = found;
        }
    }
    return best;
}

void FirstTarget() {
    if (s_cur.owed.empty())
        return;
    FrameId id = s_cur.owed.back();
    // The newest frame wins and the others lose their turn. The list is cleared before anything is
    // sent, so a nested call finds it empty.
    s_cur.owed.clear();
    Frame* frame = FrameFind(id);
    if (!frame)
        return;
    float  d;
    Frame* target = (frame->gamepad.flags & FRAME_GAMEPAD_TARGET) ? frame : NearestTarget(frame, &d);
    if (!target)
        return;
    FrameGamepadSetTarget(target);
    SnapTo(target);
}

// Flick detection; true with the direction when a flick ended this tick.
bool Flick(float dt, uint32_t* dir) {
    FramePoint s   = s_cur.motion;
    float      mag = std::sqrt(s.x * s.x + s.y * s.y);
    // With 16 ms ticks a stick pushed to 1 reads 0.88 at once, above the default threshold of 0.8.
    // Let go, it falls to 0.106, 0.013 and 0.0015, so the third tick counts as released. The min
    // keeps ticks beyond 18 ms from overshooting.
    s_cur.smoothed += (mag - s_cur.smoothed) * std::min(1.0f, dt * FLICK_SMOOTHING);
    bool    released = s_cur.smoothed < 0.01f;
    bool    flicked  = s_cur.smoothed > s_cur.flickThreshold;
    FrameId h        = HoverFrame();
    // A snap is owed only when the movement ended over another frame than it began on, so a small
    // nudge within one frame is not pulled back. Call it before remembered is cleared.
    auto    owe      = [&] { s_cur.snapOwed = h && h != s_cur.remembered; };
    // Returns 0 left, 1 right, 2 up, 3 down. An exact diagonal counts as horizontal: (0.7, 0.7)
    // gives 1.
    auto    toDir    = [](FramePoint v) -> uint32_t {
        if (std::fabs(v.y) > std::fabs(v.x))
            return v.y >= 0 ? 2 : 3;
        return v.x >= 0 ? 1 : 0;
    };
    switch (s_cur.state) {
        case 0:
            s_cur.state = 1;
            owe();
            return false;
        case 1:
            if (!released) {
                s_cur.timer      = 0;
                s_cur.state      = 2;
                s_cur.remembered = h;
            }
            return false;
        case 2:
            if (released) {
                s_cur.state = 1;
                owe();
                s_cur.remembered = 0;
                return false;
            }
            s_cur.timer += dt;
            if (flicked) {
                s_cur.state     = 3;
                s_cur.direction = toDir(s);
            }
            return false;
        default:
            if (released) {
                s_cur.state = 1;
                owe();
                if (s_cur.timer <= s_cur.longestFlick) {
                    bool report      = !s_cur.remembered || s_cur.remembered == h;
                    s_cur.remembered = 0;
                    *dir             = s_cur.direction;
                    return report;
                }
                return false;
            }
            s_cur.timer += dt;
            // The direction follows the stick only while above the threshold, so the swing back to
            // the middle does not change it.
            if (flicked)
                s_cur.direction = toDir(s);
            return false;
    }
}

float DeadZoned(float c, float z) {
    if (std::fabs(c) < z)
        return 0;
    // Rescales the rest of the range so that motion starts at 0 at the zone's edge and still
    // reaches 1: with z = 0.05, a deflection of 0.525 gives 0.475 / 0.95 = 0.5.
    return std::copysign((std::fabs(c) - z) / (1 - z), c);
}

void StickMotion(uint32_t ms) {
    FrameSize root = FrameGetRootSize();
    float     vx   = DeadZoned(s_cur.motion.x, s_cur.deadZone[0]);
    float     vy   = DeadZoned(s_cur.motion.y, s_cur.deadZone[1]);
    float     m2   = vx * vx + vy * vy;
    float     m    = m2 > 0.0001f ? std::sqrt(m2) : 0;
    // The cube of the deflection, in UI units per millisecond: at a factor of 1, full deflection
    // gives 1 and half gives 0.125, which leaves fine control near the middle.
    float     speed = m * m2 * s_cur.speedFactor;
    if (speed > 0 && m > 0) {
        // The move below reports the point itself, so a jump still waiting to be reported is
        // covered by it.
        s_cur.positionDirty = false;
        if (s_cur.acceleration > 0 && s_cur.speed < speed)
            speed = std::min(speed, s_cur.speed + float(ms) * s_cur.acceleration / 1000.0f);
        s_cur.speed = speed;
        // Divided by m because vx and vy still carry the deflection; the point then travels speed
        // * ms along the stick's direction.
        float step  = speed * float(ms) / m;
        s_cur.point = {std::clamp(s_cur.point.x + step * vx, 0.0f, std::max(0.0f, root.width)),
                       std::clamp(s_cur.point.y + step * vy, 0.0f, std::max(0.0f, root.height))};
        PlaceCursorFrame();
        FrameMouseGamepadMove(Normalized(s_cur.point));
    } else {
        s_cur.speed = 0;
        // With the stick at rest, a jump is reported here once.
        if (s_cur.positionDirty) {
            s_cur.positionDirty = false;
            FrameMouseGamepadMove(Normalized(s_cur.point));
        }
    }
}

// Makes the target the frame near the cursor, or its closest ancestor that carries the target
// flag. The climb tests a modal frame itself but goes no further, so nothing behind it becomes the
// target.
void HoverTarget() {
    uint32_t element = 0;
    Frame*   f       = FrameMouseHitTestNearest(s_cur.point, HOVER_RADIUS, FRAME_MOUSE_HOVER, &element);
    if (f && !(f->gamepad.flags & FRAME_GAMEPAD_TARGET)) {
        if (f->style & FRAME_STYLE_MODAL) {
            f = nullptr;
        } else {
            Frame* found = nullptr;
            for (FrameRelation* rel = f->relation.parent; rel && rel->frame; rel = rel->parent) {
                if (rel->frame->gamepad.flags & FRAME_GAMEPAD_TARGET) {
                    found = rel->frame;
                    break;
                }
                if (rel->frame->style & FRAME_STYLE_MODAL)
                    break;
            }
            f = found;
        }
    }
    FrameId id = f ? f->msg.frameId : 0;
    // Set only on a change, since each call rebuilds the whole effective binding table.
    if (id != FrameGamepadGetTarget())
        FrameGamepadSetTarget(f);
}

// ---- Directional navigation --------------------------------------------------------

struct NavSearch {
    uint32_t  dir;
    FrameId   hover;
    FrameRect origin, cursorRect;
    // A raw pointer is enough here: the scan sends no messages, so no handler can destroy the
    // frame before SnapTo gets it.
    Frame*    best = nullptr;
    float     bestGap = 0, bestOverlap = 0;
};

bool Encloses(const FrameRect& outer, const FrameRect& inner) {
    return outer.left <= inner.left && outer.bottom <= inner.bottom && outer.right >= inner.right &&
           outer.top >= inner.top;
}

// Compares one candidate with the best so far by its gap in the search direction and its overlap
// across it. Candidates behind the origin, or beside it without overlap, are left out.
void Score(NavSearch& s, Frame* frame) {
    const FrameRect& c      = frame->rect.content;
    FrameRect        origin = s.origin;
    // A frame around the origin lies in no direction from it, so it counts only when its flag asks
    // for that.
    if (Encloses(c, origin) && !(frame->gamepad.flags & FRAME_GAMEPAD_ENCLOSING))
        return;
    // A candidate wholly inside the origin would fail in all four directions. Measured from the
    // cursor's rectangle it can be reached.
    if (origin.left < c.left && origin.bottom < c.bottom && origin.right > c.right && origin.top > c.top)
        origin = s.cursorRect;
    float margin = frame->gamepad.margin;
    bool  horiz  = s.dir < 2;
    float gap;
    switch (s.dir) {
        case 0:  gap = origin.left - c.right; break;
        case 1:  gap = c.left - origin.right; break;
        case 2:  gap = c.bottom - origin.top; break;
        default: gap = origin.bottom - c.top; break;
    }
    gap -= margin;
    float along = horiz ? origin.right - origin.left : origin.top - origin.bottom;
    if (gap < 0) {
        // With an origin 100 wide, up to 8.5 units of overlap count as touching: a gap of -5
        // becomes 0, one of -10 drops the candidate.
        if (-gap > OVERLAP_LIMIT * along)
            return;
        gap = 0;
    }
    float oStart = horiz ? origin.bottom : origin.left, oEnd = horiz ? origin.top : origin.right;
    float cStart = horiz ? c.bottom : c.left, cEnd = horiz ? c.top : c.right;
    float across  = oEnd - oStart;
    float overlap = std::min(across, margin + std::min(cEnd - oStart, oEnd - cStart));
    // across is tested first, so an origin without extent does not divide by zero.
    if (!(across > 0 && overlap / across > 0))
        return;
    // Ten units more overlap outweigh one unit of gap. Against a best with gap 20 and overlap 30,
    // a candidate with gap 22 and overlap 60 wins, as 22 < 20 + 30 / 10.
    if (!s.best || gap < s.bestGap + (overlap - s.bestOverlap) / 10) {
        s.best        = frame;
        s.bestGap     = gap;
        s.bestOverlap = overlap;
    }
}

// Children before their parent; true when something in the subtree was scored.
bool Scan(NavSearch& s, Frame* parent) {
    bool scoredBelow = false;
    FrameId pid = parent->msg.frameId;
    for (FrameId c = FrameGetRelative(pid, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(pid, FRAME_REL_NEXT_CHILD, c)) {
        Frame* child = FrameLookup(c);
        // An invisible frame takes its whole subtree out of the search.
        if (!FrameIsVisible(c))
            continue;
        // A frame with eligible descendants is not a candidate itself, so the cursor lands on the
        // innermost ones.
        if (Scan(s, child)) {
            scoredBelow = true;
            continue;
        }
        // The hovered frame is left out as the place to leave, though its descendants were scanned
        // above. The centre must lie in the clip rectangle, which drops frames scrolled mostly out
        // of view.
        if (child->msg.frameId == s.hover || !TakesMouse(child) || !(child->gamepad.flags & FRAME_GAMEPAD_NAVIGABLE) ||
            !Contains(child->rect.clip, Centre(child->rect.outer)))
            continue;
        Score(s, child);
        // Set even when Score turned the frame down, so a parent does not step in for a child that
        // lies in the wrong direction.
        scoredBelow = true;
    }
    return scoredBelow;
}

// Limits the search to one area: the closest container or cursor user above the hovered frame,
// without climbing past a modal frame. Failing that, it is the cursor user under the point with
// the highest draw order.
Frame* SearchRoot(Frame* h) {
    if (h) {
        for (FrameRelation* rel = h->relation.parent; rel && rel->frame; rel = rel->parent) {
            Frame* a = rel->frame;
            if (a->gamepad.cursorUser || (a->gamepad.flags & FRAME_GAMEPAD_CONTAINER))
                return a;
            if (a->style & FRAME_STYLE_MODAL)
                break;
        }
    }
    Frame*   best  = nullptr;
    uint32_t depth = 0;
    // Newest first with a strict comparison below, so among equal draw orders the latest user
    // wins.
    for (size_t i = s_cur.users.size(); i-- > 0;) {
        Frame* u = FrameFind(s_cur.users[i]);
        if (!u || !FrameGamepadInsideModal(s_cur.users[i]))
            continue;
        const FrameRect& o = u->rect.outer;
        FramePoint       P = s_cur.point;
        if (!(o.left <= P.x && P.x < o.right && o.bottom <= P.y && P.y < o.top))
            continue;
        uint32_t d = FrameGetDrawOrder(u->msg.frameId);
        if (!best || d > depth) {
            best  = u;
            depth = d;
        }
    }
    return best;
}

// Keeps the overlay in the upper right corner: in a content area of 32 by 32, an overlay of 12
// sits at (20, 20). Child 0 has to exist by then, which is why FrameSetGamepadCursor creates it
// before setting the size.
void CursorProc_Place(const FrameMsgHdr* hdr) {
    FrameId child = FrameGetChild(hdr->frameId, 0);
    ASSERTMSG(child, "overlayId");
    FrameRect r = FrameGetContentRect(hdr->frameId);
    float     w = r.right - r.left, h = r.top - r.bottom;
    FrameSetRect(child, {w - s_cur.overlaySize, h - s_cur.overlaySize}, {s_cur.overlaySize, s_cur.overlaySize});
}

int32_t CursorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_RECT_APPLY)
        CursorProc_Place(hdr);
    return FrameDefProc(hdr, wparam, lparam);
}

void DestroyCursorFrame() {
    FrameId frame = s_cur.frame;
    // Both ids are cleared before the destroy, so code that runs during it finds no cursor frame
    // to use.
    s_cur.frame   = 0;
    s_cur.overlay = 0;
    if (frame && FrameFind(frame))
        FrameDestroy(frame);
    for (HGrMaterial* m : {&s_cur.material, &s_cur.overlayMaterial}) {
        if (*m)
            HandleClose(HandleRecOf(*m));
        *m = nullptr;
    }
}

}  // namespace

// ---- Internal ------------------------------------------------------------------------

bool FrameGamepadCursorOn() {
    return g_frameGamepadCursorOn;
}

float FrameGamepadCursorRadius() {
    return s_cur.radius;
}

uint32_t FrameGamepadCursorUserCount() {
    return s_cur.userCount;
}

void FrameGamepadSetSticks(uint32_t axis, float x, float y) {
    (axis == 0 ? s_cur.motion : s_cur.scroll) = {x, y};
}

// Compares the wanted state with the current one and acts only on a change, so it may be called
// freely after any of its inputs changes.
void FrameGamepadRefresh() {
    bool want = s_cur.frame && FrameFind(s_cur.frame) && FrameGamepadIsWanted() && FrameIsGamepadActive() &&
                (s_cur.userCount > 0 || s_cur.alwaysOn);
    if (want == g_frameGamepadCursorOn)
        return;
    if (want) {
        FrameShow(s_cur.frame, 1);
        FrameMouseHideForPointer();
        FrameMouseOwnPointer(false);
        FrameMouseSetMode(FRAME_POINTER_GAMEPAD);
        // Set before FirstTarget, because SnapTo does nothing while the cursor is off.
        g_frameGamepadCursorOn = true;
        FrameMsgBroadcast(FRAME_MSG_GAMEPAD_CURSOR, 1, 0);
        FirstTarget();
        return;
    }
    FrameGamepadSetTarget(nullptr);
    g_frameGamepadCursorOn   = false;
    s_cur.positionDirty      = false;
    s_cur.movedWhileClicking = false;
    // Axis feeds the sticks only while the cursor is on, so a release that happens while it is off
    // goes unseen. An old deflection left here would make the cursor drift when it returns.
    s_cur.motion = s_cur.scroll = {0, 0};
    if (s_cur.frame && FrameFind(s_cur.frame))
        FrameShow(s_cur.frame, 0);
    FrameMouseSetMode(FRAME_POINTER_MOUSE);
    FrameMouseOwnPointer(true);
    FrameMsgBroadcast(FRAME_MSG_GAMEPAD_CURSOR, 0, 0);
}

void FrameGamepadTick(uint32_t ms) {
    if (!g_frameGamepadCursorOn)
        return;
    uint32_t dir;
    uint32_t moves = s_cur.moves;
    if (Flick(float(ms) / 1000.0f, &dir)) {
        FrameGamepadNavigate(dir);
        // The flick moved the cursor, so stick motion waits for the next tick, which also reports
        // the new point. If a frame took the direction itself or none was found, the tick goes on.
        if (s_cur.moves != moves)
            return;
    }
    if (s_cur.snapOwed) {
        s_cur.snapOwed = false;
        Frame* h       = FrameFind(HoverFrame());
        if (h && (h->gamepad.flags & FRAME_GAMEPAD_SNAP) && FrameIsVisible(h->msg.frameId) && TakesMouse(h)) {
            const FrameRect& c = h->rect.content;
            // Large frames do not pull the cursor to their anchor. With the default of 10000 a
            // frame of 100 by 100 still snaps, one of 120 by 90 does not.
            if ((c.right - c.left) * (c.top - c.bottom) <= s_cur.largestSnapArea) {
                SnapTo(h);
                return;
            }
        }
    }
    StickMotion(ms);
    // A handler reached by the mouse move may have switched the cursor off.
    if (!g_frameGamepadCursorOn)
        return;
    // Full deflection scrolls 1 * 16 * 1.2 = 19.2 in a tick of 16 ms.
    if (s_cur.scroll.x != 0 || s_cur.scroll.y != 0)
        FrameMouseGamepadScroll(s_cur.scroll.x * float(ms) * SCROLL_RATE, s_cur.scroll.y * float(ms) * SCROLL_RATE);
    HoverTarget();
}

// The hovered frame may handle the direction itself; otherwise the best frame in SearchRoot's area
// is snapped to. False means no cursor or no area to search. True does not promise a jump, since
// the search may have found nothing.
bool FrameGamepadNavigate(uint32_t flickDir) {
    ASSERTMSG(flickDir < FLICK_DIR_COUNT, "flickDir < FLICK_DIR_COUNT");
    if (!g_frameGamepadCursorOn)
        return false;
    // One unit vector per direction in the order left, right, up, down, with y growing upwards.
    static const float kDir[4][2] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
    FramePoint         P          = s_cur.point;
    FrameId            hid        = HoverFrame();
    Frame*             h          = FrameFind(hid);
    if (h && (h->gamepad.flags & FRAME_GAMEPAD_DIRECTION)) {
        FramePoint               p = FromScreen(h, P);
        FrameGamepadDirectionMsg m{p.x, p.y, kDir[flickDir][0], kDir[flickDir][1]};
        uint32_t                 taken = 0;
        FrameMsgSend(h, FRAME_MSG_GAMEPAD_DIRECTION, reinterpret_cast<uintptr_t>(&m), reinterpret_cast<uintptr_t>(&taken));
        if (taken)
            return true;
        // The handler may have destroyed the frame, and the old pointer with it.
        h = FrameFind(hid);
    }
    Frame* root = SearchRoot(h);
    if (!root)
        return false;
    NavSearch s;
    s.dir        = flickDir;
    s.hover      = h ? hid : 0;
    s.cursorRect = {P.x + s_cur.hot.x, P.y + s_cur.hot.y, P.x + s_cur.hot.x + s_cur.size.width,
                    P.y + s_cur.hot.y + s_cur.size.height};
    // From a navigable frame the search starts at its content rectangle, otherwise at the cursor
    // image, so distances do not depend on where in the frame the cursor stands.
    s.origin     = (h && TakesMouse(h) && (h->gamepad.flags & FRAME_GAMEPAD_NAVIGABLE)) ? h->rect.content : s.cursorRect;
    Scan(s, root);
    if (s.best)
        SnapTo(s.best);
    return true;
}

void FrameGamepadClickDown() {
    if (!s_cur.clickHeld) {
        uint32_t now  = FrameInputNow();
        bool     dbl  = false;
        // A double click disarms the next press. Presses at 1000, 1300, 1500 and 1700 ms are
        // single, double, single, double, so a fast series does not count every press after the
        // first as double.
        if (s_cur.dblArmed && now - s_cur.lastClick < DOUBLE_CLICK_MS) {
            dbl            = true;
            s_cur.dblArmed = false;
        } else if (!s_cur.dblArmed) {
            s_cur.dblArmed = true;
        }
        // Set before the press is sent, so a jump made by its handler is noted as a move during
        // the click.
        s_cur.clickHeld = 1;
        s_cur.lastClick = now;
        FrameMouseGamepadPress(Normalized(s_cur.point), dbl);
    }
}

// Returns true when it ended a click, and ButtonUp then does nothing more with the release.
bool FrameGamepadClickUp() {
    if (!s_cur.clickHeld)
        return false;
    s_cur.clickHeld = 0;
    FrameMouseGamepadRelease(Normalized(s_cur.point));
    // The release handler may have begun a new click. If not, a jump made during the click is
    // reported afresh, now that the button is up.
    if (!s_cur.clickHeld && s_cur.movedWhileClicking) {
        s_cur.movedWhileClicking = false;
        s_cur.positionDirty      = true;
    }
    return true;
}

void FrameGamepadCursorForget(Frame* frame) {
    FrameId id = frame->msg.frameId;
    if (s_cur.pendingSnap == id)
        s_cur.pendingSnap = 0;
    // FrameGamepadRemoveTarget looks the id up, so this has to run while the frame can still be
    // found.
    if (frame->gamepad.cursorUser)
        FrameGamepadRemoveTarget(id);
    if (id == s_cur.frame) {
        s_cur.frame   = 0;
        s_cur.overlay = 0;
    } else if (id == s_cur.overlay) {
        s_cur.overlay = 0;
    }
}

void FrameGamepadCursorOnState(Frame* frame, uint32_t newState, uint32_t changed) {
    if (!g_frameGamepadCursorOn)
        return;
    // A frame that appears or vanishes can change what lies under a resting cursor, so the point
    // is reported again.
    if (changed & FRAME_STATE_INVISIBLE_MASK)
        s_cur.positionDirty = true;
    // Passes only when the laid out bit has just been set, not when it is cleared or unchanged.
    if (!(changed & newState & FRAME_STATE_LAID_OUT))
        return;
    FrameId id   = frame->msg.frameId;
    // A waiting snap goes first. Without one, the cursor follows its current target when that is
    // laid out anew.
    FrameId want = s_cur.pendingSnap ? s_cur.pendingSnap : FrameGamepadGetTarget();
    if (id != want)
        return;
    s_cur.pendingSnap = 0;
    SnapTo(frame);
}

void FrameGamepadCursorShutdown() {
    DestroyCursorFrame();
    CursorState fresh;
    // The tuning returns to its defaults as well and has to be set again.
    s_cur                  = fresh;
    g_frameGamepadCursorOn = false;
}

void FrameGamepadCursorOnFrameCursor(const char16_t art[]) {
    if (!s_cur.overlay || !FrameFind(s_cur.overlay))
        return;
    if (s_cur.overlayMaterial) {
        HandleClose(HandleRecOf(s_cur.overlayMaterial));
        s_cur.overlayMaterial = nullptr;
    }
    if (!art) {
        FrameShow(s_cur.overlay, 0);
        return;
    }
    s_cur.overlayMaterial = FrameArtMaterial(art, CURSOR_TEX_OP, 0);
    CtlImgSetImage(s_cur.overlay, s_cur.overlayMaterial, {s_cur.overlaySize, s_cur.overlaySize}, {1, 1}, {0, 0});
    FrameShow(s_cur.overlay, 1);
}

// ---- Public operations -----------------------------------------------------------------

void FrameGamepadAddTarget(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    Frame* frame = FrameLookup(frameId);
    if (!FrameGamepadSupported())
        return;
    // Set even for a frame already registered, so a repeated call can still bring the cursor back
    // at the next refresh.
    FrameGamepadSetWanted(true);
    if (frame->gamepad.cursorUser)
        return;
    // The flag makes registration a yes or no, not a count: one removal undoes any number of
    // additions.
    frame->gamepad.cursorUser = true;
    ++s_cur.userCount;
    s_cur.users.push_back(frameId);
    s_cur.owed.push_back(frameId);
    FrameGamepadRefresh();
    // Needed when the cursor was on already, as the refresh then returns early. If the refresh has
    // just switched it on, the owed list is empty and this call does nothing.
    if (g_frameGamepadCursorOn)
        FirstTarget();
}

void FrameGamepadRemoveTarget(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    Frame* frame = FrameLookup(frameId);
    if (!frame->gamepad.cursorUser)
        return;
    frame->gamepad.cursorUser = false;
    ASSERTMSG(s_cur.userCount > 0, "s_cursorUserCount > 0");
    --s_cur.userCount;
    s_cur.users.erase(std::remove(s_cur.users.begin(), s_cur.users.end(), frameId), s_cur.users.end());
    s_cur.owed.erase(std::remove(s_cur.owed.begin(), s_cur.owed.end(), frameId), s_cur.owed.end());
    // Once the last user is gone this hides the cursor, unless alwaysOn keeps it.
    FrameGamepadRefresh();
}

void FrameSetGamepadMargin(FrameId frameId, float margin) {
    ASSERTMSG(frameId, "frameId");
    // Score takes the margin off the gap and adds it to the overlap, so a larger one makes the
    // frame easier to reach.
    FrameLookup(frameId)->gamepad.margin = margin;
}

void FrameSetGamepadCursor(const char16_t artFile[], FrameSize size, FramePoint hotSpot, float overlaySize) {
    ASSERTMSG(overlaySize > 0, "overlaySize > 0");
    DestroyCursorFrame();
    // Without art there is no cursor frame, so the refresh switches the cursor off.
    if (!artFile) {
        s_cur.hot = {0, 0};
        FrameGamepadRefresh();
        return;
    }
    s_cur.radius      = std::min(size.width, size.height) / 2;
    s_cur.overlaySize = overlaySize;
    s_cur.size        = size;
    s_cur.material    = FrameArtMaterial(artFile, CURSOR_TEX_OP, 0);
    // The hot spot is given from the image's upper left, the frame is placed by its lower left.
    // For a size of 32 by 32 and a hot spot of (4, 6) this is (-4, -26).
    s_cur.hot         = {-hotSpot.x, -(size.height - hotSpot.y)};
    CtlImgImage image{s_cur.material, {1, 1}, {0, 0}, {size.width, size.height}};
    FrameId     id = FrameCreate(0, FRAME_STYLE_OVERLAY | FRAME_STYLE_CREATE_HIDDEN, 0, CtlImgProc,
                                 reinterpret_cast<uintptr_t>(&image), u"GamepadCursor");
    s_cur.frame    = id;
    FrameSubclass(id, CursorProc, 0);
    // The cursor is never what the pointer finds under it.
    FrameSetMouseFlags(id, 0, ~0u);
    CtlImgSetImage(id, s_cur.material, {size.width, size.height}, {1, 1}, {0, 0});
    CtlImgImage none{nullptr, {1, 1}, {0, 0}, {overlaySize, overlaySize}};
    s_cur.overlay = FrameCreate(id, FRAME_STYLE_CREATE_HIDDEN, 0, CtlImgProc, reinterpret_cast<uintptr_t>(&none),
                                nullptr);
    FrameSetMouseFlags(s_cur.overlay, 0, ~0u);
    FrameSetLayer(id, INT_MAX);
    FrameSetSize(id, size);
    PlaceCursorFrame();
    // When the image is replaced while the cursor is on, the refresh sees no change and would
    // leave the new frame hidden.
    if (g_frameGamepadCursorOn)
        FrameShow(id, 1);
    FrameGamepadRefresh();
}

void FrameToggleGamepadCursor() {
    // Stands in for the cursor users only; the gamepad must still be active and wanted.
    s_cur.alwaysOn = !s_cur.alwaysOn;
    FrameGamepadRefresh();
}

void FrameGamepadMoveCursor(FramePoint point) {
    if (g_frameGamepadCursorOn)
        JumpTo(point);
}

FramePoint FrameGetGamepadCursorPoint() {
    return s_cur.point;
}

bool FrameIsGamepadCursorOn() {
    return g_frameGamepadCursorOn;
}

FrameId FrameGetGamepadCursorFrame() {
    return FrameFind(s_cur.frame) ? s_cur.frame : 0;
}

void FrameSetGamepadFlick(float threshold, float longestFlick, float largestSnapArea) {
    // The threshold is compared with the smoothed deflection, longestFlick is in seconds, and the
    // area is in square UI units.
    s_cur.flickThreshold  = std::max(threshold, 0.0f);
    s_cur.longestFlick    = std::max(longestFlick, 0.0f);
    s_cur.largestSnapArea = largestSnapArea;
}

void FrameSetGamepadCursorSpeed(float speedFactor, float acceleration) {
    // An acceleration of 0 means full speed at once; a speed factor of 0 keeps the stick from
    // moving the cursor.
    s_cur.speedFactor  = std::max(speedFactor, 0.0f);
    s_cur.acceleration = std::max(acceleration, 0.0f);
}

void FrameSetGamepadDeadZones(FramePoint deadZones) {
    // A dead zone of 1 would divide by zero in (|c| - z) / (1 - z).
    auto clamp = [](float z) { return std::isnan(z) ? 0.0f : std::clamp(z, 0.0f, 0.99f); };
    // Index 0 is the horizontal zone, index 1 the vertical one. A NaN becomes 0 first, because
    // std::clamp would let it through.
    s_cur.deadZone[0] = clamp(deadZones.x);
    s_cur.deadZone[1] = clamp(deadZones.y);
}
