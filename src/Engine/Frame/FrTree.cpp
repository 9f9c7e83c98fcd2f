// The frame tree: parents, child codes and names, the child order and the
// layer-sorted depth order among siblings, and the global popup order and
// overlay table.
#include <algorithm>
#include <cstddef>
#include <new>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Pool.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameInt.h"

namespace {

// Hashes the address of the relation, not its contents, so a popup or overlay is still found after
// FrameSetParent has changed the relation's parent and code; that is why the move leaves these two
// tables alone.
struct FrameRelKey {
    const FrameRelation* rel;
    uint32_t             GetHash() const { return HashComputeBytes(&rel, sizeof(rel)); }
};

// A popup's node: found by relation, and ordered; the last is the active popup.
struct PopupNode {
    FrameRelation* rel;
    THashLink      hashLink;
    TLink          orderLink;
    bool operator==(const FrameRelKey& key) const { return rel == key.rel; }
};

// Membership only: there is no order link as in PopupNode, so overlays have no active one and are
// listed in whatever order the table gives.
struct OverlayNode {
    FrameRelation* rel;
    THashLink      hashLink;
    bool operator==(const FrameRelKey& key) const { return rel == key.rel; }
};

// Keyed by (parent, code). FrameSetParent takes a relation out before it changes either field and
// adds it again afterwards. The table's head also serves as the root, so the root has to be the
// first relation added.
THash<FrameRelation, FrameCodeKey> s_codeTable(offsetof(FrameRelation, codeLink), 1u << 16, 8);
// Holds at most one child for a given parent and name: the adders look the key up first, and a
// later sibling with the same name stays out.
THash<FrameRelation, FrameNameKey> s_nameTable(offsetof(FrameRelation, nameLink), 1u << 16, 8);
THash<PopupNode, FrameRelKey>      s_popupTable(offsetof(PopupNode, hashLink), 1u << 12, 8);
// Runs from back to front over the same nodes as s_popupTable. PopupPlace does the reordering; the
// tail is the popup that gets told when another takes over.
TList<PopupNode>                   s_popupOrder(offsetof(PopupNode, orderLink));
THash<OverlayNode, FrameRelKey>    s_overlayTable(offsetof(OverlayNode, hashLink), 1u << 12, 8);
BlockPool                          s_popupPool, s_overlayPool;

// The code and name tables are looked up for every child by code (a list
// looks its items up by code hundreds of times a regroup): the pair is mixed
// in a few multiplies rather than hashed byte by byte. The slot a frame
// lands in is all the hash decides; no order depends on it.
uint32_t HashPair(const void* pointer, uint32_t word) {
    // The multiply spreads a small code over all 64 bits before it meets the pointer, so
    // neighbouring codes under one parent do not differ in the low bits alone. For word 0 the
    // product is 0 and the pointer alone is mixed.
    uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(pointer)) ^ (uint64_t(word) * 0x9E3779B97F4A7C15ull);
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    // Folds the upper half into the result, since a plain cut to 32 bits would drop what the
    // multiplies carried upwards.
    return uint32_t(x) ^ uint32_t(x >> 32);
}

// Walks of the sibling lists skip markers.
FrameRelation* SkipForward(const TList<FrameRelation>& list, FrameRelation* rel) {
    // A null rel, from an empty list or a step past the end, ends the loop and is returned as it
    // is.
    while (rel && rel->IsMarker())
        rel = list.Next(rel);
    return rel;
}
FrameRelation* SkipBackward(const TList<FrameRelation>& list, FrameRelation* rel) {
    while (rel && rel->IsMarker())
        rel = list.Prev(rel);
    return rel;
}

