// The slider: a thumb on a track choosing a whole number of an inclusive
// range. Dragging moves the thumb freely between values but it is drawn
// snapped to them; a held click on the track steps toward the pointer.
#include <algorithm>
#include <cmath>

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Holds the slider's position as a fraction from 0 to 1 and derives the whole value, the thumb's
// offset and the hit rectangle from it when they are needed. CtlSliderProc hands messages to the
// helpers; drags, track clicks, timer ticks, arrow keys and message 86 all change the position
// through SetFraction, which clamps it, moves the thumb and, if asked, notifies the parent.
// Pointer positions become fractions in FractionAt, using the size stored by the last
// FRAME_MSG_RECT_APPLY and the metrics answered by message 88. A notification may end the frame,
// so helpers report that and their callers return without touching the object again.
constexpr uint32_t STEP_TIMER    = 0;
constexpr float    STEP_FIRST    = 0.25f;
constexpr uint32_t DRAGGING      = 0x1;
constexpr uint32_t KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31;
constexpr uint32_t TRACK_LAYER = 4, THUMB_LAYER = 5;

struct SliderObj {
    uint32_t       flags = 0;
    // Distance along the axis from the thumb's centre to the pointer at the moment of the press;
    // LessGrab takes it off again during the drag.
    float          grab  = 0;
    FrameId        frame = 0;
    CtlSliderRange range{0, 0};
    // Kept unrounded while dragging, so slow movements between two values are not lost. Value and
    // Placement do the rounding.
    float          fraction = 0;
    // Where a held click on the track is heading. Only StepToward reads it, and it is a fraction
    // like the one above.
    float          target   = 0;
    FrameSize      size{0, 0};  // of the last layout
    // The thumb's model as last drawn and the offset it was built at: a new
    // value moves it instead of drawing the layer again.
    HGrModel thumb   = nullptr;
    float    builtAt = 0;

    ~SliderObj() { DropThumb(); }
    // Clearing the handle after closing makes a second call harmless, which matters because both
    // Draw and the destructor come here.
    void DropThumb() {
        if (thumb)
            HandleClose(HandleRecOf(thumb));
        thumb = nullptr;
    }
};

// A range of one value has no steps: every rule that divides by the span
// treats it as a slider that cannot move.
double Span(const SliderObj* o) {
    // Subtracting as doubles keeps wide ranges from overflowing: -2000000000 to 2000000000 gives
    // 4000000000, which an int32_t cannot hold.
    return double(o->range.max) - double(o->range.min);
}

int32_t Value(const SliderObj* o) {
    if (Span(o) <= 0)
        return o->range.min;
    // With a range of 10 to 20 and a fraction of 0.34, 3.4 steps round to 3 and the value is 13.
    return int32_t(double(o->range.min) + std::nearbyint(double(o->fraction) * Span(o)));
}

CtlSliderMetrics Metrics(FrameId id) {
    CtlSliderMetrics m{0, 0, 0};
    // The frame is asked rather than a constant read, so a derived class that answers message 88
    // itself changes drawing, hit testing and measuring together.
    FrameSendMsg(id, 88, 0, reinterpret_cast<uintptr_t>(&m));
    return m;
}

bool Vertical(FrameId id) {
    return FrameTestStyles(id, CTL_SLIDER_STYLE_VERTICAL) != 0;
}

FramePoint Travel(const SliderObj* o, const CtlSliderMetrics& m) {
    // How far the thumb's low edge can move on each axis. A slider no longer than its thumb gives
    // zero or less, which FractionAt checks for.
    return {o->size.width - m.thumbWidth, o->size.height - m.thumbHeight};
}

// The thumb's offset along the axis: snapped to whole values.
float Placement(const SliderObj* o, const CtlSliderMetrics& m, bool vertical) {
    if (Span(o) <= 0)
        return 0;
    const double n = std::nearbyint(double(o->fraction) * Span(o));
    const FramePoint t = Travel(o, m);
    // For a range of 0 to 4, a width of 116 and a thumb 16 wide, the travel is 100. A fraction of
    // 0.6 is 2.4 steps, rounds to 2, and places the thumb at 50.
    return float(n / Span(o) * double(vertical ? t.y : t.x));
}

// The thumb where it is drawn: centred across the slider, snapped along it.
// A press is taken as on the thumb within this same rectangle, so a slider
// wider than its thumb is dragged by what the player sees.
FrameRect ThumbRect(const SliderObj* o, const CtlSliderMetrics& m, bool vertical, FrameSize size) {
    const float p = Placement(o, m, vertical);
    // On the vertical slider the offset is the thumb's bottom edge, so the minimum lies at the
    // bottom and the value grows upward.
    if (vertical) {
        const float cx = size.width / 2;
        return {cx - m.thumbWidth / 2, p, cx + m.thumbWidth / 2, p + m.thumbHeight};
    }
    const float cy = size.height / 2;
    return {p, cy - m.thumbHeight / 2, p + m.thumbWidth, cy + m.thumbHeight / 2};
}

