/*
 * Keeps the client's picture of inventories, bags and weapon sets, and tells the interface of
 * changes by broadcast. Inventory records belong to the context's inventoryTable; bags are
 * allocated singly, sit in m_bagArray at their m_index and are freed by ItemCliBagRelease or the
 * reset. An item in a bag is linked both ways, the bag's slot pointing at the item and the item
 * holding m_parentBag and m_slot, so the operations change both sides together. Weapon sets hold a
 * second set of item pointers, mirrored by a bit per set in m_equipSetMask. The queries read the
 * same records, mostly through the context's player inventory.
 */
#include "Client/Item/Cli/ItCliInv.h"

#include <initializer_list>

#include "Base/Rtl/Assert.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Item/Cli/ItemCliContext.h"
#include "Engine/Frame/Frame.h"

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;

namespace {

void Broadcast(uint32_t code, std::initializer_list<uint32_t> words) {
    ItemCliBroadcast(code, words);
}

// A missing record goes out as id 0, so the operations can broadcast for a bag that no inventory
// holds.
uint32_t IdOf(const CInventory* inv) {
    return inv ? inv->m_inventoryId : 0;
}

uint32_t IdOf(const CItem* item) {
    return item ? item->m_itemId : 0;
}

// The bag goes out before its items, so a listener knows the bag by the time an item names its
// slot. AnnounceRemoval runs the other way round.
void Announce(const CInventory* inv, const CBag* bag) {
    if (bag->m_bagType != ITEM_BAG_TYPE_BASIC)
        return;
    Broadcast(ITEM_UI_BAG_ADDED, {IdOf(inv), bag->m_bagSlot, IdOf(bag->m_item)});
    for (uint32_t slot = 0; slot < bag->m_items.Count(); ++slot)
        if (const CItem* item = bag->m_items[slot])
            Broadcast(ITEM_UI_ITEM_ADDED, {IdOf(inv), item->m_itemId, bag->m_bagSlot, slot});
}

void AnnounceRemoval(const CInventory* inv, const CBag* bag) {
    if (bag->m_bagType != ITEM_BAG_TYPE_BASIC)
        return;
    for (uint32_t slot = 0; slot < bag->m_items.Count(); ++slot)
        if (const CItem* item = bag->m_items[slot])
            Broadcast(ITEM_UI_ITEM_REMOVED, {IdOf(inv), item->m_itemId, bag->m_bagSlot, slot});
    Broadcast(ITEM_UI_BAG_REMOVED, {IdOf(inv), bag->m_bagSlot});
}

// Clears only the item's side of the link: the caller empties the bag slot and corrects
// m_itemCount. The bag that the item forms and its weapon-set bits are left as they are.
void Unplace(CItem* item) {
    item->m_flags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    item->m_parentBag = nullptr;
    item->m_slot      = 0;
}

CItem* EquipAt(const CInventory* inv, uint32_t position) {
    const CBag* bag = inv->m_bagEquip;
    return bag && position < bag->m_items.Count() ? bag->m_items[position] : nullptr;
}

// Sends the position's state again after something else changed it, such as the other hand or the
// bundle. With a bundle held, position 0 can send two messages: the weapon with active 0, then the
// bundle with active 1, so the bundle is the last word on that position. An empty position sends
// nothing for a weapon.
void RefreshWeaponPosition(const CInventory* inv, uint32_t position) {
    if (!inv)
        return;  // a bag that no inventory holds
    if (const CItem* item = EquipAt(inv, position))
        Broadcast(ITEM_UI_EQUIPPED, {IdOf(inv), item->m_itemId, position, ItemCliInvIsItemActive(inv, item)});
    if (position == 0 && inv->m_bundle && inv->m_bundle->m_data.type == ITEM_TYPE_BUNDLE)
        Broadcast(ITEM_UI_EQUIPPED, {IdOf(inv), inv->m_bundle->m_itemId, 0, 1});
}

// An equipment bag of fewer than two slots holds no weapon pair.
void SyncCurrentSet(CInventory* inv) {
    // Copies equipment slots 0 and 1 into the current set, so equipping or removing a weapon also
    // edits that set. An emptied slot stores null there, which clears the removed item's bit for
    // the set.
    const CBag* bag = inv ? inv->m_bagEquip : nullptr;
    if (!bag || bag->m_items.Count() < 2)
        return;
    ItemCliInvSetEquipSet(inv, inv->m_currentSet, bag->m_items[0], bag->m_items[1]);
}

// Null until an inventory is created with isOther 0, and again once that inventory is destroyed.
CInventory* Player() {
    return ItemCliGetContext()->m_inventory;
}

CInventory* PlayerAsserted() {
    CInventory* inv = Player();
    ASSERTMSG(inv, "inventory");
    return inv;
}

CBag* PlayerBagAt(int32_t bagSlot) {
    ASSERTMSG(bagSlot >= 0, "bagSlot >= 0");
    ASSERTMSG(bagSlot < int32_t(ITEM_BAG_SLOTS), "bagSlot < ITEM_BAG_SLOTS");
    const CInventory* inv = Player();
    return inv ? inv->m_bag[bagSlot] : nullptr;
}

CItem* ItemAsserted(ItemId itemId, const char* text) {
    CItem* item = ItemCliItemFind(itemId);
    ASSERTMSG(item, text);
    return item;
}

} // namespace

