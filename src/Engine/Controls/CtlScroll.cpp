// The scroll bar: a range of whole positions with a page size, shown as two
// arrows, two page areas and a thumb. It never moves itself: presses, held
// buttons, drags, keys and smooth scrolls become notifications to the parent,
// which scrolls its content and then sets the position (message 93).
#include <algorithm>
#include <cmath>

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

// Turns input into notifications and draws the bar from the position it is given. Measure derives
// the spans of arrows, track and thumb from size, range, page size and position; Draw paints them,
// and HitTest and PositionAt map the pointer back through them. A press stores the part hit in
// element, which steers moves, the repeat timer and, for the thumb, Measure itself until the
// release. Notifications 7 to 10 ask for a step or a page, and 11 carries a position. A handler
// may destroy the bar, so the object must not be touched after one without a validity check.
constexpr uint32_t REPEAT_TIMER  = 0;
constexpr float    REPEAT_FIRST  = 0.5f;
constexpr float    REPEAT_NEXT   = 0.1f;
constexpr float    SMOOTH_TIME   = 0.08f;
constexpr float    MIN_THUMB     = 32;
constexpr uint32_t ARROW_LAYER   = 4;
constexpr uint32_t THUMB_LAYER   = 5;
constexpr uint32_t KEY_PAGE_DOWN = 26, KEY_PAGE_UP = 27, KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31;

// The state of one smooth scroll. current keeps its fraction so that small moves add up, while the
// parent gets it rounded.
struct Smooth {
    float smoothTime, current, target, velocity;
};

// The span [lo, hi] of a part along the axis.
struct Span {
    float lo, hi;
};

// What differs between the axes: a vertical bar measures from the bottom
// (y up) with its back end at the top; a horizontal one from the left.
struct ScrollObj {
    // Virtual because the destroy message deletes the object through a ScrollObj pointer.
    virtual ~ScrollObj() = default;
    virtual Span  ForwardArrow(float len, float arrow) const = 0;
    virtual Span  BackArrow(float len, float arrow) const    = 0;
    virtual Span  Track(float len, float arrow) const        = 0;
    // Whether coordinate a lies beyond b towards the back end.
    virtual bool  BeyondBack(float a, float b) const         = 0;
    // The thumb's leading edge moved by d towards the forward end.
    virtual float Advance(float lead, float d) const         = 0;
    virtual float Along(FramePoint p) const                  = 0;
    virtual float Length(FrameSize s) const                  = 0;
    virtual float Across(FrameSize s) const                  = 0;
    virtual FrameRect Rect(Span along, float thickness) const = 0;
    // The track's back end, where the thumb's leading edge starts.
    float TrackBack(Span t) const { return BeyondBack(t.lo, t.hi) ? t.lo : t.hi; }
    float TrackFront(Span t) const { return BeyondBack(t.lo, t.hi) ? t.hi : t.lo; }

    // The part held: 0 none, 1 forward arrow, 2 back arrow, 3 page area on the forward side of the
    // thumb, 4 page area on its back side, 5 thumb.
    int32_t   element = 0;
    // The size at the last rebuild and the size last applied by layout; input is measured against
    // the second.
    FrameSize drawSize{}, layoutSize{};
    float     pointer  = 0;
    int32_t   pageSize = 0;
    int32_t   position = 0;
    int32_t   rangeMin = 0, rangeMax = 0;
    Smooth*   smooth   = nullptr;
    // Tells that updates are registered. It can outlast smooth until the next update.
    bool      ticking  = false;
    // Distance from the thumb's leading edge to the pointer at the press, kept so that the thumb
    // does not jump when a drag begins.
    float     grab     = 0;
};