// The first and last codes ignore ref; the next and prev codes need one that is linked in the list
// asked about. The step leaves ref before markers are skipped, so ref may itself be a marker, as
// in FrameMarkerStep. With children A, marker, B, the next child of A is B.
FrameRelation* RelativeOf(const FrameRelation* parent, uint32_t relation, const FrameRelation* ref) {
    const TList<FrameRelation>& child = parent->m_childList;
    const TList<FrameRelation>& depth = parent->m_depthList;
    switch (relation) {
        case FRAME_REL_FIRST_DEPTH:
            return SkipForward(depth, depth.Head());
        case FRAME_REL_FIRST_CHILD:
            return SkipForward(child, child.Head());
        case FRAME_REL_NEXT_DEPTH:
            ASSERTMSG(ref, "node");
            return SkipForward(depth, depth.Next(ref));
        case FRAME_REL_LAST_CHILD:
            return SkipBackward(child, child.Tail());
        case FRAME_REL_PREV_DEPTH:
            ASSERTMSG(ref, "node");
            return SkipBackward(depth, depth.Prev(ref));
        case FRAME_REL_NEXT_CHILD:
            ASSERTMSG(ref, "node");
            return SkipForward(child, child.Next(ref));
        case FRAME_REL_PREV_CHILD:
            ASSERTMSG(ref, "node");
            return SkipBackward(child, child.Prev(ref));
        case FRAME_REL_LAST_DEPTH:
            return SkipBackward(depth, depth.Tail());
        default:
            NO_VALID_CASE(relation);
    }
}

// After every sibling of equal or lower layer. The depth order is sorted by
// layer and new frames mostly join the top one, so the search starts at the
// tail (from the head it made adding n children cost n squared).
void DepthInsert(FrameRelation* parent, FrameRelation* rel) {
    TList<FrameRelation>& depth  = parent->m_depthList;
    FrameRelation*        before = nullptr;
    for (FrameRelation* r = depth.Tail(); r; r = depth.Prev(r)) {
        // A marker's layer says nothing about the order, so it must neither stop the search nor
        // become the place to insert at.
        if (r == rel || r->IsMarker())
            continue;
        // Stopping at an equal layer puts the newcomer in front of its equals. With layers 0, 0, 5
        // and a new 0, the walk passes 5, stops at the second 0 and links before the 5: 0, 0, new,
        // 5.
        if (r->layer <= rel->layer)
            break;
        before = r;
    }
    // Still null when the list holds no frame or none of a higher layer; the end is then the
    // sorted place.
    if (before)
        depth.ListLinkNode(rel, LIST_LINK_BEFORE, before);
    else
        depth.InsertTail(rel);
}

// The frame links keep the child order too (markers left out), for the
// layout pass's walks, and the slot its parent's slot: a frame goes in
// before the frame that follows it in the relation's list.
void SlotUnlinkChild(FrameRectPart& slot) {
    // Id 0 stands for no sibling, and then the parent's firstChild or lastChild is the field to
    // patch. Taking 5 out of 5, 7, 9 makes firstChild 7 and clears the prevSibling of 7. The
    // parent comes from the link itself, so it must still name the parent the slot is linked
    // under.
    FrameLink* links = g_frameLinks.data();
    FrameLink& c     = links[slot.id];
    FrameLink& p     = links[c.parent];
    (c.prevSibling ? links[c.prevSibling].nextSibling : p.firstChild) = c.nextSibling;
    (c.nextSibling ? links[c.nextSibling].prevSibling : p.lastChild)  = c.prevSibling;
    c.prevSibling = c.nextSibling = 0;
    c.linked      = false;
}
// Call it after the relation has its new parent and its place in m_childList, because the
// neighbour is read from there. Linking 7 between 5 and 9 finds 9 as the follower, takes 5 from
// its prevSibling, then points both at 7.
void SlotLinkChild(Frame* frame) {
    FrameRelation& rel    = frame->relation;
    FrameRectPart& slot   = frame->rect;
    FrameRectPart& parent = rel.parent->frame->rect;
    Frame*         next   = FrameNextChild(rel.parent, frame);
    // With no following frame, before is 0 and the slot goes to the end.
    const FrameId  id = slot.id, before = next ? next->rect.id : 0;
    FrameLink*     links = g_frameLinks.data();
    FrameLink&     c     = links[id];
    FrameLink&     p     = links[parent.id];
    slot.parent          = &parent;
    c.parent             = parent.id;
    c.nextSibling        = before;
    // Read before the follower's prevSibling, or the parent's lastChild, is overwritten below; the
    // other way round the slot would become its own neighbour.
    c.prevSibling        = before ? links[before].prevSibling : p.lastChild;
    (c.prevSibling ? links[c.prevSibling].nextSibling : p.firstChild) = id;
    (before ? links[before].prevSibling : p.lastChild)                = id;
    c.linked                                                          = true;
}

