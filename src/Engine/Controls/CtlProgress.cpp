// The progress bar: a fill of curr / max with an optional caption (a coded
// text, or the automatic "%u%%" or "%u / %u"), animated toward either end at
// a fixed rate. A bar taller than wide fills upward: its fill is computed on
// the quarter-turned rect and its model turned back.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Keeps one ProgressObj per frame and drives it by messages. The setters store a value and call
// Redraw, whose message 94 returns to the procedure and clears layers; the next content rebuild
// runs Draw, which packs the state into a record and sends it as message 93 for DrawBar to paint.
// Message 88 sets a rate and registers for updates, from which Tick moves curr until it meets an
// end, then stops and tells the parent. A caption is first sent off for decoding and shown when
// the answer arrives.
constexpr uint32_t BAR_LAYER = 4, TEXT_LAYER = 6;
constexpr uint32_t MSG_DRAW_TEXT = 92, MSG_DRAW_BAR = 93, MSG_STALE_PARTS = 94;

struct ProgressObj {
    FrameId               frame = 0;
    uint32_t              curr  = 0;
    uint32_t              max   = 100;
    // Counts per second, signed: a negative rate drains toward 0, and 0 means no run.
    float                 rate  = 0;
    // Time gathered but not yet turned into whole counts.
    float                 accumulator = 0;
    bool                  ticking     = false;
    std::vector<char16_t> caption;    // coded, terminated; empty when none
    std::vector<char16_t> shownText;  // terminated; empty when none
};

// Stale parts go through message 94, so that a derived class that draws its
// own layers hears of them.
void Redraw(FrameId id, uint32_t parts) {
    FrameSendMsg(id, MSG_STALE_PARTS, parts, 0);
}

// Maps part bits to layer bits: 1 and 2 both stand for the bar layer, 4 for the text layer, so
// parts 7 gives layers 0x50.
void ClearParts(FrameId id, uint32_t parts) {
    uint32_t layers = 0;
    if (parts & 3)
        layers |= 1u << BAR_LAYER;
    if (parts & 4)
        layers |= 1u << TEXT_LAYER;
    FrameContentClearLayers(id, layers);
}

// The automatic caption; the products are 64-bit, so that large counts do
// not wrap, and a bar of max 0 shows 0 %.
void FormatAuto(ProgressObj* o, uint32_t style) {
    char16_t text[64];
    if (style & CTL_PROGRESS_STYLE_PERCENT_TEXT) {
        // Truncates, so 199 of 200 shows 99 % and 100 % waits until curr reaches max. The cap
        // keeps the value within what %u reads.
        const uint64_t p = o->max ? uint64_t(o->curr) * 100 / o->max : 0;
        StrPrintf(text, 64, u"%u%%", unsigned(std::min<uint64_t>(p, 0xFFFFFFFFu)));
    } else {
        StrPrintf(text, 64, u"%u / %u", unsigned(o->curr), unsigned(o->max));
    }
    o->shownText.assign(text, text + StrLen(text) + 1);
}

void DrawBar(FrameId id, const CtlProgressBarRecord& r) {
    if (r.layers & (1u << BAR_LAYER)) {
        // The setters allow curr above max, so the fraction is held at 1: 150 of 100 gives 1.5 and
        // draws a full bar.
        const float f        = r.max ? float(double(r.curr) / double(r.max)) : 0.0f;
        const float fraction = std::min(f, 1.0f);
        FrameRect   rect     = r.rect;
        const bool  vertical = CtlProgressRectIsVertical(rect);
        if (vertical)
            CtlProgressRotateRect(&rect);
        // A vertical rect 10 wide and 100 high was turned to {0, -10, 100, 0}; a quarter full
        // gives {0, -10, 25, 0}, which the model's turn brings back to 10 wide and 25 high.
        const FrameRect fill{rect.left, rect.bottom, rect.left + (rect.right - rect.left) * fraction, rect.top};
        if (fill.right > fill.left) {
            HGrModel model = nullptr;
            FrameContentAddFill(id, 1, 0, fill, BAR_LAYER, vertical ? &model : nullptr);
            if (model) {
                CtlProgressRotateModels(1, &model);
                HandleClose(HandleRecOf(model));
            }
        }
    }
    // A vertical bar shows no text, nor does one too low for its font: a font height of 20 needs a
    // bar at least 17 high.
    if ((r.layers & (1u << TEXT_LAYER)) && r.text && !CtlProgressRectIsVertical(r.rect) &&
        r.rect.top - r.rect.bottom >= 0.85f * FrameGetFontHeight(id)) {
        const float rect[4] = {r.rect.left, r.rect.bottom, r.rect.right, r.rect.top};
        FrameSendTextMsg(id, MSG_DRAW_TEXT, r.text, -1, rect, 21, 0, 0, 0, 0);
    }
}

