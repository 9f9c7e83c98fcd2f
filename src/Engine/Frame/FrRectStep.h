// One frame's step of the layout pass: its rects computed from the position
// record and the parent's, compared with the last and applied, with the
// children queued and the content told. Inline in the pass (FrLayout) and in
// the rect module's own callers (FrRect), so that a frame with nothing to
// ask is laid out without a call and its computed rect stays in registers.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/FrameInt.h"

// With KV_FRAME_PLACES in the environment, a line for every frame whose place
// on the window changes (FrRect): -1 until read.
extern int g_frameLogPlaces;
void       FrameLogPlaceAlways(const Frame* frame);

namespace {

inline void LogPlace(const Frame* frame) {
    if (g_frameLogPlaces)
        FrameLogPlaceAlways(frame);
}

// A rect's four edges as one value (left, bottom, right, top): the pass
// compares, clamps and clips three rects of every frame, each at once.
using Edges    = float __attribute__((vector_size(16)));
using EdgeMask = int32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Edges EdgesOf(const FrameRect& r) {
    Edges e;
    std::memcpy(&e, &r, sizeof(e));
    return e;
}
[[gnu::always_inline]] inline void Store(FrameRect& r, Edges e) {
    std::memcpy(&r, &e, sizeof(e));
}
[[gnu::always_inline]] inline FrameRect RectOf(Edges e) {
    FrameRect r;
    Store(r, e);
    return r;
}

// Whether every lane of a comparison holds, and whether either of the first
// two (left and bottom) does.
[[gnu::always_inline]] inline bool AllLanes(EdgeMask m) {
#if defined(__SSE__)
    return __builtin_ia32_movmskps(__builtin_bit_cast(Edges, m)) == 15;
#else
    uint64_t half[2];
    std::memcpy(half, &m, sizeof(half));
    return (half[0] & half[1]) == ~uint64_t(0);
#endif
}
[[gnu::always_inline]] inline bool EitherLowLane(EdgeMask m) {
    uint64_t low;
    std::memcpy(&low, &m, sizeof(low));
    return low != 0;
}

// Lane by lane as std::min and std::max: the first operand unless the
// comparison holds (so a NaN gives what they give).
[[gnu::always_inline]] inline Edges Min(Edges a, Edges b) {
    return b < a ? b : a;
}
[[gnu::always_inline]] inline Edges Max(Edges a, Edges b) {
    return a < b ? b : a;
}
// Right and top in both halves.
[[gnu::always_inline]] inline Edges Highs(Edges e) {
    return __builtin_shuffle(e, EdgeMask{2, 3, 2, 3});
}
// Left and bottom at most right and top.
[[gnu::always_inline]] inline Edges Clamped(Edges e) {
    return Min(e, Highs(e));
}

// Edges within 0.1 of each other count as the same (-0.1 < d < 0.1 is
// |d| < 0.1, and false for a NaN as that is).
[[gnu::always_inline]] inline bool RectSame(Edges a, Edges b) {
    const Edges d = a - b;
    return AllLanes((d < 0.1f) & (d > -0.1f));
}
// The width and height, each within 0.1: in the upper lanes, the lower ones
// left 0 (or NaN where the upper ones are too).
[[gnu::always_inline]] inline bool SizeSame(Edges a, Edges b) {
    const EdgeMask lows = {0, 1, 0, 1};
    const Edges    d    = (a - __builtin_shuffle(a, lows)) - (b - __builtin_shuffle(b, lows));
    return AllLanes((d < 0.1f) & (d > -0.1f));
}

inline FrameSize ContentSize(const FrameRectPart& part) {
    const FrameRect& c = part.content;
    return {c.right - c.left, c.top - c.bottom};
}

// The content size the position words are relative to.
inline FrameSize ParentSize(const FrameRectPart& part) {
    if (!part.parent) {
        FrameRect s = FrameScreenRect();
        return {s.right, s.top};
    }
    return ContentSize(*part.parent);
}

[[gnu::always_inline]] inline void QueueChildren(const FrameRectPart& part) {
    const FrameLink* links = g_frameLinks.data();
    g_frameLayoutQueue.AppendChain(links[part.id].firstChild, [links](FrameId c) { return links[c].nextSibling; });
}

// A message the layout sends: a frame without classes hears nothing, and
// its record is not read.
inline int32_t Send(FrameRectPart& part, uint32_t msgId, uintptr_t wparam, uintptr_t lparam) {
    return part.hasClasses ? FrameMsgSend(part.owner, msgId, wparam, lparam) : 0;
}

// DefSize, with the control line's for the words left 0.
inline FrameSize16 DefSizeOf(FrameRectPart& part) {
    FrameSize16 d = part.defSize;
    // Without a control line the form has no size to give.
    if ((d.width && d.height) || !part.hasLine)
        return d;
    FrameSize16 line = FrameFormControlDefSize(part.owner);
    if (!d.width)
        d.width = line.width;
    if (!d.height)
        d.height = line.height;
    return d;
}

[[gnu::always_inline]] inline FrameRect Insets(FrameRectPart& part) {
    FrameRect insets{};
    Send(part, FRAME_MSG_GET_INSETS, 0, reinterpret_cast<uintptr_t>(&insets));
    return insets;
}

// The anchored rect, both axes at once and without branches (the anchor
// words of sibling frames follow no pattern). Per axis, with low and high
// the edge flags, w0 and w1 the words and E the parent's content size:
// both flags give {w0, max(w0, E - w1)}, low only {w0, w1}, high only
// {E - w0, E - w1}, neither {E/2 - w0, E/2 + w1}; then left and bottom at
// most right and top.
[[gnu::always_inline]] inline FrameRect AnchoredRect(const FrameRectPart& part) {
    const FramePosition& p = part.position;
    const FrameSize      s = ParentSize(part);
    const EdgeMask       f = EdgeMask{} + int32_t(p.anchorFlags);
    const Edges          w{p.x0, p.y0, p.x1, p.y1};
    const Edges          e{s.width, s.height, s.width, s.height};
    const EdgeMask       low  = (f & EdgeMask{FRAME_ANCHOR_LEFT, FRAME_ANCHOR_BOTTOM, FRAME_ANCHOR_LEFT, FRAME_ANCHOR_BOTTOM}) != 0;
    const EdgeMask       high = (f & EdgeMask{FRAME_ANCHOR_RIGHT, FRAME_ANCHOR_TOP, FRAME_ANCHOR_RIGHT, FRAME_ANCHOR_TOP}) != 0;
    const Edges          fromEnd = e - w;
    // E/2 - w0 as E/2 + (-w0), the same operation; halving is exact.
    const EdgeMask negLows{INT32_MIN, INT32_MIN, 0, 0};
    const Edges    centred = e * 0.5f + __builtin_bit_cast(Edges, __builtin_bit_cast(EdgeMask, w) ^ negLows);
    const Edges    both    = __builtin_shuffle(w, Max(__builtin_shuffle(w, EdgeMask{0, 1, 0, 1}), fromEnd),
                                               EdgeMask{0, 1, 6, 7});
    const Edges    a       = low ? (high ? both : w) : (high ? fromEnd : centred);
    return RectOf(Clamped(a));
}

// PLAIN: part.Plain() holds, so that what cannot apply to it is left out
// (here and in the steps below).
template <bool PLAIN = false>
[[gnu::always_inline]] inline FrameRect ClippedTo(const FrameRectPart& part) {
    const FrameRectPart* parent = part.parent;
    if (!PLAIN && (!parent || (part.style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))))
        return FrameScreenRect();
    const FrameRectPart& r = *parent;
    const FrameRect&     c = r.clip;
    const FrameRect&     f = r.snapFrom;
    if (r.snapPixel != g_framePixelSize || !AllLanes(EdgesOf(f) == EdgesOf(c))) {
        r.snapFrom  = r.clip;
        r.snapPixel = g_framePixelSize;
        r.snapped   = FrameSnapRectOut(r.clip);
    }
    return r.snapped;
}

