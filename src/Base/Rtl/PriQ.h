// TPriQ: the intrusive binary min-heap. Each node embeds a priority link that
// records its owner queue and heap position, so any node can leave its queue
// in logarithmic time, and a node destroyed while queued leaves by itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"

// What a priority link needs of its queue: a way to remove a position.
struct PriQOwner {
    void (*m_removeAt)(PriQOwner* queue, uint32_t index) = nullptr;
};

// The link embedded in a queued node. Key is the priority: a 32-bit time for
// most queues, or a record (a time, then a sequence number) that the queue's
// Order compares.
template <class Key>
struct TPriQLinkOf {
    TPriQLinkOf() = default;
    ~TPriQLinkOf() {
        if (m_owner)
            m_owner->m_removeAt(m_owner, m_index);
    }
    TPriQLinkOf(const TPriQLinkOf&)            = delete;
    TPriQLinkOf& operator=(const TPriQLinkOf&) = delete;

    bool IsLinked() const { return m_owner != nullptr; }

    PriQOwner* m_owner    = nullptr;
    uint32_t   m_index    = 0;
    Key        m_priority = {};
};

using TPriQLink = TPriQLinkOf<uint32_t>;

// Priorities compare by signed difference, so millisecond times keep their
// order across the clock's wrap-around.
inline bool PriQBefore(uint32_t a, uint32_t b) {
    return int32_t(a - b) < 0;
}

struct PriQByPriority {
    static bool Before(const TPriQLink& a, const TPriQLink& b) {
        return PriQBefore(a.m_priority, b.m_priority);
    }
};

// L is the link type embedded in T; Order::Before(a, b) says whether link a's
// node comes first.
template <class T, class L = TPriQLink, class Order = PriQByPriority>
class TPriQ : public PriQOwner {
public:
    explicit TPriQ(size_t linkOffset = LINK_OFFSET_UNINIT) : m_linkOffset(uint32_t(linkOffset)) {
        m_removeAt = [](PriQOwner* queue, uint32_t index) {
            static_cast<TPriQ*>(queue)->PriQRemove(index);
        };
    }
    ~TPriQ() { PriQClear(); }
    TPriQ(const TPriQ&)            = delete;
    TPriQ& operator=(const TPriQ&) = delete;

    void SetLinkOffset(size_t linkOffset) {
        ASSERT(!m_heap.Count());
        m_linkOffset = uint32_t(linkOffset);
    }

    uint32_t Count() const { return m_heap.Count(); }
    T*       PriQTop() const { return m_heap.Count() ? m_heap[0] : nullptr; }
    T*       operator[](uint32_t index) const { return m_heap[index]; }

    void PriQAdd(T* node) {
        ASSERTMSG(m_linkOffset != LINK_OFFSET_UNINIT, "m_linkOffset != LINK_OFFSET_UNINIT");
        L* priority = LinkOf(node);
        ASSERTMSG(!priority->IsLinked(), "!priority->IsLinked()");
        uint32_t i = m_heap.Count();
        m_heap.Add(node);
        SiftUp(node, i);
    }

    void PriQRemove(uint32_t index) {
        ASSERTMSG(index < m_heap.Count(), "index < m_count");
        PriQClearIndex(index);
        T* last = m_heap.Pop();
        if (index == m_heap.Count())
            return;
        T** heap = m_heap.Ptr();
        if (index && Order::Before(*LinkOf(last), *LinkOf(heap[(index - 1) / 2])))
            SiftUp(last, index);
        else
            SiftDown(last, index);
    }

    // Removes and returns the first node, or null.
    T* PriQPop() {
        T* top = PriQTop();
        if (top)
            PriQRemove(0);
        return top;
    }

    void PriQSetIndex(uint32_t index) {
        L* link       = LinkOf(m_heap[index]);
        link->m_owner = this;
        link->m_index = index;
    }
    void PriQClearIndex(uint32_t index) {
        L* link       = LinkOf(m_heap[index]);
        link->m_owner = nullptr;
        link->m_index = 0;
    }

    void PriQClear() {
        for (uint32_t i = m_heap.Count(); i-- > 0;)
            PriQClearIndex(i);
        m_heap.Clear();
    }

private:
    L* LinkOf(T* node) const {
        return reinterpret_cast<L*>(reinterpret_cast<uint8_t*>(node) + m_linkOffset);
    }

    // Places `node` at position i or above, moving parents that come later down.
    void SiftUp(T* node, uint32_t i) {
        T** heap = m_heap.Ptr();
        L*  link = LinkOf(node);
        while (i) {
            uint32_t parent = (i - 1) / 2;
            if (!Order::Before(*link, *LinkOf(heap[parent])))
                break;
            heap[i]                  = heap[parent];
            LinkOf(heap[i])->m_index = i;  // already owned by this queue
            i                        = parent;
        }
        heap[i] = node;
        Place(node, i);
    }

    // Places `node` at position i or below; a child of equal priority moves up.
    void SiftDown(T* node, uint32_t i) {
        T**      heap  = m_heap.Ptr();
        L*       link  = LinkOf(node);
        uint32_t count = m_heap.Count();
        for (;;) {
            uint32_t child = 2 * i + 1;
            if (child >= count)
                break;
            if (child + 1 < count && Order::Before(*LinkOf(heap[child + 1]), *LinkOf(heap[child])))
                ++child;
            if (Order::Before(*link, *LinkOf(heap[child])))
                break;
            heap[i]                  = heap[child];
            LinkOf(heap[i])->m_index = i;
            i                        = child;
        }
        heap[i] = node;
        Place(node, i);
    }

    void Place(T* node, uint32_t index) {
        L* link       = LinkOf(node);
        link->m_owner = this;
        link->m_index = index;
    }

    uint32_t   m_linkOffset;
    TArray<T*> m_heap;
};
