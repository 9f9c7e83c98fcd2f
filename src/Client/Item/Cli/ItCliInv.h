// Bags, inventories and weapon sets: every inventory the server describes
// (the player's own and other agents') is a row of bag slots plus an
// equipment bag, each bag a row of item slots. The operations below are the
// message handlers' (which check the server's values first); the queries are
// the interface's, whose ids come from the item client's own broadcasts.
//
// Other pieces' names: ItemCliSetEquipColor is ItemCliChooseEquipColor,
// ItemCliRequestEquipment / ItemCliGetEquipment / ItemCliHasEquipment are
// ItemCliRequestEquipSpec / ItemCliGetEquipSpec / ItemCliIsEquipSpecReady.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "Base/Rtl/Array.h"
#include "Client/Item/Cli/ItemCli.h"

constexpr uint32_t ITEM_BAG_TYPE_BASIC   = 1;
constexpr uint32_t ITEM_BAG_TYPE_EQUIP   = 2;
constexpr uint32_t ITEM_BAG_TYPE_AUX     = 3;
constexpr uint32_t ITEM_BAG_TYPE_STORAGE = 4;
constexpr uint32_t ITEM_BAG_TYPE_SLOT5   = 5;

constexpr uint32_t ITEM_BAG_SLOT_BASIC_FIRST = 0;
constexpr uint32_t ITEM_BAG_SLOT_BASIC_LAST  = 4;
constexpr uint32_t ITEM_BAG_SLOT_SLOT5       = 5;
constexpr uint32_t ITEM_BAG_SLOT_AUX         = 6;
constexpr uint32_t ITEM_BAG_SLOT_NONE        = 21;
constexpr uint32_t ITEM_BAG_SLOTS            = 21;

constexpr uint32_t ITEM_PLAYER_EQUIP_SETS  = 4;
constexpr uint32_t ITEM_EQUIP_SET_MASK     = 0xf;
constexpr uint32_t ITEM_EQUIP_SPEC_ENTRIES = 7;
constexpr uint32_t ITEM_EQUIP_SPEC_WORDS   = 1 + 7 * 7;
constexpr uint32_t ITEM_MARKET_LISTS       = 6;
constexpr uint32_t ITEM_UPGRADE_SLOTS      = 3;
constexpr uint32_t ITEM_UPGRADE_SLOTS_MAX  = 4;

// UI messages of bags and inventories.
constexpr uint32_t ITEM_UI_BAG_ADDED        = 0x100000e3;
constexpr uint32_t ITEM_UI_BAG_COMPACTED    = 0x100000e4;
constexpr uint32_t ITEM_UI_BAG_SLOTS_SWAPPED = 0x100000e5;
constexpr uint32_t ITEM_UI_BAG_REMOVED      = 0x100000e6;
constexpr uint32_t ITEM_UI_BAG_RESIZED      = 0x100000e7;
constexpr uint32_t ITEM_UI_CURRENT_SET      = 0x100000e9;
constexpr uint32_t ITEM_UI_EQUIP_SET        = 0x100000eb;
constexpr uint32_t ITEM_UI_GOLD             = 0x100000ec;
constexpr uint32_t ITEM_UI_STORAGE_GOLD     = 0x100000ed;
constexpr uint32_t ITEM_UI_ITEM_ADDED       = 0x100000ee;
constexpr uint32_t ITEM_UI_EQUIPPED         = 0x100000ef;
constexpr uint32_t ITEM_UI_SET_MASK         = 0x100000f0;
constexpr uint32_t ITEM_UI_ITEM_REMOVED     = 0x100000f1;
constexpr uint32_t ITEM_UI_UNEQUIPPED       = 0x100000f2;
constexpr uint32_t ITEM_UI_EQUIP_SPEC       = 0x100000fa;
constexpr uint32_t ITEM_UI_MARKET_LIST      = 0x100000f5;

namespace ItemClient {
struct CBag;
struct CInventory;
struct CItem;
} // namespace ItemClient

// ---- Operations of the message handlers ----
ItemClient::CInventory* ItemCliInventoryFind(uint32_t inventoryId);
ItemClient::CInventory* ItemCliInventoryCreate(uint32_t inventoryId, uint32_t isOther);
// Releases every bag attached to it (its items unplaced) and forgets the
// inventory in the bags that are not.
void                    ItemCliInventoryDestroy(ItemClient::CInventory* inventory);
ItemClient::CBag*       ItemCliBagFind(uint32_t bagId);
ItemClient::CBag*       ItemCliBagCreate();
void ItemCliBagInit(ItemClient::CBag* bag, uint32_t kind, uint32_t bagSlot, uint32_t bagId, uint32_t size,
                    ItemClient::CItem* item);
// Detaches an attached bag first, unplaces its items and frees its forming
// item of it, so that nothing points at the released record.
void ItemCliBagRelease(ItemClient::CBag* bag);
// The slot a bag of the kind occupies (the server's slot for kinds 1 and 4).
uint32_t ItemCliBagSlotOfKind(uint32_t kind, uint32_t sentSlot);

