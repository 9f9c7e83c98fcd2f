// Frame timers: one-shot countdowns that the render tick advances, ending in
// FRAME_MSG_TIMER. Tooltips: a definition per frame, shown as one popup
// under the root (child code -1) while the pointer rests on its owner.
#include <cmath>
#include <cstring>
#include <new>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Pool.h"
#include "Engine/Frame/FrameInt.h"

// Timers run in two nested walks: FrameTimersRun goes over the frames that have timers, and
// RunFrame over one frame's nodes. Handlers may add or kill timers or destroy frames in the
// middle, so each walk keeps its place with a marker linked into the list rather than a saved
// pointer. For tooltips, s_active names the frame whose tip is wanted and s_tipFrame the popup on
// show. Activation and definition changes both go through ShowTip, which asks for vetoes, creates
// the popup and places it.
struct FrameTimerNode {
    uint32_t code;
    float    seconds;  // +infinity marks a run's marker
    float    elapsed;
    TLink    link;
};

// One allocation holds this header and the copied bytes. createParam may point into that same
// block, so a definition cannot simply be copied elsewhere.
struct FrameTipDef {
    uint32_t   style;
    FrameProc  proc;
    uintptr_t  createParam;
    uint32_t   bytes;     // the capacity of the copy that follows
    // Both use the same bits: 1 bottom, 2 left, 4 right, 8 top, with no bit on an axis meaning its
    // middle. anchor picks a point on the owner and placement the point of the tip laid on it.
    uint32_t   anchor;
    uint32_t   placement;
    FramePoint offset;
    // followed by the copied create bytes
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

namespace {

constexpr float kMarker = INFINITY;

BlockPool              s_nodePool;
TList<FrameTimerPart>  s_timerFrames(offsetof(FrameTimerPart, globalLink));
// Can be set with no popup on show, when the frame has no tip or the query was vetoed.
FrameId                s_active;  // the frame whose tooltip is wanted
FrameId                s_tipFrame;

// Running the destructor takes the node off its list; the loop in FrameTimerTeardown would not end
// otherwise.
void FreeNode(FrameTimerNode* node) {
    node->~FrameTimerNode();
    BlockPoolFree(&s_nodePool, node);
}

// Returns false when the frame was destroyed by a handler.
bool RunFrame(Frame* frame, float dt) {
    FrameTimerPart& part = frame->timer;
    FrameTimerNode  marker{0, kMarker, 0, {}};
    part.m_timers.InsertHead(&marker);
    while (FrameTimerNode* node = part.m_timers.Next(&marker)) {
        // The marker steps past the node first, so the node can be freed without losing the place.
        // Timers set by a handler go in at the head, behind the marker, and wait for the next run.
        part.m_timers.ListLinkNode(&marker, LIST_LINK_AFTER, node);
        if (std::isinf(node->seconds))
            continue;
        node->elapsed += dt;
        // A timer of 0.05 seconds with ticks of 0.02 fires on the third, reporting 0.06 elapsed.
        if (node->seconds <= node->elapsed) {
            FrameMsgTimer msg{node->code, node->elapsed};
            // Freed before the message, which carries copies, so a handler that kills the same
            // code or destroys the frame cannot free it twice.
            FreeNode(node);
            FrameMsgSend(frame, FRAME_MSG_TIMER, reinterpret_cast<uintptr_t>(&msg), 0);
            // The teardown unlinks the marker.
            if (!marker.link.IsLinked())
                return false;
        }
    }
    marker.link.Unlink();
    return true;
}

// The defaults, 12 and 3, put the tip's lower left corner on the owner's upper right. Only the
// position is taken from old, which the caller still has to free.
FrameTipDef* NewDef(uint32_t bytes, const FrameTipDef* old) {
    auto* def = static_cast<FrameTipDef*>(MEMALLOC(sizeof(FrameTipDef) + bytes, 0));
    *def      = FrameTipDef{0, nullptr, 0, bytes, 12, 3, {0, 0}};
    if (old) {
        def->anchor    = old->anchor;
        def->placement = old->placement;
        def->offset    = old->offset;
    }
    return def;
}

void DestroyTipFrame() {
    if (!s_tipFrame)
        return;
    FrameId id = s_tipFrame;
    // Cleared first, so teardown code reached from the destroy sees no popup left to remove.
    s_tipFrame = 0;
    if (Frame* frame = FrameFind(id))
        FrameDestroyInternal(frame);
}

void PlaceTip(Frame* owner, FrameId tipId) {
    const FrameTipDef* def = owner->tooltip.tip;
    ASSERTMSG(def, "m_tip");
    FrameSize        size = FrameGetPreferredSize(tipId);
    // Asking for the size may run the tip's handlers, which can destroy it.
    if (!FrameIsValid(tipId))
        return;
    const FrameRect& o = owner->rect.outer;
    // With an owner from 100 to 200 and anchor bit 4, x is 200. Placement bit 4 and a tip 50 wide
    // then move it to 150.
    float x = (def->anchor & 0x2) ? o.left : (def->anchor & 0x4) ? o.right : (o.left + o.right) / 2;
    float y = (def->anchor & 0x1) ? o.bottom : (def->anchor & 0x8) ? o.top : (o.bottom + o.top) / 2;
    x -= (def->placement & 0x2) ? 0 : (def->placement & 0x4) ? size.width : size.width / 2;
    y -= (def->placement & 0x1) ? 0 : (def->placement & 0x8) ? size.height : size.height / 2;
    x += def->offset.x;
    y += def->offset.y;
    FrameSetRect(tipId, {x, y}, size);
}

void ShowTip(Frame* owner) {
    FrameTipDef* def = owner->tooltip.tip;
    if (!def || !def->proc)
        return;
    ASSERTMSG(owner->msg.frameId == s_active, "this == s_active");
    uint32_t         veto = 0;
    FrameMsgTipQuery query{owner->msg.frameId, def->proc, def->createParam, &veto};
    FrameMsgBroadcast(FRAME_MSG_TIP_QUERY, reinterpret_cast<uintptr_t>(&query), 0);
    // Handlers of the query can veto, change the wanted tip or destroy the owner, so all three are
    // checked again.
    if (veto || s_active != owner->msg.frameId || !FrameIsValid(query.owner))
        return;
    FrameId tip = FrameCreateInternal(FrameGetRoot(), def->style | FRAME_STYLE_POPUP, FRAME_CODE_TOOLTIP,
                                      def->proc, def->createParam, nullptr);
    ASSERTMSG(tip, "frame");
    if (!FrameIsValid(tip))
        return;
    // Recorded before placing, so that a tip destroyed while being measured is cleared by its own
    // teardown.
    s_tipFrame = tip;
    PlaceTip(owner, tip);
}

// A change of the wanted tooltip's definition shows it again.
void Reshow(Frame* frame) {
    if (s_active != frame->msg.frameId)
        return;
    DestroyTipFrame();
    ShowTip(frame);
}

Frame* Checked(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameLookup(frameId);
}

}  // namespace

FrameTimerPart::FrameTimerPart() {
    m_timers.SetLinkOffset(offsetof(FrameTimerNode, link));
}

// ---- Timers ----------------------------------------------------------------------------

void FrameSetTimer(FrameId frameId, uint32_t code, float seconds) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(seconds >= 0, "seconds >= 0");
    ASSERTMSG(seconds < INFINITY, "seconds < (float)((double)((float)(1e+300 * 1e+300)))");
    // Also refuses NaN. Infinity must stay out because it marks a run's marker.
    if (!(seconds >= 0 && seconds < INFINITY))
        return;
    void* block = BlockPoolAlloc(&s_nodePool, sizeof(FrameTimerNode), "IFrame::CTimer::Node");
    auto* node  = new (block) FrameTimerNode{code, seconds, 0, {}};
    frame->timer.owner = frame;
    frame->timer.m_timers.InsertHead(node);
    s_timerFrames.InsertHead(&frame->timer);
}