// These two have places of their own in the popup order, so ordinary popups are placed without
// regard to them.
bool IsSpecial(const PopupNode* node) {
    return FrameIsTooltipFrame(node->rel->frame) || FrameIsDragFrame(node->rel->frame);
}

// Steps 3 to 5 of activation: where the node goes in the order. True when the
// order changed.
bool PopupPlace(PopupNode* node) {
    ASSERTMSG(s_popupOrder.Head(), "testNode");
    const Frame* frame = node->rel->frame;
    // The tooltip goes behind nothing: it moves to the tail unless it is there already.
    if (FrameIsTooltipFrame(frame)) {
        if (s_popupOrder.Tail() == node)
            return false;
        s_popupOrder.InsertTail(node);
        return true;
    }
    // An ordinary popup goes right after the last other ordinary one, which keeps it behind a
    // tooltip at the tail. Activating A in A, B, tooltip skips the tooltip, finds B and gives B,
    // A, tooltip.
    if (!FrameIsDragFrame(frame)) {
        for (PopupNode* n = s_popupOrder.Tail(); n; n = s_popupOrder.Prev(n)) {
            if (n == node || IsSpecial(n))
                continue;
            // Already in the right place: reporting no change spares the caller a cache
            // invalidation.
            if (s_popupOrder.Next(n) == node)
                return false;
            s_popupOrder.ListLinkNode(node, LIST_LINK_AFTER, n);
            return true;
        }
        return false;
    }
    // For a drag frame just added at the tail, the popup before it is moved back to the end: A, B,
    // drag becomes A, drag, B. A drag frame that is alone or already next to last leaves the order
    // as it is.
    PopupNode* last   = s_popupOrder.Tail();
    PopupNode* before = s_popupOrder.Prev(last);
    if (!before || before == node)
        return false;
    s_popupOrder.ListLinkNode(before, LIST_LINK_AFTER, last);
    return true;
}

// Steps 3 to 6: place the node and tell its frame it is active.
void PopupPlaceAndTell(PopupNode* node) {
    // The result is kept in a local because the message runs foreign code; the node is not read
    // again after it, since the handler may have destroyed its frame.
    bool changed = PopupPlace(node);
    FrameMsgSend(node->rel->frame, FRAME_MSG_POPUP_ACTIVE, 1, 0);
    if (changed)
        FrameCacheInvalidate();
}

// Activation of a popup frame's node, or of none.
void PopupActivate(Frame* frame) {
    // Taken before the message below, while the frame is sure to exist. Afterwards the pointer may
    // dangle, and only the id can tell.
    FrameId id = frame ? frame->msg.frameId : 0;
    // The last popup is told even when it is the one being activated; it then gets 0 followed by
    // 1.
    if (PopupNode* last = s_popupOrder.Tail())
        FrameMsgSend(last->rel->frame, FRAME_MSG_POPUP_ACTIVE, 0, 0);
    // The handler may have destroyed the frame or taken it out of the order.
    if (!frame || !FrameIsValid(id))
        return;
    if (PopupNode* node = s_popupTable.HashFind(FrameRelKey{&frame->relation}))
        PopupPlaceAndTell(node);
}

}  // namespace

