// Where a frame wants to be (its position record, DefSize, maximum size and
// the scroll offset it gives its children) and where the layout pass put it:
// the outer, content and clip rects, all in UI space.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "Base/Os/OsProcess.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// With KV_FRAME_PLACES in the environment, a line for every frame whose place
// on the window changes: the codes from the root's child down to it, and the
// part of it not clipped away, in window pixels from the top-left corner. A
// driver outside the process finds a control by its codes and clicks there.
// Read once (-1 until then); looked at before the call, which every frame
// that moves would make.
int s_logPlaces = -1;

void LogPlaceAlways(const Frame* frame) {
    if (s_logPlaces < 0) {
        char value[8];
        s_logPlaces = OsGetEnvA("KV_FRAME_PLACES", value, sizeof(value)) ? 1 : 0;
    }
    if (!s_logPlaces)
        return;
    char        path[160];
    size_t      at = sizeof(path);
    path[--at]     = 0;
    for (const Frame* f = frame; f && f->relation.parent; f = f->relation.parent->frame) {
        char code[16];
        const int n = std::snprintf(code, sizeof(code), "%u%s", f->relation.code, at + 1 < sizeof(path) ? "/" : "");
        if (n <= 0 || size_t(n) > at)
            return;
        at -= size_t(n);
        std::memcpy(path + at, code, size_t(n));
    }
    FrameScreenMetrics m{};
    FrameGetScreenMetrics(&m);
    if (m.uiWidth <= 0 || m.uiHeight <= 0)
        return;
    const FrameRect& o = frame->rect.outer;
    const FrameRect& c = frame->rect.clip;
    const float      l = std::max(o.left, c.left), r = std::min(o.right, c.right);
    const float      b = std::max(o.bottom, c.bottom), t = std::min(o.top, c.top);
    const float      sx = float(m.pixelWidth) / m.uiWidth, sy = float(m.pixelHeight) / m.uiHeight;
    LogMsg(LOG_PERF, "Frame place: %s at %d %d size %d %d", path + at, int(std::lround(l * sx)),
           int(std::lround((m.uiHeight - t) * sy)), r > l ? int(std::lround((r - l) * sx)) : 0,
           t > b ? int(std::lround((t - b) * sy)) : 0);
}

