// The frame record and what the frame modules share inside the frame system.
// A Frame is the concatenation of the parts its modules own, in a fixed
// order; the parts of modules not built yet are empty until they are.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/List.h"
#include "Engine/Event/Evt.h"
#include "Engine/Frame/Frame.h"

struct Frame;

// ---- Parts of modules still to come ------------------------------------------------
// The frame's level in the last draw list.
struct FrameCachePart {
    uint32_t depth = 0;
};
// A node's link in one of the frame system's FIFO queues (the layout queue
// by frame id, the content refresh queue by slot): no allocation, since a
// pass relinks every frame it touches.
template <class K>
struct FrameFifoLink {
    K    next{};
    K    prev{};
    bool queued = false;
};

// A node is in the queue at most once: appending a queued node moves it to
// the tail (the tail itself stays). LinkOf finds a node's link.
template <class K, FrameFifoLink<K>& (*LinkOf)(K)>
struct FrameFifo {
    K head{};
    K tail{};

    void Unlink(K node) {
        FrameFifoLink<K>& l = LinkOf(node);
        (l.prev ? LinkOf(l.prev).next : head) = l.next;
        (l.next ? LinkOf(l.next).prev : tail) = l.prev;
        l = {};
    }
    void Append(K node) {
        if (node == tail)
            return;
        FrameFifoLink<K>& l = LinkOf(node);
        if (l.queued)
            Unlink(node);
        l.prev                           = tail;
        (tail ? LinkOf(tail).next : head) = node;
        tail                             = node;
        l.queued                         = true;
    }
    // Appends a chain of nodes in order (nextOf gives the one after each), as
    // Append of each would, with the tail kept at hand: a parent queues its
    // children so.
    template <class NextOf>
    void AppendChain(K node, NextOf nextOf) {
        K last = tail;
        for (; node; node = nextOf(node)) {
            if (node == last)
                continue;
            FrameFifoLink<K>& l = LinkOf(node);
            if (l.queued) {
                tail = last;
                Unlink(node);
                last = tail;
            }
            l.prev                           = last;
            (last ? LinkOf(last).next : head) = node;
            last                             = node;
            l.queued                         = true;
        }
        tail = last;
    }
    // Takes off the head of a queue that is not empty.
    K PopHead() {
        const K           node = head;
        FrameFifoLink<K>& l    = LinkOf(node);
        head                   = l.next;
        (head ? LinkOf(head).prev : tail) = K{};
        l                      = {};
        return node;
    }
};

struct FrameDimming;
// A frame's place in the fade list.
struct FrameContentLinks {
    TLink  fadeLink;
    Frame* owner = nullptr;
};
// The view a pass of the layers was last given (the parent's clip for layers
// 0-3 and 9, the frame's own for the rest) and the frustum it made; compared,
// never dereferenced.
struct FrameContentView {
    FrameRect        rect{0, 0, 0, 0};
    FramePoint       origin{0, 0};
    float            pixelSize = 0;
    const GrFrustum* frustum   = nullptr;
};
// The content layers, the opacity and the fade (FrContent). The layers to
// rebuild and the place in the refresh queue are in the rect slot, where the
// layout pass that invalidates them is.
struct FrameContentPart {
    FrameContentLinks                  links;
    float                              fadeDuration = 0;
    float                              fadeElapsed  = 0;
    uint32_t                           fadeFlags    = 0;
    float                              fadeSource   = 0;
    float                              fadeTarget   = 0;
    FrameDimming*                      dimming      = nullptr;
    std::vector<std::vector<HGrModel>> layers;  // only as many as used
    float                              opacity = 1;
    uint32_t                           rebuiltStep = 0;  // the content step that last rebuilt it
    FrameContentView                   views[2];
};
// A cursor image: hot spot in texels from the top-left, the texture, and
// whether the device has not been given it yet.
struct FrameCursorRecord {
    std::u16string art;  // the file, for the gamepad cursor's overlay
    uint32_t    hotSpot[2] = {0, 0};
    HGrMaterial material   = nullptr;
    HGrTexture  texture    = nullptr;
    bool        dirty      = true;
    bool        isDefault  = false;
};
// The frame's own cursor (FrCursor), null when it shows system cursor 0.
struct FrameCursorPart {
    FrameCursorRecord* record = nullptr;
};
// The control line that places the frame and the form applied to the frame
// itself (-1 when none).
struct FrameFormPart {
    int32_t  ctlSpec  = -1;
    uint32_t formHash = 0;
    bool     hasForm  = false;
};
// The frame's gamepad flags, navigation margin, its overrides (the caller's
// array, not a copy) and whether it is a cursor user (FrGamepad).
struct FrameGamepadPart {
    uint32_t        flags         = 0;
    float           margin        = 0;
    uint32_t        overrideCount = 0;
    const uint32_t* overrides     = nullptr;  // {button, key} pairs
    bool            cursorUser    = false;
};
struct FrameKeyPart {};
class CFrameLayoutItem;
// The frame's layout items, in the order they were added (FrLayoutItem).
struct FrameLayoutItemsPart {
    std::vector<CFrameLayoutItem*> items;
};
// The buttons whose press the frame got and whose release it is owed, and
// its mouse flags (FrMouse).
struct FrameMousePart {
    uint32_t buttonState = 0;
    uint32_t flags       = FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER;
};
struct FrameNonClientPart {};
// The frame's text style id (FrText); own once set, else copied from the
// parent, at creation and on a move.
struct FrameTextPart {
    uint32_t style = 0;
    bool     own   = false;
};
// The frame's timers, newest first, and its place in the global list of
// frames with timers (most recently given a timer first).
struct FrameTimerNode;
struct FrameTimerPart {
    FrameTimerPart();
    TLink                  globalLink;
    TList<FrameTimerNode>  m_timers;
    Frame*                 owner = nullptr;  // null for the run's marker
};
struct FrameTipDef;
struct FrameTooltipPart {
    FrameTipDef* tip = nullptr;
};
// The touches the frame holds (a bit per index) and its touch flags (FrTouch).
struct FrameTouchPart {
    uint32_t state = 0;
    uint32_t flags = 0;
};