// The root's parent is null, which hashes like any other pointer value.
uint32_t FrameCodeKey::GetHash() const {
    return HashPair(parent, code);
}

uint32_t FrameNameKey::GetHash() const {
    return HashPair(parent, nameHash);
}

// A relation sits in two lists of its parent at once, each through a link of its own, so each list
// has to know which link to follow.
FrameRelation::FrameRelation() {
    m_childList.SetLinkOffset(offsetof(FrameRelation, childLink));
    m_depthList.SetLinkOffset(offsetof(FrameRelation, depthLink));
}

FrameRelation::~FrameRelation() = default;

// ---- Linking ----------------------------------------------------------------------

void FrameRelationLink(Frame* frame, Frame* parent, uint32_t code, const char16_t name[]) {
    // The key fields are filled in first, since the slot, the depth order and both tables read
    // them below.
    FrameRelation& rel = frame->relation;
    rel.frame          = frame;
    rel.parent         = parent ? &parent->relation : nullptr;
    rel.code           = code;
    rel.nameHash       = name ? StrHashI(name) : 0;
    if (parent) {
        // The child list comes first: SlotLinkChild finds the slot's place by looking at the frame
        // that follows in it.
        parent->relation.m_childList.InsertTail(&rel);
        SlotLinkChild(frame);
        DepthInsert(&parent->relation, &rel);
    } else {
        // A frame without a parent is accepted only while no other is linked, which keeps the root
        // at the table's head for FrameGetRoot.
        ASSERTMSG(!s_codeTable.Head(), "m_keyCode.m_parent || !s_codeTable.Head()");
    }
    s_codeTable.HashAdd(&rel, FrameCodeKey{rel.parent, code});
    FrameNameKey nameKey{rel.parent, rel.nameHash};
    if (name && !s_nameTable.HashFind(nameKey))
        s_nameTable.HashAdd(&rel, nameKey);
}

// The reverse of FrameRelationLink, and the last step for a frame: the asserts want it out of the
// popup and overlay tables, through FrameRelationLeaveTables, and both child lists empty. A marker
// still linked in one of them counts as a child here.
void FrameRelationUnlink(Frame* frame) {
    FrameRelation& rel = frame->relation;
    ASSERTMSG(!rel.parent || rel.childLink.IsLinked(),
              "!m_keyCode.m_parent || m_keyCode.m_parent->m_childList.IsLinked(this)");
    ASSERTMSG(!rel.parent || rel.depthLink.IsLinked(),
              "!m_keyCode.m_parent || m_keyCode.m_parent->m_depthList.IsLinked(this)");
    ASSERTMSG(!s_overlayTable.HashFind(FrameRelKey{&rel}), "!s_overlayTable.Find(this)");
    ASSERTMSG(!s_popupTable.HashFind(FrameRelKey{&rel}), "!s_popupTable.Find(this)");
    ASSERTMSG(!rel.m_childList.Head() && !rel.m_depthList.Head(), "!m_childList.Head()");
    if (rel.parent)
        SlotUnlinkChild(frame->rect);
    rel.childLink.Unlink();
    rel.depthLink.Unlink();
    s_codeTable.HashRemove(&rel);
    // A frame without a name, or one whose name a sibling already held, was never entered.
    if (rel.nameLink.m_linkToFull.IsLinked())
        s_nameTable.HashRemove(&rel);
}