CInventory* ItemCliInventoryFind(uint32_t inventoryId) {
    auto& table = ItemCliGetContext()->inventoryTable;
    auto  at    = table.find(inventoryId);
    return at == table.end() ? nullptr : at->second.get();
}

// The id must not be in the table yet: storing over an existing entry frees the old record at
// once, without the unlinking that ItemCliInventoryDestroy does. The raw pointer is taken before
// the move because inv is empty after it.
CInventory* ItemCliInventoryCreate(uint32_t inventoryId, uint32_t isOther) {
    ItemCliContext* context = ItemCliGetContext();
    auto            inv     = std::make_unique<CInventory>();
    inv->m_inventoryId      = inventoryId;
    inv->m_isOther          = isOther;
    CInventory* result      = inv.get();
    context->inventoryTable[inventoryId] = std::move(inv);
    if (!isOther)
        context->m_inventory = result;
    return result;
}

// Nothing is broadcast here; items and bags are unlinked quietly. The inventory is freed by the
// erase at the end, so the caller's pointer is dead on return.
void ItemCliInventoryDestroy(CInventory* inv) {
    ItemCliContext* context = ItemCliGetContext();
    if (context->m_inventory == inv)
        context->m_inventory = nullptr;
    // The records stay alive: their weapon-set bits name sets that are gone.
    for (auto& set : inv->m_equipSet)
        for (CItem* item : set)
            if (item)
                item->m_equipSetMask = 0;
    // ItemCliBagRelease nulls the entry and never shortens m_bagArray, so releasing inside this
    // loop is sound.
    for (CBag* bag : context->m_bagArray) {
        if (!bag || bag->m_inventory != inv)
            continue;
        // Attached bags go with the inventory; the ones it only names forget it.
        if (bag == inv->m_bagEquip || (bag->m_bagSlot < ITEM_BAG_SLOTS && inv->m_bag[bag->m_bagSlot] == bag)) {
            for (CItem*& item : bag->m_items)
                if (item) {
                    Unplace(item);
                    item = nullptr;
                }
            bag->m_itemCount = 0;
            // With the owner cleared first, ItemCliBagRelease skips ItemCliInvDetachBag and with
            // it the removal messages.
            bag->m_inventory = nullptr;
            ItemCliBagRelease(bag);
        } else {
            bag->m_inventory = nullptr;
        }
    }
    context->inventoryTable.erase(inv->m_inventoryId);
}

// A linear search; released bags leave null entries in the array, which are skipped.
CBag* ItemCliBagFind(uint32_t bagId) {
    for (CBag* bag : ItemCliGetContext()->m_bagArray)
        if (bag && bag->m_bagId == bagId)
            return bag;
    return nullptr;
}

CBag* ItemCliBagCreate() {
    ItemCliContext* context = ItemCliGetContext();
    auto*           bag     = new CBag;
    // The index freed last is used first: after releasing indexes 2 and then 5, the next bag gets
    // 5. A bag keeps its index for life, and ItemCliBagRelease relies on it to find the entry.
    if (context->freeBagIndexes.Count()) {
        bag->m_index = context->freeBagIndexes[context->freeBagIndexes.Count() - 1];
        context->freeBagIndexes.SetCount(context->freeBagIndexes.Count() - 1);
        context->m_bagArray[bag->m_index] = bag;
    } else {
        bag->m_index = context->m_bagArray.Count();
        context->m_bagArray.Add(bag);
    }
    return bag;
}

// Fills in the record without attaching it to an inventory. The slots are overwritten with null
// and not unplaced, so the bag must hold no items when this is called. A forming item gets its
// link back to the bag here.
void ItemCliBagInit(CBag* bag, uint32_t kind, uint32_t bagSlot, uint32_t bagId, uint32_t size, CItem* item) {
    bag->m_bagType = kind;
    bag->m_bagSlot = bagSlot;
    bag->m_bagId   = bagId;
    bag->m_item    = item;
    bag->m_items.SetCount(size);
    bag->m_items.Zero(0, size);
    bag->m_itemCount = 0;
    if (item)
        item->m_formedBag = bag;
}

void ItemCliBagRelease(CBag* bag) {
    ItemCliContext* context = ItemCliGetContext();
    ASSERTMSG(bag->m_index < context->m_bagArray.Count() && context->m_bagArray[bag->m_index] == bag,
              "slot != m_bagArray.Count()");
    // Detaching comes first because it needs the items still in their slots: it walks them to
    // leave weapon sets and to announce their removal. A bag that names an inventory without being
    // in its row or its equipment place is not detached.
    if (CInventory* inv = bag->m_inventory) {
        if (inv->m_bagEquip == bag || (bag->m_bagSlot < ITEM_BAG_SLOTS && inv->m_bag[bag->m_bagSlot] == bag))
            ItemCliInvDetachBag(inv, bag);
    }
    for (CItem*& item : bag->m_items)
        if (item) {
            Unplace(item);
            item = nullptr;
        }
    // The item may have come to form another bag, in which case its link is left alone. It loses
    // the inventory flag only if it does not itself lie in a bag.
    if (CItem* former = bag->m_item; former && former->m_formedBag == bag) {
        former->m_formedBag = nullptr;
        if (!former->m_parentBag)
            former->m_flags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
    }
    // The entry becomes a hole and the array is not closed up, since that would make the m_index
    // of later bags wrong.
    context->m_bagArray[bag->m_index] = nullptr;
    context->freeBagIndexes.Add(bag->m_index);
    delete bag;
}

