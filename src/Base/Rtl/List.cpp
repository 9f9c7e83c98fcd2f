/*
 * Does the pointer work for two intrusive structures: lists closed by a terminator link, and rings
 * whose members carry an owner. A list insertion unlinks the node, lets InsertionPoint reduce
 * before or after to one predecessor link, and splices in LinkAfter; the removal of a node goes
 * through TLink::Unlink. A list needs its link offset before the first node is linked. Nothing
 * here allocates, frees or locks, so lifetime and exclusion are the caller's concern.
 */
#include "Base/Rtl/List.h"

// An unlinked link is its own previous link, which is what IsLinked tests. Its next is an end
// mark, so a fresh terminator already reads as an empty list. The alignment check keeps bit 0 free
// for that mark.
void TLink::InitUnlinked() {
    ASSERTMSG(!(reinterpret_cast<uintptr_t>(this) & 3), "!((unsigned_ptr)this & 3)");
    m_prevLink = this;
    m_nextNode = reinterpret_cast<uintptr_t>(this) | 1;
}

void TLink::Unlink() {
    if (!IsLinked())
        return;
    // The previous link's next node is this link's own node, which gives the
    // link offset and so the next node's link (or the terminator).
    uintptr_t ownNode = m_prevLink->m_nextNode & ~uintptr_t(1);
    // For a link at 0x1008 in node 0x1000 the offset is 8, so next node 0x1040 has its link at
    // 0x1048. An end mark of 0x2001 leads to the terminator at 0x2008 in the same way.
    uintptr_t offset  = reinterpret_cast<uintptr_t>(this) - ownNode;
    auto*     next    = reinterpret_cast<TLink*>((m_nextNode & ~uintptr_t(1)) + offset);
    next->m_prevLink       = m_prevLink;
    m_prevLink->m_nextNode = m_nextNode;
    InitUnlinked();
}

TListRaw::TListRaw(size_t linkOffset) : m_linkOffset(LINK_OFFSET_UNINIT) {
    if (linkOffset != LINK_OFFSET_UNINIT)
        SetLinkOffset(linkOffset);
}

// The list must be empty, since linked nodes were reached through the old offset. The offset is
// stored first because EndMark reads it.
void TListRaw::SetLinkOffset(size_t linkOffset) {
    ASSERTMSG(!Head(), "!Head()");
    ASSERT(linkOffset < LINK_OFFSET_UNINIT && !(linkOffset & 3));
    m_linkOffset             = uint32_t(linkOffset);
    m_terminator.m_nextNode = EndMark();
}

uintptr_t TListRaw::EndMark() const {
    uintptr_t virtualNode = reinterpret_cast<uintptr_t>(&m_terminator) - m_linkOffset;
    // Both the terminator's address and the offset are multiples of 4, so bit 0 is clear until the
    // mark sets it.
    ASSERTMSG(!ListIsEndMark(virtualNode), "!TermCheck(ptr)");
    return virtualNode | 1;
}

// Recovers the offset from the link's own neighbours, which lets LinkAfter catch a link that
// belongs to a list with another offset. It works for the terminator too.
uint32_t TListRaw::CalcLinkOffset(const TLink* link) const {
    return uint32_t(reinterpret_cast<uintptr_t>(link) -
                    (link->m_prevLink->m_nextNode & ~uintptr_t(1)));
}

void* TListRaw::Tail() const {
    const TLink* last = m_terminator.m_prevLink;
    if (last == &m_terminator)
        return nullptr;
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(last) - m_linkOffset);
}

void* TListRaw::Prev(const void* node) const {
    ASSERTMSG(node, "node");
    const TLink* link = LinkOf(node);
    const TLink* prev = link->m_prevLink;
    // A link that is its own previous link is on no list, and gives null like the head does.
    if (prev == &m_terminator || prev == link)
        return nullptr;
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(prev) - m_linkOffset);
}

void TListRaw::LinkAfter(TLink* link, uintptr_t node, TLink* prev) {
    ASSERTMSG(m_linkOffset == CalcLinkOffset(prev), "linkOffset == CalcLinkOffset()");
    link->m_prevLink                      = prev;
    link->m_nextNode                      = prev->m_nextNode;
    // This must come before prev gets its new next node, which still names the old successor here.
    // When prev was last, that is the end mark, so the terminator's previous link becomes the new
    // link.
    LinkOfNode(prev->m_nextNode)->m_prevLink = link;
    prev->m_nextNode                      = node;
}

// Returns the link to insert after. With a null node, before gives the last link, or the
// terminator itself when the list is empty.
TLink* TListRaw::InsertionPoint(uint32_t linkType, void* existingNode) {
    TLink* at = existingNode ? LinkOf(existingNode) : &m_terminator;
    switch (linkType) {
        case LIST_LINK_AFTER:
            return at;
        case LIST_LINK_BEFORE:
            return at->m_prevLink;
        default:
            NO_VALID_CASE(linkType);
    }
}

