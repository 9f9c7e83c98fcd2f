// The layout queue and the pass the render tick runs over it, the two public
// requests, how a change travels to the parent, and the margins with which
// window code places children into a shrinking free rectangle.
#include <algorithm>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/FrRectStep.h"
#include "Engine/Frame/FrameInt.h"

// Intrusive, so that queuing never allocates; a frame is in it at most once.
FrameFifo<FrameId, FrameLayoutLinkOf> g_frameLayoutQueue;

namespace {

FrameFifo<FrameId, FrameLayoutLinkOf>& s_queue = g_frameLayoutQueue;
// Frames waiting for an ancestor to come into view: with none, a query of
// rects need not look up the tree.
uint32_t s_deferred;
// The open batches of layout requests and the frames whose request each
// has made.
uint32_t             s_batches;
std::vector<FrameId> s_announced;

void Forget() {
    for (FrameId id : s_announced)
        g_frameLinks[id].announced = false;
    s_announced.clear();
}

bool AnnouncedAtOrBelow(FrameId id) {
    if (g_frameLinks[id].announced)
        return true;
    for (FrameId c = g_frameLinks[id].firstChild; c; c = g_frameLinks[c].nextSibling)
        if (AnnouncedAtOrBelow(c))
            return true;
    return false;
}

void SetDeferred(FrameId id, bool deferred) {
    bool& d = g_frameLinks[id].deferred;
    if (d == deferred)
        return;
    d = deferred;
    if (deferred)
        ++s_deferred;
    else
        --s_deferred;
}

bool OnScreen(const FrameRectPart& part) {
    return part.style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY);
}

// Whether the frame waits for its parent: the parent waits, or a view (a
// clipping or scrolled ancestor) clips the parent out, so that nothing of
// its tree is drawn. Popups and overlays are placed on the screen, not in
// their parent's view.
bool Waits(const FrameRectPart& part, FrameId parentId, const FrameRectPart& parent) {
    if (OnScreen(part))
        return false;
    if (g_frameLinks[parentId].deferred)
        return true;
    return (parent.state & FRAME_STATE_CLIPPED_OUT) && !OnScreen(parent) && parent.parent && parent.parent->inView;
}

// The child waits for the parent's coming into view.
void Defer(FrameId id, FrameRectPart& parent) {
    SetDeferred(id, true);
    parent.deferredChildren = true;
}

// One frame's step of the pass, with the requests of a batch forgotten;
// false when a handler destroyed it. PLAIN: part.Plain() holds (the lean
// step, without layout items).
template <bool PLAIN = false>
[[gnu::always_inline]] inline bool LayOut(FrameRectPart& part) {
    const FrameId id = part.id;
    ASSERTMSG(!PLAIN || part.Plain(), "part.Plain()");
    SetDeferred(id, false);
    if (!(PLAIN ? PlacePlainRect(part) : FramePlaceRect(part)))
        return false;
    if (!PLAIN && part.hasItems) {
        const FrameRect& c = part.content;
        FrameLayoutItemsPlace(part.owner, {c.right - c.left, c.top - c.bottom});
        if (!FrameFind(id))
            return false;
    }
    FrameStateChange(part, FRAME_STATE_LAID_OUT, 0, 0);
    return true;
}

void Unqueue(FrameId id) {
    if (FrameLayoutLinkOf(id).queued)
        s_queue.Unlink(id);
    SetDeferred(id, false);
    g_frameLinks[id].announced = false;
}

// Lays out the waiting frames from the topmost down to id, as the pass
// would once they were in view; false when nothing waits at or above id.
// The frames above the asked one live as long as it does.
bool SettleChain(FrameId id, FrameId asked) {
    const FrameId parent = g_frameLinks[id].parent;
    const bool    above  = parent && SettleChain(parent, asked);
    if (!above && !g_frameLinks[id].deferred)
        return false;
    if (!FrameFind(asked) || (parent && !g_frameLinks[parent].laidOut))
        return true;
    // Under a frame laid out just now, one not queued again is where it stands.
    if (g_frameLinks[id].deferred || FrameLayoutLinkOf(id).queued) {
        Unqueue(id);
        if (!s_announced.empty())
            Forget();
        FrameRectPart& part = FrameSlotOf(id);
        if (!LayOut(part))
            return true;
        // The children it queued would follow it in a pass: until the next
        // pass they wait as it did, and a query lays them out.
        for (FrameId c = g_frameLinks[id].firstChild; c; c = g_frameLinks[c].nextSibling)
            if (FrameLayoutLinkOf(c).queued)
                Defer(c, part);
    }
    return true;
}

