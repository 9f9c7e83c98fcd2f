// IdMgr: hands out small ids for objects and turns them back into objects.
// Ids start at 1 (slot 0 holds null from the start), freed ids are handed out
// again last in first out, and the slot array never shrinks, so a busy kind
// keeps its ids small. Every operation holds the manager's own lock.
#pragma once
#include <cstdint>

#include "Base/Os/Lock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"

template <class T>
struct IdMgr {
    IdMgr() {
        LockInit(&m_lock);
        m_refArray.Add(nullptr);
    }
    ~IdMgr() { LockDestroy(&m_lock); }
    IdMgr(const IdMgr&)            = delete;
    IdMgr& operator=(const IdMgr&) = delete;

    TArray<T*>       m_refArray{64};
    TArray<uint32_t> m_freeArray{64};  // a stack of empty slots
    Lock             m_lock;
};

template <class T>
uint32_t IdMgrAdd(IdMgr<T>* mgr, T* object) {
    ASSERT(object);
    LockScope scope(&mgr->m_lock);
    if (mgr->m_freeArray.Count()) {
        uint32_t index            = mgr->m_freeArray.Pop();
        mgr->m_refArray[index] = object;
        return index;
    }
    mgr->m_refArray.Add(object);
    return mgr->m_refArray.Count() - 1;
}

template <class T>
void IdMgrRemove(IdMgr<T>* mgr, uint32_t index) {
    LockScope scope(&mgr->m_lock);
    ASSERTMSG(index < mgr->m_refArray.Count(), "index < m_refArray.Count()");
    ASSERTMSG(mgr->m_refArray[index], "m_refArray[index]");
    mgr->m_refArray[index] = nullptr;
    mgr->m_freeArray.Push(index);
}

// Id 0 yields null without an assertion; any other empty slot asserts.
template <class T>
T* IdMgrGet(IdMgr<T>* mgr, uint32_t index) {
    LockScope scope(&mgr->m_lock);
    ASSERTMSG(index < mgr->m_refArray.Count(), "index < m_refArray.Count()");
    T* object = mgr->m_refArray[index];
    ASSERTMSG(!index || object, "!index || m_refArray[index]");
    return object;
}

// Never asserts.
template <class T>
bool IdMgrIsValid(IdMgr<T>* mgr, uint32_t index) {
    LockScope scope(&mgr->m_lock);
    return index < mgr->m_refArray.Count() && mgr->m_refArray[index];
}
