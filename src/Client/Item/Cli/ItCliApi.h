// The interface's queries of items. The ids come from the item client's own
// messages to the interface, so a query of an unknown item, or of an item
// without its detail where one is needed, is a caller's fault (asserted).
// Built texts belong to the item client's name builder and stay valid until
// its next build; cached ones to the item record.
//
// Other pieces' names: ItemCliGetPvpItemIndex is ItemCliGetPvpItem,
// ItemCliPvpItemGetRequirement is ItemCliGetPvpItemAttribute,
// ItemCliPvpItemGetTexts is ItemCliGetPvpItemText.
#pragma once
#include <cstdint>

#include "Client/Item/Cli/ItemCli.h"

constexpr uint32_t ITEM_TOOLS = 10;

const ItemData* ItemCliGetData(ItemId itemId);
uint32_t        ItemCliGetQuantity(ItemId itemId);
uint32_t        ItemCliGetFormula(ItemId itemId);
uint32_t        ItemCliGetFormulaParam(ItemId itemId);
uint32_t        ItemCliGetMatchCode(ItemId itemId);
bool            ItemCliHasCustomText(ItemId itemId);
bool            ItemCliIsPlainItem(ItemId itemId);
// Unknown items and items without their detail answer false and 0.
bool            ItemCliGetItemDef(ItemId itemId, uint32_t* def);
bool            ItemCliGetLootDef(ItemId itemId, uint32_t* def);
uint32_t        ItemCliTypeGetEquipSlot(uint32_t type);
uint32_t        ItemCliGetEquipSlotMask(ItemId itemId);
bool            ItemCliIsEquippable(ItemId itemId);
uint32_t        ItemCliGetPvpItem(ItemId itemId);

// Modifier values: the first modifier word with the id, or the default.
uint32_t ItemCliGetModValueA(ItemId itemId);
uint32_t ItemCliGetModValueD(ItemId itemId);
uint32_t ItemCliGetElement(ItemId itemId);
uint32_t ItemCliGetModValueC(ItemId itemId);
uint32_t ItemCliGetBook(ItemId itemId);
uint32_t ItemCliGetModValueE(ItemId itemId);
uint32_t ItemCliGetModValueF(ItemId itemId);
uint32_t ItemCliGetModValueG(ItemId itemId);
uint32_t ItemCliGetComponents(ItemId itemId, uint32_t* components);

// Text flags: 0x2 the full name form, 0x4 the custom text, 0x10 text 77462
// for items with data flag 0x40000000; the rest are the builder's request flags.
const char16_t* ItemCliGetName(ItemId itemId, uint32_t textFlags, uint32_t quantity);
const char16_t* ItemCliGetDescription(ItemId itemId, uint32_t textFlags, uint32_t extra);
void ItemCliBuildText(ItemId itemId, uint32_t textFlags, uint32_t quantity, uint32_t extra, const char16_t** name,
                      const char16_t** description);
void ItemCliBuildTextSimple(ItemId itemId, uint32_t textFlags, uint32_t quantity, const char16_t** name,
                            const char16_t** description);
// Elements past the table (a 10-bit value of the server's) name string 3.
const char16_t* ItemCliGetElementName(uint32_t element);
const char16_t* ItemCliFormatGold(uint32_t amount);
void ItemCliGetPvpItemText(uint32_t pvpItemIndex, uint32_t textFlags, const char16_t** name,
                           const char16_t** description);
// The unlock's name and description as an upgrade (type 8) with the caller's
// modifier words: the account's values for the unlock, or its row's defaults.
void ItemCliGetPvpUnlockText(uint32_t unlockIndex, uint32_t textFlags, uint32_t modifierCount,
                             const uint32_t modifiers[], const char16_t** name, const char16_t** description);
bool ItemCliGetPvpItemAttribute(uint32_t pvpItemIndex, uint32_t* attribute, uint32_t* value);
bool ItemCliCanApplyUpgrade(ItemId baseItemId, ItemId componentItemId);
