// THash: the intrusive hash table. Nodes embed a THashLink; the table keeps
// every node on one list in insertion order (the full list) and on the list of
// its slot. The slot count is a power of two that doubles when a chain reaches
// 4 nodes, up to a maximum per table. The table neither counts nor owns nodes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Str.h"

struct THashLink {
    uint32_t m_hash = 0;
    TLink    m_linkToFull;
    TLink    m_linkToSlot;
};

// Leaves both links of a hash link unlinked.
void ListNodeInit2(THashLink* link);

// The untyped table; THash<T, K> below adds the node and key types.
class THashRaw {
public:
    THashRaw() = default;
    THashRaw(size_t hashOffset, uint32_t maxSlotCount, uint32_t slotCount) {
        HashInit(hashOffset, maxSlotCount, slotCount);
    }
    ~THashRaw() { HashDestroy(); }
    THashRaw(const THashRaw&)            = delete;
    THashRaw& operator=(const THashRaw&) = delete;

    void HashInit(size_t hashOffset, uint32_t maxSlotCount, uint32_t slotCount);
    // Rebuilds the slot lists for `count` slots, keeping the full list's order.
    void     HashSetSlotCount(uint32_t count);
    uint32_t SlotCount() const { return m_slotMask ? m_slotMask + 1 : 0; }
    void     HashAdd(void* node, uint32_t hash);
    void     HashRemove(void* node);
    // Moves a node to the tail of the full list, to keep the order of last use.
    void HashTouch(void* node);
    // Unlinks every node and frees the slots; the nodes are left to the owner.
    void HashDestroy();

    void* Head() const { return m_fullList.Head(); }
    void* Next(const void* node) const { return m_fullList.Next(node); }

protected:
    const THashLink* LinkOf(const void* node) const {
        return reinterpret_cast<const THashLink*>(static_cast<const uint8_t*>(node) + m_hashOffset);
    }
    THashLink* LinkOf(void* node) const {
        return reinterpret_cast<THashLink*>(static_cast<uint8_t*>(node) + m_hashOffset);
    }
    const TListRaw& Slot(uint32_t hash) const { return m_slotListArray[hash & m_slotMask]; }

private:
    void FreeSlots();

    TListRaw  m_fullList;
    uint32_t  m_hashOffset    = 0;
    uint32_t  m_slotMask      = 0;
    uint32_t  m_maxSlotCount  = 0;
    TListRaw* m_slotListArray = nullptr;  // SlotCount() lists
};

// Nodes of a THash<T, K> compare with keys through `bool T::operator==(const K&)`;
// keys give their hash through `uint32_t K::GetHash() const`.
template <class T, class K>
class THash : public THashRaw {
public:
    THash() = default;
    THash(size_t hashOffset, uint32_t maxSlotCount, uint32_t slotCount = 8)
        : THashRaw(hashOffset, maxSlotCount, slotCount) {}

    void HashAdd(T* node, uint32_t hash) { THashRaw::HashAdd(node, hash); }
    void HashAdd(T* node, const K& key) { THashRaw::HashAdd(node, key.GetHash()); }
    void HashRemove(T* node) { THashRaw::HashRemove(node); }
    void HashTouch(T* node) { THashRaw::HashTouch(node); }

    T* HashFind(const K& key) const { return HashFind(key.GetHash(), key); }
    T* HashFind(uint32_t hash, const K& key) const {
        if (!SlotCount())
            return nullptr;
        const TListRaw& slot = Slot(hash);
        for (void* node = slot.Head(); node; node = slot.Next(node)) {
            T* typed = static_cast<T*>(node);
            if (LinkOf(node)->m_hash == hash && *typed == key)
                return typed;
        }
        return nullptr;
    }

    T* Head() const { return static_cast<T*>(THashRaw::Head()); }
    T* Next(const T* node) const { return static_cast<T*>(THashRaw::Next(node)); }
};

// A 32-bit integer key, hashed as its four bytes in memory order.
struct THashKeyU32 {
    uint32_t m_key;
    uint32_t GetHash() const { return HashComputeBytes(&m_key, sizeof(m_key)); }
};

// Names: UTF-16 text hashed exactly, or with a-z folded (as file names are).
// The nodes compare with StrCmp / StrCmpI to match.
struct THashKeyStr {
    const char16_t* m_str;
    uint32_t        GetHash() const { return StrHash(m_str); }
};
struct THashKeyStrI {
    const char16_t* m_str;
    uint32_t        GetHash() const { return StrHashI(m_str); }
};
