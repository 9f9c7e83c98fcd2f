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
#include "Engine/Frame/FrRectStep.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrTrans.h"

// With KV_FRAME_PLACES in the environment, a line for every frame whose place
// on the window changes: the codes from the root's child down to it, and the
// part of it not clipped away, in window pixels from the top-left corner. A
// driver outside the process finds a control by its codes and clicks there.
// Read once (-1 until then); looked at before the call, which every frame
// that moves would make.
int g_frameLogPlaces = -1;

void FrameLogPlaceAlways(const Frame* frame) {
    if (g_frameLogPlaces < 0) {
        char value[8];
        g_frameLogPlaces = OsGetEnvA("KV_FRAME_PLACES", value, sizeof(value)) ? 1 : 0;
    }
    if (!g_frameLogPlaces)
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

namespace {

FrameSize ContentSize(const Frame* frame) {
    return ContentSize(frame->rect);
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

FrameSize ParentSize(const Frame* frame) {
    return ParentSize(frame->rect);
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
            if (l.linked && FrameFind(id)) {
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