// Kind 3 always gives slot 6 and kind 5 slot 5, whatever was sent. Equipment and unknown kinds
// give 21, which equals ITEM_BAG_SLOTS and so fails the range tests that guard the bag row.
uint32_t ItemCliBagSlotOfKind(uint32_t kind, uint32_t sentSlot) {
    switch (kind) {
    case ITEM_BAG_TYPE_BASIC:
    case ITEM_BAG_TYPE_STORAGE: return sentSlot;
    case ITEM_BAG_TYPE_AUX: return ITEM_BAG_SLOT_AUX;
    case ITEM_BAG_TYPE_SLOT5: return ITEM_BAG_SLOT_SLOT5;
    default: return ITEM_BAG_SLOT_NONE;
    }
}

// Items already in the bag get the inventory flag back, but only a basic bag is announced. An
// equipment bag attached with items in it sends no equipped messages and does not touch the
// current weapon set.
void ItemCliInvAttachBag(CInventory* inv, CBag* bag) {
    if (bag->m_bagType == ITEM_BAG_TYPE_EQUIP) {
        ASSERTMSG(!inv->m_bagEquip, "!m_bagEquip");
        inv->m_bagEquip = bag;
    } else {
        // A bag without a place in the row is left wholly unattached: no owner, no storage count
        // and no message.
        if (bag->m_bagSlot >= ITEM_BAG_SLOTS)
            return;
        ASSERTMSG(!inv->m_bag[bag->m_bagSlot], "!m_bag[bagSlot]");
        inv->m_bag[bag->m_bagSlot] = bag;
    }
    if (bag->m_bagType == ITEM_BAG_TYPE_STORAGE)
        ++inv->m_storageBagCount;
    for (CItem* item : bag->m_items)
        if (item)
            item->m_flags |= ITEM_FLAG_INTERNAL_INVENTORY;
    bag->m_inventory = inv;
    Announce(inv, bag);
}

// The bag's own m_bagSlot is not written here, yet Announce and the later detach read it, so
// bagSlot must already equal it. The forming item loses its parent link without a slot being
// emptied, so it must have been taken out of its bag before.
void ItemCliInvAttachFormedBag(CInventory* inv, CBag* bag, uint32_t bagSlot) {
    CItem* item = bag->m_item;
    item->m_flags |= ITEM_FLAG_INTERNAL_INVENTORY;
    item->m_formedBag = bag;
    item->m_parentBag = nullptr;
    bag->m_inventory  = inv;
    inv->m_bag[bagSlot] = bag;
    Announce(inv, bag);
}

// The items stay in the bag's slots with m_parentBag and m_slot intact; only the inventory flag
// and the weapon sets go. That lets ItemCliInvAttachBag take the bag on again with its contents.
void ItemCliInvDetachBag(CInventory* inv, CBag* bag) {
    for (CItem* item : bag->m_items) {
        if (!item)
            continue;
        item->m_flags &= ~ITEM_FLAG_INTERNAL_INVENTORY;
        if (item->m_equipSetMask)
            ItemCliInvRemoveFromEquipSets(inv, item);
    }
    if (bag->m_bagType == ITEM_BAG_TYPE_EQUIP) {
        ASSERTMSG(inv->m_bagEquip, "m_bagEquip");
        inv->m_bagEquip = nullptr;
    } else {
        ASSERTMSG(bag->m_bagSlot < ITEM_BAG_SLOTS, "bagSlot < ITEM_BAG_SLOTS");
        ASSERTMSG(inv->m_bag[bag->m_bagSlot], "m_bag[bagSlot]");
        inv->m_bag[bag->m_bagSlot] = nullptr;
    }
    if (bag->m_bagType == ITEM_BAG_TYPE_STORAGE)
        --inv->m_storageBagCount;
    // The inventory is passed on by hand, as the bag no longer names it when the removal messages
    // are built.
    bag->m_inventory = nullptr;
    AnnounceRemoval(inv, bag);
}

// Unlike ItemCliInvDetachBag, this leaves the items' flags, their weapon sets and the storage
// count alone. The slot is unsigned, so checking the upper bound covers the whole range 0 to 4.
void ItemCliInvDetachFormedBag(CInventory* inv, CBag* bag) {
    ASSERTMSG(bag->m_bagSlot <= ITEM_BAG_SLOT_BASIC_LAST,
              "bagSlot >= ITEM_BAG_SLOT_BASIC_FIRST && bagSlot <= ITEM_BAG_SLOT_BASIC_LAST");
    inv->m_bag[bag->m_bagSlot] = nullptr;
    bag->m_inventory           = nullptr;
    AnnounceRemoval(inv, bag);
}