// ---- The rect part (FrRect) ------------------------------------------------------

// The rect part, with the state word and the parent, lives apart
// from the record in a table by frame id (FrameRectSlot), and the queue and
// child links in a denser one (FrameLink): the layout pass reads and writes
// these alone for a frame with no classes, control line or layout items, so
// a pass over a large tree walks compact arrays rather than every record.
// The record refers to its slot.
struct alignas(64) FrameRectPart {
    // What the pass reads and writes of a frame it lays out fills the first
    // two cache lines: the words, the rects, the flags and the refresh link.
    // The owner (read when a message goes), the scroll offset, snapped clip
    // (read by the children, whose parent's line stays at hand) and maximum
    // size follow in the third.
    FrameRectPart* parent      = nullptr;
    uint32_t       state       = FRAME_STATE_INITIAL;
    // The record's style word, copied where it changes: as the classes are
    // made, and when a layout item measures the frame.
    uint32_t       style       = 0;
    FrameId        id          = 0;
    // Whether the record has what the pass must ask: classes to send to, a
    // control line, layout items, a form of its own (each set where that
    // changes).
    bool          hasClasses  = false;
    bool          hasLine     = false;
    bool          hasItems    = false;
    bool          hasForm     = false;
    // Whether any of the four is set, read as one word (the pass asks it of
    // every frame).
    bool Asks() const;
    // Whether the pass may take its lean step: nothing to ask, a parent, and
    // placed only by its anchors in the parent's content and view (no fill,
    // popup, overlay, modal or own clip, not scrolled).
    bool Plain() const;
    FramePosition position    = {FRAME_ANCHOR_FORM, 0, 0, 0, 0};
    FrameSize16   defSize     = {};
    FrameRect     content     = {};
    FrameRect     outer       = {};
    FrameRect     clip        = {};
    // Some child may wait for it to come into view (cleared when they are
    // queued again).
    bool deferredChildren = false;
    // Its tree was invalidated: its children are queued when it is next
    // laid out, even if its rects come out as the cleared ones.
    bool childrenOwed = false;
    // Its clip is bounded by a clipping or scrolled frame at or above it.
    bool inView = false;
    // Its content has layers (which, once made, stay): without, a move has
    // no transforms to set.
    bool hasLayers = false;
    // The content layers to rebuild and the place in the refresh queue (FrContent).
    uint32_t      contentInvalid = (1u << FRAME_CONTENT_LAYERS) - 1;
    FrameFifoLink<FrameRectPart*> refreshLink;
    Frame*        owner       = nullptr;
    int32_t       scroll[2]   = {};
    FrameSize16   maxSize     = {};
    // The clip snapped out to pixels, as the children's hit tests and
    // viewports read it, with the clip and pixel size it was snapped from:
    // a mouse move reads it once for every frame of the draw list.
    mutable FrameRect snapFrom  = {};
    mutable FrameRect snapped   = {};
    mutable float     snapPixel = 0;
};
static_assert(offsetof(FrameRectPart, content) == 48 && offsetof(FrameRectPart, hasLayers) < 128 &&
                  offsetof(FrameRectPart, owner) == 128,
              "the pass's fields in the first two cache lines");

inline bool FrameRectPart::Asks() const {
    static_assert(offsetof(FrameRectPart, hasForm) == offsetof(FrameRectPart, hasClasses) + 3 &&
                  offsetof(FrameRectPart, hasLine) == offsetof(FrameRectPart, hasClasses) + 1 &&
                  offsetof(FrameRectPart, hasItems) == offsetof(FrameRectPart, hasClasses) + 2);
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const char*>(this) + offsetof(FrameRectPart, hasClasses), sizeof(word));
    return word != 0;
}

inline bool FrameRectPart::Plain() const {
    constexpr uint32_t placing = FRAME_STYLE_FILL_PARENT | FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY |
                                 FRAME_STYLE_MODAL | FRAME_STYLE_CLIP;
    return !Asks() && parent && !(style & placing) && !(state & FRAME_STATE_SCROLLED);
}

// What the layout queue and the tree walks read of every frame, in a dense
// array by frame id: a pass over an invalidated tree queues and pops each
// frame once (its parent queues it), and these touch nothing else. Indexed
// afresh after any call that may make a frame (the array grows).
struct FrameLink {
    FrameFifoLink<FrameId> queueLink;  // in the layout queue
    FrameId parent      = 0;           // 0 for the root
    FrameId firstChild  = 0;           // in child order; markers have none
    FrameId nextSibling = 0;
    FrameId lastChild   = 0;
    FrameId prevSibling = 0;
    bool    laidOut     = false;       // the state's laid-out bit, as the pass reads it
    // Taken from the queue while its parent was clipped out by a view or
    // waited itself: laid out once the parent is laid out in view, or when
    // its rects are asked for.
    bool    deferred    = false;
    // In a batch of layout requests, its request is made (FrLayout).
    bool    announced   = false;
    // In its parent's child list (a frame in its last teardown steps has
    // left it).
    bool    linked      = false;
};
extern std::vector<FrameLink> g_frameLinks;

// The slot table's chunks, which never move.
constexpr uint32_t FRAME_SLOT_CHUNK = 256;
extern std::vector<std::unique_ptr<FrameRectPart[]>> g_frameSlotChunks;
inline FrameRectPart& FrameSlotOf(FrameId frameId) {
    return g_frameSlotChunks[frameId / FRAME_SLOT_CHUNK][frameId % FRAME_SLOT_CHUNK];
}

// A link's lines, asked for ahead (a link may straddle two).
inline void FrameLinkPrefetch(const FrameLink* link) {
    const char* p = reinterpret_cast<const char*>(link);
    __builtin_prefetch(p);
    __builtin_prefetch(p + sizeof(FrameLink) - 1);
}

// Appends the children (0 = the root's) in child order, with shownOnly only
// those not hidden themselves: what FrameGetRelative's walk and FrameIsShown
// give, read from the dense tables (a frame list walks hundreds of items a
// pass).
void FrameGetChildren(FrameId parentId, bool shownOnly, std::vector<FrameId>* out);

