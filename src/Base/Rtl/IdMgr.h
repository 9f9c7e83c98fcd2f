// IdMgr: hands out small ids for objects and turns them back into objects.
// Ids start at 1 (slot 0 holds null from the start), freed ids are handed out
// again last in first out, and the slot array never shrinks, so a busy kind
// keeps its ids small. Every operation holds the manager's own lock, unless
// the manager was made for one thread only.
//
// A deferred removal leaves a marker in the slot, so the id names nothing at
// once, but the id is only handed out again after IdMgrReleaseDeferred: an
// owner that releases once per tick keeps a stale id from naming a new object
// within the tick in which its old object died.
#pragma once
#include <cstdint>

#include "Base/Os/Lock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"

template <class T>
struct IdMgr {
    explicit IdMgr(bool threadSafe = true) : m_threadSafe(threadSafe) {
        LockInit(&m_lock);
        m_refArray.Add(nullptr);
    }
    ~IdMgr() { LockDestroy(&m_lock); }
    IdMgr(const IdMgr&)            = delete;
    IdMgr& operator=(const IdMgr&) = delete;

    static T* Marker() { return reinterpret_cast<T*>(~uintptr_t(0)); }

    TArray<T*>       m_refArray{64};
    TArray<uint32_t> m_freeArray{64};      // a stack of empty slots
    TArray<uint32_t> m_deferredArray{64};  // slots holding the marker, in order of removal
    Lock             m_lock;
    bool             m_threadSafe;
};

// Holds a manager's lock for a scope, when it has one to hold.
template <class T>
class IdMgrScope {
public:
    explicit IdMgrScope(IdMgr<T>* mgr) : m_mgr(mgr) {
        if (m_mgr->m_threadSafe)
            LockEnter(&m_mgr->m_lock);
    }
    ~IdMgrScope() {
        if (m_mgr->m_threadSafe)
            LockLeave(&m_mgr->m_lock);
    }
    IdMgrScope(const IdMgrScope&)            = delete;
    IdMgrScope& operator=(const IdMgrScope&) = delete;

private:
    IdMgr<T>* m_mgr;
};

template <class T>
uint32_t IdMgrAdd(IdMgr<T>* mgr, T* object) {
    ASSERT(object);
    IdMgrScope<T> scope(mgr);
    if (mgr->m_freeArray.Count()) {
        uint32_t index            = mgr->m_freeArray.Pop();
        mgr->m_refArray[index] = object;
        return index;
    }
    mgr->m_refArray.Add(object);
    return mgr->m_refArray.Count() - 1;
}

// The slot of a live id, which the caller empties (under the lock).
template <class T>
T*& IdMgrLiveSlot(IdMgr<T>* mgr, uint32_t index) {
    ASSERTMSG(index < mgr->m_refArray.Count(), "index < m_refArray.Count()");
    T*& slot = mgr->m_refArray[index];
    ASSERTMSG(slot && slot != IdMgr<T>::Marker(), "m_refArray[index]");
    return slot;
}

template <class T>
void IdMgrRemove(IdMgr<T>* mgr, uint32_t index) {
    IdMgrScope<T> scope(mgr);
    IdMgrLiveSlot(mgr, index) = nullptr;
    mgr->m_freeArray.Push(index);
}

template <class T>
void IdMgrRemoveDeferred(IdMgr<T>* mgr, uint32_t index) {
    IdMgrScope<T> scope(mgr);
    IdMgrLiveSlot(mgr, index) = IdMgr<T>::Marker();
    mgr->m_deferredArray.Add(index);
}

// Frees the ids of every deferred removal since the last release, in their
// order, so the one removed last is handed out first.
template <class T>
void IdMgrReleaseDeferred(IdMgr<T>* mgr) {
    IdMgrScope<T> scope(mgr);
    for (uint32_t index : mgr->m_deferredArray) {
        ASSERTMSG(mgr->m_refArray[index] == IdMgr<T>::Marker(), "m_refArray[index]");
        mgr->m_refArray[index] = nullptr;
        mgr->m_freeArray.Push(index);
    }
    mgr->m_deferredArray.SetCount(0);
}

// Forgets every id, so that the next one handed out is 1 again.
template <class T>
void IdMgrClear(IdMgr<T>* mgr) {
    IdMgrScope<T> scope(mgr);
    mgr->m_refArray.SetCount(1);
    mgr->m_freeArray.SetCount(0);
    mgr->m_deferredArray.SetCount(0);
}

// Id 0 yields null without an assertion; any other empty slot asserts.
template <class T>
T* IdMgrGet(IdMgr<T>* mgr, uint32_t index) {
    IdMgrScope<T> scope(mgr);
    ASSERTMSG(index < mgr->m_refArray.Count(), "index < m_refArray.Count()");
    T* object = mgr->m_refArray[index];
    ASSERTMSG(!index || (object && object != IdMgr<T>::Marker()), "!index || m_refArray[index]");
    return object;
}

// The object of a live id or null, for a manager made for one thread: the
// lookup of hot paths, without the lock's branch.
template <class T>
T* IdMgrFindLocal(const IdMgr<T>* mgr, uint32_t index) {
    ASSERTMSG(!mgr->m_threadSafe, "!m_threadSafe");
    if (index >= mgr->m_refArray.Count())
        return nullptr;
    T* object = mgr->m_refArray.Ptr()[index];
    return object == IdMgr<T>::Marker() ? nullptr : object;
}

// Never asserts.
template <class T>
bool IdMgrIsValid(IdMgr<T>* mgr, uint32_t index) {
    IdMgrScope<T> scope(mgr);
    if (index >= mgr->m_refArray.Count())
        return false;
    T* object = mgr->m_refArray.Ptr()[index];
    return object && object != IdMgr<T>::Marker();
}
