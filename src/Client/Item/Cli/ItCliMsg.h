// The item client's protocol: the 56 item messages of the game server and
// the 34 request formats, and the requests the interface makes. A message
// whose values do not fit the client's state is dropped with one log line.
//
// Other pieces' names: ItemCliSendMsg120 .. 122 are ItemCliSend120 .. 122.
#pragma once
#include <cstdint>

#include "Client/Item/Cli/ItemCli.h"

constexpr uint32_t ITEM_DYE_MIX_MAX = 4;

void     ItemCliRegisterMessages(uint32_t protocol);
// Messages dropped since the context was made.
uint32_t ItemCliGetDroppedCount();

// The book page table (message 312): true with the four strings (each null
// when never sent) of the item's book at the page.
bool ItemCliGetBookPageStrings(ItemId itemId, uint32_t page, const char16_t* strings[4]);

// Market lists (343 and 344): the entries of a published list.
struct ItemCliMarketEntry {
    ItemId   itemId;
    uint32_t value1;
    uint32_t value2;
    uint32_t time;
};
// False when the list does not exist.
bool ItemCliGetMarketList(uint32_t list, uint32_t* value, uint32_t* count, const ItemCliMarketEntry** entries);

// ---- Requests ----
void     ItemCliSend101(ItemId itemId);
void     ItemCliBookAddPage(ItemId sourceItemId, ItemId targetItemId, uint32_t page);
void     ItemCliBookTakePage(ItemId sourceItemId, uint32_t page, int32_t bagSlot, uint32_t slot);
void     ItemCliDestroyItem(ItemId itemId);
void     ItemCliDyeItem(ItemId dstItemId, uint32_t dyeItemCount, const ItemId dyeItemId[]);
void     ItemCliEquipBag(ItemId itemId, uint32_t bagSlot);
void     ItemCliUseItemOnItem(ItemId srcItemId, ItemId dstItemId);
void     ItemCliUseTome(ItemId itemId, uint32_t value);
void     ItemCliSend112(ItemId itemId);
uint32_t ItemCliMoveItem(ItemId itemId, int32_t bagSlot, uint32_t slot);
void     ItemCliSend115(int32_t bagSlot);
void     ItemCliSend116(int32_t bagSlot, int32_t value);
uint32_t ItemCliMoveQuantity(ItemId itemId, uint32_t quantity, int32_t bagSlot, uint32_t slot);
void     ItemCliUseItemOnInventoryItem(uint32_t targetInventoryId, ItemId sourceItemId, ItemId targetItemId);
void     ItemCliSend120();
void     ItemCliSend121();
void     ItemCliSend122();
void     ItemCliSend123(uint32_t value);
void     ItemCliMoveGold(uint32_t gold, uint32_t storageGold);
void     ItemCliUnequipBag(ItemId itemId, int32_t bagSlot, uint32_t slot);
void     ItemCliUseItem(ItemId itemId);
void     ItemCliSend127(uint32_t value, ItemId upgradeItemId);
void     ItemCliSend128(uint32_t targetInventoryId, ItemId targetItemId);
void     ItemCliSend129();
void     ItemCliSend130();
void     ItemCliChooseEquipColor(uint32_t equipSlot, uint32_t color);
void     ItemCliRequestEquipSpec(uint32_t inventoryId);
void     ItemCliCreatePvpItem(uint32_t inventoryId, uint32_t pvpItemIndex, uint32_t unlockCount,
                              const uint32_t unlockId[], uint32_t value, uint32_t equipSlot, uint32_t value2);