struct VerticalObj final : ScrollObj {
    Span ForwardArrow(float, float a) const override { return {0, a}; }
    Span BackArrow(float len, float a) const override { return {len - a, len}; }
    Span Track(float len, float a) const override { return {a, len - a}; }
    bool BeyondBack(float a, float b) const override { return a > b; }
    float Advance(float lead, float d) const override { return lead - d; }
    float Along(FramePoint p) const override { return p.y; }
    float Length(FrameSize s) const override { return s.height; }
    float Across(FrameSize s) const override { return s.width; }
    FrameRect Rect(Span s, float t) const override { return {0, s.lo, t, s.hi}; }
};

struct HorizontalObj final : ScrollObj {
    // Where the forward arrow begins. It never falls below the middle, so long arrows meet instead
    // of overlapping: length 20 with arrows of 12 gives 10, hence two arrows of 10 and an empty
    // track.
    static float Forward(float len, float a) { return std::max(len - a, len / 2); }
    Span ForwardArrow(float len, float a) const override { return {Forward(len, a), len}; }
    Span BackArrow(float len, float a) const override { return {0, len - Forward(len, a)}; }
    Span Track(float len, float a) const override { return {len - Forward(len, a), Forward(len, a)}; }
    bool BeyondBack(float a, float b) const override { return a < b; }
    float Advance(float lead, float d) const override { return lead + d; }
    float Along(FramePoint p) const override { return p.x; }
    float Length(FrameSize s) const override { return s.width; }
    float Across(FrameSize s) const override { return s.height; }
    FrameRect Rect(Span s, float t) const override { return {s.lo, 0, s.hi, t}; }
};

CtlScrollSizes AskSizes(FrameId id) {
    // Zeros remain if nothing answers, and the callers read 0 as a wish for the default size.
    CtlScrollSizes s{0, 0};
    FrameSendMsg(id, FRAME_MSG_EX, 0, reinterpret_cast<uintptr_t>(&s));
    return s;
}

// The arrow length along a bar of length len and thickness t.
float ArrowLength(const ScrollObj* obj, FrameId id, float len, float t) {
    float a = AskSizes(id).arrowLength;
    if (a == 0)
        a = t;
    // VerticalObj has no limit of its own, so its arrows are cut to half the bar here, and a
    // negative length means no arrows.
    if (dynamic_cast<const VerticalObj*>(obj)) {
        if (a < 0)
            return 0;
        a = std::min(a, len / 2);
    }
    return a;
}

// Positions span up to 2^32, so the count and its products are 64-bit.
int64_t Count(const ScrollObj* o) {
    // Both ends belong to the range: 0 to 99 counts 100.
    return int64_t(o->rangeMax) - int64_t(o->rangeMin) + 1;
}

int32_t Clamp(const ScrollObj* o, int64_t p) {
    // The last position still shows a full page: range 0 to 99 with page 10 allows 0 to 90. The
    // test also ensures that the lower bound given to std::clamp does not exceed the upper one.
    if (int64_t(o->pageSize) < Count(o))
        return int32_t(std::clamp<int64_t>(p, o->rangeMin, int64_t(o->rangeMax) - o->pageSize + 1));
    return o->rangeMin;
}

// The drawn position of the thumb: mirrored under the reversed style.
int64_t Mirror(const ScrollObj* o, uint32_t style, int64_t p) {
    // With range 0 to 99 and page 10, 0 becomes 90 and 20 becomes 70. Applied twice it gives p
    // back, so Measure uses it to place the thumb and PositionAt to read it.
    if (style & CTL_SCROLL_STYLE_REVERSED)
        return int64_t(o->rangeMax) + o->rangeMin - o->pageSize - p + 1;
    return p;
}

struct Geometry {
    float len, thickness;
    Span  forward, back, track;
    float thumb, step;
    float lead, far;  // the thumb's leading and far edges
};

