// Inside the item client: the context and the item record.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Item/ItemName.h"

namespace ItemClient {
struct CBag;

struct CItem {
    ItemId           m_itemId    = 0;
    uint32_t         m_agentId   = 0;
    CBag*            m_formedBag = nullptr;
    CBag*            m_parentBag = nullptr;
    TArray<uint32_t> m_code{8};  // terminator included; count 0 before the detail
    TArray<char16_t> m_customText{8};  // zero-ended; count 0: none
    ItemData         m_data{};
    uint32_t         m_def = 0;
    TArray<char16_t> m_description{16};
    TArray<char16_t> m_nameText{16};
    TArray<char16_t> m_fullName{16};
    TArray<char16_t> m_shortName{16};
    uint32_t         m_flags        = 0;
    uint32_t         m_nameParam    = 0;
    uint16_t         m_formula      = 0;
    uint8_t          m_formulaParam = 0;
    uint16_t         m_quantity     = 1;
    uint8_t          m_equipSetMask = 0;
    uint8_t          m_matchCode    = 11;
    uint8_t          m_slot         = 0;
    uint32_t         m_timerKind    = 0;  // while assigned

    uint32_t CodeCount() const { return m_code.Count(); }
    bool     IsAssigned() const { return m_flags & ITEM_FLAG_INTERNAL_ASSIGNED; }
    bool     IsDetailHigh() const { return m_flags & ITEM_FLAG_INTERNAL_DETAIL_HIGH; }
    bool     IsInInventory() const { return m_flags & ITEM_FLAG_INTERNAL_INVENTORY; }
};
} // namespace ItemClient

struct ItemCliContext {
    TArray<ItemClient::CItem*> m_itemArray{64};
    TArray<uint32_t>           fileSet{64};  // sorted
    uint32_t                   playerInventoryAgent = 0;
    bool                       factoryRegistered    = false;
    ItemName                   nameBuilder;
};

ItemCliContext* ItemCliGetContext();
// The text of a zero-ended array; null when empty.
inline const char16_t* ItemCliText(const TArray<char16_t>& text) {
    return text.Count() ? text.Ptr() : nullptr;
}
// The first word of the code with the modifier id, or null.
const uint32_t* ItemCliFindMod(const ItemClient::CItem* item, uint32_t modId);