// The lines of a slot the layout pass reads, asked for ahead of their turn:
// the queue and the child lists visit slots in no order of memory.
inline void FrameRectPrefetch(const FrameRectPart* part) {
    const char* p = reinterpret_cast<const char*>(part);
    __builtin_prefetch(p);
    __builtin_prefetch(p + 64);
}

// A fresh slot for a new frame's id (its owner still to be set); the slot's
// memory stays the table's, and a frame's slot is fenced off (under
// AddressSanitizer) from its death until the id is taken again.
FrameRectPart& FrameRectSlot(FrameId frameId);
void           FrameRectSlotFree(FrameRectPart& slot);

// ---- The message part (FrMsg) ----------------------------------------------------

// One class of a frame's chain. The instance slot lives apart from the
// chain's array, so the address a handler holds stays put while the chain
// grows; proc and flags sit in the array, where a send reads them.
struct FrameClass {
    FrameProc  proc;
    uint32_t   flags;
    uintptr_t* param;  // the class's instance slot
};

// One frame's subscription to one message id, on its message's list and on
// the frame's own.
struct FrameSubNode {
    Frame*   frame;
    uint32_t msgId;
    TLink    entryLink;
    TLink    frameLink;
};

struct CMsg {
    TArray<FrameClass>  m_classes{21};  // index 0 the base-most class
    uint32_t            code    = 0;
    FrameId             frameId = 0;
    TList<FrameSubNode> m_subList{offsetof(FrameSubNode, frameLink)};  // oldest first
    // Set once the teardown starts: a second destruction from a handler of
    // the teardown would free the record twice.
    bool m_tearingDown = false;
    // Its destruction waits for a child whose teardown is running.
    bool m_destroyPending = false;
    // Where a send goes: the most derived class with a proc that is
    // dispatchable, and its index (null when none). Every change of the chain
    // sets it again, so that a send reads it instead of walking the chain.
    FrameClass* m_sendTo    = nullptr;
    uint32_t    m_sendIndex = 0;
};

// ---- The relation part (FrTree) --------------------------------------------------

struct FrameRelation;

struct FrameCodeKey {
    const FrameRelation* parent;
    uint32_t             code;
    uint32_t             GetHash() const;
};
struct FrameNameKey {
    const FrameRelation* parent;
    uint32_t             nameHash;
    uint32_t             GetHash() const;
};

// A frame's place in the tree. A marker is a bare relation of no frame that an
// iteration links into a sibling list to keep its place; walks skip it.
struct FrameRelation {
    FrameRelation();
    ~FrameRelation();
    FrameRelation(const FrameRelation&)            = delete;
    FrameRelation& operator=(const FrameRelation&) = delete;

    // The walks of the children read a sibling's link and then its frame:
    // the two share a cache line, and the parent and the children's list
    // follow them (the layout pass reads all four of every frame).
    Frame*               frame    = nullptr;  // null for a marker
    TLink                childLink;
    FrameRelation*       parent   = nullptr;
    TList<FrameRelation> m_childList;
    uint32_t             code     = 0;
    uint32_t             nameHash = 0;
    TList<FrameRelation> m_depthList;
    int32_t              layer = 0;
    TLink                depthLink;
    THashLink            codeLink;
    THashLink            nameLink;

    bool IsMarker() const { return !frame; }
    bool operator==(const FrameCodeKey& key) const { return parent == key.parent && code == key.code; }
    bool operator==(const FrameNameKey& key) const {
        return parent == key.parent && nameHash == key.nameHash;
    }
};

// ---- The record --------------------------------------------------------------------

struct Frame {
    explicit Frame(FrameId frameId) : rect(FrameRectSlot(frameId)), state(rect.state) {
        rect.owner = this;
    }
    ~Frame() { FrameRectSlotFree(rect); }
    Frame(const Frame&)            = delete;
    Frame& operator=(const Frame&) = delete;

    FrameCachePart       cache;
    FrameContentPart     content;
    FrameCursorPart      cursor;
    FrameFormPart        form;
    FrameGamepadPart     gamepad;
    FrameKeyPart         key;
    FrameLayoutItemsPart layoutItems;
    FrameMousePart       mouse;
    CMsg                 msg;
    FrameNonClientPart   nonClient;
    FrameRectPart&       rect;   // in the table by id
    FrameRelation        relation;
    uint32_t&            state;  // the rect slot's
    uint32_t             style = 0;  // every send reads it; the slot has a copy
    FrameTextPart        text;
    FrameTimerPart       timer;
    FrameTooltipPart     tooltip;
    FrameTouchPart       touch;
    uint32_t             userValue = 0;
};

// ---- FrMsg: ids, chains, messages, creation and destruction ------------------------

// The frame id table (one thread, no lock).
extern IdMgr<Frame> g_frameIds;

// Asserts "Validate(id)" unless the id names a live frame.
Frame* FrameLookup(FrameId frameId);
// The frame an id names, or null (never asserts). Inline: the layout pass and
// every message hop re-check their frame by id.
// The table is made for one thread (FrMsg), so the lookup reads its slots
// without asking.
inline Frame* FrameFind(FrameId frameId) {
    const TArray<Frame*>& slots = g_frameIds.m_refArray;
    if (frameId >= slots.Count())
        return nullptr;
    Frame* frame = slots.Ptr()[frameId];
    // Null (a free id) and the marker (freed this tick, all ones) in one
    // compare.
    return reinterpret_cast<uintptr_t>(frame) + 1 > 1 ? frame : nullptr;
}

// Creation steps 2 to 6 under a parent record; a null parent makes the root,
// which only the first frame may be. Returns the id (no longer valid when a
// handler destroyed the frame during creation).
FrameId FrameCreateInternal(Frame* parent, uint32_t style, uint32_t code, FrameProc proc,
                            uintptr_t createParam, const char16_t name[]);
// Destruction steps 2 to 8.
void FrameDestroyInternal(Frame* frame);
// Close on a record: true when the frame is gone afterwards, false when vetoed.
bool FrameCloseInternal(Frame* frame);