// The slot must be empty and the item out of any other bag, since its old slot is not cleared
// here; ItemCliInvMoveItem does both steps. A null inventory is allowed and is sent as id 0.
void ItemCliInvPutItem(CInventory* inv, CItem* item, CBag* bag, uint32_t slot) {
    ASSERTMSG(bag, "bagParent");
    ASSERT(slot < bag->m_items.Count());
    ASSERTMSG(!bag->m_items[slot], "!bagParent->GetItem(slot)");
    bag->m_items[slot] = item;
    ++bag->m_itemCount;
    // The item's side is set before the broadcast because ItemCliInvIsItemActive reads m_parentBag
    // and m_slot.
    item->m_flags |= ITEM_FLAG_INTERNAL_INVENTORY;
    item->m_parentBag = bag;
    item->m_slot      = uint8_t(slot);
    switch (bag->m_bagType) {
    case ITEM_BAG_TYPE_EQUIP:
        Broadcast(ITEM_UI_EQUIPPED, {IdOf(inv), item->m_itemId, slot, ItemCliInvIsItemActive(inv, item)});
        // 1 - slot is the other hand: 0 gives 1 and 1 gives 0. A two-handed weapon put in slot 0,
        // for example, makes the item in slot 1 inactive, so that one is announced again.
        if (slot <= 1)
            RefreshWeaponPosition(inv, 1 - slot);
        break;
    case ITEM_BAG_TYPE_BASIC:
    case ITEM_BAG_TYPE_AUX:
    case ITEM_BAG_TYPE_STORAGE:
    case ITEM_BAG_TYPE_SLOT5: Broadcast(ITEM_UI_ITEM_ADDED, {IdOf(inv), item->m_itemId, bag->m_bagSlot, slot}); break;
    default: break;
    }
    if (bag->m_bagType == ITEM_BAG_TYPE_EQUIP && slot <= 1)
        SyncCurrentSet(inv);
}

// The slot comes as a value of its own because Unplace resets m_slot to 0, while the messages
// after it still need the old number.
void ItemCliInvRemoveFromBag(CInventory* inv, CItem* item, CBag* bag, uint32_t slot) {
    ASSERTMSG(bag, "bag");
    ASSERT(slot < bag->m_items.Count());
    ASSERTMSG(bag->m_items[slot] == item, "bag->GetItem(slot) == item");
    bag->m_items[slot] = nullptr;
    --bag->m_itemCount;
    Unplace(item);
    if (bag->m_bagType == ITEM_BAG_TYPE_EQUIP) {
        Broadcast(ITEM_UI_UNEQUIPPED, {IdOf(inv), item->m_itemId, slot});
        if (slot <= 1)
            RefreshWeaponPosition(inv, 1 - slot);
    }
    // The range 1 to 5 includes equipment, so taking off an item sends both the unequipped and the
    // item-removed message. ItemCliInvPutItem sends just one message for equipping.
    if (bag->m_bagType >= ITEM_BAG_TYPE_BASIC && bag->m_bagType <= ITEM_BAG_TYPE_SLOT5)
        Broadcast(ITEM_UI_ITEM_REMOVED, {IdOf(inv), item->m_itemId, bag->m_bagSlot, slot});
    if (bag->m_bagType == ITEM_BAG_TYPE_EQUIP && slot <= 1)
        SyncCurrentSet(inv);
}

// Taking a weapon out of equipment slot 0 or 1 already drops it from the current set through
// SyncCurrentSet. The second step handles the sets that still hold it.
void ItemCliInvRemoveItem(CInventory* inv, CItem* item) {
    if (item->m_parentBag)
        ItemCliInvRemoveFromBag(inv, item, item->m_parentBag, item->m_slot);
    if (item->m_equipSetMask)
        ItemCliInvRemoveFromEquipSets(inv, item);
}

// The removal runs first, so the target may be the slot the item already lies in. An item moved to
// storage leaves its weapon sets; in a move between other bags the sets other than the current one
// keep it.
void ItemCliInvMoveItem(CInventory* inv, CItem* item, CBag* bag, uint32_t slot) {
    if (item->m_parentBag)
        ItemCliInvRemoveFromBag(inv, item, item->m_parentBag, item->m_slot);
    ItemCliInvPutItem(inv, item, bag, slot);
    if (bag->m_bagType == ITEM_BAG_TYPE_STORAGE)
        ItemCliInvRemoveFromEquipSets(inv, item);
}

void ItemCliInvSwapItems(CInventory* inv, CItem* item1, CItem* item2) {
    ASSERTMSG(item1->m_parentBag, "item1->IsInInventory()");
    ASSERTMSG(item2->m_parentBag, "item2->IsInInventory()");
    CBag*          bag1 = item1->m_parentBag;
    CBag*          bag2 = item2->m_parentBag;
    // Places are saved before anything moves, because removal clears them in the items.
    const uint32_t slot1 = item1->m_slot, slot2 = item2->m_slot;
    // The test is crossed on purpose: if bag1 is storage, item2 is the one about to land there and
    // must leave its weapon sets.
    if (bag1->m_bagType == ITEM_BAG_TYPE_STORAGE)
        ItemCliInvRemoveFromEquipSets(inv, item2);
    if (bag2->m_bagType == ITEM_BAG_TYPE_STORAGE)
        ItemCliInvRemoveFromEquipSets(inv, item1);
    // Both items come out before either goes in, as ItemCliInvPutItem asserts an empty slot. With
    // item1 at slot 3 and item2 at slot 7 of another bag, both slots are null before item1 takes 7
    // and item2 takes 3.
    ItemCliInvRemoveFromBag(inv, item1, bag1, slot1);
    ItemCliInvRemoveFromBag(inv, item2, bag2, slot2);
    ItemCliInvPutItem(inv, item1, bag2, slot2);
    ItemCliInvPutItem(inv, item2, bag1, slot1);
}