// Enters the frame in the popup or overlay tables by its style bits. FrameRelationLeaveTables
// tests the same bits and asserts that it finds the node, so they must not change in between.
void FrameRelationOnStyle(Frame* frame) {
    FrameRelation& rel = frame->relation;
    if (frame->style & FRAME_STYLE_POPUP) {
        ASSERTMSG(!(frame->style & FRAME_STYLE_OVERLAY), "A frame cannot be both a popup and an overlay.");
        // The popup that was active is told before the new node goes last;
        // told after, the message would go to the new frame, whose classes
        // are not created yet, and the old one would still think it active.
        if (PopupNode* last = s_popupOrder.Tail())
            FrameMsgSend(last->rel->frame, FRAME_MSG_POPUP_ACTIVE, 0, 0);
        void*      block = BlockPoolAlloc(&s_popupPool, sizeof(PopupNode), "PopupNode");
        PopupNode* node  = new (block) PopupNode{&rel, {}, {}};
        s_popupTable.HashAdd(node, FrameRelKey{&rel});
        // The node must be in the order before it is placed: PopupPlace asserts a non-empty list
        // and moves nodes that are already linked.
        s_popupOrder.InsertTail(node);
        PopupPlaceAndTell(node);
    }
    if (frame->style & FRAME_STYLE_OVERLAY) {
        void*        block = BlockPoolAlloc(&s_overlayPool, sizeof(OverlayNode), "OverlayNode");
        OverlayNode* node  = new (block) OverlayNode{&rel, {}};
        s_overlayTable.HashAdd(node, FrameRelKey{&rel});
    }
}

// Must run before FrameRelationUnlink, which asserts that the frame is in neither table.
void FrameRelationLeaveTables(Frame* frame) {
    FrameRelation& rel = frame->relation;
    if (frame->style & FRAME_STYLE_POPUP) {
        PopupNode* node = s_popupTable.HashFind(FrameRelKey{&rel});
        ASSERTMSG(node, "thisNode");
        // A popup that was not the last goes without any message, as the active one stays the
        // same.
        if (s_popupOrder.Tail() == node) {
            FrameMsgSend(frame, FRAME_MSG_POPUP_ACTIVE, 0, 0);
            // The one before takes over while the dying node still holds its place.
            if (PopupNode* prev = s_popupOrder.Prev(node))
                PopupPlaceAndTell(prev);
        }
        s_popupTable.HashRemove(node);
        // Built by placement new, so the destructor is called by hand before the pool takes the
        // block back; no other line here takes the node off s_popupOrder.
        node->~PopupNode();
        BlockPoolFree(&s_popupPool, node);
    }
    if (frame->style & FRAME_STYLE_OVERLAY) {
        OverlayNode* node = s_overlayTable.HashFind(FrameRelKey{&rel});
        ASSERTMSG(node, "thisNode");
        s_overlayTable.HashRemove(node);
        node->~OverlayNode();
        BlockPoolFree(&s_overlayPool, node);
    }
}

// ---- Lookups ----------------------------------------------------------------------

Frame* FrameGetRoot() {
    // The root is linked while the table is empty, and FrameSetParent refuses to move it, so it
    // stays the first entry.
    FrameRelation* root = s_codeTable.Head();
    ASSERTMSG(root, "s_codeTable.Head()");
    return root->frame;
}

Frame* FrameRelative(const FrameRelation* parent, uint32_t relation, const FrameRelation* ref) {
    FrameRelation* rel = RelativeOf(parent, relation, ref);
    return rel ? rel->frame : nullptr;
}

Frame* FrameChildByName(Frame* parent, uint32_t nameHash) {
    FrameRelation* rel = s_nameTable.HashFind(FrameNameKey{&parent->relation, nameHash});
    // An entry can outlast its frame's id; such a child is reported as not found.
    return rel && FrameIsValid(rel->frame->msg.frameId) ? rel->frame : nullptr;
}

// Decided by place: the code counts only directly under the root, where the parent exists and has
// no parent itself. The root, or a deeper frame with the same code, is not a tooltip frame.
bool FrameIsTooltipFrame(const Frame* frame) {
    const FrameRelation* parent = frame->relation.parent;
    return parent && !parent->parent && frame->relation.code == FRAME_CODE_TOOLTIP;
}

bool FrameIsDragFrame(const Frame* frame) {
    const FrameRelation* parent = frame->relation.parent;
    return parent && !parent->parent && frame->relation.code == FRAME_CODE_DRAG;
}