void TListRaw::ListLinkNode(void* node, uint32_t linkType, void* existingNode) {
    ASSERTMSG(node, "node");
    ASSERTMSG(node != existingNode, "node != existingNode");
    ASSERTMSG(m_linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
    ASSERTMSG((linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE),
              "(linkType == LIST_LINK_AFTER) || (linkType == LIST_LINK_BEFORE)");
    TLink* link = LinkOf(node);
    // Unlinking comes before the insertion point is looked up: if the node already sits just
    // before existingNode, the lookup would otherwise return the node's own link.
    link->Unlink();
    LinkAfter(link, reinterpret_cast<uintptr_t>(node), InsertionPoint(linkType, existingNode));
}

void TListRaw::Unlink(void* node) {
    ASSERTMSG(node, "node");
    LinkOf(node)->Unlink();
}

void TListRaw::ListUnlinkAll() {
    uintptr_t node = m_terminator.m_nextNode;
    while (!ListIsEndMark(node)) {
        TLink* link = LinkOf(reinterpret_cast<void*>(node));
        // The next node is read before InitUnlinked overwrites it.
        node        = link->m_nextNode;
        link->InitUnlinked();
    }
    m_terminator.m_prevLink = &m_terminator;
    if (m_linkOffset != LINK_OFFSET_UNINIT)
        m_terminator.m_nextNode = EndMark();
}

// Rewrites only the links at the edges of the range, so the cost does not grow with its length.
// From A B C D, with A as afterNode and D as beforeNode, B and C move. The afterNode must precede
// the beforeNode in the source.
void TListRaw::ListMoveRange(TListRaw* source, void* afterNode, void* beforeNode,
                             uint32_t linkType, void* existingNode) {
    ASSERTMSG(m_linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
    ASSERTMSG(m_linkOffset == source->m_linkOffset, "m_linkOffset == list->m_linkOffset");
    TLink* sourceTerminator = &source->m_terminator;
    ASSERTMSG(sourceTerminator != &m_terminator, "sourceTerminator != &m_terminator");
    TLink* afterLink  = afterNode ? LinkOf(afterNode) : sourceTerminator;
    TLink* beforeLink = beforeNode ? LinkOf(beforeNode) : sourceTerminator;
    TLink* dest       = InsertionPoint(linkType, existingNode);

    uintptr_t firstNode = afterLink->m_nextNode;
    // Nothing lies between the two ends, so both lists stay as they are.
    if (ListIsEndMark(firstNode) || beforeLink->m_prevLink == afterLink)
        return;
    TLink* firstLink = LinkOf(reinterpret_cast<void*>(firstNode));
    ASSERTMSG(firstLink != beforeLink, "firstLink != beforeLink");
    ASSERTMSG(firstNode, "firstNode");
    TLink*    lastLink     = beforeLink->m_prevLink;
    uintptr_t lastNextNode = lastLink->m_nextNode;
    ASSERTMSG(lastNextNode, "lastNextNode");

    // Cut the range out of the source in one step ...
    afterLink->m_nextNode  = lastNextNode;
    beforeLink->m_prevLink = afterLink;
    // ... and splice it in after `dest` in one step.
    lastLink->m_nextNode                     = dest->m_nextNode;
    LinkOfNode(dest->m_nextNode)->m_prevLink = lastLink;
    firstLink->m_prevLink                    = dest;
    dest->m_nextNode                         = firstNode;
}

void RingLinkAfter(RingLink* member, RingLink* existing) {
    // Done before existing->next is read, because the member may be that very neighbour.
    RingUnlink(member);
    member->prev         = existing;
    member->next         = existing->next;
    member->owner        = existing->owner;
    existing->next->prev = member;
    existing->next       = member;
}

void RingUnlink(RingLink* member) {
    // A member alone in its ring writes to itself here, so unlinking it only clears the owner.
    member->prev->next = member->next;
    member->next->prev = member->prev;
    member->prev = member->next = member;
    member->owner               = nullptr;
}

void RingUnlinkAll(RingLink* member) {
    RingLink* m = member;
    do {
        RingLink* next = m->next;
        m->prev = m->next = m;
        m->owner          = nullptr;
        m                 = next;
    } while (m != member);
}

void RingDetachAll(RingLink* head) {
    for (RingLink* m = head->next; m != head;) {
        RingLink* next = m->next;
        m->prev = m->next = m;
        m->owner          = nullptr;
        m                 = next;
    }
    head->prev = head->next = head;
}

void RingSetOwner(RingLink* member, void* owner) {
    RingLink* m = member;
    // The test comes last so that a ring of one is handled too.
    do {
        m->owner = owner;
        m        = m->next;
    } while (m != member);
}