inline void LogPlace(const Frame* frame) {
    if (s_logPlaces)
        LogPlaceAlways(frame);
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

Frame* ParentOf(const Frame* frame) {
    const FrameRectPart* parent = frame->rect.parent;
    return parent ? parent->owner : nullptr;
}

Frame* Resolve(FrameId frameId) {
    return frameId ? FrameLookup(frameId) : FrameGetRoot();
}

Frame* Checked(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameLookup(frameId);
}

// A query reads the rects the pass would give the frame now, though its
// layout waited for an ancestor to come into view.
Frame* Settled(Frame* frame) {
    const FrameId id = frame->msg.frameId;
    FrameLayoutSettle(id);
    return FrameLookup(id);
}

FrameSize ContentSize(const FrameRectPart& part) {
    const FrameRect& c = part.content;
    return {c.right - c.left, c.top - c.bottom};
}
FrameSize ContentSize(const Frame* frame) {
    return ContentSize(frame->rect);
}

// The content size the position words are relative to.
FrameSize ParentSize(const FrameRectPart& part) {
    if (!part.parent) {
        FrameRect s = FrameScreenRect();
        return {s.right, s.top};
    }
    return ContentSize(*part.parent);
}
FrameSize ParentSize(const Frame* frame) {
    return ParentSize(frame->rect);
}

[[gnu::always_inline]] inline void QueueChildren(const FrameRectPart& part) {
    const FrameLink* links = g_frameLinks.data();
    g_frameLayoutQueue.AppendChain(links[part.id].firstChild, [links](FrameId c) { return links[c].nextSibling; });
}

// A message the layout sends: a frame without classes hears nothing, and
// its record is not read.
int32_t Send(FrameRectPart& part, uint32_t msgId, uintptr_t wparam, uintptr_t lparam) {
    return part.hasClasses ? FrameMsgSend(part.owner, msgId, wparam, lparam) : 0;
}

// DefSize, with the control line's for the words left 0.
FrameSize16 DefSizeOf(FrameRectPart& part) {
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

// One axis of the position record for an edge pair, as FrameSetAnchoredRect
// chooses it: the anchored rect is exactly [p, p + size] now.
void AnchorAxis(bool low, bool high, float p, float size, float extent, float* w0, float* w1) {
    if (low && high) {
        *w0 = p;
        *w1 = extent - p - size;
    } else if (low) {
        *w0 = p;
        *w1 = p + size;
    } else if (high) {
        *w0 = extent - p;
        *w1 = extent - p - size;
    } else {
        *w0 = extent / 2 - p;
        *w1 = p + size - extent / 2;
    }
}

void SetAxisLength(bool low, bool high, float length, float* w0, float* w1) {
    if (length < 0)
        length = 1;
    if (low && high)
        return;
    if (low) {
        *w1 = *w0 + length;
    } else if (high) {
        *w0 = *w1 + length;
    } else {
        float half = (*w1 - *w0) / 2;
        *w0        = length / 2 - half;
        *w1        = length / 2 + half;
    }
}

[[gnu::always_inline]] inline FrameRect Insets(FrameRectPart& part) {
    FrameRect insets{};
    Send(part, FRAME_MSG_GET_INSETS, 0, reinterpret_cast<uintptr_t>(&insets));
    return insets;
}

int32_t RoundUnit(float v) {
    return int32_t(std::lround(double(v)));
}

uint32_t HitMessages(Frame* frame, FramePoint p, uint32_t result) {
    FrameId          id = frame->msg.frameId;
    const FrameRect& o  = frame->rect.outer;
    FrameMsgHitTest  outer{p.x - o.left, p.y - o.bottom, o.right - o.left, o.top - o.bottom, &result};
    FrameMsgSend(frame, FRAME_MSG_HIT_TEST_CHILD, reinterpret_cast<uintptr_t>(&outer), 0);
    if (result != 1 || !FrameFind(id))
        return result;
    const FrameRect& c = frame->rect.content;
    FrameMsgHitTest  inner{p.x - c.left, p.y - c.bottom, c.right - c.left, c.top - c.bottom, &result};
    FrameMsgSend(frame, FRAME_MSG_HIT_TEST, reinterpret_cast<uintptr_t>(&inner), 0);
    return result;
}

FramePoint Nearest(const FrameRect& r, FramePoint p) {
    return {std::clamp(p.x, r.left, r.right), std::clamp(p.y, r.bottom, r.top)};
}

void TransformTo(const FrameRect& clip, const Frame* frame) {
    GrTransIdentity(0);
    GrTransIdentity(1);
    FrameRect c = FrameSnapRectOut(clip);
    if (c.right > c.left && c.top > c.bottom) {
        Vec3 origin;
        GrTransUnprojectPoint(&origin, 0, 0, 0);
        Vec3 scale{2 / (c.right - c.left) * origin.z, 2 / (c.top - c.bottom) * origin.z, origin.z};
        Vec3 at{-(c.left + c.right) / 2 * scale.x, -(c.bottom + c.top) / 2 * scale.y, 0};
        GrTransScaleAt(0, &scale, &at);
    }
    GrTransIdentity(1);
    FramePoint o = FrameSnappedContentOrigin(frame);
    Vec3       t{o.x, o.y, 1};
    GrTransTranslate(1, &t);
}

}  // namespace

// ---- Part lifecycle --------------------------------------------------------------------

// Chunks that never move, so that records and slots can point at slots.
std::vector<std::unique_ptr<FrameRectPart[]>> g_frameSlotChunks;
std::vector<FrameLink>                        g_frameLinks;

FrameRectPart& FrameRectSlot(FrameId frameId) {
    const size_t chunk = frameId / FRAME_SLOT_CHUNK;
    while (g_frameSlotChunks.size() <= chunk) {
        g_frameSlotChunks.push_back(std::make_unique<FrameRectPart[]>(FRAME_SLOT_CHUNK));
        ASAN_POISON_MEMORY_REGION(g_frameSlotChunks.back().get(), FRAME_SLOT_CHUNK * sizeof(FrameRectPart));
    }
    if (g_frameLinks.size() <= frameId)
        g_frameLinks.resize(size_t(frameId) + 1);
    g_frameLinks[frameId] = FrameLink{};
    FrameRectPart* slot   = &FrameSlotOf(frameId);
    ASAN_UNPOISON_MEMORY_REGION(slot, sizeof(*slot));
    *slot    = FrameRectPart{};
    slot->id = frameId;
    return *slot;
}

void FrameRectSlotFree(FrameRectPart& slot) {
    ASAN_POISON_MEMORY_REGION(&slot, sizeof(slot));
}

void FrameRectOnStyle(Frame* frame) {
    FrameLayoutBatchOnMove(frame->rect.id);
    FrameLayoutQueue(frame);
    FrameLayoutPropagate(frame);
}

// The old parent hears of the loss as of a child destroyed. Then the frame
// is laid out again under the new parent, which hears of it as of a child
// made. Until that pass its rects are where it stood, as any frame's are
// between a change and the pass; it keeps its laid-out bit (a child queued
// meanwhile is not dropped by the pass), so message 52 comes when its place
// changed, and a frame that keeps its size is not asked to place its
// children again: they follow its content rect, as when it moves in its
// parent.
void FrameRectOnMove(Frame* frame, FrameId oldParent) {
    const FrameId id = frame->msg.frameId;
    if (Frame* old = FrameFind(oldParent))
        FrameLayoutPropagateTo(frame, old);
    if (FrameFind(id) != frame)
        return;
    FrameLayoutQueue(frame);
    FrameLayoutPropagate(frame);
}

void FrameRectTeardown(Frame* frame) {
    FrameLayoutPropagate(frame);
    FrameLayoutUnqueue(frame);
}

// ---- Rect arithmetic ---------------------------------------------------------------------

namespace {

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

// Only the tree's top is queued: each frame below is queued by its parent as
// the parent is laid out (it owes its children that, whatever its rects).
// One queued already is taken off, being no longer laid out before its parent.
void ClearOne(FrameRectPart& part, FrameLink& link) {
    // A cleared laid-out bit tells no part (FrameStateChange): cleared here.
    static_assert(!(FRAME_STATE_WATCHED & FRAME_STATE_LAID_OUT));
    part.state &= ~FRAME_STATE_LAID_OUT;
    link.laidOut = false;
    part.content = part.clip = part.outer = FrameRect{};
    part.childrenOwed = true;
}

void TakeOff(FrameId id) {
    if (FrameLayoutLinkOf(id).queued)
        g_frameLayoutQueue.Unlink(id);
}

void ClearTree(FrameRectPart& part) {
    ClearOne(part, g_frameLinks[part.id]);
    // Every child's slot is asked for before the first child's tree is walked.
    for (FrameId c = g_frameLinks[part.id].firstChild; c; c = g_frameLinks[c].nextSibling)
        FrameRectPrefetch(&FrameSlotOf(c));
    for (FrameId c = g_frameLinks[part.id].firstChild; c; c = g_frameLinks[c].nextSibling) {
        TakeOff(c);
        ClearTree(FrameSlotOf(c));
    }
}

// The root's tree is every live frame linked into its parent's list (one in
// its last teardown steps has left it, and is passed over as a walk of the
// tree would pass it): swept in id order, which reads the tables front to
// back rather than along the child lists, a chunk of slots at a time.
void ClearAll(FrameRectPart& root) {
    ClearOne(root, g_frameLinks[root.id]);
    FrameLink*    links = g_frameLinks.data();
    const FrameId count = FrameId(g_frameLinks.size());
    for (FrameId first = 0; first < count; first += FRAME_SLOT_CHUNK) {
        FrameRectPart* slots = g_frameSlotChunks[first / FRAME_SLOT_CHUNK].get();
        const FrameId  end   = std::min(count, first + FRAME_SLOT_CHUNK);
        for (FrameId id = std::max(first, FrameId(1)); id < end; ++id) {
            FrameLink& l = links[id];
            if (id == root.id || !l.parent || !FrameFind(id))
                continue;
            if (l.prevSibling || links[l.parent].firstChild == id) {
                TakeOff(id);
                ClearOne(slots[id - first], l);
            }
        }
    }
}

void InvalidateTree(FrameRectPart& part) {
    if (part.parent)
        ClearTree(part);
    else
        ClearAll(part);
    // Once for the whole tree: the hit test only asks whether rects changed.
    FrameHitChanged();
    FrameLayoutQueue(part.id);
}

}  // namespace

FrameRect FrameAnchoredRect(const Frame* frame) {
    return AnchoredRect(frame->rect);
}

FrameRect FrameClippedTo(const Frame* frame) {
    return ClippedTo(frame->rect);
}

FrameSize FrameMeasureInternal(Frame* frame, FrameSize available) {
    return FrameMeasureInternal(frame->rect, available);
}

FrameSize FrameMeasureInternal(FrameRectPart& part, FrameSize available) {
    FrameId     id = part.id;
    FrameSize16 d  = DefSizeOf(part);
    if (available.width <= 0)
        available.width = 100000;
    if (available.width < d.width)
        available.width = d.width;
    if (available.height <= 0)
        available.height = 100000;
    if (available.height < d.height)
        available.height = d.height;
    FrameRect insets = Insets(part);
    if (!FrameFind(id))
        return {0, 0};
    FrameSize room{std::max(0.0f, available.width - insets.left - insets.right),
                   std::max(0.0f, available.height - insets.bottom - insets.top)};
    FrameSize       result{0, 0};
    FrameMsgMeasure msg{room.width, room.height, &result};
    Send(part, FRAME_MSG_MEASURE, reinterpret_cast<uintptr_t>(&msg), 0);
    if (!FrameFind(id))
        return {0, 0};
    if ((result.width == 0 || result.height == 0) && part.hasForm) {
        FrameSize form = FrameFormOwnDefSize(part.owner);
        if (result.width == 0)
            result.width = std::min(room.width, form.width);
        if (result.height == 0)
            result.height = std::min(room.height, form.height);
    }
    if ((result.width == 0 || result.height == 0) && part.hasItems) {
        FrameSize items = FrameLayoutItemsMeasure(part.owner, room);
        if (result.width == 0)
            result.width = items.width;
        if (result.height == 0)
            result.height = items.height;
    }
    return {result.width + insets.left + insets.right, result.height + insets.bottom + insets.top};
}

namespace {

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
    // content size would.
    FrameContentOnRect(part, sizeSame ? 3 : 2);
    if (contentSizeChanged) {
        if (sizeSame)
            FrameContentOnRect(part, 0);
    } else if (!(contentSame && clipSame)) {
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

}  // namespace

FrameRect FrameComputeRect(Frame* frame) {
    return RectOf(ComputeRect<false>(frame->rect));
}

void FrameApplyRect(Frame* frame, FrameRect r) {
    ApplyRect<false>(frame->rect, EdgesOf(r));
}

bool FramePlaceRect(FrameRectPart& part) {
    const FrameId id = part.id;
    // Only a frame with something to ask runs outside code as it is measured.
    const bool      asks = part.Asks();
    const Edges r    = ComputeRect<false>(part);
    if (asks && !FrameFind(id))
        return false;
    return ApplyRect<false>(part, r);
}

bool FramePlacePlainRect(FrameRectPart& part) {
    ASSERTMSG(part.Plain(), "part.Plain()");
    return ApplyRect<true>(part, ComputeRect<true>(part));
}

void FrameInvalidateTree(Frame* frame) {
    InvalidateTree(frame->rect);
}

// ---- Hit testing, snapping and transforms -----------------------------------------------

uint32_t FrameHitTestPoint(Frame* frame, FramePoint p) {
    if (!FrameRectHolds(FrameClippedTo(frame), p))
        return 0;
    return HitMessages(frame, p, FrameRectHolds(frame->rect.outer, p) ? 1 : 0);
}

uint32_t FrameHitMessages(Frame* frame, FramePoint p, uint32_t result) {
    return HitMessages(frame, p, result);
}

uint32_t FrameHitTestRadius(Frame* frame, FramePoint p, float radius2, float* distance2) {
    FramePoint q  = Nearest(FrameClippedTo(frame), p);
    float      dq = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
    if (dq > radius2)
        return 0;
    FramePoint o  = Nearest(frame->rect.outer, p);
    float      d2 = (o.x - p.x) * (o.x - p.x) + (o.y - p.y) * (o.y - p.y);
    if (distance2)
        *distance2 = d2;
    return HitMessages(frame, o, d2 <= radius2 ? 1 : 0);
}

FrameRect FrameSnapRectOut(FrameRect r) {
    float p = FrameGetPixelSize();
    return {std::floor(r.left / p + 0.01f) * p, std::floor(r.bottom / p + 0.01f) * p,
            std::ceil(r.right / p - 0.01f) * p, std::ceil(r.top / p - 0.01f) * p};
}

FramePoint FrameSnappedContentOrigin(const Frame* frame) {
    float            p = FrameGetPixelSize();
    const FrameRect& c = frame->rect.content;
    return {std::round(c.left / p) * p, std::round(c.bottom / p) * p};
}

void FrameSetContentTransform(Frame* frame) {
    TransformTo(frame->rect.clip, frame);
}

void FrameSetParentTransform(Frame* frame) {
    TransformTo(FrameClippedTo(frame), frame);
}

// ---- Public operations ---------------------------------------------------------------------

void FrameGetPosition(FrameId frameId, FramePosition* position) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(position, "position");
    *position = frame->rect.position;
}

void FrameSetPosition(FrameId frameId, const FramePosition* position) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(position, "position");
    frame->rect.position = *position;
    FrameLayoutQueue(frame);
}