void FrameEnumOverlays(TArray<Frame*>* array) {
    ASSERTMSG(array, "array");
    for (OverlayNode* n = s_overlayTable.Head(); n; n = s_overlayTable.Next(n))
        array->Add(n->rel->frame);
}

// Appends from the back to the front, so the active popup comes last; what the array already holds
// stays.
void FrameEnumPopups(TArray<Frame*>* array) {
    ASSERTMSG(array, "array");
    for (PopupNode* n = s_popupOrder.Head(); n; n = s_popupOrder.Next(n))
        array->Add(n->rel->frame);
}

// The sibling must have a parent, so the root may not be passed. With no relative in that
// direction the result is null and layerChanged false.
Frame* FrameRelativeLayerChange(uint32_t relation, Frame* sibling, bool* layerChanged) {
    ASSERTMSG(sibling, "sibling");
    ASSERTMSG(layerChanged, "layerChanged");
    Frame* rel    = FrameRelative(sibling->relation.parent, relation, &sibling->relation);
    *layerChanged = rel && rel->relation.layer != sibling->relation.layer;
    return rel;
}

// Steps a walk that survives changes to the list: the marker moves past the frame returned, so the
// caller may unlink or destroy that frame and go on from the marker. From M, A, B the next child
// is A and the list becomes A, M, B; the next call gives B.
Frame* FrameMarkerStep(Frame* parent, uint32_t relation, FrameRelation* marker) {
    ASSERTMSG(marker, "marker");
    ASSERTMSG(marker->IsMarker(), "marker->IsMarker()");
    Frame* frame = FrameRelative(&parent->relation, relation, marker);
    // The marker stays where it was when the walk runs out, so the caller still has to end it with
    // FrameMarkerEnd.
    if (!frame)
        return nullptr;
    bool depth   = relation == FRAME_REL_FIRST_DEPTH || relation == FRAME_REL_NEXT_DEPTH ||
                 relation == FRAME_REL_PREV_DEPTH || relation == FRAME_REL_LAST_DEPTH;
    // The marker goes on the far side of the frame in the walk's direction: after it for first and
    // next, before it for last and prev.
    bool forward = relation == FRAME_REL_FIRST_DEPTH || relation == FRAME_REL_FIRST_CHILD ||
                   relation == FRAME_REL_NEXT_DEPTH || relation == FRAME_REL_NEXT_CHILD;
    TList<FrameRelation>& list = depth ? parent->relation.m_depthList : parent->relation.m_childList;
    list.ListLinkNode(marker, forward ? LIST_LINK_AFTER : LIST_LINK_BEFORE, &frame->relation);
    return frame;
}

// Clears both links, since the marker does not record which of the two lists the walk used.
void FrameMarkerEnd(FrameRelation* marker) {
    ASSERTMSG(marker, "marker");
    marker->childLink.Unlink();
    marker->depthLink.Unlink();
}

// ---- Public operations ------------------------------------------------------------

FrameId FrameGetParent(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    const FrameRelation* parent = FrameLookup(frameId)->relation.parent;
    return parent ? parent->frame->msg.frameId : 0;
}

FrameId FrameGetChild(FrameId parentId, uint32_t code) {
    Frame*         parent = parentId ? FrameLookup(parentId) : FrameGetRoot();
    // Looks at direct children only; a code that none of them has gives 0.
    FrameRelation* rel    = s_codeTable.HashFind(FrameCodeKey{&parent->relation, code});
    return rel ? rel->frame->msg.frameId : 0;
}

uint32_t FrameGetCode(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameLookup(frameId)->relation.code;
}

FrameId FrameGetRelative(FrameId parentId, uint32_t relation, FrameId refChildId) {
    Frame*               parent = parentId ? FrameLookup(parentId) : FrameGetRoot();
    const FrameRelation* ref    = refChildId ? &FrameLookup(refChildId)->relation : nullptr;
    Frame*               frame  = FrameRelative(&parent->relation, relation, ref);
    return frame ? frame->msg.frameId : 0;
}