// Broadcasts any id, the frame system's own included.
void FrameMsgBroadcast(uint32_t msgId, uintptr_t wparam, uintptr_t lparam);
// Delivers to the most derived dispatchable class (0 when none), the header
// naming the frame by frameId (its own id); msgId is neither
// FRAME_MSG_CREATE nor FRAME_MSG_DESTROY, which the caller checked. Inline:
// the layout pass sends three messages to every frame, and a public send
// costs one call before its class's.
inline int32_t FrameMsgDeliver(Frame* frame, FrameId frameId, uint32_t msgId, uintptr_t wparam,
                               uintptr_t lparam) {
    const FrameClass* c = frame->msg.m_sendTo;
    if (!c)
        return 0;
    // Id and message stored as one word: FrameDefProc reads them back as one,
    // which two narrow stores could not forward to.
    static_assert(offsetof(FrameMsgHdr, msgId) == 4 && std::endian::native == std::endian::little);
    FrameMsgHdr hdr;
    uint64_t    idAndMsg = frameId | uint64_t(msgId) << 32;
    std::memcpy(&hdr, &idAndMsg, sizeof(idAndMsg));
    hdr.param    = c->param;
    hdr.style    = frame->style;
    hdr.flags    = c->flags;
    hdr.reserved = frame->msg.m_sendIndex;
    return c->proc(&hdr, wparam, lparam);
}
// Sends to the most derived dispatchable class (0 when none).
inline int32_t FrameMsgSend(Frame* frame, uint32_t msgId, uintptr_t wparam, uintptr_t lparam) {
    ASSERTMSG(msgId != FRAME_MSG_CREATE, "msgId != FRAME_MSG_CREATE");
    ASSERTMSG(msgId != FRAME_MSG_DESTROY, "msgId != FRAME_MSG_DESTROY");
    return FrameMsgDeliver(frame, frame->msg.frameId, msgId, wparam, lparam);
}
// Raises a notification: the frame's own FRAME_MSG_NOTIFY, then its parent's
// FRAME_MSG_CHILD_NOTIFY unless handled or the frame died.
int32_t FrameMsgNotify(Frame* frame, uint32_t notifyId, uintptr_t wparam, uintptr_t lparam);

// The tick's release of the ids freed since the last release; the tick event
// calls it only in ticks whose smoothed elapsed time is above 0.
void FrameReleaseFreedIds();
// Forgets every id, subscription entry and registered class, so that the next
// root gets id 1 again. No frame may be live (shutdown and tests).
void FrameMsgReset();
// Frames constructed and not yet torn down.
uint32_t FrameLiveCount();

// ---- FrTree: relations, popups and overlays ----------------------------------------

void   FrameRelationLink(Frame* frame, Frame* parent, uint32_t code, const char16_t name[]);
void   FrameRelationUnlink(Frame* frame);
// Popup and overlay registration once the classes have settled the style.
void   FrameRelationOnStyle(Frame* frame);
// First step of teardown: leaves the popup and overlay tables.
void   FrameRelationLeaveTables(Frame* frame);
Frame* FrameGetRoot();
Frame* FrameRelative(const FrameRelation* parent, uint32_t relation, const FrameRelation* ref);
// The first child and the child after one, in child order, markers skipped:
// FRAME_REL_FIRST_CHILD and FRAME_REL_NEXT_CHILD of FrameRelative, inline
// for the walks of every frame in the layout pass.
inline Frame* FrameChildFrom(const FrameRelation* parent, const FrameRelation* rel) {
    while (rel && rel->IsMarker())
        rel = parent->m_childList.Next(rel);
    return rel ? rel->frame : nullptr;
}
inline Frame* FrameFirstChild(const FrameRelation* parent) {
    return FrameChildFrom(parent, parent->m_childList.Head());
}
inline Frame* FrameNextChild(const FrameRelation* parent, const Frame* child) {
    return FrameChildFrom(parent, parent->m_childList.Next(&child->relation));
}
Frame* FrameChildByName(Frame* parent, uint32_t nameHash);
bool   FrameIsTooltipFrame(const Frame* frame);
bool   FrameIsDragFrame(const Frame* frame);
// Appends every overlay frame, or every popup frame in popup order.
void   FrameEnumOverlays(TArray<Frame*>* array);
void   FrameEnumPopups(TArray<Frame*>* array);
// The relative by code and whether its layer differs from the sibling's.
Frame* FrameRelativeLayerChange(uint32_t relation, Frame* sibling, bool* layerChanged);
// Moves a marker to the relative its position and the code name (past it for
// the forward codes, before it for the backward ones) and returns that frame.
// A marker starts unlinked; FrameMarkerEnd unlinks it.
Frame* FrameMarkerStep(Frame* parent, uint32_t relation, FrameRelation* marker);
void   FrameMarkerEnd(FrameRelation* marker);

// ---- FrState: the state word ---------------------------------------------------------

// The one operation through which every module changes a state word (inline
// below: the layout pass changes three bits of every frame).
inline void FrameStateChange(FrameRectPart& slot, uint32_t set, uint32_t clear, uint32_t toggle);
inline void FrameStateChange(Frame* frame, uint32_t set, uint32_t clear, uint32_t toggle);
// Style bits that start a frame hidden or disabled, once the classes answered.
void  FrameStateOnStyle(Frame* frame);
// The pixel size in UI units that snapping reads (set by the screen metrics).
void  FrameSetSnapPixelSize(float pixelSize);
float FrameGetSnapPixelSize();
// Each coordinate of {x0, y0, x1, y1} snapped as FrameSnapToPixel snaps a length.
void  FrameSnapRect(float rect[4]);
int32_t FrameGetHideableCounter();

// ---- FrInit: start-up, screen metrics and the tick and render events ----------------