// Either slot may be empty, which makes this a plain move. Items need no change, since they point
// at their bag and read its slot from there.
void ItemCliInvSwapBagSlots(CInventory* inv, uint32_t slot1, uint32_t slot2) {
    ASSERTMSG(slot1 <= ITEM_BAG_SLOT_BASIC_LAST,
              "slot1 >= ITEM_BAG_SLOT_BASIC_FIRST && slot1 <= ITEM_BAG_SLOT_BASIC_LAST");
    ASSERTMSG(slot2 <= ITEM_BAG_SLOT_BASIC_LAST,
              "slot2 >= ITEM_BAG_SLOT_BASIC_FIRST && slot2 <= ITEM_BAG_SLOT_BASIC_LAST");
    CBag* bag1 = inv->m_bag[slot1];
    CBag* bag2 = inv->m_bag[slot2];
    inv->m_bag[slot1] = bag2;
    inv->m_bag[slot2] = bag1;
    if (bag1)
        bag1->m_bagSlot = slot2;
    if (bag2)
        bag2->m_bagSlot = slot1;
    Broadcast(ITEM_UI_BAG_SLOTS_SWAPPED, {IdOf(inv), slot1, slot2});
}

// Cut-off items are removed while their slots still exist, and leave their weapon sets too. When
// growing, the first loop does nothing and the added slots are nulled: from 20 to 25, Zero covers
// five slots from index 20.
void ItemCliInvResizeBag(CInventory* inv, CBag* bag, uint32_t count) {
    for (uint32_t slot = count; slot < bag->m_items.Count(); ++slot)
        if (CItem* item = bag->m_items[slot])
            ItemCliInvRemoveItem(inv, item);
    const uint32_t old = bag->m_items.Count();
    bag->m_items.SetCount(count);
    if (count > old)
        bag->m_items.Zero(old, count - old);
    Broadcast(ITEM_UI_BAG_RESIZED, {IdOf(inv), bag->m_bagSlot, count});
}

// Closes the gaps and keeps the items' order: A, null, B, null, C becomes A, B, C, null, null. The
// target never passes the source, so no item is overwritten, and m_itemCount stays right because
// nothing enters or leaves.
void ItemCliInvCompactBag(CInventory* inv, CBag* bag) {
    uint32_t to = 0;
    for (uint32_t from = 0; from < bag->m_items.Count(); ++from) {
        CItem* item = bag->m_items[from];
        if (!item)
            continue;
        if (from != to) {
            bag->m_items[to]   = item;
            bag->m_items[from] = nullptr;
            item->m_slot       = uint8_t(to);
        }
        ++to;
    }
    if (bag->m_bagType == ITEM_BAG_TYPE_BASIC)
        Broadcast(ITEM_UI_BAG_COMPACTED, {IdOf(inv), bag->m_bagSlot});
}

// The sum is modulo 2^32, so a decrease can be passed as a wrapped value: 100 plus 0xfffffff6
// gives 90. The message carries the new total, not the change.
void ItemCliInvAddGold(CInventory* inv, uint32_t delta) {
    inv->m_gold += delta;
    Broadcast(ITEM_UI_GOLD, {IdOf(inv), inv->m_gold});
}

void ItemCliInvAddStorageGold(CInventory* inv, uint32_t delta) {
    inv->m_storageGold += delta;
    Broadcast(ITEM_UI_STORAGE_GOLD, {IdOf(inv), inv->m_storageGold});
}

// A null item puts the bundle down. Both hands are announced again because the active state of
// each depends on m_bundle.
void ItemCliInvSetBundle(CInventory* inv, CItem* item) {
    inv->m_bundle = item;
    RefreshWeaponPosition(inv, 0);
    RefreshWeaponPosition(inv, 1);
}

// Other agents' inventories keep no weapon sets. Each item's mask has bit 1 << set, so set 2 is
// the value 4. The mask messages go out before the pair is stored; the closing set message comes
// after both positions are written, and is sent even if neither changed.
void ItemCliInvSetEquipSet(CInventory* inv, uint32_t set, CItem* weapon, CItem* offhand) {
    if (inv->m_isOther)
        return;
    ASSERTMSG(set < ITEM_PLAYER_EQUIP_SETS, "set < ITEM_PLAYER_EQUIP_SETS");
    CItem* const wanted[2] = {weapon, offhand};
    for (uint32_t position = 0; position < 2; ++position) {
        CItem*& stored = inv->m_equipSet[set][position];
        if (stored == wanted[position])
            continue;
        if (stored) {
            stored->m_equipSetMask &= ~(1u << set);
            Broadcast(ITEM_UI_SET_MASK, {IdOf(inv), stored->m_itemId, stored->m_equipSetMask});
        }
        if (CItem* item = wanted[position]) {
            item->m_equipSetMask |= 1u << set;
            Broadcast(ITEM_UI_SET_MASK, {IdOf(inv), item->m_itemId, item->m_equipSetMask});
        }
        stored = wanted[position];
    }
    Broadcast(ITEM_UI_EQUIP_SET, {IdOf(inv), set});
}

// Changes the index alone and moves no items. Later changes to the weapon slots are written to the
// new current set, so the order of this call and the weapon moves decides which set receives the
// pair.
void ItemCliInvSetCurrentSet(CInventory* inv, uint32_t set) {
    if (inv->m_isOther)
        return;
    ASSERTMSG(set < ITEM_PLAYER_EQUIP_SETS, "set < ITEM_PLAYER_EQUIP_SETS");
    if (set == inv->m_currentSet)
        return;
    inv->m_currentSet = set;
    Broadcast(ITEM_UI_CURRENT_SET, {IdOf(inv), set});
}

