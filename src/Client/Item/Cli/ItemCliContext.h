// Inside the item client: the context and the item record.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Pool.h"
#include "Client/Item/Cli/ItCliInv.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Client/Item/ItemName.h"

// The cached texts of an item, in its buffer's order.
enum ItemCliTextKind : uint32_t { ITEM_TEXT_FULL, ITEM_TEXT_SHORT, ITEM_TEXT_DESCRIPTION };
constexpr uint32_t ITEM_TEXT_NONE = 0xFFFFFFFF;

namespace ItemClient {
struct CBag;
struct CInventory;

struct CItem {
    ItemId           m_itemId    = 0;
    uint32_t         m_agentId   = 0;
    CBag*            m_formedBag = nullptr;
    CBag*            m_parentBag = nullptr;
    TArray<uint32_t> m_code{8};  // terminator included; count 0 before the detail
    TArray<char16_t> m_customText{8};  // zero-ended; count 0: none
    ItemData         m_data{};
    uint32_t         m_def = 0;
    TArray<char16_t> m_nameText{16};
    // The full name, short name and description (ItemCliItemTexts), zero-ended
    // one after another: one allocation an item where three were most of the
    // cost of naming an inventory. An offset of ITEM_TEXT_NONE: no text.
    TArray<char16_t> m_texts{48};
    uint32_t         m_textAt[3]    = {ITEM_TEXT_NONE, ITEM_TEXT_NONE, ITEM_TEXT_NONE};
    uint32_t         m_flags        = 0;
    uint32_t         m_nameParam    = 0;
    uint16_t         m_formula      = 0;
    uint8_t          m_formulaParam = 0;
    uint16_t         m_quantity     = 1;
    uint8_t          m_equipSetMask = 0;
    uint8_t          m_matchCode    = 11;
    uint8_t          m_slot         = 0;
    // The three cached texts wait for their first reader: most items are
    // never named, and building them cost more than the rest of the detail.
    bool             m_textsStale   = false;

    uint32_t CodeCount() const { return m_code.Count(); }
    bool     IsAssigned() const { return m_flags & ITEM_FLAG_INTERNAL_ASSIGNED; }
    bool     IsDetailHigh() const { return m_flags & ITEM_FLAG_INTERNAL_DETAIL_HIGH; }
    bool     IsInInventory() const { return m_flags & ITEM_FLAG_INTERNAL_INVENTORY; }
};

struct CBag {
    uint32_t       m_bagType   = 0;
    uint32_t       m_bagSlot   = 0;
    uint32_t       m_bagId     = 0;
    CItem*         m_item      = nullptr;
    uint32_t       m_itemCount = 0;
    // Set while the bag is attached to an inventory, null otherwise.
    CInventory*    m_inventory = nullptr;
    TArray<CItem*> m_items{8};
    uint32_t       m_index = 0;  // in m_bagArray
};

struct CEquipSpec {
    uint32_t count = 0;
    uint32_t entries[ITEM_EQUIP_SPEC_ENTRIES][7]{};
    uint32_t ready = 0;
};

struct CInventory {
    uint32_t                    m_inventoryId = 0;
    CBag*                       m_bag[ITEM_BAG_SLOTS]{};
    CBag*                       m_bagEquip        = nullptr;
    CItem*                      m_bundle          = nullptr;
    uint32_t                    m_storageBagCount = 0;
    CItem*                      m_equipSet[ITEM_PLAYER_EQUIP_SETS][2]{};
    uint32_t                    m_currentSet = 0;
    std::unique_ptr<CEquipSpec> m_equipSpec;
    uint32_t                    m_isOther     = 0;
    uint32_t                    m_gold        = 0;
    uint32_t                    m_storageGold = 0;
};

struct MarketEntry {
    uint32_t itemId;
    uint32_t value1;
    uint32_t value2;
    uint32_t time;  // seconds since 2001
};

struct MarketList {
    std::vector<MarketEntry> entries;
    uint32_t                 value = 0;
};

// Four strings of one book page; a string never sent is absent.
using BookCell = std::array<std::optional<std::u16string>, 4>;

class ItemCliTimer;

// The download controller as the file table reaches it.
struct FileTable {
    TArray<uint32_t> set{64};      // sorted file ids
    TArray<uint32_t> done{64};     // per entry of set: 1 once a batch completed after it was asked for
    TArray<uint32_t> pending{64};  // keys announced once the files arrive
    uint32_t         m_callbackArmed = 0;
    uint32_t         m_notify        = 0;
};
} // namespace ItemClient

struct ItemCliContext {
    std::map<ItemId, ItemClient::ItemCliTimer*>          timers;
    TArray<ItemClient::CBag*>                            m_bagArray{64};
    TArray<uint32_t>                                     freeBagIndexes{64};
    std::vector<std::vector<ItemClient::BookCell>>       books;
    ItemClient::FileTable                                fileTable;
    TArray<ItemClient::CItem*>                           m_itemArray{64};
    BlockPool                                            itemPool{};  // the item records
    std::map<uint32_t, std::unique_ptr<ItemClient::CInventory>> inventoryTable;
    ItemClient::CInventory*                              m_inventory = nullptr;
    std::vector<ItemClient::MarketEntry>                 marketStaging;
    std::unique_ptr<ItemClient::MarketList>              marketLists[ITEM_MARKET_LISTS];
    uint32_t                                             droppedCount         = 0;
    uint32_t                                             playerInventoryAgent = 0;
    bool                                                 factoryRegistered    = false;
    ItemName                                             nameBuilder;
};

ItemCliContext* ItemCliGetContext();
// An item's cached text (after ItemCliItemTexts); null when it has none.
inline const char16_t* ItemCliText(const ItemClient::CItem* item, ItemCliTextKind kind) {
    const uint32_t at = item->m_textAt[kind];
    return at == ITEM_TEXT_NONE ? nullptr : item->m_texts.Ptr() + at;
}
// The first word of the code with the modifier id, or null.
const uint32_t* ItemCliFindMod(const ItemClient::CItem* item, uint32_t modId);