void Draw(ProgressObj* o, uint32_t style, const FrameMsgContentRebuild& m) {
    if (style & CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)
        FormatAuto(o, style);
    // The terminator counts as one, so size 1 is an empty string and passes as no text.
    const bool           hasText = o->shownText.size() > 1;
    // The record is a local that borrows shownText, so a handler must not keep either pointer.
    CtlProgressBarRecord rec{m.layers, {0, 0, m.width, m.height}, hasText ? o->shownText.data() : nullptr, o->curr,
                             o->max};
    FrameSendMsg(o->frame, MSG_DRAW_BAR, reinterpret_cast<uintptr_t>(&rec), 0);
}

// False when the bar did not survive the notification.
bool Tick(ProgressObj* o, float t) {
    // Copied, because the parent's handler may destroy the bar, and o with it, before the last
    // line.
    const FrameId id = o->frame;
    if (o->rate == 0)
        return true;
    // A curr beyond max, as after max was lowered, skips the stepping and ends the run at once.
    if (o->curr <= o->max) {
        const float rate = std::fabs(o->rate);
        o->accumulator += t;
        // Whole counts now due, the rest being carried over: at 30 per second, 0.05 s gathered
        // makes 1.5, so curr moves by 1 and 1/30 s is taken off, leaving about 0.017 s.
        const double n = std::floor(double(o->accumulator) * rate);
        if (n < 1)
            return true;
        o->accumulator -= float(n / rate);
        // Limited in double before the cast, since uint32_t arithmetic would wrap past either end.
        if (o->rate > 0)
            o->curr = uint32_t(std::min<double>(double(o->max), double(o->curr) + n));
        else
            o->curr = uint32_t(std::max<double>(0, double(o->curr) - n));
        Redraw(id, 7);
        if (o->curr != 0 && o->curr != o->max)
            return true;
    }
    // Rate and registration are settled before the parent hears, so that its handler can start a
    // new run; clearing them afterwards would wipe that run out.
    o->rate = 0;
    if (o->ticking) {
        o->ticking = false;
        FrameUnregisterMsg(id, FRAME_MSG_UPDATE);
    }
    FrameNotifyParent(id, 7, 0, 0);
    return FrameIsValid(id);
}

// The answer comes back as FRAME_MSG_DECODED_TEXT and fills shownText. A screen metrics change
// asks again for the same caption.
void RequestCaption(ProgressObj* o) {
    if (o->caption.empty())
        return;
    // The result may come before the request returns.
    std::vector<char16_t> coded(o->caption);
    FrameRequestDecodedText(o->frame, coded.data(), 0);
}

}  // namespace