Geometry Measure(const ScrollObj* o, FrameId id, uint32_t style, FrameSize size) {
    Geometry g{};
    g.len         = o->Length(size);
    g.thickness   = o->Across(size);
    const float a = ArrowLength(o, id, g.len, g.thickness);
    g.forward     = o->ForwardArrow(g.len, a);
    g.back        = o->BackArrow(g.len, a);
    g.track       = o->Track(g.len, a);
    const float   k = std::max(0.0f, g.track.hi - g.track.lo);
    const int64_t n = Count(o);
    if (int64_t(o->pageSize) < n) {
        // The thumb takes the page's share of the track: track 200, 100 positions and page 50 give
        // a thumb of 100 and a step of 100 / 50 = 2. Page 10 would give 20, raised to 32; the step
        // is then 168 / 90, so the last position still reaches the track's end.
        g.thumb = float(double(k) * double(o->pageSize) / double(n));
        if (g.thumb < MIN_THUMB)
            g.thumb = std::min(k / 2, MIN_THUMB);
        g.step = float(double(k - g.thumb) / double(n - o->pageSize));
    } else {
        g.thumb = k;
        g.step  = 0;
    }
    const float back = o->TrackBack(g.track);
    // During a drag position is left out, so the thumb glides between whole positions and does not
    // wait for the parent to set one.
    if (o->element == 5) {
        // The dragged thumb follows the pointer, kept inside the track.
        if (dynamic_cast<const VerticalObj*>(o))
            g.lead = std::min(g.track.hi, std::max(g.track.lo + g.thumb, o->pointer + o->grab));
        else
            g.lead = std::max(g.track.lo, std::min(g.track.hi - g.thumb, o->pointer - o->grab));
    } else {
        const int64_t p = Mirror(o, style, o->position) - o->rangeMin;
        g.lead          = o->Advance(back, float(double(g.step) * double(p)));
    }
    g.far = o->Advance(g.lead, g.thumb);
    return g;
}

// Works from the outer parts inward, each test relying on the earlier ones having failed, so that
// what remains is the thumb. Just the coordinate along the axis counts. grab is written for the
// thumb alone and may be null.
int32_t HitTest(const ScrollObj* o, const Geometry& g, float c, float* grab) {
    if (c < 0 || c > g.len)
        return 0;
    if (o->BeyondBack(c, o->TrackBack(g.track)))
        return 2;
    if (o->BeyondBack(o->TrackFront(g.track), c))
        return 1;
    if (o->BeyondBack(c, g.lead))
        return 4;
    if (o->BeyondBack(g.far, c))
        return 3;
    if (grab)
        *grab = std::fabs(g.lead - c);
    return 5;
}

int32_t PositionAt(const ScrollObj* o, uint32_t style, const Geometry& g, float c) {
    // Step 0 means that the thumb has nowhere to go, and it would be a divisor below.
    if (g.step == 0)
        return Clamp(o, o->rangeMin);
    // Signed distance from the track's back end, negative beyond it. Taking off grab leads from
    // the pointer to the thumb's leading edge: with step 2 and grab 10, a pointer 50 along gives
    // (50 - 10) / 2 = 20 above rangeMin.
    const float d = std::fabs(c - o->TrackBack(g.track)) * (o->BeyondBack(c, o->TrackBack(g.track)) ? -1.0f : 1.0f);
    int64_t     p = int64_t(std::llround(double(d - o->grab) / double(g.step))) + o->rangeMin;
    return Clamp(o, Mirror(o, style, p));
}

// Swaps 7 with 8 and 9 with 10. Callers must pass one of these four, since any other number would
// come out as 9.
uint32_t Reverse(uint32_t n, uint32_t style) {
    if (!(style & CTL_SCROLL_STYLE_REVERSED))
        return n;
    return n == 7 ? 8 : n == 8 ? 7 : n == 9 ? 10 : 9;
}

// Elements 1 to 4 notify 7 to 10.
uint32_t ElementNotify(int32_t element, uint32_t style) {
    return Reverse(uint32_t(element) + 6, style);
}

void DropSmooth(ScrollObj* o) {
    delete o->smooth;
    o->smooth = nullptr;
}