struct FrameScreenMetrics {
    uint32_t pixelWidth, pixelHeight;
    float    uiWidth, uiHeight;
    float    pixelSize;
    float    dpiScale;
    bool     screenKnown;
};
void FrameGetScreenMetrics(FrameScreenMetrics* metrics);
// The tick event's work for an elapsed time in milliseconds.
void FrameTickAdvance(uint32_t ms);
// The smoothed and raw seconds of the last tick (either output may be null).
void FrameGetTime(float* smoothed, float* raw);
// The render event's fifteen steps; param is the event's non-zero render param.
void FrameRender(uint32_t ms, uintptr_t param);
// The client-size event's work.
void FrameOnClientSize(int32_t width, int32_t height);
bool FrameIsInitialized();
// Back to the metrics and time before the first start (tests; not while started).
void FrameSystemResetMetrics();

// ---- FrRect and FrLayout: rects, the layout queue and the pass ------------------------

// The screen metrics in UI units (FrInit); inline, for the layout pass.
extern float g_frameScreenUi[2];
extern float g_framePixelSize;
inline FrameRect FrameScreenRect() {
    return {0, 0, g_frameScreenUi[0], g_frameScreenUi[1]};
}
FrameRect FrameAnchoredRect(const Frame* frame);
FrameRect FrameComputeRect(Frame* frame);
void      FrameApplyRect(Frame* frame, FrameRect rect);
// The pass's step on the rect slot: the rect computed and applied; false
// when a handler destroyed the frame.
bool      FramePlaceRect(FrameRectPart& part);
// The same for a Plain() frame, with what cannot apply to it left out, is
// inline in the pass (PlacePlainRect, FrRectStep.h).
// The rect the frame and its children are clipped to, as its parent leaves it.
FrameRect FrameClippedTo(const Frame* frame);
uint32_t  FrameHitTestPoint(Frame* frame, FramePoint point);
// Messages 23 and 22 for a point the frame's clip is known to hold; result
// is 1 when its outer rect holds it, else 0.
uint32_t  FrameHitMessages(Frame* frame, FramePoint point, uint32_t result);
uint32_t  FrameHitTestRadius(Frame* frame, FramePoint point, float radius2, float* distance2);
FrameRect FrameSnapRectOut(FrameRect rect);
FramePoint FrameSnappedContentOrigin(const Frame* frame);
void      FrameSetContentTransform(Frame* frame);
void      FrameSetParentTransform(Frame* frame);
FrameSize FrameMeasureInternal(Frame* frame, FrameSize available);
FrameSize FrameMeasureInternal(FrameRectPart& part, FrameSize available);
void      FrameUpdateLayoutInternal(Frame* frame);
// Appends to the layout queue, or moves to its tail.
void      FrameLayoutQueue(Frame* frame);
// The queue itself (FrLayout), by frame id, for the pass's walks of every frame.
inline FrameFifoLink<FrameId>& FrameLayoutLinkOf(FrameId frameId) {
    return g_frameLinks[frameId].queueLink;
}
extern FrameFifo<FrameId, FrameLayoutLinkOf> g_frameLayoutQueue;
inline void FrameLayoutQueue(FrameId frameId) {
    g_frameLayoutQueue.Append(frameId);
}
void      FrameLayoutUnqueue(Frame* frame);
bool      FrameLayoutIsQueued(const Frame* frame);
uint32_t  FrameLayoutQueueCount();
void      FrameLayoutPropagate(Frame* frame);
// The same to a parent the frame has just left.
void      FrameLayoutPropagateTo(Frame* frame, Frame* parent);
// Drains the queue; frames queued meanwhile are laid out in the same pass.
// A frame whose parent a view clips out (or that waits itself) is not drawn
// whatever its rects, so it waits, off the queue, until the parent is laid
// out in view.
void      FrameLayoutPass();
// Lays out now what waits at or above the frame, from the topmost waiting
// ancestor down, as the pass would have: the public rect queries read it.
void      FrameLayoutSettle(FrameId frameId);
// Queues the children that wait for the frame (laid out in view).
void      FrameLayoutQueueDeferredChildren(FrameRectPart& part);
// A batch of layout requests, for code that moves hundreds of frames under a
// few parents at once: from FrameLayoutBatchBegin to the matching End, a
// frame's layout request (FrameUpdateLayout, or one a child passes up) that
// repeats one it made in the batch is not made again while no layout, no
// style change and no move of the frame or of a frame above it came
// between. The repeat would find the same frames queued and dirty and only
// tell the frame and its parent once more (the queue keeps them where the
// first request put them). Batches nest.
void      FrameLayoutBatchBegin();
void      FrameLayoutBatchEnd();
// A frame moved (FrameSetParent) or its style changed: the requests of it
// and of the frames below it are made again in the batch.
void      FrameLayoutBatchOnMove(FrameId frameId);
// Clears the laid-out state and the rects of the subtree and queues it all.
void      FrameInvalidateTree(Frame* frame);

// ---- FrTimer: timers and tooltips ---------------------------------------------------

// Runs every timer with the tick's raw seconds (the render event's step 3).
void FrameTimersRun(float seconds);
// Makes a frame's tooltip the wanted one, or none (mouse and gamepad routing).
void FrameTipActivate(Frame* frame);
FrameId FrameGetTipFrame();
// Pool and wanted tooltip back to their start (tests; no frame may be live).
void FrameTimerReset();

// ---- FrContent, FrModels, FrImageList, FrCache: what a frame shows and drawing -----