// Only items whose type belongs in equipment slot 0 or 1 can be in a set. Each set named in the
// mask is rewritten with the other hand kept: mask 5 for an off-hand item clears position 1 of
// sets 0 and 2.
void ItemCliInvRemoveFromEquipSets(CInventory* inv, CItem* item) {
    if (!inv || inv->m_isOther)
        return;
    const uint32_t position = ItemCliTypeGetEquipSlot(item->m_data.type);
    if (position > 1)
        return;
    const uint32_t mask = item->m_equipSetMask;
    ASSERTMSG(!(mask & ~ITEM_EQUIP_SET_MASK), "!(setMask & ~ITEM_EQUIP_SET_MASK)");
    for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
        if (!(mask & (1u << set)))
            continue;
        CItem* const* pair = inv->m_equipSet[set];
        if (position == 0)
            ItemCliInvSetEquipSet(inv, set, nullptr, pair[1]);
        else
            ItemCliInvSetEquipSet(inv, set, pair[0], nullptr);
    }
}

// Meant for equipped items: the bag's type is not checked. A held bundle makes both weapon slots
// inactive, and a two-handed weapon in slot 0 makes slot 1 inactive; an item in a later slot is
// active. The result is a number because it goes straight into a message.
uint32_t ItemCliInvIsItemActive(const CInventory* inv, const CItem* item) {
    if (!inv || !item->IsInInventory() || !item->m_parentBag)
        return 0;
    if (item->m_slot == 0)
        return inv->m_bundle ? 0 : 1;
    if (item->m_slot == 1) {
        const CItem* main = EquipAt(inv, 0);
        return !inv->m_bundle && !(main && (main->m_data.flags & ITEM_FLAG_TWO_HANDED)) ? 1 : 0;
    }
    return 1;
}

void ItemCliInvSetEquipSpec(CInventory* inv, uint32_t count, const uint32_t entries[][7]) {
    ASSERTMSG(inv->m_equipSpec, "m_equipSpec");
    ItemClient::CEquipSpec* spec = inv->m_equipSpec.get();
    *spec                        = {};
    // The count is kept as given, even above 7, while the copying stops at seven entries. Words
    // the loop doesn't reach stay 0 from the reset: with an unlock count of 2, words 3 and 4 are
    // copied and word 5 remains 0.
    spec->count                  = count;
    for (uint32_t i = 0; i < count && i < ITEM_EQUIP_SPEC_ENTRIES; ++i) {
        const uint32_t unlocks = entries[i][2];
        spec->entries[i][0]    = entries[i][0];
        spec->entries[i][1]    = entries[i][1];
        spec->entries[i][2]    = unlocks;
        for (uint32_t u = 0; u < unlocks && u < ITEM_UPGRADE_SLOTS; ++u)
            spec->entries[i][3 + u] = entries[i][3 + u];
        spec->entries[i][6] = entries[i][6];
    }
    spec->ready = 1;
    Broadcast(ITEM_UI_EQUIP_SPEC, {IdOf(inv)});
}

// Relies on m_itemCount matching the filled slots. ITEM_BAG_SLOT_NONE means that there is no basic
// bag or that none has room.
uint32_t ItemCliInvFindDefaultBagSlot(const CInventory* inv) {
    for (uint32_t slot = ITEM_BAG_SLOT_BASIC_FIRST; slot <= ITEM_BAG_SLOT_BASIC_LAST; ++slot)
        if (const CBag* bag = inv->m_bag[slot]; bag && bag->m_itemCount < bag->m_items.Count())
            return slot;
    return ITEM_BAG_SLOT_NONE;
}

// Taking the item out of its bag comes first, while the record is whole, because the messages
// carry its id.
void ItemCliInvForgetItem(CItem* item) {
    if (CBag* bag = item->m_parentBag)
        ItemCliInvRemoveFromBag(bag->m_inventory, item, bag, item->m_slot);
    if (CBag* bag = item->m_formedBag; bag && bag->m_item == item)
        bag->m_item = nullptr;
    item->m_formedBag = nullptr;
    // An item has no list of the inventories that name it, so all are searched. These pointers are
    // cleared directly, with no set or bundle message.
    for (auto& [id, inv] : ItemCliGetContext()->inventoryTable) {
        if (inv->m_bundle == item)
            inv->m_bundle = nullptr;
        for (auto& set : inv->m_equipSet)
            for (CItem*& held : set)
                if (held == item)
                    held = nullptr;
    }
    item->m_equipSetMask = 0;
    // Also covers an item that was in no bag slot but still had the inventory flag, such as one
    // that formed an attached bag.
    Unplace(item);
}

void ItemCliInvResetAll() {
    ItemCliContext* context = ItemCliGetContext();
    // Each destroy erases its own table entry, which is what ends the loop; it depends on the
    // table key being the record's m_inventoryId.
    while (!context->inventoryTable.empty())
        ItemCliInventoryDestroy(context->inventoryTable.begin()->second.get());
    // What is left are bags attached to no inventory. They are deleted directly, and both arrays
    // are cleared together, since an old free index would point outside the emptied m_bagArray.
    for (CBag* bag : context->m_bagArray) {
        if (!bag)
            continue;
        for (CItem* item : bag->m_items)
            if (item)
                Unplace(item);
        if (bag->m_item && bag->m_item->m_formedBag == bag)
            bag->m_item->m_formedBag = nullptr;
        delete bag;
    }
    context->m_bagArray.Clear();
    context->freeBagIndexes.Clear();
}