void SmoothBy(ScrollObj* o, FrameId id, int32_t delta) {
    if (o->smooth) {
        // If the parent has set a position other than the last one notified, the run goes on from
        // the parent's.
        if (o->position != int32_t(std::lround(o->smooth->current)))
            o->smooth->current = float(o->position);
        // Adds to the old target, not to the position, so quick calls build up: two calls of 10
        // from position 0 aim at 20, within the range.
        o->smooth->target = float(Clamp(o, std::llround(double(o->smooth->target) + delta)));
        return;
    }
    o->smooth = new Smooth{SMOOTH_TIME, float(o->position), float(Clamp(o, int64_t(o->position) + delta)), 0};
    if (!o->ticking) {
        o->ticking = true;
        FrameRegisterMsg(id, FRAME_MSG_UPDATE);
    }
}

void SmoothTick(ScrollObj* o, FrameId id, float t) {
    if (!o->smooth) {
        // DropSmooth just frees the state, so the registration ends here, on the next update. A
        // run started before then finds ticking set and reuses it.
        if (o->ticking) {
            o->ticking = false;
            FrameUnregisterMsg(id, FRAME_MSG_UPDATE);
        }
        return;
    }
    Smooth&     s      = *o->smooth;
    // A critically damped spring, with e standing in for exp(-x). smoothTime 0.08 makes w 25; from
    // rest at 0 towards 10, a tick of 0.04 gives x = 1, e = 0.375 and a new current of 2.5.
    const float w      = 2 / s.smoothTime;
    const float x      = w * t;
    const float e      = 1 / (1 + x + 0.5f * x * x + x * x * x / 6);
    const float change = s.current - s.target;
    const float temp   = (s.velocity + w * change) * t;
    s.velocity         = (s.velocity - w * temp) * e;
    s.current          = s.target + (change + temp) * e;
    // Taken before DropSmooth, which frees what s refers to. The run ends once the rounded values
    // agree, so its last notification carries the rounded target.
    const int32_t now  = int32_t(std::lround(s.current));
    if (now == int32_t(std::lround(s.target)))
        DropSmooth(o);
    FrameNotifyParent(id, 11, uintptr_t(uint32_t(now)), 0);
}

void MakeVisible(ScrollObj* o, FrameId id, const int32_t* r) {
    // The range is half-open: term is the first position after it, so an empty range fails the
    // assertion.
    const int64_t first = r[0], term = r[1];
    ASSERTMSG(term - 1 >= first, "range.max >= range.min");
    const int64_t top = o->position, bottom = int64_t(o->position) + o->pageSize;
    // Nothing moves when the range is wholly in view or already fills the view.
    const bool    windowInside = top >= first && bottom <= term;
    const bool    rangeInside  = first >= top && term <= bottom;
    if (windowInside || rangeInside)
        return;
    // Asks for the shortest move. With page 10 at position 50, [40, 45) gives 40 and [70, 75)
    // gives 65. A range too long for the page has its nearer end lined up: [20, 55) gives 45, a
    // page that ends at 55.
    const bool fits = int64_t(o->pageSize) >= term - first;
    int64_t    p;
    if (first < top)
        p = fits ? first : term - o->pageSize;
    else if (term > bottom)
        p = fits ? term - o->pageSize : first;
    else
        return;
    FrameNotifyParent(id, 11, uintptr_t(uint32_t(Clamp(o, p))), 0);
}

// kind indexes the table unchecked; the procedure lets just 1 to 4 through.
void Fill(FrameId id, const FrameMsgAddFill& add) {
    static const ColorArgb kColors[5] = {0, 0xFF606060, 0xFF606060, 0xFFC8C8C8, 0xFF808080};
    const ColorArgb color = kColors[add.kind];
    CtlContentAddColor(id, add.rect, color, add.layer, add.outModel);
}