void FrameKillTimer(FrameId frameId, uint32_t code) {
    Frame*          frame = Checked(frameId);
    FrameTimerPart& part  = frame->timer;
    for (FrameTimerNode* node = part.m_timers.Head(); node;) {
        FrameTimerNode* next = part.m_timers.Next(node);
        // Every timer with this code goes, as the same code may have been set more than once.
        if (!std::isinf(node->seconds) && node->code == code)
            FreeNode(node);
        node = next;
    }
    // During a run the marker keeps the list non-empty, and FrameTimersRun unlinks the part
    // afterwards.
    if (!part.m_timers.Head())
        part.globalLink.Unlink();
}

void FrameTimersRun(float seconds) {
    FrameTimerPart marker;
    s_timerFrames.InsertHead(&marker);
    while (FrameTimerPart* part = s_timerFrames.Next(&marker)) {
        s_timerFrames.ListLinkNode(&marker, LIST_LINK_AFTER, part);
        // A part without an owner is the marker of another run.
        if (!part->owner)
            continue;
        // When RunFrame returns false, the part went with its frame and must not be read, so the
        // order of the tests matters.
        if (RunFrame(part->owner, seconds) && !part->m_timers.Head())
            part->globalLink.Unlink();
    }
    marker.globalLink.Unlink();
}