HGrDevice FrameGetDevice();
// A quad over the rect; texture row uvFirst.v at its top edge.
HGrModel    FrameBuildQuad(const FrameRect& rect, FramePoint uvFirst, FramePoint uvLast, HGrMaterial material);
// The same quad for a layer being rebuilt: a model its frame let go of with
// the same vertices and material is taken back (FrameModelsRelease).
HGrModel    FrameBuildLayerQuad(const FrameRect& rect, FramePoint uvFirst, FramePoint uvLast, HGrMaterial material);
// A layer model given to a caller as well: it is no longer taken back.
void        FrameModelHandedOut(HGrModel model);
// Closes a layer's models; with keep, those only the layer holds wait to be
// taken back by the rebuild under way, which opens its spares first and closes
// those left at its end (the value of the open for the close).
void        FrameModelsRelease(std::vector<HGrModel>* models, bool keep);
size_t      FrameModelsOpenSpares();
void        FrameModelsCloseSpares(size_t outer);
// Whether FrameModelsRelease with keep would close none of the models.
bool        FrameModelsAllKept(const std::vector<HGrModel>& models);
// A new material over the cached texture of an art file.
HGrMaterial FrameArtMaterial(const char16_t fileName[], uint32_t texOp, uint32_t flags);
void        FrameArtCacheFlush();
uint32_t    FrameArtCacheCount();
// Adds to a layer being rebuilt; owned: the layer takes the caller's handles.
void  FrameContentAdd(Frame* frame, uint32_t count, const HGrModel models[], uint32_t layer, bool owned);
// Layers of the frame to rebuild in the next content step.
void  FrameContentInvalidate(Frame* frame, uint32_t layerMask);
// The frames whose layers wait for the content step, oldest first (FrContent);
// here, since the layout pass invalidates the layers of every frame it resizes.
inline FrameFifoLink<FrameRectPart*>& FrameContentRefreshLinkOf(FrameRectPart* part) {
    return part->refreshLink;
}
extern FrameFifo<FrameRectPart*, FrameContentRefreshLinkOf> g_frameContentRefresh;
inline void FrameContentInvalidate(FrameRectPart& part, uint32_t layerMask) {
    ASSERTMSG(layerMask, "layerFlags");
    part.contentInvalid |= layerMask;
    g_frameContentRefresh.Append(&part);
}
const std::vector<HGrModel>* FrameContentLayer(const Frame* frame, uint32_t layer);
HGrModel FrameContentDimmingModel(const Frame* frame);
uint32_t FrameContentLayerCount(const Frame* frame);
float    FrameEffectiveOpacity(const Frame* frame);
// Whether the frame or one of its parents fades out to be destroyed: the
// pointer goes through such a frame to what stands behind it.
bool     FrameLeaving(const Frame* frame);
// The fill materials go (shutdown).
void     FrameContentReleaseMaterials();
// The content state back to its start (tests; no frame may be live).
void     FrameContentReset();
// The draw list, back to front (rebuilt first when invalid).
Frame* const* FrameGetDrawList(uint32_t* count);
void          FrameCacheInvalidateCommands();
// Counts the command lists made and cleared: a rebuild that keeps the
// commands knows whether they are still the ones it started with.
uint32_t      FrameCacheGeneration();
// Whether there are commands a rebuild could keep (the draw list is valid).
bool          FrameCacheHasCommands();
// The commands draw after[i] where they drew before[i]; false (nothing
// changed) when too many differ to look them up.
bool          FrameCacheReplaceModels(uint32_t count, const HGrModel before[], const HGrModel after[]);
// The draw list and the commands made again where invalid, without drawing.
void          FrameCacheRebuild();
// The command list as built: {type, a, b} each (tests and the bench).
struct FrameCacheCommand {
    uint32_t type, a, b;
};
const FrameCacheCommand* FrameCacheCommands(uint32_t* count);
const HGrModel*          FrameCacheModelPool(uint32_t* count);
// The sort of the draw list and the popups: items and their keys together,
// ascending, in its own order among equal keys.
void FrameCacheSort(Frame** items, uint32_t* keys, uint32_t count);

// ---- Part hooks (FrParts until each part's module is built) ------------------------

// Creation: the parts react to the finished style, in this order.
void FrameContentOnStyle(Frame* frame);
void FrameGamepadOnStyle(Frame* frame);
void FrameKeyOnStyle(Frame* frame);
void FrameMouseOnStyle(Frame* frame);
void FrameRectOnStyle(Frame* frame);
// State changes: told in the order cache, content, gamepad, key, mouse, text.
// The hooks react to a change of the watched bits and to the laid-out bit
// being set, and to nothing else: a change of no such bit (the layout's own
// bookkeeping) tells no part. A hook that reacts to more widens the masks;
// one other than the gamepad cursor's that reacts to the laid-out bit is
// called for it in FrameStateChange.
constexpr uint32_t FRAME_STATE_WATCHED     = FRAME_STATE_INVISIBLE_MASK | FRAME_STATE_KEY_FOCUS | FRAME_STATE_DISABLED;
constexpr uint32_t FRAME_STATE_WATCHED_SET = FRAME_STATE_LAID_OUT;
void FrameCacheOnState(Frame* frame, uint32_t newState, uint32_t changed);
void FrameContentOnState(Frame* frame, uint32_t newState, uint32_t changed);
void FrameGamepadOnState(Frame* frame, uint32_t newState, uint32_t changed);
void FrameKeyOnState(Frame* frame, uint32_t newState, uint32_t changed);
void FrameMouseOnState(Frame* frame, uint32_t newState, uint32_t changed);
void FrameTextOnState(Frame* frame, uint32_t newState, uint32_t changed);
// Tells the hooks of a change that concerns them.
void FrameStateTellParts(Frame* frame, uint32_t newState, uint32_t changed);