void FrameGetChildren(FrameId parentId, bool shownOnly, std::vector<FrameId>* out) {
    ASSERTMSG(out, "out");
    const Frame*     parent = parentId ? FrameLookup(parentId) : FrameGetRoot();
    const FrameLink* links  = g_frameLinks.data();
    // Follows the slot links, which hold no markers, in child order. shownOnly tests the child's
    // own hidden bit, not that of its ancestors. Ids are appended to what out already holds.
    for (FrameId c = links[parent->rect.id].firstChild; c; c = links[c].nextSibling)
        if (!shownOnly || !(FrameSlotOf(c).state & FRAME_STATE_HIDDEN))
            out->push_back(c);
}

// A frame counts as its own ancestor. The ancestor is looked up first, so it must be valid even
// when frameId is 0.
bool FrameIsAncestor(FrameId ancestorId, FrameId frameId) {
    ASSERTMSG(ancestorId, "frameId");
    const FrameRelation* ancestor = &FrameLookup(ancestorId)->relation;
    if (!frameId)
        return false;
    for (const FrameRelation* rel = &FrameLookup(frameId)->relation; rel; rel = rel->parent)
        if (rel == ancestor)
            return true;
    return false;
}

void FrameSetLayer(FrameId frameId, int32_t layer) {
    ASSERTMSG(frameId, "frameId");
    FrameRelation& rel = FrameLookup(frameId)->relation;
    // Setting the same layer again does not bring the frame in front of its equals.
    if (rel.layer == layer)
        return;
    rel.layer = layer;
    if (rel.parent) {
        // Relinking keeps the depth order sorted. With A and B on layer 0 and C on 1, moving A to
        // 1 gives B, C, A.
        rel.depthLink.Unlink();
        DepthInsert(rel.parent, &rel);
    }
    FrameCacheInvalidate();
}

void FrameSetChildOrder(FrameId frameId, uint32_t mode, FrameId siblingId) {
    ASSERTMSG(frameId, "frameId");
    FrameRelation& rel = FrameLookup(frameId)->relation;
    ASSERTMSG(rel.parent, "parent");
    FrameRelation* sibling = siblingId ? &FrameLookup(siblingId)->relation : nullptr;
    ASSERTMSG(!sibling || sibling->parent == rel.parent, "!sibling || sibling->relation.GetParent() == parent");
    // Only the child order changes here. The relation moves first and the slot is then unlinked
    // and linked again, because SlotLinkChild copies the new place from this list. An unknown mode
    // changes nothing.
    TList<FrameRelation>& list = rel.parent->m_childList;
    if (mode == FRAME_ORDER_AFTER)
        list.ListLinkNode(&rel, LIST_LINK_AFTER, sibling);
    else if (mode == FRAME_ORDER_BEFORE)
        list.ListLinkNode(&rel, LIST_LINK_BEFORE, sibling);
    else
        return;
    SlotUnlinkChild(rel.frame->rect);
    SlotLinkChild(rel.frame);
}

void FrameActivatePopup(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    // The nearest popup at or above the frame is activated, and popups further up are left alone.
    // With none on the way, the last popup is merely told that it is no longer active.
    for (FrameRelation* rel = &FrameLookup(frameId)->relation; rel; rel = rel->parent) {
        if (rel->frame->style & FRAME_STYLE_POPUP) {
            PopupActivate(rel->frame);
            return;
        }
    }
    PopupActivate(nullptr);
}

namespace {

// A frame that is going away neither moves nor takes children.
bool Leaving(const Frame* frame) {
    return (frame->state & FRAME_STATE_DESTROYING) || frame->msg.m_tearingDown;
}

}  // namespace