void ItemCliInvAttachBag(ItemClient::CInventory* inv, ItemClient::CBag* bag);
void ItemCliInvAttachFormedBag(ItemClient::CInventory* inv, ItemClient::CBag* bag, uint32_t bagSlot);
void ItemCliInvDetachBag(ItemClient::CInventory* inv, ItemClient::CBag* bag);
void ItemCliInvDetachFormedBag(ItemClient::CInventory* inv, ItemClient::CBag* bag);
void ItemCliInvPutItem(ItemClient::CInventory* inv, ItemClient::CItem* item, ItemClient::CBag* bag, uint32_t slot);
void ItemCliInvRemoveFromBag(ItemClient::CInventory* inv, ItemClient::CItem* item, ItemClient::CBag* bag,
                             uint32_t slot);
void ItemCliInvRemoveItem(ItemClient::CInventory* inv, ItemClient::CItem* item);
void ItemCliInvMoveItem(ItemClient::CInventory* inv, ItemClient::CItem* item, ItemClient::CBag* bag, uint32_t slot);
void ItemCliInvSwapItems(ItemClient::CInventory* inv, ItemClient::CItem* item1, ItemClient::CItem* item2);
void ItemCliInvSwapBagSlots(ItemClient::CInventory* inv, uint32_t slot1, uint32_t slot2);
// Items in the slots that are cut off are taken out (their removal announced).
void ItemCliInvResizeBag(ItemClient::CInventory* inv, ItemClient::CBag* bag, uint32_t count);
void ItemCliInvCompactBag(ItemClient::CInventory* inv, ItemClient::CBag* bag);
void ItemCliInvAddGold(ItemClient::CInventory* inv, uint32_t delta);
void ItemCliInvAddStorageGold(ItemClient::CInventory* inv, uint32_t delta);
void ItemCliInvSetBundle(ItemClient::CInventory* inv, ItemClient::CItem* item);
void ItemCliInvSetEquipSet(ItemClient::CInventory* inv, uint32_t set, ItemClient::CItem* weapon,
                           ItemClient::CItem* offhand);
void ItemCliInvSetCurrentSet(ItemClient::CInventory* inv, uint32_t set);
void ItemCliInvRemoveFromEquipSets(ItemClient::CInventory* inv, ItemClient::CItem* item);
uint32_t ItemCliInvIsItemActive(const ItemClient::CInventory* inv, const ItemClient::CItem* item);
// 348's entries: {equip slot, PvP item index, unlock count, 3 unlock ids, value}.
void ItemCliInvSetEquipSpec(ItemClient::CInventory* inv, uint32_t count, const uint32_t entries[][7]);
uint32_t ItemCliInvFindDefaultBagSlot(const ItemClient::CInventory* inv);
// Everything that points at a record about to be destroyed lets go of it:
// its bag slot, the bag it forms, weapon sets and bundles.
void ItemCliInvForgetItem(ItemClient::CItem* item);
// Releases every inventory and bag (the context reset).
void ItemCliInvResetAll();
// A UI message with at most five words of payload (none: no payload).
void ItemCliBroadcast(uint32_t code, std::initializer_list<uint32_t> words);

// ---- Queries of the interface ----
bool     ItemCliHasInventory();
uint32_t ItemCliGetPlayerInventoryId();
uint32_t ItemCliGetOwnerInventory(ItemId itemId);
uint32_t ItemCliGetGold();
uint32_t ItemCliGetStorageGold();
uint32_t ItemCliGetStorageBagCount();
uint32_t ItemCliGetBagId(int32_t bagSlot);
ItemId   ItemCliBagGetItemId(int32_t bagSlot);
uint32_t ItemCliBagGetItemCount(int32_t bagSlot);
uint32_t ItemCliBagGetSlotCount(int32_t bagSlot);
void     ItemCliBagGetItems(int32_t bagSlot, TArray<ItemId>* items);
uint32_t ItemCliGetBagSlot(ItemId itemId);
uint32_t ItemCliGetSlot(ItemId itemId);
bool     ItemCliIsInInventory(ItemId itemId);
void     ItemCliGetContainedBag(ItemId itemId, uint32_t* bagSlot, uint32_t* count);
bool     ItemCliIsInventoryBagSlot(int32_t bagSlot);
ItemId   ItemCliGetEquippedItem(uint32_t inventoryId, uint32_t equipSlot, uint32_t* active);
uint32_t ItemCliGetEquipSlotOfItem(ItemId itemId);
uint32_t ItemCliGetCurrentEquipSet();
void     ItemCliGetEquipSetItems(uint32_t set, ItemId pair[2]);
uint32_t ItemCliGetEquipSetMask(ItemId itemId);
void     ItemCliInventoryCollectItems(uint32_t inventoryId, uint32_t maximum, ItemId items[], uint32_t* count);
ItemId   ItemCliFindNextItemByDef(uint32_t def, ItemId prevItemId);
uint32_t ItemCliGetEquipSpec(uint32_t inventoryId, uint32_t buffer[ITEM_EQUIP_SPEC_WORDS]);
bool     ItemCliIsEquipSpecReady(uint32_t inventoryId);