void FrameSetAnchoredRect(FrameId frameId, FramePoint position, FrameSize size, uint32_t anchorFlags) {
    Frame* frame = Checked(frameId);
    if (ParentOf(frame)) {
        FramePosition& p = frame->rect.position;
        FrameSize      s = ParentSize(frame);
        AnchorAxis(anchorFlags & FRAME_ANCHOR_LEFT, anchorFlags & FRAME_ANCHOR_RIGHT, position.x, size.width,
                   s.width, &p.x0, &p.x1);
        AnchorAxis(anchorFlags & FRAME_ANCHOR_BOTTOM, anchorFlags & FRAME_ANCHOR_TOP, position.y, size.height,
                   s.height, &p.y0, &p.y1);
        p.anchorFlags = anchorFlags;
    }
    FrameLayoutQueue(frame);
}

void FrameSetRect(FrameId frameId, FramePoint position, FrameSize size) {
    FrameSetAnchoredRect(frameId, position, size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

void FrameMoveTo(FrameId frameId, FramePoint position) {
    Frame*    frame = Checked(frameId);
    FrameRect a     = FrameAnchoredRect(frame);
    frame->rect.position = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, position.x, position.y,
                            position.x + (a.right - a.left), position.y + (a.top - a.bottom)};
    FrameLayoutQueue(frame);
}

void FrameMoveTopLeft(FrameId frameId, FramePoint position) {
    Frame*         frame = Checked(frameId);
    FrameRect      a     = FrameAnchoredRect(frame);
    FramePosition& p     = frame->rect.position;
    uint32_t       keep  = p.anchorFlags & FRAME_ANCHOR_KEEP;
    p = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP | keep, position.x, position.y + (a.top - a.bottom),
         position.x + (a.right - a.left), position.y};
    FrameLayoutQueue(frame);
}