void ItemCliBroadcast(uint32_t code, std::initializer_list<uint32_t> words) {
    // The array lives on the stack, so its address is good only until this function returns. An
    // empty list passes 0 in place of the address.
    uintptr_t payload[5] = {};  // UI payloads are pointer-sized words
    size_t    n          = 0;
    for (uint32_t w : words)
        payload[n++] = w;
    FrameBroadcastMsg(code, n ? reinterpret_cast<uintptr_t>(payload) : 0, 0);
}

// ---- Queries ----

bool ItemCliHasInventory() {
    return Player();
}

uint32_t ItemCliGetPlayerInventoryId() {
    return PlayerAsserted()->m_inventoryId;
}

uint32_t ItemCliGetOwnerInventory(ItemId itemId) {
    const CItem* item = ItemCliItemFind(itemId);
    if (!item)
        return 0;
    // An item that forms a bag may lie in no slot itself, so the owner is then read from the bag
    // it forms. An unknown item, a loose one or one in an unattached bag gives 0.
    const CBag* bag = item->m_parentBag ? item->m_parentBag : item->m_formedBag;
    return bag ? IdOf(bag->m_inventory) : 0;
}

uint32_t ItemCliGetGold() {
    return PlayerAsserted()->m_gold;
}

uint32_t ItemCliGetStorageGold() {
    return PlayerAsserted()->m_storageGold;
}

uint32_t ItemCliGetStorageBagCount() {
    return PlayerAsserted()->m_storageBagCount;
}

uint32_t ItemCliGetBagId(int32_t bagSlot) {
    // -1 is accepted here as "no bag" and must be caught before PlayerBagAt, which asserts on
    // negative slots.
    if (bagSlot == -1)
        return 0;
    const CBag* bag = PlayerBagAt(bagSlot);
    return bag ? bag->m_bagId : 0;
}

ItemId ItemCliBagGetItemId(int32_t bagSlot) {
    const CBag* bag = PlayerBagAt(bagSlot);
    return bag ? IdOf(bag->m_item) : 0;
}

uint32_t ItemCliBagGetItemCount(int32_t bagSlot) {
    const CBag* bag = PlayerBagAt(bagSlot);
    return bag ? bag->m_itemCount : 0;
}

uint32_t ItemCliBagGetSlotCount(int32_t bagSlot) {
    const CBag* bag = PlayerBagAt(bagSlot);
    return bag ? bag->m_items.Count() : 0;
}

// Entry i is the item in slot i, with 0 for an empty slot. Without a bag the array is left as it
// was, so old contents remain.
void ItemCliBagGetItems(int32_t bagSlot, TArray<ItemId>* items) {
    const CBag* bag = PlayerBagAt(bagSlot);
    if (!bag)
        return;
    items->SetCount(bag->m_items.Count());
    for (uint32_t slot = 0; slot < bag->m_items.Count(); ++slot)
        (*items)[slot] = IdOf(bag->m_items[slot]);
}

uint32_t ItemCliGetBagSlot(ItemId itemId) {
    const CItem* item = ItemAsserted(itemId, "ptr");
    return item->m_parentBag ? item->m_parentBag->m_bagSlot : ITEM_BAG_SLOT_NONE;
}

// 0 is also the answer for an item in no bag, as Unplace resets the slot.
uint32_t ItemCliGetSlot(ItemId itemId) {
    return ItemAsserted(itemId, "item")->m_slot;
}

bool ItemCliIsInInventory(ItemId itemId) {
    return ItemAsserted(itemId, "item")->IsInInventory();
}

void ItemCliGetContainedBag(ItemId itemId, uint32_t* bagSlot, uint32_t* count) {
    const CItem* item = ItemAsserted(itemId, "ptr");
    *bagSlot          = ITEM_BAG_SLOT_NONE;
    *count            = 0;
    // The count is of items inside the bag, not of its slots.
    if (item->m_data.type == ITEM_TYPE_BAG && item->m_formedBag) {
        *bagSlot = item->m_formedBag->m_bagSlot;
        *count   = item->m_formedBag->m_itemCount;
    }
}

bool ItemCliIsInventoryBagSlot(int32_t bagSlot) {
    return bagSlot >= int32_t(ITEM_BAG_SLOT_BASIC_FIRST) && bagSlot <= int32_t(ITEM_BAG_SLOT_BASIC_LAST);
}

ItemId ItemCliGetEquippedItem(uint32_t inventoryId, uint32_t equipSlot, uint32_t* active) {
    const CInventory* inv = ItemCliInventoryFind(inventoryId);
    ASSERTMSG(inv, "inventory");
    ASSERTMSG(equipSlot < ITEM_EQUIP_SLOTS, "slot < ITEM_EQUIP_SLOTS");
    const CItem* item = EquipAt(inv, equipSlot);
    *active           = item ? ItemCliInvIsItemActive(inv, item) : 0;
    return IdOf(item);
}

uint32_t ItemCliGetEquipSlotOfItem(ItemId itemId) {
    const CItem* item = ItemAsserted(itemId, "ptr");
    // ITEM_EQUIP_SLOTS, one past the last valid slot, stands for an item that is not equipped.
    return item->m_parentBag && item->m_parentBag->m_bagType == ITEM_BAG_TYPE_EQUIP ? item->m_slot
                                                                                    : ITEM_EQUIP_SLOTS;
}