// Whether the gamepad cursor is on (FrGamepadCursor): only then does a frame
// newly laid out concern a part, so the pass tells none while it is off.
extern bool g_frameGamepadCursorOn;
// On the rect slot, where the state word lives: the layout pass reaches the
// record only when a part is to be told.
inline void FrameStateChange(FrameRectPart& slot, uint32_t set, uint32_t clear, uint32_t toggle) {
    uint32_t oldState = slot.state;
    uint32_t newState = ((oldState & ~clear) | set) ^ toggle;
    uint32_t changed  = oldState ^ newState;
    slot.state        = newState;
    if (changed & FRAME_STATE_LAID_OUT)
        g_frameLinks[slot.id].laidOut = newState & FRAME_STATE_LAID_OUT;
    if ((changed & FRAME_STATE_WATCHED) || ((changed & newState & FRAME_STATE_WATCHED_SET) && g_frameGamepadCursorOn))
        FrameStateTellParts(slot.owner, newState, changed);
}
inline void FrameStateChange(Frame* frame, uint32_t set, uint32_t clear, uint32_t toggle) {
    FrameStateChange(frame->rect, set, clear, toggle);
}
// The draw list is rebuilt before the next draw; a mouse hover re-test is owed.
void FrameCacheInvalidate();
void FrameMouseOweHoverTest();
// Keyboard focus at the end of a fade (the key module's).
void FrameKeyTakeFocus(Frame* frame);
// The screen metrics and the render sequence reach the modules still to come
// (fonts, cursor, input routing, timers, layout, content, drawing, capture).
void  FrameFontSetScale(float scale);
float FrameFontTextScale();
void  FrameFontSetDisplayScaleStep(uint32_t step);
void  FrameFontSetTextScaleStep(uint32_t step);
uint32_t FrameFontGetDisplayScaleStep();
void  FrameFontSetFontSet(uint32_t fontSet);
// Every font, style and selector back to the start (tests).
void  FrameFontReset();
// Whether a line may end before s[q], s being the line's start (FrText).
bool  FrameTextBreakAllowed(const char16_t* s, uint32_t q);
// Decoded-text requests waiting for their text.
uint32_t FrameDecodeRequestCount();
void  FrameCursorOnScreenSize();
void  FrameCursorShowCount(bool show);
void  FrameCursorUpdate();
void  FrameCursorDraw(float elapsed);
void  FrameRouteInput(const EvtMsg& msg, const void* data);
void  FrameMouseHoverRetest();
void  FrameGamepadStep(uint32_t ms);
void  FrameContentAdvance(float elapsed);
void  FrameDrawTree(float elapsed);
void  FrameCaptureInit(HGrDevice device);
void  FrameCapture();
void  FrameCaptureShutdown();
// Forms, layout items and content layers (zero or nothing until built).
bool  FrameFormControlSize(Frame* frame, FrameSize parentSize, FrameSize* size);
bool  FrameFormPosition(Frame* frame, FramePoint parentTopLeft, FrameSize parentSize, FrameSize size,
                        FramePoint* position);
FrameSize16 FrameFormControlDefSize(Frame* frame);
FrameSize FrameFormOwnDefSize(Frame* frame);
FrameSize FrameLayoutItemsMeasure(Frame* frame, FrameSize room);
void  FrameLayoutItemsPlace(Frame* frame, FrameSize content);
void  FrameContentOnRect(Frame* frame, uint32_t element);
// The layers' transforms follow the frame's rects (FrContent).
void  FrameContentSetTransforms(FrameRectPart& part);
// FrameContentOnRect on the rect slot (the layout pass): a new size
// invalidates every layer, a move sets their transforms.
inline void FrameContentOnRect(FrameRectPart& part, uint32_t element) {
    if (element == 0 || element == 2)
        FrameContentInvalidate(part, (1u << FRAME_CONTENT_LAYERS) - 1);
    else if ((element == 1 || element == 3) && part.hasLayers)
        FrameContentSetTransforms(part);
}
// Shutdown of what the later modules own: the gamepad cursor, the art cache,
// the fonts and the gamepad records.
void  FramePartsShutdown();
// Construction and teardown of the parts, in the record's and the teardown's order.
void FrameCacheConstruct(Frame* frame);
void FrameTextConstruct(Frame* frame, Frame* parent);
void FrameKeyDropRouting(Frame* frame);
void FrameGamepadDropRouting(Frame* frame);
void FrameMouseDropRouting(Frame* frame);
void FrameTouchDropRouting(Frame* frame);
void FrameTextTeardown(Frame* frame);
// A frame moved under a new parent (FrameSetParent), after its relation moved:
// the parts that read the parent catch up, in this order. The content part
// gets the effective opacity from before the move.
void FrameFormOnMove(Frame* frame);
void FrameRectOnMove(Frame* frame, FrameId oldParent);
void FrameTextOnMove(Frame* frame);
void FrameContentOnMove(Frame* frame, float opacityBefore);
void FrameKeyOnMove(Frame* frame);
void FrameMouseOnMove(Frame* frame);
void FrameTouchOnMove(Frame* frame);
// The routed frames (by id) at or below a moved frame that the move leaves
// unable to take input: they lose what routes input to them.
std::vector<FrameId> FrameMovedOutOfInput(const Frame* moved, const std::vector<FrameId>& routed);
void FrameTouchTeardown(Frame* frame);
void FrameTooltipTeardown(Frame* frame);
void FrameTimerTeardown(Frame* frame);
void FrameTextStorageTeardown(Frame* frame);
void FrameRectTeardown(Frame* frame);
void FrameNonClientTeardown(Frame* frame);
void FrameMouseTeardown(Frame* frame);
void FrameLayoutItemsTeardown(Frame* frame);
void FrameKeyTeardown(Frame* frame);

// ---- FrKey: keyboard routing -------------------------------------------------------

// The paths the mouse and gamepad parts inject keys through.
int32_t FrameKeyDown(uint32_t key, uint32_t repeat);
void    FrameKeyUp(uint32_t key);
uint32_t FrameKeyGetModifiers();
// Cancels the keys the frame holds (message 34 with 0 for each).
void    FrameKeyRelease(Frame* frame);
// Escape during a drag or with an ephemeral frame open: the mouse part takes it.
bool    FrameMouseTakeEscape(uint32_t key);
// The gamepad's hooks on every key down and up (the modifier keys, taken when
// true) and on the keyboard's own keys (the 2000 ms rule).
bool    FrameGamepadOnKey(uint32_t key, bool down);
void    FrameGamepadOnKeyboard();

// ---- FrMouse: mouse routing ----------------------------------------------------------