void FrameSetWidth(FrameId frameId, float width) {
    Frame*         frame = Checked(frameId);
    FramePosition& p     = frame->rect.position;
    SetAxisLength(p.anchorFlags & FRAME_ANCHOR_LEFT, p.anchorFlags & FRAME_ANCHOR_RIGHT, width, &p.x0, &p.x1);
    FrameLayoutQueue(frame);
}

void FrameSetHeight(FrameId frameId, float height) {
    Frame*         frame = Checked(frameId);
    FramePosition& p     = frame->rect.position;
    SetAxisLength(p.anchorFlags & FRAME_ANCHOR_BOTTOM, p.anchorFlags & FRAME_ANCHOR_TOP, height, &p.y0, &p.y1);
    FrameLayoutQueue(frame);
}

void FrameSetSize(FrameId frameId, FrameSize size) {
    Frame*         frame = Checked(frameId);
    FramePosition& p     = frame->rect.position;
    SetAxisLength(p.anchorFlags & FRAME_ANCHOR_LEFT, p.anchorFlags & FRAME_ANCHOR_RIGHT, size.width, &p.x0, &p.x1);
    SetAxisLength(p.anchorFlags & FRAME_ANCHOR_BOTTOM, p.anchorFlags & FRAME_ANCHOR_TOP, size.height, &p.y0,
                  &p.y1);
    FrameLayoutQueue(frame);
}

