// The character doll's equipment-slot operation, which the pre-game
// character models share with it.
#pragma once
#include <cstdint>

#include "Client/Composite/CpsBase.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Engine/Model/MdlApi.h"

constexpr uint32_t DOLL_SLOTS = 9;
// Equip flags: hide slot 4, the stance flag, hide slot 7, hide slot 8.
constexpr uint32_t DOLL_EQUIP_HIDE_HELM         = 0x1;
constexpr uint32_t DOLL_EQUIP_STANCE            = 0x2;
constexpr uint32_t DOLL_EQUIP_HIDE_COSTUME_BODY = 0x4;
constexpr uint32_t DOLL_EQUIP_HIDE_COSTUME_HEAD = 0x8;
// An item that takes both hands.
constexpr uint32_t ITEM_FLAG_BOTH_HANDS = 0x200000;

// Applies slot `slot` of {items, dyes (may be null)} to the composite and the
// model: an item the item client does not know counts as none; a two-handed
// item in slot 0 empties slot 1; the model's stance follows the hand items.
void UiCharEquipSlot(const ItemId items[DOLL_SLOTS], const uint32_t dyes[DOLL_SLOTS], uint32_t slot,
                     HComposite composite, HModel model, uint32_t flags);