bool RectIsValid(const FrameRect& r) {
    return r.left <= r.right && r.bottom <= r.top;
}

// One axis's length: filled, fixed, at most, at least or measured. The
// height's input bits are the width's shifted up by 3.
float Length(bool fill, float margin, uint32_t mask, float input, float measured) {
    if (fill)
        return margin;
    if (mask & FrameMarginsParams::INPUT_WIDTH_FIXED)
        return input;
    if (mask & FrameMarginsParams::INPUT_WIDTH_MAX)
        return std::min(input, measured);
    if (mask & FrameMarginsParams::INPUT_WIDTH_MIN)
        return std::max(input, measured);
    return measured;
}

struct Placement {
    float x, y, width, height;
};

Placement PlaceIn(Frame* frame, uint32_t flags, const FrameRect* margins, const FrameMarginsParams* params) {
    ASSERTMSG(margins, "margins");
    ASSERTMSG(RectIsValid(*margins), "MathRectIsValid(*margins)");
    uint32_t mask = params ? params->inputMask : 0;
    ASSERTMSG(mask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST,
              "params->inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST");
    float mw = margins->right - margins->left, mh = margins->top - margins->bottom;
    FrameSize room{(mask & FrameMarginsParams::INPUT_WIDTH_FIXED) ? params->width : mw,
                   (mask & FrameMarginsParams::INPUT_HEIGHT_FIXED) ? params->height : mh};
    bool widthKnown  = (flags & FRAME_MARGIN_FILL_H) || (mask & FrameMarginsParams::INPUT_WIDTH_FIXED);
    bool heightKnown = (flags & FRAME_MARGIN_FILL_V) || (mask & FrameMarginsParams::INPUT_HEIGHT_FIXED);
    FrameSize measured{0, 0};
    if (!(widthKnown && heightKnown))
        measured = FrameMeasureInternal(frame, room);

    Placement p{};
    p.width  = Length(flags & FRAME_MARGIN_FILL_H, mw, mask, params ? params->width : 0, measured.width);
    p.height = Length(flags & FRAME_MARGIN_FILL_V, mh, mask >> 3, params ? params->height : 0, measured.height);
    if (flags & (FRAME_MARGIN_LEFT | FRAME_MARGIN_FILL_H))
        p.x = margins->left;
    else if (flags & FRAME_MARGIN_RIGHT)
        p.x = margins->right - p.width;
    else if (flags & FRAME_MARGIN_CENTER)
        p.x = margins->left + (margins->right - margins->left - p.width) * 0.5f;
    else
        FATAL("No horizontal placement flags were specified.");
    if (flags & (FRAME_MARGIN_BOTTOM | FRAME_MARGIN_FILL_V))
        p.y = margins->bottom;
    else if (flags & FRAME_MARGIN_TOP)
        p.y = margins->top - p.height;
    else if (flags & FRAME_MARGIN_CENTER)
        p.y = margins->bottom + (margins->top - margins->bottom - p.height) * 0.5f;
    else
        FATAL("No vertical placement flags were specified.");
    return p;
}

void Consume(const Placement& p, uint32_t flags, FrameRect* margins) {
    if (flags & FRAME_MARGIN_CONSUME_H) {
        if (flags & FRAME_MARGIN_FILL_H)
            margins->left = margins->right = (margins->left + margins->right) / 2;
        else
            FrameShrinkMargins(p.width, flags & (FRAME_MARGIN_LEFT | FRAME_MARGIN_RIGHT), margins);
    }
    if (flags & FRAME_MARGIN_CONSUME_V) {
        if (flags & FRAME_MARGIN_FILL_V)
            margins->bottom = margins->top = (margins->bottom + margins->top) / 2;
        else
            FrameShrinkMargins(p.height, flags & (FRAME_MARGIN_BOTTOM | FRAME_MARGIN_TOP), margins);
    }
}