void FrameSetDefSize(FrameId frameId, FrameSize16 size) {
    Frame* frame = Checked(frameId);
    if (frame->rect.defSize.width == size.width && frame->rect.defSize.height == size.height)
        return;
    frame->rect.defSize = size;
    FrameLayoutQueue(frame);
}

FrameSize16 FrameGetDefSize(FrameId frameId) {
    return DefSizeOf(Checked(frameId)->rect);
}

void FrameSetMaxSize(FrameId frameId, FrameSize16 size) {
    Frame* frame = Checked(frameId);
    if (frame->rect.maxSize.width == size.width && frame->rect.maxSize.height == size.height)
        return;
    frame->rect.maxSize = size;
    FrameLayoutQueue(frame);
}

FrameSize16 FrameGetMaxSize(FrameId frameId) {
    return Checked(frameId)->rect.maxSize;
}

void FrameSetScrollOffset(FrameId frameId, FramePoint offset) {
    Frame*  frame = Checked(frameId);
    int32_t x = RoundUnit(offset.x), y = RoundUnit(offset.y);
    bool    scrolled = frame->state & FRAME_STATE_SCROLLED;
    if (scrolled && frame->rect.scroll[0] == x && frame->rect.scroll[1] == y)
        return;
    frame->rect.scroll[0] = x;
    frame->rect.scroll[1] = y;
    if (!scrolled) {
        FrameStateChange(frame, FRAME_STATE_SCROLLED, 0, 0);
        FrameLayoutQueue(frame);
    }
    QueueChildren(frame->rect);
}