float FractionAt(const SliderObj* o, const CtlSliderMetrics& m, bool vertical, FramePoint p) {
    const FramePoint t = Travel(o, m);
    const float travel = vertical ? t.y : t.x;
    // Guards the division below. Written as a negation, the test also turns away a travel that is
    // not a number.
    if (!(travel > 0))
        return 0;
    // Half a thumb is taken off because the pointer stands for the thumb's centre. With a travel
    // of 100 and a thumb 16 wide, x = 58 gives 0.5, while x = 3 gives -0.05 and is clamped to 0.
    const float f = vertical ? (p.y - m.thumbHeight / 2) / travel : (p.x - m.thumbWidth / 2) / travel;
    return std::clamp(f, 0.0f, 1.0f);
}

// The thumb model follows the fraction; without one (a derived class drew
// the thumb itself) its layer is drawn again.
void MoveThumb(SliderObj* o) {
    const FrameId id = o->frame;
    if (!o->thumb) {
        FrameContentClearLayers(id, 1u << THUMB_LAYER);
        return;
    }
    const bool  v  = Vertical(id);
    // The model already contains the offset it was built at, so only the difference is applied:
    // built at 25 and now due at 50, it moves by 25.
    const float by = Placement(o, Metrics(id), v) - o->builtAt;
    // The translation starts from identity between a push and a pop, so the caller's world
    // transform neither adds to it nor is changed by it.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    const Vec3 offset{v ? 0 : by, v ? by : 0, 0};
    GrTransTranslate(GR_TRANSFORM_WORLD, &offset);
    GrModelSetTransform(o->thumb, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

// False when the control did not survive the notification.
bool SetFraction(SliderObj* o, float fraction, bool notify) {
    // Copied out first because the object may be gone by the time the parent has been notified and
    // the frame is checked.
    const FrameId id = o->frame;
    fraction         = std::clamp(fraction, 0.0f, 1.0f);
    if (Span(o) <= 0)
        fraction = 0;
    if (fraction == o->fraction)
        return true;
    // The whole value is compared as well as the fraction. In a range of 0 to 10, going from 0.31
    // to 0.34 moves the fraction but stays at 3 and notifies nobody; going on to 0.36 reaches 4
    // and does.
    const int32_t before = Value(o);
    o->fraction          = fraction;
    MoveThumb(o);
    if (notify && Value(o) != before) {
        // Going through uint32_t passes a negative value as its 32 bits, without sign extension on
        // a 64-bit platform.
        FrameNotifyParent(id, 8, uintptr_t(uint32_t(Value(o))), 0);
        return FrameIsValid(id);
    }
    return true;
}

// One step toward the target: *moved says whether it went.
bool StepToward(SliderObj* o, bool* moved) {
    *moved = false;
    if (Span(o) <= 0)
        return true;
    const float step      = float(1.0 / Span(o));
    const float candidate = o->fraction < o->target ? o->fraction + step : o->fraction - step;
    // A step is taken only if it ends nearer the target. With a step of 0.1 and a target of 0.37,
    // 0.3 goes to 0.4, and there the step back to 0.3 is refused, so the thumb settles instead of
    // swinging around the pointer.
    if (!(std::fabs(candidate - o->target) < std::fabs(o->fraction - o->target)))
        return true;
    *moved = true;
    return SetFraction(o, candidate, true);
}

float Along(bool vertical, FramePoint p) {
    return vertical ? p.y : p.x;
}

// Returns 0 when the frame ended during a notification and 1 otherwise. The caller relies on this
// to skip the default handling.
int32_t OnMouseDown(SliderObj* o, const FrameMouseMsg& m) {
    const FrameId id = o->frame;
    if (m.button != 0)
        return 1;
    // The parent hears of the press before any value changes, and the frame is checked before the
    // object is used again.
    FrameNotifyParent(id, 7, 0, 0);
    if (!FrameIsValid(id))
        return 0;
    const CtlSliderMetrics met = Metrics(id);
    const bool             v   = Vertical(id);
    const FrameRect        thumb = ThumbRect(o, met, v, o->size);
    const float            f     = v ? thumb.bottom : thumb.left;
    // Low edges count as inside and high edges as outside.
    const bool on = m.x >= thumb.left && m.x < thumb.right && m.y >= thumb.bottom && m.y < thumb.top;
    if (!on) {
        o->target  = FractionAt(o, met, v, {m.x, m.y});
        bool moved = false;
        // The first step comes at once, and the timer for the next is set only if this one moved.
        // A click within half a step of the thumb's value sets no timer.
        if (!StepToward(o, &moved))
            return 0;
        if (moved)
            FrameSetTimer(id, STEP_TIMER, STEP_FIRST);
        return 1;
    }
    // With the thumb's left edge at 50 and a width of 16, the centre is 58. A press at 61 stores
    // 3, so the thumb does not jump to the pointer when the drag begins.
    o->grab = Along(v, {m.x, m.y}) - (f + (v ? met.thumbHeight : met.thumbWidth) / 2);
    o->flags |= DRAGGING;
    return 1;
}

FramePoint LessGrab(const SliderObj* o, bool vertical, const FrameMouseMsg& m) {
    return vertical ? FramePoint{m.x, m.y - o->grab} : FramePoint{m.x - o->grab, m.y};
}

int32_t OnMouseUp(SliderObj* o, const FrameMouseMsg& m) {
    const FrameId id = o->frame;
    if (m.button != 0)
        return 1;
    if (o->flags & DRAGGING) {
        const CtlSliderMetrics met = Metrics(id);
        const bool             v   = Vertical(id);
        float                  f   = FractionAt(o, met, v, LessGrab(o, v, m));
        // The drag ends on a whole value: with a span of 4, 0.6 becomes 0.5. Later key steps then
        // start from an exact position.
        if (Span(o) > 0)
            f = float(std::nearbyint(double(f) * Span(o)) / Span(o));
        o->flags &= ~DRAGGING;
        // No value notification here, since code 9 below carries the final value in either case.
        SetFraction(o, f, false);
    } else {
        FrameKillTimer(id, STEP_TIMER);
    }
    FrameNotifyParent(id, 9, uintptr_t(uint32_t(Value(o))), 0);
    return FrameIsValid(id) ? 1 : 0;
}

void Draw(SliderObj* o, const FrameMsgContentRebuild& m) {
    const FrameId          id  = o->frame;
    const CtlSliderMetrics met = Metrics(id);
    const bool             v   = Vertical(id);
    const float            cx = m.width / 2, cy = m.height / 2;
    if (m.layers & (1u << THUMB_LAYER)) {
        // The old model is closed before its handle is overwritten, and builtAt is taken from the
        // same placement as the new rectangle. MoveThumb depends on the two agreeing.
        o->DropThumb();
        o->builtAt = Placement(o, met, v);
        // Kind 2 is the thumb and kind 1 the track, as in the FRAME_MSG_ADD_FILL case that colours
        // them.
        FrameContentAddFill(id, 2, 0, ThumbRect(o, met, v, {m.width, m.height}), THUMB_LAYER, &o->thumb);
        if (!FrameIsValid(id))
            return;
    }
    if (m.layers & (1u << TRACK_LAYER)) {
        const float     t = met.trackThickness;
        const FrameRect r = v ? FrameRect{cx - t / 2, 0, cx + t / 2, m.height} : FrameRect{0, cy - t / 2, m.width, cy + t / 2};
        FrameContentAddFill(id, 1, 0, r, TRACK_LAYER, nullptr);
    }
}

FrameSize ContentSize(const SliderObj* o, FrameId id) {
    const CtlSliderMetrics met  = Metrics(id);
    // A reversed range measures as zero length instead of a negative one.
    const float            span = float(std::max(0.0, Span(o)));
    if (Vertical(id)) {
        const float w = std::max(met.trackThickness, met.thumbWidth);
        return {w, span * w / 2};
    }
    const float h = std::max(met.trackThickness, met.thumbHeight);
    // Each step asks for half the slider's cross size: 10 steps at a height of 16 give a length of
    // 80.
    return {span * h / 2, h};
}

}  // namespace

int32_t CtlSliderProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id     = hdr->frameId;
    int32_t       result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        SliderObj* obj = CtlInstanceCreate<SliderObj>(hdr);
        obj->frame     = id;
        // The range is optional. Without it the slider stays at 0 to 0 and cannot move until
        // message 85 sets one.
        if (const auto* r = reinterpret_cast<const CtlSliderRange*>(CtlCreateParam(wparam)))
            obj->range = *r;
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        CtlInstanceDestroy<SliderObj>(hdr);
        return FrameDefProc(hdr, wparam, lparam);
    }
    SliderObj* obj = CtlInstanceGet<SliderObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_ADD_FILL: {
            const auto& add = *reinterpret_cast<const FrameMsgAddFill*>(wparam);
            if (add.kind == 1 || add.kind == 2) {
                // A thumb whose frame takes no input gets the track's grey, which is why
                // FRAME_MSG_ENABLE clears the thumb layer.
                const ColorArgb c = add.kind == 1 ? 0xFFC8C8C8 : FrameIsInputEnabled(id) ? 0xFF808080 : 0xFFC8C8C8;
                CtlContentAddColor(id, add.rect, c, add.layer, add.outModel);
                return 0;
            }
            break;
        }
        case FRAME_MSG_CONTENT_REBUILD:
            Draw(obj, *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_ENABLE:
            FrameContentClearLayers(id, 1u << THUMB_LAYER);
            break;
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key = reinterpret_cast<const uint32_t*>(wparam)[0];
            if (Span(obj) > 0 && (key == KEY_DOWN || key == KEY_RIGHT || key == KEY_LEFT || key == KEY_UP)) {
                const float step = float(1.0 / Span(obj));
                // Down and right raise the value, left and up lower it. At either end SetFraction
                // clamps back to the same fraction and nothing is sent.
                const float sign = key == KEY_DOWN || key == KEY_RIGHT ? 1.0f : -1.0f;
                if (!SetFraction(obj, obj->fraction + sign * step, true))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (!OnMouseDown(obj, *reinterpret_cast<const FrameMouseMsg*>(wparam)))
                return 0;
            break;
        case FRAME_MSG_MOUSE_MOVE: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            const bool  v = Vertical(id);
            if (obj->flags & DRAGGING) {
                if (!SetFraction(obj, FractionAt(obj, Metrics(id), v, LessGrab(obj, v, m)), true))
                    return 0;
            } else if (m.buttonState & 1) {
                // While the button is held off the thumb, the target follows the pointer and the
                // timer steps go after it.
                obj->target = FractionAt(obj, Metrics(id), v, {m.x, m.y});
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP:
            if (!OnMouseUp(obj, *reinterpret_cast<const FrameMouseMsg*>(wparam)))
                return 0;
            break;
        case FRAME_MSG_RECT_APPLY: {
            const auto& r = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            if (r.contentWidth != obj->size.width || r.contentHeight != obj->size.height) {
                obj->size = {r.contentWidth, r.contentHeight};
                FrameContentClearLayers(id, 1u << THUMB_LAYER);
            }
            break;
        }
        case FRAME_MSG_MEASURE:
            *reinterpret_cast<const FrameMsgMeasure*>(wparam)->result = ContentSize(obj, id);
            break;
        case FRAME_MSG_TEXT_STYLE:
            FrameUpdateLayout(id);
            break;
        case FRAME_MSG_TIMER: {
            if (reinterpret_cast<const FrameMsgTimer*>(wparam)->code != STEP_TIMER)
                break;
            bool moved = false;
            if (!StepToward(obj, &moved))
                return 0;
            if (moved)
                FrameSetTimer(id, STEP_TIMER, float(1.0 / Span(obj)));
            break;
        }
        case 85: {
            ASSERTMSG(wparam, "range");
            // The fraction is kept, not the value: at 0.5, changing 0 to 10 into 0 to 20 turns 5
            // into 10, and the parent is not notified.
            obj->range = *reinterpret_cast<const CtlSliderRange*>(wparam);
            if (Span(obj) <= 0)
                obj->fraction = 0;
            MoveThumb(obj);
            // The measured length depends on the span, so a new range needs a new layout.
            FrameInvalidateLayout(id);
            return 0;
        }
        case 86: {
            // Takes back the 32 bits CtlSliderSetValue sent, which restores negative values.
            const int32_t value = int32_t(wparam);
            ASSERTMSG(value >= obj->range.min, "value >= m_range.min");
            ASSERTMSG(value <= obj->range.max, "value <= m_range.max");
            // Setting 13 in a range of 10 to 20 gives 0.3. The parent is not notified of a value
            // set this way.
            SetFraction(obj, Span(obj) > 0 ? float((double(value) - obj->range.min) / Span(obj)) : 0.0f, false);
            return 0;
        }
        case 87:
            ASSERTMSG(lparam, "value");
            *reinterpret_cast<int32_t*>(lparam) = Value(obj);
            return 0;
        case 88:
            ASSERTMSG(lparam, "metrics");
            *reinterpret_cast<CtlSliderMetrics*>(lparam) = {4.0f, 16.0f, 8.0f};
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

void CtlSliderSetRange(FrameId frameId, int32_t min, int32_t max) {
    const CtlSliderRange r{min, max};
    // The record lives on this stack frame; the handler copies the range out of it.
    FrameSendMsg(frameId, 85, reinterpret_cast<uintptr_t>(&r), 0);
}
void CtlSliderSetValue(FrameId frameId, int32_t value) {
    FrameSendMsg(frameId, 86, uintptr_t(uint32_t(value)), 0);
}
int32_t CtlSliderGetValue(FrameId frameId) {
    return CtlSendGet<int32_t>(frameId, 87);
}