int32_t CtlProgressProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id     = hdr->frameId;
    int32_t       result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ProgressObj* obj = CtlInstanceCreate<ProgressObj>(hdr);
        obj->frame       = id;
        FrameSetMouseFlags(id, 0, ~0u);
        FrameRegisterMsg(id, FRAME_MSG_SCREEN_METRICS);
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        CtlInstanceDestroy<ProgressObj>(hdr);
        return FrameDefProc(hdr, wparam, lparam);
    }
    ProgressObj* obj = CtlInstanceGet<ProgressObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_REBUILD:
            Draw(obj, hdr->style, *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = {m.availWidth, 1.5f * FrameGetFontHeight(id)};
            break;
        }
        case FRAME_MSG_TEXT_STYLE:
            // The measured height is 1.5 times the font height, so a new text style needs a new
            // layout as well as a repaint.
            Redraw(id, 7);
            FrameUpdateLayout(id);
            break;
        case FRAME_MSG_DECODED_TEXT: {
            const auto& d = *reinterpret_cast<const FrameMsgDecodedText*>(wparam);
            if (obj->caption.empty())
                break;  // cleared since the request
            obj->shownText.assign(d.text, d.text + StrLen(d.text) + 1);
            Redraw(id, 4);
            break;
        }
        case FRAME_MSG_UPDATE:
            if (!Tick(obj, reinterpret_cast<const float*>(wparam)[0]))
                return 0;
            // A derived bar shares the registration and may have let it go.
            if (obj->ticking)
                FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            break;
        case FRAME_MSG_SCREEN_METRICS:
            RequestCaption(obj);
            break;
        case 85:
            ASSERTMSG(lparam, "curr");
            *reinterpret_cast<uint32_t*>(lparam) = obj->curr;
            return 0;
        case 86:
            ASSERTMSG(lparam, "max");
            *reinterpret_cast<uint32_t*>(lparam) = obj->max;
            return 0;
        case 87:
            if (obj->curr != uint32_t(wparam)) {
                obj->curr = uint32_t(wparam);
                Redraw(id, 7);
            }
            return 0;
        case 88: {
            ASSERTMSG(wparam, "incrementsPerSecond");
            const float rate = *reinterpret_cast<const float*>(wparam);
            // Repeating the rate of a run under way keeps its gathered time. Once a run has ended
            // the stored rate is 0, so the same value starts a new one.
            if (rate != obj->rate) {
                obj->rate        = rate;
                obj->accumulator = 0;
                if (!obj->ticking) {
                    obj->ticking = true;
                    FrameRegisterMsg(id, FRAME_MSG_UPDATE);
                }
            }
            return 0;
        }
        case 89:
            if (obj->max != uint32_t(wparam)) {
                obj->max = uint32_t(wparam);
                Redraw(id, 7);
            }
            return 0;
        case 90: {
            // A share of the present max, truncated: 50 % of 7 gives 3. A later change of max does
            // not rescale curr, so max has to be set first.
            const uint32_t curr = uint32_t(uint64_t(uint32_t(wparam)) * obj->max / 100);
            if (curr != obj->curr) {
                obj->curr = curr;
                Redraw(id, 7);
            }
            return 0;
        }
        case 91: {
            // Under an automatic style Draw overwrites shownText at each text rebuild, so a
            // caption would be lost.
            ASSERTMSG(!FrameTestStyles(id, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK),
                      "!FrameTestStyles(m_frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)");
            const auto* text = reinterpret_cast<const char16_t*>(wparam);
            if (!text) {
                obj->caption.clear();
                obj->shownText.clear();
                Redraw(id, 4);
                return 0;
            }
            std::vector<char16_t> coded(text, text + StrLen(text) + 1);
            // The same coded text needs no new request. With a different one, the old shownText
            // stays up until the decoded answer replaces it.
            if (coded == obj->caption)
                return 0;
            obj->caption = std::move(coded);
            RequestCaption(obj);
            return 0;
        }
        case MSG_DRAW_TEXT:
            FrameContentAddTextEx(id, reinterpret_cast<const FrameTextMsgRecord*>(wparam));
            return 0;
        case MSG_DRAW_BAR:
            DrawBar(id, *reinterpret_cast<const CtlProgressBarRecord*>(wparam));
            return 0;
        case MSG_STALE_PARTS:
            ClearParts(id, uint32_t(wparam));
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

uint32_t CtlProgressGetCurr(FrameId frameId) {
    return CtlSendGet<uint32_t>(frameId, 85);
}
uint32_t CtlProgressGetMax(FrameId frameId) {
    return CtlSendGet<uint32_t>(frameId, 86);
}
void CtlProgressSetCurr(FrameId frameId, uint32_t curr) {
    FrameSendMsg(frameId, 87, curr, 0);
}
void CtlProgressSetMax(FrameId frameId, uint32_t max) {
    FrameSendMsg(frameId, 89, max, 0);
}
void CtlProgressSetPercent(FrameId frameId, uint32_t percent) {
    FrameSendMsg(frameId, 90, percent, 0);
}
void CtlProgressSetCaption(FrameId frameId, const char16_t codedText[]) {
    FrameSendMsg(frameId, 91, reinterpret_cast<uintptr_t>(codedText), 0);
}
void CtlProgressSetIncrementsPerSecond(FrameId frameId, float rate) {
    FrameSendMsg(frameId, 88, reinterpret_cast<uintptr_t>(&rate), 0);
}

// Height must exceed width, so a square counts as horizontal.
bool CtlProgressRectIsVertical(const FrameRect& rect) {
    ASSERTMSG(rect.right >= rect.left && rect.top >= rect.bottom, "MathRectIsValid(rect)");
    return rect.top - rect.bottom > rect.right - rect.left;
}

// Takes the point (x, y) to (y, -x): the height becomes the width, and the old bottom becomes the
// left edge from which the fill grows.
void CtlProgressRotateRect(FrameRect* rect) {
    ASSERTMSG(rect, "rect");
    ASSERTMSG(CtlProgressRectIsVertical(*rect), "CtlProgressRectIsVertical(*rect)");
    *rect = {rect->bottom, -rect->right, rect->top, -rect->left};
}

// Takes (x, y) to (-y, x), undoing CtlProgressRotateRect. Starting from the identity inside a push
// and pop keeps the caller's world transform out of the models and restores it afterwards.
void CtlProgressRotateModels(uint32_t count, const HGrModel models[]) {
    static const float r0[4] = {0, -1, 0, 0}, r1[4] = {1, 0, 0, 0}, r2[4] = {0, 0, 1, 0};
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransMultiply(GR_TRANSFORM_WORLD, r0, r1, r2);
    for (uint32_t i = 0; i < count; ++i)
        GrModelSetTransform(models[i], 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}
