/*
 * Does the untyped work of the hash table on void pointers and byte offsets. HashInit has to come
 * before HashAdd, since it records where the link sits in a node and builds the slot lists.
 * HashAdd stores the hash in the node, so HashSetSlotCount can refile every node by walking the
 * full list, with no need of the keys.
 */
#include "Base/Rtl/Hash.h"

#include <new>

#include "Base/Rtl/Mem.h"

namespace {

// A chain this long doubles the slot count, while the maximum allows.
constexpr uint32_t HASH_CHAIN_GROW = 4;

}  // namespace

void ListNodeInit2(THashLink* link) {
    link->m_linkToFull.InitUnlinked();
    link->m_linkToSlot.InitUnlinked();
}

void THashRaw::HashInit(size_t hashOffset, uint32_t maxSlotCount, uint32_t slotCount) {
    ASSERTMSG(!m_fullList.Head(), "!m_fullList.Head()");
    ASSERTMSG(!m_slotListArray, "!m_slotListArray.Count()");
    ASSERTMSG(!m_slotMask, "!m_slotMask");
    m_hashOffset   = uint32_t(hashOffset);
    m_maxSlotCount = maxSlotCount;
    m_fullList.SetLinkOffset(hashOffset + offsetof(THashLink, m_linkToFull));
    HashSetSlotCount(slotCount);
}

void THashRaw::FreeSlots() {
    for (uint32_t i = 0; i < SlotCount(); ++i)
        m_slotListArray[i].~TListRaw();
    MemFree(m_slotListArray);
    m_slotListArray = nullptr;
    m_slotMask      = 0;
}

void THashRaw::HashSetSlotCount(uint32_t count) {
    ASSERTMSG(!(count & (count - 1)), "!(count & (count - 1))");
    // One slot would give a mask of 0, which SlotCount reads as no slots at all.
    ASSERTMSG(count >= 2, "count >= 2");
    if (count == SlotCount())
        return;
    FreeSlots();
    m_slotListArray = static_cast<TListRaw*>(MEMALLOC(count * sizeof(TListRaw), 0));
    size_t slotOffset = m_hashOffset + offsetof(THashLink, m_linkToSlot);
    for (uint32_t i = 0; i < count; ++i)
        new (&m_slotListArray[i]) TListRaw(slotOffset);
    // With 8 slots the mask is 7 and hash 29 falls in slot 5; with 16 slots it falls in slot 13.
    m_slotMask = count - 1;
    for (void* node = m_fullList.Head(); node; node = m_fullList.Next(node))
        m_slotListArray[LinkOf(node)->m_hash & m_slotMask].InsertTail(node);
}

void THashRaw::HashAdd(void* node, uint32_t hash) {
    ASSERTMSG(node, "node");
    ASSERT(m_slotListArray);
    LinkOf(node)->m_hash = hash;
    const TListRaw* slot  = &Slot(hash);
    uint32_t        chain = 0;
    for (void* n = slot->Head(); n && chain < HASH_CHAIN_GROW; n = slot->Next(n))
        ++chain;
    // The 64-bit product cannot wrap. Once the maximum is reached, chains simply grow past four
    // nodes.
    if (chain >= HASH_CHAIN_GROW && 2 * uint64_t(SlotCount()) <= m_maxSlotCount)
        HashSetSlotCount(2 * SlotCount());
    m_fullList.InsertTail(node);
    // The slot is looked up afresh, because a doubling replaces the array that the earlier pointer
    // refers to.
    m_slotListArray[hash & m_slotMask].InsertTail(node);
}

void THashRaw::HashRemove(void* node) {
    ASSERTMSG(node, "node");
    THashLink* link = LinkOf(node);
    link->m_linkToSlot.Unlink();
    link->m_linkToFull.Unlink();
}

void THashRaw::HashTouch(void* node) {
    ASSERTMSG(node, "node");
    ASSERTMSG(LinkOf(node)->m_linkToFull.IsLinked(), "link.m_linkToFull.IsLinked()");
    m_fullList.InsertTail(node);
}

void THashRaw::HashDestroy() {
    FreeSlots();
    m_fullList.ListUnlinkAll();
}
