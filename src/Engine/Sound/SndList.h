// The sound engine's intrusive lists: a record embeds one link per list it
// may join, so joining and leaving never allocate.
#pragma once
#include <cstdint>

#include "Base/Rtl/Assert.h"

template <class T>
struct SndLink {
    T*   prev   = nullptr;
    T*   next   = nullptr;
    bool linked = false;
};

template <class T, SndLink<T> T::*L>
class SndList {
public:
    T*       Head() const { return m_head; }
    T*       Tail() const { return m_tail; }
    uint32_t Count() const { return m_count; }
    static T* Next(const T* t) { return (t->*L).next; }
    static bool Linked(const T* t) { return (t->*L).linked; }

    void PushBack(T* t) {
        SndLink<T>& l = t->*L;
        ASSERT(!l.linked);
        l.prev = m_tail;
        l.next = nullptr;
        l.linked = true;
        (m_tail ? (m_tail->*L).next : m_head) = t;
        m_tail = t;
        ++m_count;
    }
    void Remove(T* t) {
        SndLink<T>& l = t->*L;
        if (!l.linked)
            return;
        (l.prev ? (l.prev->*L).next : m_head) = l.next;
        (l.next ? (l.next->*L).prev : m_tail) = l.prev;
        l.prev = l.next = nullptr;
        l.linked = false;
        --m_count;
    }
    // Moves a linked record to the tail, or appends it.
    void MoveToTail(T* t) {
        Remove(t);
        PushBack(t);
    }

private:
    T*       m_head  = nullptr;
    T*       m_tail  = nullptr;
    uint32_t m_count = 0;
};