void WriteResult(const Placement& p, FrameMarginsParams* params) {
    if (!params)
        return;
    params->resultX      = p.x;
    params->resultY      = p.y;
    params->resultWidth  = p.width;
    params->resultHeight = p.height;
}

Frame* Checked(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameLookup(frameId);
}

}  // namespace

void FrameLayoutQueue(Frame* frame) {
    s_queue.Append(frame->rect.id);
}

void FrameLayoutUnqueue(Frame* frame) {
    Unqueue(frame->rect.id);
}

void FrameLayoutQueueDeferredChildren(FrameRectPart& part) {
    part.deferredChildren = false;
    for (FrameId c = g_frameLinks[part.id].firstChild; c; c = g_frameLinks[c].nextSibling)
        if (g_frameLinks[c].deferred)
            FrameLayoutQueue(c);
}

void FrameLayoutSettle(FrameId frameId) {
    if (s_deferred)
        SettleChain(frameId, frameId);
}

bool FrameLayoutIsQueued(const Frame* frame) {
    return FrameLayoutLinkOf(frame->rect.id).queued;
}

uint32_t FrameLayoutQueueCount() {
    uint32_t n = 0;
    for (FrameId id = s_queue.head; id; id = FrameLayoutLinkOf(id).next)
        ++n;
    return n;
}

void FrameLayoutPropagate(Frame* frame) {
    if (const FrameRectPart* parent = frame->rect.parent)
        FrameLayoutPropagateTo(frame, parent->owner);
}

void FrameLayoutPropagateTo(Frame* frame, Frame* parent) {
    if (frame->style & FRAME_STYLE_PARENT_UPDATE)
        FrameUpdateLayoutInternal(parent);
    if (frame->style & FRAME_STYLE_PARENT_QUEUE) {
        FrameStateChange(parent, FRAME_STATE_LAYOUT_DIRTY, 0, 0);
        FrameLayoutQueue(parent);
    }
}

void FrameLayoutBatchBegin() {
    ++s_batches;
}

void FrameLayoutBatchEnd() {
    ASSERTMSG(s_batches, "s_batches");
    if (--s_batches == 0)
        Forget();
}

void FrameLayoutBatchOnMove(FrameId frameId) {
    if (!s_announced.empty() && AnnouncedAtOrBelow(frameId))
        Forget();
}

void FrameUpdateLayoutInternal(Frame* frame) {
    FrameId id = frame->msg.frameId;
    if (s_batches) {
        FrameLink& link = g_frameLinks[id];
        if (link.announced)
            return;
        link.announced = true;
        s_announced.push_back(id);
    }
    FrameLayoutPropagate(frame);
    FrameMsgNotify(frame, FRAME_NOTIFY_LAYOUT, 0, 0);
    if (!FrameFind(id))
        return;
    FrameRect a = FrameAnchoredRect(frame);
    FrameSize line{0, 0};
    FrameFormControlSize(frame, {0, 0}, &line);
    if ((a.right - a.left == 0 && line.width == 0) || (a.top - a.bottom == 0 && line.height == 0))
        FrameLayoutQueue(frame);
}