// Picks from routed the frames in the moved subtree, the moved frame included, that no longer
// accept input. Stale ids are dropped and duplicates reported once: for 5, 5, 8 with 5 disabled
// below the moved frame and 8 elsewhere, the result is 5.
std::vector<FrameId> FrameMovedOutOfInput(const Frame* moved, const std::vector<FrameId>& routed) {
    std::vector<FrameId> out;
    for (FrameId id : routed) {
        const Frame* f = FrameFind(id);
        if (!f || std::find(out.begin(), out.end(), id) != out.end())
            continue;
        for (const FrameRelation* r = &f->relation; r; r = r->parent)
            if (r == &moved->relation) {
                if (!FrameIsInputEnabled(id))
                    out.push_back(id);
                break;
            }
    }
    return out;
}

bool FrameSetParent(FrameId frameId, FrameId parentId, uint32_t code) {
    ASSERTMSG(frameId, "frameId");
    Frame*         frame  = FrameLookup(frameId);
    Frame*         parent = parentId ? FrameLookup(parentId) : FrameGetRoot();
    FrameRelation& rel    = frame->relation;
    if (!rel.parent || Leaving(frame) || Leaving(parent))
        return false;
    // Climbing from the new parent must not meet the frame itself, or the subtree would be cut off
    // in a ring.
    for (const FrameRelation* r = &parent->relation; r; r = r->parent)
        if (r == &rel)
            return false;
    // The popup rules know the tooltip and drag frames by their places.
    if (FrameIsTooltipFrame(frame) || FrameIsDragFrame(frame) ||
        (!parent->relation.parent && (code == FRAME_CODE_TOOLTIP || code == FRAME_CODE_DRAG)))
        return false;

    // Before any part hears of the move: its requests and those below it
    // go up a new chain.
    FrameLayoutBatchOnMove(frameId);
    // The old opacity and the old parent's id are needed by the parts told below and cannot be had
    // once the relation hangs elsewhere.
    const float   opacityBefore = FrameEffectiveOpacity(frame);
    const FrameId oldParent     = rel.parent->frame->msg.frameId;
    // Everything keyed or linked by the old parent and code is undone before those fields change.
    SlotUnlinkChild(frame->rect);
    rel.childLink.Unlink();
    rel.depthLink.Unlink();
    s_codeTable.HashRemove(&rel);
    if (rel.nameLink.m_linkToFull.IsLinked())
        s_nameTable.HashRemove(&rel);

    rel.parent      = &parent->relation;
    rel.code        = code;
    // The message part keeps a copy of the code, which has to match the relation's.
    frame->msg.code = code;
    parent->relation.m_childList.InsertTail(&rel);
    SlotLinkChild(frame);
    DepthInsert(&parent->relation, &rel);
    s_codeTable.HashAdd(&rel, FrameCodeKey{rel.parent, code});
    // A name another child of the new parent holds stays that child's.
    const FrameNameKey nameKey{rel.parent, rel.nameHash};
    // nameHash 0 means no name. A frame kept out of the table by a sibling's name can get in here
    // if the name is free under the new parent.
    if (rel.nameHash && !s_nameTable.HashFind(nameKey))
        s_nameTable.HashAdd(&rel, nameKey);
    // From here on the lists, slots and tables agree again, so the caches can be dropped and other
    // parts called.
    FrameCacheInvalidate();
    FrameHitChanged();

    FrameFormOnMove(frame);
    FrameRectOnMove(frame, oldParent);
    // Handlers run by these calls may destroy the frame, so its id is tested before the pointer is
    // used again. The answer is still true, because the move itself has been made.
    if (!FrameIsValid(frameId))
        return true;
    FrameTextOnMove(frame);
    if (!FrameIsValid(frameId))
        return true;
    FrameContentOnMove(frame, opacityBefore);
    if (!FrameIsValid(frameId))
        return true;
    FrameKeyOnMove(frame);
    if (FrameIsValid(frameId))
        FrameMouseOnMove(frame);
    if (FrameIsValid(frameId))
        FrameTouchOnMove(frame);
    return true;
}