uint32_t ItemCliGetCurrentEquipSet() {
    return PlayerAsserted()->m_currentSet;
}

void ItemCliGetEquipSetItems(uint32_t set, ItemId pair[2]) {
    ASSERTMSG(set < ITEM_PLAYER_EQUIP_SETS, "set < ITEM_PLAYER_EQUIP_SETS");
    const CInventory* inv = PlayerAsserted();
    const CItem*      w   = inv->m_equipSet[set][0];
    pair[0]               = IdOf(w);
    // Beside a two-handed weapon the off-hand is reported as 0, though the set still stores it.
    pair[1]               = w && (w->m_data.flags & ITEM_FLAG_TWO_HANDED) ? 0 : IdOf(inv->m_equipSet[set][1]);
}

uint32_t ItemCliGetEquipSetMask(ItemId itemId) {
    return ItemAsserted(itemId, "ptr")->m_equipSetMask;
}

// Takes bag slots 0 to 4 in order and then the equipment; storage and the other bags are left out.
// The limit is tested before each slot, so a maximum of 0 writes no item, and a full result does
// not say whether more were left.
void ItemCliInventoryCollectItems(uint32_t inventoryId, uint32_t maximum, ItemId items[], uint32_t* count) {
    const CInventory* inv = ItemCliInventoryFind(inventoryId);
    ASSERTMSG(inv, "inventory");
    *count = 0;
    for (uint32_t slot = ITEM_BAG_SLOT_BASIC_FIRST; slot <= ITEM_BAG_SLOT_BASIC_LAST; ++slot) {
        const CBag* bag = inv->m_bag[slot];
        if (!bag)
            continue;
        for (const CItem* item : bag->m_items) {
            if (*count >= maximum)
                return;
            if (item)
                items[(*count)++] = item->m_itemId;
        }
    }
    if (const CBag* bag = inv->m_bagEquip) {
        for (const CItem* item : bag->m_items) {
            if (*count >= maximum)
                return;
            if (item)
                items[(*count)++] = item->m_itemId;
        }
    }
}

// Walks the player's items of one def: pass 0 to start, then the id returned last, until 0 comes
// back. After an item at slot 4 of bag 1 the search resumes at slot 5, then goes on with the next
// bag from slot 0. It ends at the first bag in the row that isn't basic.
ItemId ItemCliFindNextItemByDef(uint32_t def, ItemId prevItemId) {
    const CInventory* inv   = PlayerAsserted();
    const CBag*       bag   = nullptr;
    uint32_t          start = 0;
    if (prevItemId) {
        const CItem* prev = ItemAsserted(prevItemId, "prevItem");
        bag               = prev->m_parentBag;
        ASSERTMSG(bag && bag->m_inventory == inv, "prevItem->GetInventory() == this");
        if (bag->m_bagType != ITEM_BAG_TYPE_BASIC)
            return 0;
        start = prev->m_slot + 1u;
    } else {
        for (uint32_t slot = 0; slot < ITEM_BAG_SLOTS && !bag; ++slot) {
            const CBag* b = inv->m_bag[slot];
            if (!b)
                continue;
            if (b->m_bagType > ITEM_BAG_TYPE_BASIC)
                return 0;
            bag = b;
        }
        if (!bag)
            return 0;
    }
    for (;;) {
        for (uint32_t slot = start; slot < bag->m_items.Count(); ++slot)
            if (const CItem* item = bag->m_items[slot]; item && item->m_def == def)
                return item->m_itemId;
        const CBag* next = nullptr;
        // Continues from the bag's own m_bagSlot, which must therefore match its place in the row;
        // ItemCliInvSwapBagSlots keeps the two in step.
        for (uint32_t slot = bag->m_bagSlot + 1; slot < ITEM_BAG_SLOTS && !next; ++slot) {
            const CBag* b = inv->m_bag[slot];
            if (!b)
                continue;
            if (b->m_bagType > ITEM_BAG_TYPE_BASIC)
                return 0;
            next = b;
        }
        if (!next)
            return 0;
        bag   = next;
        start = 0;
    }
}

uint32_t ItemCliGetEquipSpec(uint32_t inventoryId, uint32_t buffer[ITEM_EQUIP_SPEC_WORDS]) {
    const CInventory* inv = ItemCliInventoryFind(inventoryId);
    ASSERTMSG(inv, "inventory");
    const ItemClient::CEquipSpec* spec = inv->m_equipSpec.get();
    // Until a spec has been stored the caller gets 50 zero words and the result 0.
    if (!spec || !spec->ready) {
        for (uint32_t i = 0; i < ITEM_EQUIP_SPEC_WORDS; ++i)
            buffer[i] = 0;
        return 0;
    }
    buffer[0] = spec->count;
    for (uint32_t i = 0; i < ITEM_EQUIP_SPEC_ENTRIES; ++i)
        for (uint32_t w = 0; w < 7; ++w)
            buffer[1 + i * 7 + w] = spec->entries[i][w];
    return 1;
}

// An unknown inventory gives false here, where ItemCliGetEquipSpec asserts.
bool ItemCliIsEquipSpecReady(uint32_t inventoryId) {
    const CInventory* inv = ItemCliInventoryFind(inventoryId);
    return inv && inv->m_equipSpec && inv->m_equipSpec->ready;
}