template <bool PLAIN>
[[gnu::always_inline]] inline Edges ComputeRect(FrameRectPart& part) {
    FrameRectPart* parent = part.parent;
    if (!PLAIN && !parent)
        return EdgesOf(FrameScreenRect());
    if (!PLAIN && (part.style & FRAME_STYLE_FILL_PARENT))
        return EdgesOf(parent->content);
    FrameRect a = AnchoredRect(part);
    float     w = a.right - a.left, h = a.top - a.bottom;
    FrameSize parentSize = ContentSize(*parent);
    auto      rounded    = [&parentSize] { return FrameSize{std::round(parentSize.width), std::round(parentSize.height)}; };
    if (!PLAIN && part.hasLine && (w == 0 || h == 0)) {
        FrameSize line{0, 0};
        if (FrameFormControlSize(part.owner, rounded(), &line)) {
            if (w == 0)
                w = line.width;
            if (h == 0)
                h = line.height;
        }
    }
    // A frame with nothing to ask measures nothing.
    if (!PLAIN && (part.hasClasses || part.hasForm || part.hasItems) && (w == 0 || h == 0)) {
        FrameRect screen = FrameScreenRect();
        FrameId   id     = part.id;
        FrameSize m = FrameMeasureInternal(part, {w != 0 ? w : screen.right, h != 0 ? h : screen.top});
        if (!FrameFind(id))
            return Edges{0, 0, 0, 0};
        if (w == 0)
            w = m.width;
        if (h == 0)
            h = m.height;
    }
    FrameSize16 d = PLAIN ? part.defSize : DefSizeOf(part);
    w             = std::max(w, float(d.width));
    h             = std::max(h, float(d.height));

    float dx = 0, dy = 0;
    uint32_t flags = part.position.anchorFlags;
    if (!(flags & FRAME_ANCHOR_FORM)) {
        dx = a.left;
        // A frame hangs down from an anchored top edge it has no height below
        // (both tested, for no branch on the anchor word).
        const bool hangs = bool(flags & FRAME_ANCHOR_TOP) & (a.top == a.bottom);
        dy               = hangs ? a.bottom - h : a.bottom;
    } else if (!PLAIN && part.hasLine) {
        FrameRect  screen = FrameScreenRect();
        const FrameRect& pc = parent->content;
        FramePoint topLeft{std::round(pc.left), std::round(screen.top - pc.top)};
        FramePoint pos{0, 0};
        if (FrameFormPosition(part.owner, topLeft, rounded(), {std::round(w), std::round(h)}, &pos)) {
            dx = pos.x;
            dy = parentSize.height - pos.y - h;
        }
    }
    float x, y;
    if (!PLAIN && (part.style & FRAME_STYLE_MODAL) && (part.style & FRAME_STYLE_POPUP)) {
        FrameRect screen = FrameScreenRect();
        x                = screen.right / 2 - w / 2;
        y                = screen.top / 2 - h / 2;
    } else {
        x = parent->content.left + float(parent->scroll[0]) + dx;
        y = parent->content.bottom + float(parent->scroll[1]) + dy;
    }
    return Clamped(Edges{x, y, x + w, y + h});
}