void AddPart(FrameId id, uint32_t kind, const FrameRect& r, uint32_t layer) {
    // Drops empty or inverted parts, such as an arrow of length 0.
    if (r.right > r.left && r.top > r.bottom)
        FrameContentAddFill(id, kind, 0, r, layer, nullptr);
}

void Draw(ScrollObj* o, FrameId id, uint32_t style, const FrameMsgContentRebuild& m) {
    o->drawSize       = {m.width, m.height};
    const Geometry g  = Measure(o, id, style, o->drawSize);
    const bool arrows = style & CTL_SCROLL_STYLE_ARROWS_ONLY;
    // 0x20 is the bit of THUMB_LAYER and 0x10 that of ARROW_LAYER. The edges are sorted because
    // lead is the upper one in a vertical bar but the left one in a horizontal bar.
    if ((m.layers & 0x20) && !arrows)
        AddPart(id, 4, o->Rect({std::min(g.lead, g.far), std::max(g.lead, g.far)}, g.thickness), THUMB_LAYER);
    if (m.layers & 0x10) {
        if (!arrows)
            AddPart(id, 3, o->Rect(g.track, g.thickness), ARROW_LAYER);
        AddPart(id, 2, o->Rect(g.back, g.thickness), ARROW_LAYER);
        AddPart(id, 1, o->Rect(g.forward, g.thickness), ARROW_LAYER);
    }
}

void Notify(FrameId id, uint32_t notifyId, int32_t value = 0) {
    FrameNotifyParent(id, notifyId, uintptr_t(uint32_t(value)), 0);
}

}  // namespace