void FrameLayoutPass() {
    // On the rect slots: a frame's record is read only when it has classes
    // to tell, a control line or layout items.
    while (FrameId id = s_queue.head) {
        // Dropped or waiting, a frame leaves the queue unlaid: a request
        // after it is made whole.
        if (!s_announced.empty())
            Forget();
        s_queue.PopHead();
        // Comes back once the parent's content rect is first set.
        const FrameId parentId = g_frameLinks[id].parent;
        if (parentId && !g_frameLinks[parentId].laidOut)
            continue;
        FrameRectPart& part = FrameSlotOf(id);
        // What the next steps read, asked for ahead: each frame of an
        // invalidated tree is queued by its parent, so none is dropped and
        // the queue's order is the order of the steps. The next frame's link
        // was asked for a step ago; from it, the link and slot of the frame
        // after it, and the first child's link, which the next frame reads
        // as it queues its children.
        if (const FrameId next = s_queue.head) {
            const FrameLink& n = g_frameLinks[next];
            if (const FrameId after = n.queueLink.next) {
                FrameLinkPrefetch(&g_frameLinks[after]);
                FrameRectPrefetch(&FrameSlotOf(after));
            }
            FrameLinkPrefetch(&g_frameLinks[n.firstChild]);
            // And a new parent's slot, which the next frame reads whole (the
            // third line has the scroll offset and the snapped clip): it was
            // laid out a level ago, and siblings follow each other.
            if (n.parent != parentId) {
                const char* p = reinterpret_cast<const char*>(&FrameSlotOf(n.parent));
                __builtin_prefetch(p);
                __builtin_prefetch(p + 64);
                __builtin_prefetch(p + 128);
            }
        }
        // The slot's parent is the parent id's slot.
        if (parentId && Waits(part, parentId, *part.parent)) {
            Defer(id, *part.parent);
            continue;
        }
        if (part.Plain())
            LayOut<true>(part);
        else
            LayOut(part);
    }
}

void FrameInvalidateLayout(FrameId frameId) {
    Frame* frame = Checked(frameId);
    FrameStateChange(frame, FRAME_STATE_LAYOUT_DIRTY, 0, 0);
    FrameLayoutQueue(frame);
}

void FrameUpdateLayout(FrameId frameId) {
    FrameUpdateLayoutInternal(Checked(frameId));
}

void FramePlaceInMargins(FrameId frameId, uint32_t marginFlags, FrameRect* margins, FrameMarginsParams* params) {
    Frame*    frame = Checked(frameId);
    Placement p     = PlaceIn(frame, marginFlags, margins, params);
    if (!FrameFind(frameId))
        return;
    FrameSetAnchoredRect(frameId, {p.x, p.y}, {p.width, p.height}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Consume(p, marginFlags, margins);
    WriteResult(p, params);
}

void FrameMeasureInMargins(FrameId frameId, uint32_t marginFlags, FrameRect* margins, FrameSize* occupiedDims,
                           FrameMarginsParams* params) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(occupiedDims, "occupiedDims");
    Placement p = PlaceIn(frame, marginFlags, margins, params);
    Consume(p, marginFlags, margins);
    WriteResult(p, params);
    if (marginFlags & FRAME_MARGIN_CONSUME_H)
        occupiedDims->width += p.width;
    else
        occupiedDims->width = std::max(occupiedDims->width, p.width);
    if (marginFlags & FRAME_MARGIN_CONSUME_V)
        occupiedDims->height += p.height;
    else
        occupiedDims->height = std::max(occupiedDims->height, p.height);
}

void FrameShrinkMargins(float amount, uint32_t marginFlags, FrameRect* margins) {
    ASSERTMSG(marginFlags & FRAME_MARGIN_EDGE_FLAGS, "marginsFlags & EDGE_FLAGS");
    ASSERTMSG(margins, "margins");
    if (marginFlags & FRAME_MARGIN_BOTTOM)
        margins->bottom = std::min(margins->bottom + amount, margins->top);
    if (marginFlags & FRAME_MARGIN_LEFT)
        margins->left = std::min(margins->left + amount, margins->right);
    if (marginFlags & FRAME_MARGIN_RIGHT)
        margins->right = std::max(margins->right - amount, margins->left);
    if (marginFlags & FRAME_MARGIN_TOP)
        margins->top = std::max(margins->top - amount, margins->bottom);
}

void FrameShrinkMarginsMeasure(float amount, uint32_t marginFlags, FrameRect* margins, FrameSize* occupiedDims) {
    ASSERTMSG(occupiedDims, "occupiedDims");
    ASSERTMSG(margins, "margins");
    float w = margins->right - margins->left, h = margins->top - margins->bottom;
    FrameShrinkMargins(amount, marginFlags, margins);
    occupiedDims->width += w - (margins->right - margins->left);
    occupiedDims->height += h - (margins->top - margins->bottom);
}
