// Intrusive doubly linked lists. A node embeds a TLink at a fixed byte offset;
// the list keeps only that offset and a terminator link, so linking allocates
// nothing and a node may sit on several lists through several links.
//
// A link holds the previous link and the next *node*. The last node's next is
// the terminator's virtual node address (terminator minus the offset) with
// bit 0 set, which lets a link find its neighbours, and unlink itself, without
// knowing its list.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Base/Rtl/Assert.h"

constexpr uint32_t LINK_OFFSET_UNINIT = 0xDDDDDDDD;
constexpr uint32_t LIST_LINK_AFTER    = 1;
constexpr uint32_t LIST_LINK_BEFORE   = 2;

class TLink {
public:
    TLink() { InitUnlinked(); }
    // A link destroyed while on a list leaves it, so the list never points at it.
    ~TLink() { Unlink(); }
    TLink(const TLink&)            = delete;
    TLink& operator=(const TLink&) = delete;

    bool IsLinked() const { return m_prevLink != this; }
    void Unlink();
    // Forgets any neighbours without touching them (for raw, never-linked memory).
    void InitUnlinked();

    TLink*    PrevLink() const { return m_prevLink; }
    uintptr_t NextNode() const { return m_nextNode; }

private:
    friend class TListRaw;

    TLink*    m_prevLink;
    uintptr_t m_nextNode;  // a node address, or an end mark with bit 0 set
};

inline bool ListIsEndMark(uintptr_t node) {
    return node & 1;
}

// The untyped list; TList<T> below adds the node type.
class TListRaw {
public:
    explicit TListRaw(size_t linkOffset = LINK_OFFSET_UNINIT);
    // Nodes still on the list are left unlinked, never pointing at a dead list.
    ~TListRaw() { ListUnlinkAll(); }
    TListRaw(const TListRaw&)            = delete;
    TListRaw& operator=(const TListRaw&) = delete;

    void     SetLinkOffset(size_t linkOffset);
    uint32_t LinkOffset() const { return m_linkOffset; }

    void* Head() const {
        uintptr_t node = m_terminator.m_nextNode;
        return ListIsEndMark(node) ? nullptr : reinterpret_cast<void*>(node);
    }
    void* Tail() const;
    void* Next(const void* node) const {
        ASSERTMSG(node, "node");
        uintptr_t next = LinkOf(node)->m_nextNode;
        return ListIsEndMark(next) ? nullptr : reinterpret_cast<void*>(next);
    }
    void* Prev(const void* node) const;

    // Unlinks the node from wherever it is, then links it after or before the
    // existing node (null: the terminator, so after is the head, before the tail).
    void ListLinkNode(void* node, uint32_t linkType, void* existingNode);
    void InsertHead(void* node) { ListLinkNode(node, LIST_LINK_AFTER, nullptr); }
    void InsertTail(void* node) { ListLinkNode(node, LIST_LINK_BEFORE, nullptr); }
    void Unlink(void* node);
    void ListUnlinkAll();
    // Moves the nodes strictly between afterNode and beforeNode of `source`
    // (null: its ends) next to existingNode of this list, keeping their order.
    void ListMoveRange(TListRaw* source, void* afterNode, void* beforeNode,
                       uint32_t linkType, void* existingNode);
    // Moves the head of `source` (a list of the same link offset) to this
    // list's tail and returns it, or null when `source` is empty: the step
    // of a loop that hands a list over node by node, inline and with no
    // search for either end.
    void* TakeHeadToTail(TListRaw* source) {
        ASSERTMSG(source != this, "source != this");
        ASSERTMSG(source->m_linkOffset == m_linkOffset, "source->m_linkOffset == m_linkOffset");
        uintptr_t node = source->m_terminator.m_nextNode;
        if (ListIsEndMark(node))
            return nullptr;
        TLink* link = LinkOf(reinterpret_cast<void*>(node));
        // Out of the source: the next node (or the end mark) becomes its head.
        source->m_terminator.m_nextNode       = link->m_nextNode;
        LinkOfNode(link->m_nextNode)->m_prevLink = &source->m_terminator;
        // In after this list's last link, before its end mark.
        TLink* last              = m_terminator.m_prevLink;
        link->m_prevLink         = last;
        link->m_nextNode         = last->m_nextNode;
        m_terminator.m_prevLink  = link;
        last->m_nextNode         = node;
        return reinterpret_cast<void*>(node);
    }

private:
    TLink* LinkOf(const void* node) const {
        return reinterpret_cast<TLink*>(reinterpret_cast<uintptr_t>(node) + m_linkOffset);
    }
    // Also maps an end mark to its terminator.
    TLink* LinkOfNode(uintptr_t node) const {
        return reinterpret_cast<TLink*>((node & ~uintptr_t(1)) + m_linkOffset);
    }
    uintptr_t EndMark() const;
    uint32_t  CalcLinkOffset(const TLink* link) const;
    void      LinkAfter(TLink* link, uintptr_t node, TLink* prev);
    TLink*    InsertionPoint(uint32_t linkType, void* existingNode);

    uint32_t m_linkOffset;
    TLink    m_terminator;
};

template <class T>
class TList : public TListRaw {
public:
    explicit TList(size_t linkOffset = LINK_OFFSET_UNINIT) : TListRaw(linkOffset) {}

    T* Head() const { return static_cast<T*>(TListRaw::Head()); }
    T* Tail() const { return static_cast<T*>(TListRaw::Tail()); }
    T* Next(const T* node) const { return static_cast<T*>(TListRaw::Next(node)); }
    T* Prev(const T* node) const { return static_cast<T*>(TListRaw::Prev(node)); }

    void ListLinkNode(T* node, uint32_t linkType, T* existingNode) {
        TListRaw::ListLinkNode(node, linkType, existingNode);
    }
    void InsertHead(T* node) { TListRaw::InsertHead(node); }
    void InsertTail(T* node) { TListRaw::InsertTail(node); }
    void Unlink(T* node) { TListRaw::Unlink(node); }
    void ListMoveRange(TList* source, T* afterNode, T* beforeNode, uint32_t linkType,
                       T* existingNode) {
        TListRaw::ListMoveRange(source, afterNode, beforeNode, linkType, existingNode);
    }
    T* TakeHeadToTail(TList* source) { return static_cast<T*>(TListRaw::TakeHeadToTail(source)); }
};

// A circular ring of members with an owner, for pools that hand whole rings
// from one owner to another.
struct RingLink {
    RingLink* prev  = this;
    RingLink* next  = this;
    void*     owner = nullptr;
};

// Puts `member` (alone in its own ring) into the ring of `existing`, after it.
void RingLinkAfter(RingLink* member, RingLink* existing);
// Takes `member` out of its ring; it becomes a ring of its own with no owner.
void RingUnlink(RingLink* member);
// Leaves every member of the ring of `member` a ring of its own with no owner.
void RingUnlinkAll(RingLink* member);
// Takes every other member out of the ring of `head`, each left a ring of its
// own with no owner; the head stays, alone, with its owner.
void RingDetachAll(RingLink* head);
void RingSetOwner(RingLink* member, void* owner);