FramePoint FrameGetScrollOffset(FrameId frameId) {
    Frame* frame = Checked(frameId);
    return {float(frame->rect.scroll[0]), float(frame->rect.scroll[1])};
}

FrameSize FrameMeasure(FrameId frameId, FrameSize available) {
    return FrameMeasureInternal(Checked(frameId), available);
}

FrameSize FrameGetPreferredSize(FrameId frameId) {
    return FrameMeasureInternal(Checked(frameId), {0, 0});
}

FrameRect FrameGetInsets(FrameId frameId) {
    return Insets(Checked(frameId)->rect);
}

void FrameGetMetrics(FrameId frameId, FramePoint* offset, FrameSize* size, FrameSize* parentSize,
                     uint32_t* anchorFlags) {
    Frame*           frame  = Settled(Resolve(frameId));
    Frame*           parent = ParentOf(frame);
    const FrameRect& o      = frame->rect.outer;
    if (offset)
        *offset = parent ? FramePoint{o.left - parent->rect.content.left, o.bottom - parent->rect.content.bottom}
                         : FramePoint{0, 0};
    if (size)
        *size = {o.right - o.left, o.top - o.bottom};
    if (parentSize)
        *parentSize = ParentSize(frame);
    if (anchorFlags)
        *anchorFlags = frame->rect.position.anchorFlags;
}

FrameRect FrameGetOuterRect(FrameId frameId) {
    return Settled(Resolve(frameId))->rect.outer;
}

FrameRect FrameGetContentRect(FrameId frameId) {
    return Settled(Resolve(frameId))->rect.content;
}

FrameRect FrameGetClipRect(FrameId frameId) {
    return Settled(Resolve(frameId))->rect.clip;
}

FrameSize FrameGetRootSize() {
    FrameRect s = FrameScreenRect();
    return {s.right, s.top};
}

FramePoint FrameGetTopLeftOffset(FrameId frameId) {
    Frame* frame  = Settled(Checked(frameId));
    Frame* parent = ParentOf(frame);
    if (!parent)
        return {0, 0};
    return {frame->rect.outer.left - parent->rect.content.left, parent->rect.content.top - frame->rect.outer.top};
}

FramePoint FrameMapPoint(FrameId srcFrameId, FramePoint point, FrameId dstFrameId) {
    ASSERTMSG(srcFrameId != dstFrameId, "srcFrameId != dstFrameId");
    if (srcFrameId == dstFrameId)
        return {0, 0};
    Settled(Resolve(srcFrameId));
    Settled(Resolve(dstFrameId));
    const FrameRect& s = Resolve(srcFrameId)->rect.content;
    const FrameRect& d = Resolve(dstFrameId)->rect.content;
    return {point.x + s.left - d.left, point.y + s.bottom - d.bottom};
}

FramePoint FrameMapFromNormalized(FrameId frameId, FramePoint n) {
    FrameSize s = ContentSize(Settled(Checked(frameId)));
    return {(n.x + 1) / 2 * s.width, (n.y + 1) / 2 * s.height};
}

FramePoint FrameMapToNormalized(FrameId frameId, FramePoint p) {
    FrameSize s = ContentSize(Settled(Checked(frameId)));
    return {p.x / s.width * 2 - 1, p.y / s.height * 2 - 1};
}
