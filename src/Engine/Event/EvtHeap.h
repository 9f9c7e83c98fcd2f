// A min-heap of nodes by due time (compared by signed difference, so it
// survives the clock's wrap), each node knowing its place so that it can be
// removed or re-sorted. Holds the timers of a context and the schedule of
// contexts.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

constexpr uint32_t EVT_HEAP_NONE = ~0u;

struct EvtHeapLink {
    uint32_t due = 0;
    uint32_t index = EVT_HEAP_NONE;
};

template <class T, EvtHeapLink T::*Link>
class EvtHeap {
public:
    uint32_t Count() const { return m_nodes.Count(); }
    T*       Top() const { return m_nodes.Count() ? m_nodes[0] : nullptr; }
    T*       At(uint32_t index) const { return m_nodes[index]; }  // storage order
    static bool InHeap(const T* node) { return (node->*Link).index != EVT_HEAP_NONE; }

    void Insert(T* node) {
        (node->*Link).index = m_nodes.Count();
        m_nodes.Add(node);
        Update(node);
    }

    void Remove(T* node) {
        uint32_t index = (node->*Link).index;
        ASSERT(index < m_nodes.Count() && m_nodes[index] == node);
        T* last = m_nodes.Pop();
        (node->*Link).index = EVT_HEAP_NONE;
        if (last != node) {
            m_nodes[index] = last;
            (last->*Link).index = index;
            Update(last);
        }
    }

    T* Pop() {
        T* top = Top();
        if (top)
            Remove(top);
        return top;
    }

    // Restores the order after the node's due time changed.
    void Update(T* node) {
        uint32_t index = SiftUp((node->*Link).index);
        SiftDown(index);
    }

    void Clear() {
        for (T* node : m_nodes)
            (node->*Link).index = EVT_HEAP_NONE;
        m_nodes.Clear();
    }

private:
    bool Before(uint32_t a, uint32_t b) const {
        return int32_t((m_nodes[a]->*Link).due - (m_nodes[b]->*Link).due) < 0;
    }
    void Swap(uint32_t a, uint32_t b) {
        T* t = m_nodes[a];
        m_nodes[a] = m_nodes[b];
        m_nodes[b] = t;
        (m_nodes[a]->*Link).index = a;
        (m_nodes[b]->*Link).index = b;
    }
    uint32_t SiftUp(uint32_t index) {
        while (index && Before(index, (index - 1) / 2)) {
            Swap(index, (index - 1) / 2);
            index = (index - 1) / 2;
        }
        return index;
    }
    void SiftDown(uint32_t index) {
        for (;;) {
            uint32_t least = index, left = 2 * index + 1, right = left + 1;
            if (left < m_nodes.Count() && Before(left, least))
                least = left;
            if (right < m_nodes.Count() && Before(right, least))
                least = right;
            if (least == index)
                return;
            Swap(index, least);
            index = least;
        }
    }

    TArray<T*> m_nodes;
};