// Inline in the pass's step, so that the computed rect stays in registers
// (a rect stored in halves and read whole waits for the stores). False when
// a handler destroyed the frame. A frame without classes hears nothing, so
// only a state change's parts can end it.
template <bool PLAIN>
[[gnu::always_inline]] inline bool ApplyRect(FrameRectPart& part, Edges r) {
    ASSERTMSG(AllLanes(r <= Highs(r)), "MathRectIsValid(rect)");
    FrameId        id     = part.id;
    FrameRectPart* parent = part.parent;
    if (!PLAIN && (part.style & FRAME_STYLE_POPUP)) {
        FrameRect screen = FrameScreenRect();
        FrameRect p  = RectOf(r);
        float     dx = p.left < 0 ? -p.left : p.right > screen.right ? -(p.right - screen.right) : 0;
        float     dy = p.bottom < 0 ? -p.bottom : p.top > screen.top ? -(p.top - screen.top) : 0;
        p.left       = std::max(0.0f, p.left + dx);
        p.right      = std::min(screen.right, p.right + dx);
        p.bottom     = std::max(0.0f, p.bottom + dy);
        p.top        = std::min(screen.top, p.top + dy);
        r            = EdgesOf(p);
    }
    const Edges outer     = EdgesOf(part.outer);
    bool        outerSame = RectSame(outer, r);
    bool        sizeSame  = outerSame;
    if (!outerSame) {
        sizeSame = SizeSame(outer, r);
        Store(part.outer, r);
        FrameHitChanged();
    }

    // Clipped out when the overlap of the rect and the view has no width or
    // no height: the larger low edges against the smaller high ones.
    const Edges v       = EdgesOf(ClippedTo<PLAIN>(part));
    bool        clipped = EitherLowLane(Max(r, v) >= Highs(Min(r, v)));
    if (clipped != bool(part.state & FRAME_STATE_CLIPPED_OUT)) {
        FrameStateChange(part, 0, 0, FRAME_STATE_CLIPPED_OUT);
        if (!FrameFind(id))
            return false;
    }

    Edges insets{0, 0, -0.0f, -0.0f};
    if (!PLAIN && part.hasClasses) {
        const FrameRect i = Insets(part);
        if (!FrameFind(id))
            return false;
        insets = Edges{i.left, i.bottom, -i.right, -i.top};
    }
    // A computed rect is clamped already, and adding no insets keeps it bit
    // for bit (x + -0 is x).
    const Edges content    = PLAIN ? r : Clamped(r + insets);
    const Edges contentWas = EdgesOf(part.content);
    bool        contentSame, contentSizeChanged = false;
    // Without insets the content was the outer rect too (unless insets or
    // NaNs were there before): its comparisons are the outer rect's.
    if (PLAIN && AllLanes(contentWas == outer)) {
        contentSame        = outerSame;
        contentSizeChanged = !sizeSame;
    } else {
        contentSame = RectSame(contentWas, content);
        if (!contentSame)
            contentSizeChanged = !SizeSame(contentWas, content);
    }
    if (!contentSame)
        Store(part.content, content);

    Edges clip;
    bool  scrolledOrClip = !PLAIN && ((part.style & FRAME_STYLE_CLIP) || (part.state & FRAME_STATE_SCROLLED));
    if (!PLAIN && (!parent || ((part.style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY)) && !scrolledOrClip))) {
        clip        = EdgesOf(FrameScreenRect());
        part.inView = false;
    } else if (scrolledOrClip) {
        part.inView    = true;
        const Edges pc = EdgesOf(parent->clip);
        clip           = __builtin_shuffle(Max(content, pc), Min(content, pc), EdgeMask{0, 1, 6, 7});
    } else {
        clip        = EdgesOf(parent->clip);
        part.inView = parent->inView;
    }
    clip          = Clamped(clip);
    bool clipSame = RectSame(EdgesOf(part.clip), clip);
    if (!clipSame) {
        Store(part.clip, clip);
        FrameHitChanged();
    }

    if (!(outerSame && clipSame))
        LogPlace(part.owner);
    // A new outer size has invalidated every layer already, as a new
    // content size would; a move of the same size has set the transforms
    // from the rects as they now stand.
    FrameContentOnRect(part, sizeSame ? 3 : 2);
    if (contentSizeChanged) {
        if (sizeSame)
            FrameContentOnRect(part, 0);
    } else if (!sizeSame && !(contentSame && clipSame)) {
        FrameContentOnRect(part, 1);
    }

    if (!(contentSame && clipSame) || part.childrenOwed) {
        QueueChildren(part);
        part.deferredChildren = false;
        part.childrenOwed     = false;
    } else if (part.deferredChildren && !clipped) {
        FrameLayoutQueueDeferredChildren(part);
    }

    if (contentSizeChanged || (part.state & FRAME_STATE_LAYOUT_DIRTY)) {
        // A bit no part watches, nor the pass: FrameStateChange would only store it.
        static_assert(!((FRAME_STATE_WATCHED | FRAME_STATE_WATCHED_SET | FRAME_STATE_LAID_OUT) &
                        FRAME_STATE_LAYOUT_DIRTY));
        part.state &= ~FRAME_STATE_LAYOUT_DIRTY;
        if (!PLAIN && part.hasClasses) {
            FrameSize         cs = ContentSize(part);
            FrameMsgRectApply msg{cs.width, cs.height,
                                  {r[0] - content[0], r[1] - content[1], r[2] - content[0], r[3] - content[1]}};
            Send(part, FRAME_MSG_RECT_APPLY, reinterpret_cast<uintptr_t>(&msg), 0);
            if (!FrameFind(id))
                return false;
        }
    }
    if (PLAIN || (outerSame && (part.state & FRAME_STATE_LAID_OUT)) || !parent || !part.hasClasses)
        return true;
    const FrameRect&    pc = parent->content;
    FrameMsgRectChanged msg{part.outer.left - pc.left, part.outer.bottom - pc.bottom,
                            part.outer.right - part.outer.left, part.outer.top - part.outer.bottom,
                            pc.right - pc.left, pc.top - pc.bottom};
    Send(part, FRAME_MSG_RECT_CHANGED, reinterpret_cast<uintptr_t>(&msg), 0);
    return FrameFind(id);
}

// The pass's step for a Plain() frame (which the pass asserts): FramePlaceRect
// with what cannot apply to it left out.
[[gnu::always_inline]] inline bool PlacePlainRect(FrameRectPart& part) {
    return ApplyRect<true>(part, ComputeRect<true>(part));
}

}  // namespace