void FrameTimerTeardown(Frame* frame) {
    FrameTimerPart& part = frame->timer;
    while (FrameTimerNode* node = part.m_timers.Head()) {
        if (std::isinf(node->seconds))
            node->link.Unlink();  // the run owns its marker
        else
            FreeNode(node);
    }
    part.globalLink.Unlink();
}

// ---- Tooltips ----------------------------------------------------------------------------

void FrameSetTip(FrameId frameId, uint32_t style, FrameProc frameProc, uintptr_t createParam,
                 uint32_t createBytes) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(frameProc, "frameProc");
    ASSERTMSG(!createBytes || createParam, "!createBytes || createParam");
    FrameTipDef*& def = frame->tooltip.tip;
    // A large enough block is reused: a capacity of 16 serves 8 bytes, while 24 need a new one.
    if (!def || def->bytes < createBytes) {
        FrameTipDef* old = def;
        def              = NewDef(createBytes, old);
        if (old)
            MemFree(old);
    }
    def->style = style;
    def->proc  = frameProc;
    if (createBytes) {
        std::memcpy(def->Bytes(), reinterpret_cast<const void*>(createParam), createBytes);
        def->createParam = reinterpret_cast<uintptr_t>(def->Bytes());
    } else {
        // With no byte count the value is kept as it is, so anything it points to must outlive the
        // tip.
        def->createParam = createParam;
    }
    Reshow(frame);
}

void FrameSetTipPosition(FrameId frameId, uint32_t anchorFlags, uint32_t placementFlags, FramePoint offset) {
    Frame*        frame = Checked(frameId);
    FrameTipDef*& def   = frame->tooltip.tip;
    // A position may be set before any tip; the definition then has no proc and shows nothing.
    if (!def)
        def = NewDef(0, nullptr);
    def->anchor    = anchorFlags;
    def->placement = placementFlags;
    def->offset    = offset;
    Reshow(frame);
}

void FrameClearTip(FrameId frameId) {
    Frame* frame = Checked(frameId);
    // The block stays, keeping the position for a later tip; a null proc is what means no tip.
    if (FrameTipDef* def = frame->tooltip.tip) {
        def->style       = 0;
        def->proc        = nullptr;
        def->createParam = 0;
    }
    if (s_active == frameId)
        DestroyTipFrame();
}

bool FrameHasTip(FrameId frameId) {
    const FrameTipDef* def = Checked(frameId)->tooltip.tip;
    return def && def->proc;
}

void FrameTipActivate(Frame* frame) {
    FrameId id = frame ? frame->msg.frameId : 0;
    if (id == s_active)
        return;
    // The pointer went onto the tooltip itself.
    if (s_tipFrame && frame && FrameIsAncestor(s_tipFrame, id))
        return;
    DestroyTipFrame();
    // Set before ShowTip, which requires the owner to be the wanted frame.
    s_active = id;
    if (!frame)
        return;
    ASSERTMSG(FrameIsValid(id), "CMsg::Validate(id)");
    ShowTip(frame);
}

FrameId FrameGetTipFrame() {
    return s_tipFrame;
}

void FrameTooltipTeardown(Frame* frame) {
    if (frame->msg.frameId == s_tipFrame)
        s_tipFrame = 0;
    if (frame->msg.frameId == s_active) {
        // Cleared before the popup is destroyed, so nothing run by that can show this frame's tip
        // again.
        s_active = 0;
        DestroyTipFrame();
    }
    if (frame->tooltip.tip) {
        MemFree(frame->tooltip.tip);
        frame->tooltip.tip = nullptr;
    }
}

// The pool goes as a whole, so every frame must already have been torn down.
void FrameTimerReset() {
    ASSERTMSG(!FrameLiveCount(), "!s_liveCount");
    s_active   = 0;
    s_tipFrame = 0;
    BlockPoolDestroy(&s_nodePool);
}