// The event record every routed mouse input builds: x, y normalised (y up).
struct FrameMouseEvent {
    uint32_t button;  // the wheel's amount as float bits
    uint32_t flags;   // bit 0 double click
    float    x, y;
    uint32_t buttons;
    uint32_t modifiers;
};
// Mouse events of the interactive context (30 to 34 and 29).
void       FrameMouseRoute(const EvtMsg& msg, const void* data);
// The event's point in UI units.
FramePoint FrameMousePoint(const FrameMouseEvent& evt);
// The frame under the point whose mouse flags hold mask, and its element.
Frame*     FrameMouseHitTest(const FrameMouseEvent& evt, uint32_t mask, uint32_t* element);
// Edges equal to the bit.
inline bool FrameRectEqual(const FrameRect& a, const FrameRect& b) {
    return a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top;
}
// Left and bottom edges inside, right and top outside.
inline bool FrameRectHolds(const FrameRect& r, FramePoint p) {
    return r.left <= p.x && p.x < r.right && r.bottom <= p.y && p.y < r.top;
}
// Counts changes to what the hit test reads of a frame: its rects, mouse
// flags, classes, fade-out, and the draw list. The hit test keeps its own
// side-by-side copy of those and takes it again when the count moves.
extern uint32_t g_frameHitStamp;
inline void     FrameHitChanged() {
    ++g_frameHitStamp;
}
bool       FrameDrawListValid();
// Mouse focus, buttons, drag and ephemeral back to the start (tests).
void       FrameMouseReset();
// The non-client part, told by the mouse part (FrNonClient).
void       FrameNonClientEnter(Frame* frame);
void       FrameNonClientLeave();
void       FrameNonClientPress(const FrameMouseEvent& evt, uint32_t element);
void       FrameNonClientMove(const FrameMouseEvent& evt, uint32_t element);
void       FrameNonClientRelease(const FrameMouseEvent& evt, uint32_t element);
// The click and track elements of the non-client focus (0 and 0 for others).
void       FrameGetNonclientElements(const Frame* frame, uint32_t* clickElement, uint32_t* trackElement);
// Titles decode again in the new language (FrameRefreshScreenMetrics).
void       FrameNonClientLanguageChanged();
void       FrameNonClientReset();
// The cursor part, told by the mouse part (FrCursor): the mouse's position,
// the frame whose cursor shows, and the end of a drag's art.
void       FrameCursorMouseAt(const FrameMouseEvent& evt);
void       FrameCursorFocus(Frame* frame);
void       FrameCursorDragEnded();
// The system cursor shown when no frame's own cursor is (the non-client
// part's resize shapes).
void       FrameCursorSetDefault(uint32_t cursor);
uint32_t   FrameCursorGetDefault();
void       FrameCursorConstruct(Frame* frame);
// Draws the cursor as a quad even where the device has hardware cursors
// (tests; read when the cursor part starts).
void       FrameCursorUseSoftware(bool on);
// The show counter and the shown cursor back to the start (tests).
void       FrameCursorReset();
// Focus, modal stack, registrations, held keys and key map back to the start (tests).
void    FrameKeyReset();
void FrameGamepadTeardown(Frame* frame);
void FrameCursorTeardown(Frame* frame);

// ---- FrMouse: the pointer modes and what the gamepad and touch parts drive -----------

enum : uint32_t {
    FRAME_POINTER_MOUSE   = 0,
    FRAME_POINTER_GAMEPAD = 1,
    FRAME_POINTER_TOUCH   = 2,
};
// The input clock: the render ticks' milliseconds added up (so that the
// rules of 250, 400, 500, 1000 and 2000 ms follow the frames the user saw).
uint32_t FrameInputNow();
void     FrameInputAdvance(uint32_t ms);
uint32_t FrameMouseGetMode();
void     FrameMouseSetMode(uint32_t mode);
uint32_t FrameMouseSinceInput();
void     FrameMouseHideForPointer();
void     FrameMouseOwnPointer(bool own);
void     FrameMouseGamepadPress(FramePoint normalized, bool doubleClick);
void     FrameMouseGamepadMove(FramePoint normalized);
void     FrameMouseGamepadRelease(FramePoint normalized);
void     FrameMouseGamepadScroll(float horizontal, float vertical);
void     FrameMouseTouchPress(FramePoint normalized, bool doubleClick);
void     FrameMouseTouchMove(FramePoint normalized);
void     FrameMouseTouchMotion(FramePoint motion);
void     FrameMouseTouchRelease(FramePoint normalized);
void     FrameMouseTouchCancel(FramePoint normalized);
// The nearest test of the gamepad cursor: the frame within the radius whose
// flags hold mask, nearest first.
Frame*   FrameMouseHitTestNearest(FramePoint point, float radius, uint32_t mask, uint32_t* element);

// ---- FrGamepad, FrGamepadCursor and FrTouch ---------------------------------------------

void     FrameGamepadRoute(const EvtMsg& msg, const void* data);
void     FrameTouchRoute(const EvtMsg& msg, const void* data);
bool     FrameGamepadSupported();
bool     FrameGamepadCursorOn();
float    FrameGamepadCursorRadius();
// Bindings, targets and the receivers, for the cursor part.
void     FrameGamepadSetTarget(Frame* frame);
FrameId  FrameGamepadGetTarget();
FrameId  FrameGamepadTopModal();
bool     FrameGamepadInsideModal(FrameId frameId);
bool     FrameGamepadIsWanted();
void     FrameGamepadSetWanted(bool wanted);
uint32_t FrameGamepadSinceInput();
// The cursor part's internals that the button part calls.
void     FrameGamepadRefresh();
void     FrameGamepadTick(uint32_t ms);
bool     FrameGamepadNavigate(uint32_t flickDir);
void     FrameGamepadClickDown();
bool     FrameGamepadClickUp();
uint32_t FrameGamepadCursorUserCount();
void     FrameGamepadSetSticks(uint32_t axis, float x, float y);
void     FrameGamepadCursorForget(Frame* frame);
void     FrameGamepadCursorOnState(Frame* frame, uint32_t newState, uint32_t changed);
void     FrameGamepadCursorShutdown();
void     FrameGamepadCursorOnFrameCursor(const char16_t art[]);
// Everything of the gamepad and touch parts back to the start (tests; no
// frame may be live).
void     FrameGamepadReset();
void     FrameTouchReset();
void     FrameTouchBeginMouseLook(uint32_t touchIndex);
void FrameContentTeardown(Frame* frame);
void FrameCacheTeardown(Frame* frame);