int32_t CtlScrollProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId  id    = hdr->frameId;
    const uint32_t style = hdr->style;
    int32_t result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(hdr->param && !*hdr->param, "!*hdr.param");
        // Converted to ScrollObj before the pointer becomes an integer, because CtlInstanceGet
        // reads it back as that type.
        ScrollObj* obj = (style & CTL_SCROLL_STYLE_HORIZONTAL) ? static_cast<ScrollObj*>(new HorizontalObj())
                                                               : static_cast<ScrollObj*>(new VerticalObj());
        *hdr->param = reinterpret_cast<uintptr_t>(obj);
        return FrameDefProc(hdr, wparam, lparam);
    }
    ScrollObj* obj = CtlInstanceGet<ScrollObj>(hdr);
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        DropSmooth(obj);
        *hdr->param = 0;
        delete obj;
        return FrameDefProc(hdr, wparam, lparam);
    }
    switch (hdr->msgId) {
        case FRAME_MSG_ADD_FILL: {
            const auto& add = *reinterpret_cast<const FrameMsgAddFill*>(wparam);
            if (add.kind >= 1 && add.kind <= 4) {
                Fill(id, add);
                return 0;
            }
            break;
        }
        case FRAME_MSG_CONTENT_REBUILD:
            Draw(obj, id, style, *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            break;
        case FRAME_MSG_GAMEPAD_ANCHOR:
            if (lparam) {
                const FrameSize s   = obj->layoutSize;
                const float     len = obj->Length(s), t = obj->Across(s);
                const float     a   = ArrowLength(obj, id, len, t);
                // The arrow counts as at least as long as the bar's shorter side, so the anchor
                // has a place even without arrows: a vertical bar 12 wide then anchors at (6, 6).
                const Span      f   = obj->ForwardArrow(len, std::max(std::min(s.width, s.height), a));
                const FrameRect r   = obj->Rect(f, t);
                auto*           answer = reinterpret_cast<FrameGamepadAnchor*>(lparam);
                answer->x              = (r.left + r.right) / 2;
                answer->y              = (r.bottom + r.top) / 2;
            }
            break;
        case FRAME_MSG_KEY_DOWN: {
            const auto* key = reinterpret_cast<const uint32_t*>(wparam);
            uint32_t    n   = 0;
            switch (key[0]) {
                case KEY_PAGE_DOWN: n = 9; break;
                case KEY_PAGE_UP: n = 10; break;
                case KEY_DOWN:
                case KEY_RIGHT: n = 7; break;
                case KEY_LEFT:
                case KEY_UP: n = 8; break;
            }
            if (n) {
                Notify(id, Reverse(n, style));
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            // Ignores other buttons, and button 0 while another one is held.
            if (m.button != 0 || (m.buttonState & ~1u))
                break;
            // A press ends a smooth scroll, whose further notifications would compete with the
            // user's.
            DropSmooth(obj);
            obj->pointer      = obj->Along({m.x, m.y});
            const Geometry g  = Measure(obj, id, style, obj->layoutSize);
            obj->element      = HitTest(obj, g, obj->pointer, &obj->grab);
            FrameContentClear(id);
            if (obj->element >= 1 && obj->element <= 4) {
                // The first step goes out at once. The timer is set after the validity check, as
                // the parent may have destroyed the bar.
                Notify(id, ElementNotify(obj->element, style));
                if (!FrameIsValid(id))
                    return 0;
                FrameSetTimer(id, REPEAT_TIMER, REPEAT_FIRST);
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            if (!(m.buttonState & 1) || !obj->element)
                break;
            const float c = obj->Along({m.x, m.y});
            // For arrows and page areas the pointer is just recorded, for the timer's hit test.
            if (obj->element != 5) {
                obj->pointer = c;
                break;
            }
            const Geometry g      = Measure(obj, id, style, obj->layoutSize);
            // Both positions come from the same geometry, so the parent hears of a move when the
            // whole position changes and not for each pixel.
            const int32_t  before = PositionAt(obj, style, g, obj->pointer);
            const int32_t  after  = PositionAt(obj, style, g, c);
            // Stored before the notification, since a rebuild that it sets off places the thumb by
            // pointer.
            obj->pointer          = c;
            if (before != after) {
                Notify(id, 11, after);
                if (!FrameIsValid(id))
                    return 0;
            }
            FrameContentClearLayers(id, 0x20);
            break;
        }
        case FRAME_MSG_MOUSE_UP:
            if (reinterpret_cast<const FrameMouseMsg*>(wparam)->button == 0) {
                // With element back at 0, Measure places the thumb by position again, so it
                // settles on a whole position.
                obj->element = 0;
                FrameContentClear(id);
                FrameKillTimer(id, REPEAT_TIMER);
            }
            break;
        case FRAME_MSG_RECT_APPLY: {
            const auto& r   = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            obj->layoutSize = {r.contentWidth, r.contentHeight};
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m  = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            const CtlScrollSizes s = AskSizes(id);
            // Without an answer the bar is 12 thick and at least 24 long. Arrows of 20 raise that
            // least length to 40, and unless the bar is arrows only it takes the available length
            // if greater.
            const float t  = s.thickness == 0 ? 12 : s.thickness;
            float       along = s.arrowLength > 0 ? 2 * s.arrowLength : 24;
            const bool  horizontal = style & CTL_SCROLL_STYLE_HORIZONTAL;
            if (!(style & CTL_SCROLL_STYLE_ARROWS_ONLY))
                along = std::max(along, horizontal ? m.availWidth : m.availHeight);
            *m.result = horizontal ? FrameSize{along, t} : FrameSize{t, along};
            break;
        }
        case FRAME_MSG_TIMER: {
            if (reinterpret_cast<const FrameMsgTimer*>(wparam)->code != REPEAT_TIMER || !obj->element)
                break;
            ASSERTMSG(obj->element >= 1 && obj->element <= 4, "No valid case for switch variable 'm_element'");
            const Geometry g = Measure(obj, id, style, obj->layoutSize);
            // Notifies only while the pointer is on the part pressed. Once paging brings the thumb
            // under it, the test gives 5 and the steps pause; the timer is set again regardless,
            // so they resume if the pointer returns to the part.
            if (HitTest(obj, g, obj->pointer, nullptr) == obj->element) {
                Notify(id, ElementNotify(obj->element, style));
                if (!FrameIsValid(id))
                    return 0;
            }
            FrameSetTimer(id, REPEAT_TIMER, REPEAT_NEXT);
            break;
        }
        case FRAME_MSG_UPDATE:
            SmoothTick(obj, id, reinterpret_cast<const float*>(wparam)[0]);
            if (!FrameIsValid(id))
                return 0;
            break;
        case 86:
            ASSERTMSG(lparam, "element");
            *reinterpret_cast<int32_t*>(lparam) = obj->element;
            return 0;
        case 87:
            ASSERTMSG(lparam, "size");
            *reinterpret_cast<int32_t*>(lparam) = obj->pageSize;
            return 0;
        case 88:
            ASSERTMSG(lparam, "pos");
            *reinterpret_cast<int32_t*>(lparam) = obj->position;
            return 0;
        case 89:
            ASSERTMSG(lparam, "range");
            reinterpret_cast<int32_t*>(lparam)[0] = obj->rangeMin;
            reinterpret_cast<int32_t*>(lparam)[1] = obj->rangeMax;
            return 0;
        case 90:
            SmoothBy(obj, id, int32_t(wparam));
            return 0;
        case 91:
            ASSERTMSG(wparam, "range");
            MakeVisible(obj, id, reinterpret_cast<const int32_t*>(wparam));
            return 0;
        case 92:
            // At least 1, so a page size of 0 or less cannot give an empty page.
            obj->pageSize = std::max<int32_t>(1, int32_t(wparam));
            obj->position = Clamp(obj, obj->position);
            FrameContentClear(id);
            return 0;
        case 93:
            // Sends no notification, so the parent can set the position from its handler for 11
            // without starting a loop.
            obj->position = Clamp(obj, int32_t(wparam));
            FrameContentClearLayers(id, 0x20);
            return 0;
        case 94: {
            ASSERTMSG(wparam, "range");
            const auto* r = reinterpret_cast<const int32_t*>(wparam);
            ASSERTMSG(r[1] >= r[0], "range.max >= range.min");
            obj->rangeMin = r[0];
            obj->rangeMax = r[1];
            // The old position may lie outside the new range. It is corrected silently, so a
            // parent that needs the result has to ask with message 88.
            obj->position = Clamp(obj, obj->position);
            FrameContentClear(id);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The same test as in Clamp: range 0 to 9 with page 10 needs no scrolling, with page 9 it does.
bool CtlScrollIsNeeded(FrameId frameId) {
    int32_t size = 0, range[2] = {0, 0};
    FrameSendMsg(frameId, 87, 0, reinterpret_cast<uintptr_t>(&size));
    FrameSendMsg(frameId, 89, 0, reinterpret_cast<uintptr_t>(range));
    return int64_t(size) < int64_t(range[1]) - range[0] + 1;
}

// Message 89 writes two int32_t values through this pointer, the minimum first, so CtlScrollRange
// must keep that layout.
void CtlScrollGetRange(CtlScrollRange* range, FrameId frameId) {
    FrameSendMsg(frameId, 89, 0, reinterpret_cast<uintptr_t>(range));
}

void CtlScrollSetPageSize(FrameId frameId, int32_t size) {
    FrameSendMsg(frameId, 92, uintptr_t(size), 0);
}
void CtlScrollSetRange(FrameId frameId, int32_t min, int32_t max) {
    const int32_t r[2] = {min, max};
    FrameSendMsg(frameId, 94, reinterpret_cast<uintptr_t>(r), 0);
}
void CtlScrollSmoothBy(FrameId frameId, int32_t delta) {
    FrameSendMsg(frameId, 90, uintptr_t(delta), 0);
}
void CtlScrollMakeVisible(FrameId frameId, int32_t first, int32_t term) {
    const int32_t r[2] = {first, term};
    FrameSendMsg(frameId, 91, reinterpret_cast<uintptr_t>(r), 0);
}
