/*
 * Applies the server's item messages to the client's items, bags and inventories, and packs item
 * actions into outgoing requests. ItemCliRegisterMessages gives the channel a row table whose rows
 * share the handler Dispatch, which finds the format by id, decodes the fields and hands them to
 * Handle. The handlers resolve ids through lookups that log and count a failure, then call the
 * shared item functions and broadcast UI codes. Some messages build on earlier calls: market
 * entries wait in a staging list until message 344 claims them, and an equipment spec is taken
 * only after a request has created its holder.
 */
#include "Client/Item/Cli/ItCliMsg.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvAgentItem.h"
#include "Client/AgentView/AvItem.h"
#include "Client/Const/ConstItem.h"
#include "Client/Const/ConstItemPvp.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Item/Cli/ItCliAssign.h"
#include "Client/Item/Cli/ItCliFile.h"
#include "Client/Item/Cli/ItemCliContext.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Engine/Frame/Frame.h"
#include "Net/Msg/MsgFields.h"
#include "Net/Msg/MsgSchemas.h"

using ItemClient::CBag;
using ItemClient::CInventory;
using ItemClient::CItem;

namespace {

constexpr uint32_t DATA_FLAG_CLEARED_BY_345 = 0x2000;
constexpr uint32_t CUSTOM_TEXT_CHARS       = 32;
// Longest book string without its terminator; On312 adds one for that. The other two text sizes
// are whole buffer sizes.
constexpr uint32_t BOOK_STRING_CHARS       = 8;
constexpr uint32_t NAME_TEXT_CHARS         = 64;
constexpr uint32_t CODE_WORDS_MAX          = 64;
// Words per entry of message 348. Word 2 of an entry is the unlock count, which On348 limits.
constexpr uint32_t SPEC_GROUP_WORDS        = 7;

constexpr uint32_t MAX_ROWS = 64;
// Each row gets the same handler, so the id inside the message selects the work, not the row it
// came in on.
MsgRecvRow         s_recvRows[MAX_ROWS];

ItemCliContext* Ctx() {
    return ItemCliGetContext();
}

// Logs the reason and raises the count behind ItemCliGetDroppedCount. A reason longer than the
// buffer is cut by vsnprintf. The void result lets a handler end with "return Drop(...)". Some
// handlers raise the count themselves, without a log line from here, when a called item function
// reports failure.
void Drop(uint32_t msgId, const char format[], ...) {
    char    reason[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof(reason), format, args);
    va_end(args);
    LogMsg(LOG_ERROR, "Item: message %u dropped: %s", msgId, reason);
    ++Ctx()->droppedCount;
}

void Broadcast(uint32_t code, std::initializer_list<uint32_t> words) {
    ItemCliBroadcast(code, words);
}

// Both ends are inclusive, so the table below has 365 - 309 + 1 = 57 places. A new id outside this
// range needs these bounds widened, or FormatOf will not find it.
constexpr uint32_t FIRST_RECV_ID = 309, LAST_RECV_ID = 365;

constexpr uint32_t RECV_ROWS = LAST_RECV_ID - FIRST_RECV_ID + 1;

// The receive formats by id, with their field offsets, worked out once.
struct RecvFormat {
    // Stays null for an id in the range that has no schema; FormatOf then reports it as unknown.
    const MsgSendRow* row = nullptr;
    MsgFieldLayout    layout;
};
// The lambda runs on the first call only and files each schema under its id, so message 319 sits
// at index 10. Later calls are a plain index. An unknown id gives null, on which Dispatch does
// nothing.
const RecvFormat* FormatOf(uint32_t msgId) {
    static const auto* s_formats = [] {
        static std::array<RecvFormat, RECV_ROWS> formats{};
        for (uint32_t i = 0; i < g_msgGameItemRecvCount; ++i) {
            const uint32_t id = g_msgGameItemRecv[i].format[0];
            if (id >= FIRST_RECV_ID && id <= LAST_RECV_ID) {
                formats[id - FIRST_RECV_ID].row = &g_msgGameItemRecv[i];
                MsgFieldLayoutInit(&formats[id - FIRST_RECV_ID].layout, g_msgGameItemRecv[i]);
            }
        }
        return &formats;
    }();
    // Must come before the index below, since a smaller id would wrap round in the unsigned
    // subtraction.
    if (msgId < FIRST_RECV_ID || msgId > LAST_RECV_ID)
        return nullptr;
    const RecvFormat& f = (*s_formats)[msgId - FIRST_RECV_ID];
    return f.row ? &f : nullptr;
}

// The decoded record of a format with one repeat group: its count and its
// entries (one 32-bit slot per field). The fields before it are numbers and
// strings only.
const uint8_t* Group(const void* msg, const MsgSendRow& row, uint32_t* count) {
    // Starts past the 4-byte id, which is why the loop begins at field 1. A number takes 4 bytes
    // and a string its full capacity at 2 bytes a character, whatever its length: a number and
    // then an 8-character string put the count at 4 + 4 + 16 = 24, and the entries at 28.
    uint32_t offset = 4;
    for (uint32_t f = 1; f < row.count; ++f) {
        const uint32_t code = row.format[f];
        if (MSG_FIELD_TYPE_GET(code) == MSG_FIELD_STRUCT)
            break;
        offset += MSG_FIELD_TYPE_GET(code) == MSG_FIELD_STRING ? 2 * MSG_FIELD_COUNT_GET(code) : 4;
    }
    const uint8_t* record = static_cast<const uint8_t*>(msg);
    std::memcpy(count, record + offset, 4);
    return record + offset + 4;
}

// Copies the bytes instead of casting the pointer, so the record needs no particular alignment.
uint32_t Word(const uint8_t* at, uint32_t index) {
    uint32_t v;
    std::memcpy(&v, at + 4 * index, 4);
    return v;
}

// ---- Lookups that drop the message when they fail ----

CItem* ItemOr(uint32_t msgId, ItemId itemId, const char* what) {
    CItem* item = ItemCliItemFind(itemId);
    if (!item)
        Drop(msgId, "%s %u does not exist", what, itemId);
    return item;
}

CInventory* InventoryOr(uint32_t msgId, uint32_t inventoryId) {
    CInventory* inv = ItemCliInventoryFind(inventoryId);
    if (!inv)
        Drop(msgId, "inventory %u does not exist", inventoryId);
    return inv;
}

CBag* BagOr(uint32_t msgId, uint32_t bagId, const char* what) {
    CBag* bag = ItemCliBagFind(bagId);
    if (!bag)
        Drop(msgId, "%s %u does not exist", what, bagId);
    return bag;
}

// Tests the range before it indexes. An occupied slot passes only when the occupant is the mover
// itself, so message 331 may name the slot its item already has. With a null mover, whatever lies
// in the slot is a conflict.
bool SlotFree(uint32_t msgId, const CBag* bag, uint32_t slot, const CItem* mover) {
    if (slot >= bag->m_items.Count()) {
        Drop(msgId, "slot %u of bag %u, which has %u", slot, bag->m_bagId, bag->m_items.Count());
        return false;
    }
    if (bag->m_items[slot] && bag->m_items[slot] != mover) {
        Drop(msgId, "slot %u of bag %u is taken by item %u", slot, bag->m_bagId, bag->m_items[slot]->m_itemId);
        return false;
    }
    return true;
}

// The link must hold from both sides: the bag names the inventory, and the inventory holds the bag
// as equipment bag or in the slot the bag claims. The range test shields the array index from a
// bag whose slot lies outside it.
bool Attached(const CInventory* inv, const CBag* bag) {
    return bag->m_inventory == inv &&
           (inv->m_bagEquip == bag || (bag->m_bagSlot < ITEM_BAG_SLOTS && inv->m_bag[bag->m_bagSlot] == bag));
}

// ---- Item records ----

ItemDescribeArgs DescribeArgs(const MsgFields& m) {
    // Fields 1 to 9 are passed by position, so their order must stay in step with
    // ItemDescribeArgs.
    return {m.U(1), m.U(2), m.U(3), m.U(4), m.U(5), m.U(6), m.U(7), m.U(8), m.U(9)};
}

// Takes the first entry for the item out of each market list and tells the UI about the lists that
// changed. Lists that were never filled are null and skipped.
void DropMarketEntries(ItemId itemId) {
    ItemCliContext* c = Ctx();
    for (uint32_t list = 0; list < ITEM_MARKET_LISTS; ++list) {
        ItemClient::MarketList* l = c->marketLists[list].get();
        if (!l)
            continue;
        for (size_t i = 0; i < l->entries.size(); ++i) {
            if (l->entries[i].itemId != itemId)
                continue;
            // The last entry fills the gap, so the order of the list is not kept. Moving an entry
            // does no harm to the loop, as it ends right after.
            l->entries[i] = l->entries.back();
            l->entries.pop_back();
            Broadcast(ITEM_UI_MARKET_LIST, {list});
            break;
        }
    }
}

// The item id is field 1 in each caller's message, while the detail begins at field first: two
// numbers, the name, then the code group. That is field 10 behind the nine describing fields of
// 353 and 354, and field 2 in message 352, which carries detail alone.
bool SetDetail(const MsgFields& m, uint32_t first) {
    char16_t name[NAME_TEXT_CHARS];
    m.Text(first + 2, name, NAME_TEXT_CHARS);
    uint32_t       count = 0;
    const uint8_t* group = m.Group(&count);
    uint32_t       code[CODE_WORDS_MAX];
    for (uint32_t i = 0; i < count && i < CODE_WORDS_MAX; ++i)
        code[i] = Word(group, i);
    return ItemCliItemSetDetail(m.U(1), m.U(first), m.U(first + 1), name, count, code);
}

// Serves four messages that differ in two switches: 350 only describes, 351 replaces, 353 adds
// detail, and 354 does both. A file id of 0 is dropped before anything is touched.
void OnDescribe(uint32_t msgId, const MsgFields& m) {
    const ItemDescribeArgs args    = DescribeArgs(m);
    const bool             replace = msgId == 351 || msgId == 354;
    const bool             detail  = msgId == 353 || msgId == 354;
    if (!args.fileId) {
        Drop(msgId, "FileId=0, type=%u", args.type);
        return;
    }
    // The old item has to go before the describe below, or the new data would be laid over it. Its
    // market entries go with it, since they refer to it by id.
    if (replace && ItemCliValidate(args.itemId)) {
        ItemCliItemDestroy(args.itemId);
        DropMarketEntries(args.itemId);
    }
    bool existed = false;
    if (!ItemCliItemDescribe(args, &existed)) {
        ++Ctx()->droppedCount;
        return;
    }
    // Failed detail is counted, but the item stays described and the notice below is still sent.
    if (detail && !SetDetail(m, 10))
        ++Ctx()->droppedCount;
    // Only an item that was there before gets a change notice from here.
    if (existed)
        ItemCliItemNotifyChanged(ItemCliItemFind(args.itemId));
}

// Zero stands for no item on either side. With new 9 and old 7, item 7 is destroyed and announced
// first, then 9 is announced; 7 and 7 gives a single broadcast and leaves the item alone; two
// zeros do nothing. The new item is neither created nor looked up here. If the old one is unknown,
// the message ends there and the new id is not announced.
void On349(ItemId newId, ItemId oldId) {
    if (newId && newId == oldId) {
        Broadcast(0x100000fb, {newId});
        return;
    }
    if (oldId) {
        CItem* item = ItemOr(349, oldId, "item");
        if (!item)
            return;
        // Taken out of its bag before it is destroyed, so that no slot is left pointing at it. The
        // message names no inventory, so the bag's own is used.
        if (CBag* bag = item->m_parentBag)
            ItemCliInvRemoveItem(bag->m_inventory, item);
        ItemCliItemDestroy(oldId);
        Broadcast(0x100000f9, {oldId});
    }
    if (newId)
        Broadcast(0x100000f8, {newId});
}

// ---- Bags ----

void On319(const MsgFields& m) {
    CInventory* inv = InventoryOr(319, m.U(1));
    if (!inv)
        return;
    const uint32_t kind = m.U(2), bagId = m.U(4), size = m.U(5);
    const uint32_t slot     = ItemCliBagSlotOfKind(kind, m.U(3));
    CBag*          existing = ItemCliBagFind(bagId);
    // A bag that already has this id is no conflict, because it is about to be rebuilt. Both
    // conflict tests run before the release, so a dropped message leaves the old bag as it was.
    if (kind == ITEM_BAG_TYPE_EQUIP && inv->m_bagEquip && inv->m_bagEquip != existing)
        return Drop(319, "a second equipment bag %u for inventory %u", bagId, inv->m_inventoryId);
    if (kind != ITEM_BAG_TYPE_EQUIP && slot < ITEM_BAG_SLOTS && inv->m_bag[slot] && inv->m_bag[slot] != existing)
        return Drop(319, "bag slot %u of inventory %u is taken", slot, inv->m_inventoryId);
    if (existing)
        ItemCliBagRelease(existing);
    // No drop when the item is unknown: the bag is then set up with no item behind it, unlike in
    // On326, which insists on one.
    CItem* item = ItemCliItemFind(m.U(6));
    CBag*  bag  = ItemCliBagCreate();
    ItemCliBagInit(bag, kind, slot, bagId, size, item);
    if (item)
        item->m_flags |= ITEM_FLAG_INTERNAL_INVENTORY;
    ItemCliInvAttachBag(inv, bag);
}

// Turns an item lying in a bag into a bag of its own in the given bag slot. The item must exist
// and be placed, as its old place has to be cleared first.
void On326(const MsgFields& m) {
    CInventory* inv = InventoryOr(326, m.U(1));
    if (!inv)
        return;
    const uint32_t slot = m.U(2), bagId = m.U(3), size = m.U(4);
    CItem*         item = ItemOr(326, m.U(5), "item");
    if (!item)
        return;
    if (!item->m_parentBag)
        return Drop(326, "item %u lies in no bag", item->m_itemId);
    CBag* existing = ItemCliBagFind(bagId);
    if (slot >= ITEM_BAG_SLOTS)
        return Drop(326, "bag slot %u", slot);
    if (inv->m_bag[slot] && inv->m_bag[slot] != existing)
        return Drop(326, "bag slot %u of inventory %u is taken", slot, inv->m_inventoryId);
    // The item leaves its slot before it becomes a bag. The bag id is then looked up afresh, so
    // nothing depends on the earlier pointer having outlived the removal.
    ItemCliInvRemoveItem(inv, item);
    if ((existing = ItemCliBagFind(bagId)))
        ItemCliBagRelease(existing);
    CBag* bag = ItemCliBagCreate();
    ItemCliBagInit(bag, ITEM_BAG_TYPE_BASIC, slot, bagId, size, item);
    ItemCliInvAttachFormedBag(inv, bag, slot);
}

void On334(const MsgFields& m) {
    CBag* bag = BagOr(334, m.U(2), "bag");
    if (!bag)
        return;
    CInventory* inv = InventoryOr(334, m.U(1));
    if (!inv)
        return;
    if (!Attached(inv, bag))
        return Drop(334, "bag %u is not attached to inventory %u", bag->m_bagId, inv->m_inventoryId);
    // Cuts the item and the bag loose from each other on both sides before the detach, so neither
    // is left pointing at the other. A bag with no item skips this.
    if (CItem* former = bag->m_item) {
        former->m_formedBag = nullptr;
        bag->m_item         = nullptr;
    }
    ItemCliInvDetachBag(inv, bag);
}

void On339(const MsgFields& m) {
    CInventory* inv = InventoryOr(339, m.U(1));
    if (!inv)
        return;
    CItem* item = ItemOr(339, m.U(2), "item");
    if (!item)
        return;
    CBag* formed = item->m_formedBag;
    // Only a bag in a basic slot of this very inventory may turn back into an item. The slot is
    // tested first because it serves as the index in the last comparison.
    if (!formed || formed->m_bagSlot > ITEM_BAG_SLOT_BASIC_LAST || inv->m_bag[formed->m_bagSlot] != formed)
        return Drop(339, "item %u forms no bag in a basic bag slot of inventory %u", item->m_itemId,
                    inv->m_inventoryId);
    CBag* target = BagOr(339, m.U(3), "targetBag");
    if (!target)
        return;
    if (target == formed)
        return Drop(339, "bag %u put into itself", target->m_bagId);
    // The last test before any change: a message dropped up to here leaves the bag attached. The
    // mover is null because the item takes up no slot while it forms a bag.
    const uint32_t slot = m.U(4);
    if (!SlotFree(339, target, slot, nullptr))
        return;
    // The detach runs while the item and bag still point at each other; the links are cut next,
    // and only then is the item put into the target slot as an ordinary item.
    ItemCliInvDetachFormedBag(inv, formed);
    item->m_formedBag = nullptr;
    formed->m_item    = nullptr;
    ItemCliInvPutItem(inv, item, target, slot);
}

// Messages naming an inventory, a bag and a slot for one item.
void OnPlace(uint32_t msgId, const MsgFields& m) {
    CItem* item = ItemOr(msgId, m.U(2), "item");
    if (!item)
        return;
    CBag* bag = BagOr(msgId, m.U(3), "bag");
    if (!bag)
        return;
    CInventory* inv = InventoryOr(msgId, m.U(1));
    if (!inv)
        return;
    const uint32_t slot = m.U(4);
    // 318 places an item that lies nowhere yet, while 331 moves one, so only 318 objects to an
    // existing parent bag.
    if (msgId == 318) {
        if (item->m_parentBag)
            return Drop(318, "item %u already lies in bag %u", item->m_itemId, item->m_parentBag->m_bagId);
        if (!SlotFree(318, bag, slot, nullptr))
            return;
        ItemCliInvPutItem(inv, item, bag, slot);
        // Asked for on placement only; a later move by 331 does not request the composite again.
        if (item->m_data.flags & ITEM_FLAG_COMPOSITE)
            ItemCliFileTableRequestComposite(item->m_data.fileId);
        return;
    }
    // An item that forms a bag cannot lie in that same bag. An item with no formed bag passes,
    // since bag is not null here.
    if (bag == item->m_formedBag)
        return Drop(331, "bag %u moved into itself", bag->m_bagId);
    if (!SlotFree(331, bag, slot, item))
        return;
    ItemCliInvMoveItem(inv, item, bag, slot);
}

// Both name an inventory and a bag: 323 compacts the bag, 329 resizes it to field 3.
void On323Or329(uint32_t msgId, const MsgFields& m) {
    CBag* bag = BagOr(msgId, m.U(2), "bag");
    if (!bag)
        return;
    CInventory* inv = InventoryOr(msgId, m.U(1));
    if (!inv)
        return;
    if (msgId == 323)
        ItemCliInvCompactBag(inv, bag);
    else
        ItemCliInvResizeBag(inv, bag, m.U(3));
}

// Equal slots need no work and return before any lookup, so they are not counted as dropped.
void On332(const MsgFields& m) {
    const uint32_t slot1 = m.U(2), slot2 = m.U(3);
    if (slot1 == slot2)
        return;
    CInventory* inv = InventoryOr(332, m.U(1));
    if (!inv)
        return;
    if (slot1 > ITEM_BAG_SLOT_BASIC_LAST || slot2 > ITEM_BAG_SLOT_BASIC_LAST)
        return Drop(332, "bag slots %u and %u are not both basic", slot1, slot2);
    // Only slot1 has to be filled; an empty slot2 is let through to the swap.
    if (!inv->m_bag[slot1])
        return Drop(332, "bag slot %u of inventory %u is empty", slot1, inv->m_inventoryId);
    ItemCliInvSwapBagSlots(inv, slot1, slot2);
}

// An unknown item is passed over in silence here, without the log line and count that ItemOr would
// give.
void On333(const MsgFields& m) {
    CItem* item = ItemCliItemFind(m.U(2));
    if (!item)
        return;
    if (!item->IsInInventory())
        return Drop(333, "item %u is not placed", item->m_itemId);
    CInventory* inv = InventoryOr(333, m.U(1));
    if (!inv)
        return;
    ItemCliInvRemoveItem(inv, item);
}

void On338(const MsgFields& m) {
    CItem* item1 = ItemOr(338, m.U(2), "item1");
    // The second lookup is skipped when the first fails, so one bad message is counted once, and
    // the single null test below covers both items.
    CItem* item2 = item1 ? ItemOr(338, m.U(3), "item2") : nullptr;
    if (!item2)
        return;
    CInventory* inv = InventoryOr(338, m.U(1));
    if (!inv)
        return;
    if (!item1->m_parentBag || !item2->m_parentBag)
        return Drop(338, "items %u and %u do not both lie in bags", item1->m_itemId, item2->m_itemId);
    if (item1 == item2)
        return Drop(338, "item %u swapped with itself", item1->m_itemId);
    // Relies on the parent test above: both parents are non-null here, so an item that forms no
    // bag, whose pointer is null, cannot match by accident.
    if (item1->m_formedBag == item2->m_parentBag || item2->m_formedBag == item1->m_parentBag)
        return Drop(338, "a bag swapped into itself");
    ItemCliInvSwapItems(inv, item1, item2);
}

// ---- Weapon sets and the equipment spec ----

void On348(const void* msg, const MsgSendRow& row, const MsgFields& m) {
    // The holder m_equipSpec is made by ItemCliRequestEquipSpec, so a spec nobody asked for is
    // dropped. The drop text tells that case from an unknown inventory.
    CInventory* inv = ItemCliInventoryFind(m.U(1));
    if (!inv || !inv->m_equipSpec)
        return Drop(348, "inventory %u %s", m.U(1), inv ? "asked for no equipment spec" : "does not exist");
    uint32_t       count = 0;
    const uint8_t* group = Group(msg, row, &count);
    // Zeroed at the start, so entries beyond the received count reach the setter as zeros.
    uint32_t       entries[ITEM_EQUIP_SPEC_ENTRIES][SPEC_GROUP_WORDS]{};
    for (uint32_t i = 0; i < count && i < ITEM_EQUIP_SPEC_ENTRIES; ++i) {
        for (uint32_t w = 0; w < SPEC_GROUP_WORDS; ++w)
            entries[i][w] = Word(group, i * SPEC_GROUP_WORDS + w);
        // Too high an unlock count is logged and lowered to the limit, but the rest of the message
        // is still used and the drop count stays as it is.
        if (entries[i][2] > ITEM_UPGRADE_SLOTS) {
            LogMsg(LOG_ERROR, "Item: message 348: unlock count %u taken as %u", entries[i][2], ITEM_UPGRADE_SLOTS);
            entries[i][2] = ITEM_UPGRADE_SLOTS;
        }
    }
    ItemCliInvSetEquipSpec(inv, count < ITEM_EQUIP_SPEC_ENTRIES ? count : ITEM_EQUIP_SPEC_ENTRIES, entries);
}

// ---- Timers, files, books, market lists ----

void On309(const MsgFields& m) {
    // Field 3 is a floating-point duration that is converted to milliseconds, and field 2 is
    // passed on with it. An item without detail gets no timer.
    CItem* item = ItemOr(309, m.U(1), "item");
    if (!item)
        return;
    if (!item->IsDetailHigh())
        return Drop(309, "item %u has no detail", item->m_itemId);
    ItemCliAssignTimer(item->m_itemId, ItemCliTimerDurationMs(m.F(3)), m.U(2));
}

// Ends the item's timer and clears one bit of its data flags, leaving the others as they are. The
// value in field 2 goes to the agent view only if the item has an agent.
void On345(const MsgFields& m) {
    CItem* item = ItemOr(345, m.U(1), "item");
    if (!item)
        return;
    ItemCliRemoveTimer(item->m_itemId);
    item->m_data.flags &= ~DATA_FLAG_CLEARED_BY_345;
    if (item->m_agentId)
        AvItemSetValue(item->m_agentId, m.U(2));
}

// Files four strings under book and page, growing both tables on demand. Book 2, page 5 on empty
// tables makes three books and gives the last one six pages. The pages skipped over hold no
// strings, which ItemCliGetBookPageStrings reports as null pointers.
void On312(const MsgFields& m) {
    const uint32_t book = m.U(1), page = m.U(2);
    if (book >= ITEM_BOOKS)
        return Drop(312, "book %u", book);
    auto& books = Ctx()->books;
    if (books.size() <= book)
        books.resize(book + 1);
    auto& row = books[book];
    if (row.size() <= page)
        row.resize(page + 1);
    for (uint32_t i = 0; i < 4; ++i) {
        char16_t text[BOOK_STRING_CHARS + 1];
        m.Text(3 + i, text, BOOK_STRING_CHARS + 1);
        row[page][i] = std::u16string(text);
    }
}

// Stages one market entry; it shows up nowhere until message 344 claims it. Field 4 is an age in
// seconds and is stored as a point in time: with the clock at 1000 and an age of 30, the entry
// keeps 970.
void On343(const MsgFields& m) {
    Ctx()->marketStaging.push_back({m.U(1), m.U(2), m.U(3), TimeGetSeconds() - m.U(4)});
}

void On344(const MsgFields& m) {
    const uint32_t list = m.U(1);
    if (list >= ITEM_MARKET_LISTS)
        return Drop(344, "market list %u", list);
    ItemCliContext* c = Ctx();
    auto&           l = c->marketLists[list];
    if (l) {
        // Emptied before the swap below, because the swap hands the old contents to the staging
        // list. Left uncleared, these entries would turn up in the next list to be published.
        l->entries.clear();
        l->value = 0;
    } else {
        l = std::make_unique<ItemClient::MarketList>();
    }
    l->entries.swap(c->marketStaging);
    l->value = m.U(2);
    Broadcast(ITEM_UI_MARKET_LIST, {list});
}

// Sends fields 1 and 2 and exactly three array elements. Missing elements go out as 0 and further
// ones are ignored, so an array holding just 5 becomes 5, 0, 0.
void OnArrayNotice(uint32_t code, const MsgFields& m) {
    uint32_t       count    = 0;
    const uint8_t* elements = m.Array(3, &count);
    uint32_t       e[3]     = {};
    for (uint32_t i = 0; i < count && i < 3; ++i)
        e[i] = Word(elements, i);
    Broadcast(code, {m.U(1), m.U(2), e[0], e[1], e[2]});
}

// Picks the work for each id. The raw record and its format row are passed along for message 348
// alone, which finds its group through Group; the rest manage with the decoded fields.
void Handle(uint32_t msgId, const void* msg, const MsgSendRow& row, const MsgFields& m) {
    switch (msgId) {
    case 350:
    case 351:
    case 353:
    case 354: return OnDescribe(msgId, m);
    // Detail for an item described earlier. No change notice is sent from here, unlike after a
    // quantity or text change.
    case 352:
        if (!SetDetail(m, 2))
            ++Ctx()->droppedCount;
        return;
    case 313: {
        CItem* item = ItemOr(313, m.U(1), "item");
        if (!item)
            return;
        if (!item->IsDetailHigh())
            return Drop(313, "item %u has no detail", item->m_itemId);
        ItemCliItemSetQuantity(item, m.U(2));
        return ItemCliItemNotifyChanged(item);
    }
    case 314: {
        CItem* item = ItemOr(314, m.U(1), "item");
        if (!item)
            return;
        char16_t text[CUSTOM_TEXT_CHARS];
        m.Text(2, text, CUSTOM_TEXT_CHARS);
        ItemCliItemSetCustomText(item, text);
        return ItemCliItemNotifyChanged(item);
    }
    // 341 sets the name parameter from field 2, and 342 clears it by passing 0.
    case 341:
    case 342:
        if (!ItemCliItemSetNameParam(m.U(1), msgId == 341 ? m.U(2) : 0)) {
            ++Ctx()->droppedCount;
            return;
        }
        return ItemCliItemNotifyChanged(ItemCliItemFind(m.U(1)));
    case 346:
        // Only the low 8 bits are kept, so 0x1FF would be stored as 0xFF.
        if (CItem* item = ItemOr(346, m.U(1), "item"))
            item->m_matchCode = uint8_t(m.U(2));
        return;
    case 349: return On349(m.U(1), m.U(2));

    case 324:
        // An id already in use keeps its present inventory, and the message is dropped.
        if (ItemCliInventoryFind(m.U(1)))
            return Drop(324, "!inventory: inventory %u exists", m.U(1));
        ItemCliInventoryCreate(m.U(1), m.U(2));
        return;
    case 322:
    case 325:
        if (CInventory* inv = InventoryOr(msgId, m.U(1)))
            ItemCliInventoryDestroy(inv);
        return;
    case 319: return On319(m);
    case 326: return On326(m);
    case 323:
    case 329: return On323Or329(msgId, m);
    case 332: return On332(m);
    case 334: return On334(m);
    case 339: return On339(m);
    case 318:
    case 331: return OnPlace(msgId, m);
    case 333: return On333(m);
    case 338: return On338(m);
    case 337:
        // An item id that finds nothing is not an error: null is passed on as the bundle.
        if (CInventory* inv = InventoryOr(337, m.U(1)))
            ItemCliInvSetBundle(inv, ItemCliItemFind(m.U(2)));
        return;

    case 320:
    case 335:
    case 321:
    case 336:
        if (CInventory* inv = InventoryOr(msgId, m.U(1))) {
            // 335 and 336 take gold away by adding the two's complement. An amount of 50 becomes
            // 0xFFFFFFCE, and adding that in 32 bits is the same as subtracting 50. 320 and 335
            // concern carried gold, 321 and 336 storage gold.
            const uint32_t delta = msgId == 320 || msgId == 321 ? m.U(2) : 0u - m.U(2);
            if (msgId == 320 || msgId == 335)
                ItemCliInvAddGold(inv, delta);
            else
                ItemCliInvAddStorageGold(inv, delta);
        }
        return;

    case 327: {
        CInventory* inv = InventoryOr(327, m.U(1));
        if (!inv)
            return;
        if (m.U(2) >= ITEM_PLAYER_EQUIP_SETS)
            return Drop(327, "weapon set %u", m.U(2));
        // The set number has passed its range test, but either item id may find nothing, which
        // passes null for that hand of the set.
        return ItemCliInvSetEquipSet(inv, m.U(2), ItemCliItemFind(m.U(3)), ItemCliItemFind(m.U(4)));
    }
    case 328: {
        CInventory* inv = InventoryOr(328, m.U(1));
        if (!inv)
            return;
        if (m.U(2) >= ITEM_PLAYER_EQUIP_SETS)
            return Drop(328, "weapon set %u", m.U(2));
        return ItemCliInvSetCurrentSet(inv, m.U(2));
    }
    case 348: return On348(msg, row, m);

    case 309: return On309(m);
    case 345: return On345(m);
    case 315: {
        const uint32_t fileId = m.U(2);
        return ItemCliFileTableRegister(m.U(1), 1, &fileId);
    }
    case 312: return On312(m);
    case 343: return On343(m);
    case 344: return On344(m);

    case 310: return Broadcast(0x100000f3, {m.U(1)});
    case 311: return Broadcast(0x100000f4, {m.U(1), m.U(2)});
    case 316:
        // Other values in field 1 are ignored without being counted as dropped.
        if (m.U(1) == 3)
            Broadcast(0x100000ea, {0, m.U(2)});
        return;
    case 340: return Broadcast(0x10000103, {m.U(1), m.U(2), m.U(3)});
    case 347:
        // Announced only when both fields name the same non-zero id; otherwise nothing happens and
        // nothing is counted.
        if (m.U(1) && m.U(1) == m.U(2))
            Broadcast(0x100000f7, {m.U(1)});
        return;
    case 355: return OnArrayNotice(0x100000fd, m);
    case 356: return Broadcast(0x100000fe, {});
    case 357: return Broadcast(0x100000ff, {});
    case 358: return Broadcast(0x10000100, {});
    case 359: return Broadcast(0x10000101, {m.U(1)});
    case 360: return AvAgentApplyItemValue(m.U(1), m.U(2));
    case 361: return Broadcast(0x10000109, {m.U(1), m.U(2)});
    case 362: return OnArrayNotice(0x10000108, m);
    case 363: return Broadcast(0x1000010a, {});
    case 364: return Broadcast(0x1000010b, {});
    case 365: return Broadcast(0x1000010c, {m.U(1)});
    default: return;  // 317 is accepted and ignored
    }
}

// The id is the first 4 bytes of the record. The result is 1 even for an id without a format, so
// the caller cannot tell an ignored or dropped message from an applied one.
uint32_t Dispatch(const void* msg, void*) {
    uint32_t msgId;
    std::memcpy(&msgId, msg, 4);
    if (const RecvFormat* f = FormatOf(msgId)) {
        MsgFields m(msg, f->layout);
        Handle(msgId, msg, *f->row, m);
    }
    return 1;
}

// ---- Requests ----

// A packed request record: numbers in 32-bit slots, an array in its area.
class Request {
public:
    // The id goes in first, so it fills the first slot of the record just as it does in received
    // messages.
    explicit Request(uint32_t id) { Put(id); }
    Request& Put(uint32_t value) {
        std::memcpy(m_bytes + m_size, &value, 4);
        m_size += 4;
        return *this;
    }
    // Writes capacity slots whatever the count is, with zeros after the last value, so the fields
    // behind the area keep a fixed offset. Values are cut to 16 bits. The count is not written
    // here; the caller puts it in front.
    Request& Put16Area(const uint32_t values[], uint32_t count, uint32_t capacity) {
        for (uint32_t i = 0; i < capacity; ++i) {
            const uint16_t v = i < count ? uint16_t(values[i]) : 0;
            std::memcpy(m_bytes + m_size, &v, 2);
            m_size += 2;
        }
        return *this;
    }
    Request& Put32Area(const uint32_t values[], uint32_t count, uint32_t capacity) {
        for (uint32_t i = 0; i < capacity; ++i)
            Put(i < count ? values[i] : 0);
        return *this;
    }
    void Send() const { GcGameSend("Item", m_bytes, m_size); }

private:
    // Room for sixteen 32-bit slots including the id. Put does not look at the space left, so a
    // longer request needs a larger buffer. The PvP item request is the one to watch: 28 bytes
    // plus 2 for each place in its unlock area.
    uint8_t  m_bytes[64];
    uint32_t m_size = 0;
};

void ItemAsserted(ItemId itemId, const char* text) {
    ASSERTMSG(ItemCliValidate(itemId), text);
}

CInventory* PlayerAsserted() {
    CInventory* inv = Ctx()->m_inventory;
    ASSERTMSG(inv, "inventory");
    return inv;
}

// Shared by both move calls: a null quantity moves the whole item with request 114, otherwise 117
// carries the amount. Returns 1 once a request is sent and 0 when it is refused here. Nothing
// moves locally; the bags change when a message such as 331 arrives.
uint32_t SendMove(ItemId itemId, const uint32_t* quantity, int32_t bagSlot, uint32_t slot) {
    CInventory* inv = PlayerAsserted();
    // Only -1 asks for the default bag slot. Another negative number becomes a huge unsigned one,
    // -2 turning into 0xFFFFFFFE, and fails the range test below.
    uint32_t    s   = bagSlot == -1 ? ItemCliInvFindDefaultBagSlot(inv) : uint32_t(bagSlot);
    if (s >= ITEM_BAG_SLOTS)
        return 0;
    const CBag* bag = inv->m_bag[s];
    if (!bag)
        return 0;
    const CItem* item = ItemCliItemFind(itemId);
    // The item is already there, so nothing is sent, not even for part of its quantity.
    if (item && item->m_parentBag == bag && item->m_slot == slot)
        return 0;
    // A partial move needs a known item with enough quantity. A whole move is sent even if the
    // item is unknown here.
    if (quantity && (!item || item->m_quantity < *quantity))
        return 0;
    Request r(quantity ? 117 : 114);
    r.Put(itemId);
    if (quantity)
        r.Put(*quantity);
    // The caller names a bag by slot, but the request carries the bag's id.
    r.Put(bag->m_bagId).Put(slot).Send();
    return 1;
}

} // namespace

void ItemCliRegisterMessages(uint32_t protocol) {
    static_assert(MAX_ROWS >= 56);
    for (uint32_t i = 0; i < g_msgGameItemRecvCount && i < MAX_ROWS; ++i) {
        const MsgSendRow& row = g_msgGameItemRecv[i];
        s_recvRows[i]         = {row.format, row.count, Dispatch};
    }
    MsgChannelRegister(protocol, nullptr, g_msgGameItemSend, g_msgGameItemSendCount, s_recvRows,
                       g_msgGameItemRecvCount);
}

uint32_t ItemCliGetDroppedCount() {
    return Ctx()->droppedCount;
}

// The four pointers are cleared first, so they are null when the result is false. On success a
// pointer may still be null, where that string was never received. They point into the stored
// strings, which a later message 312 may replace or move, so callers must not hold on to them.
bool ItemCliGetBookPageStrings(ItemId itemId, uint32_t page, const char16_t* strings[4]) {
    const CItem* item = ItemCliItemFind(itemId);
    ASSERTMSG(item, "item");
    ASSERTMSG(item->IsDetailHigh(), "item->IsDetailHigh()");
    for (uint32_t i = 0; i < 4; ++i)
        strings[i] = nullptr;
    const uint32_t book  = ItemCliGetBook(itemId);
    const auto&    books = Ctx()->books;
    if (book >= books.size() || page >= books[book].size())
        return false;
    for (uint32_t i = 0; i < 4; ++i)
        if (const auto& text = books[book][page][i])
            strings[i] = text->c_str();
    return true;
}

// Returns false and leaves the outputs untouched for a list out of range or never received. An
// empty list still returns true with a count of 0. The entries stay owned by the context, and the
// pointer goes stale once message 344 refills the list or an entry is removed.
bool ItemCliGetMarketList(uint32_t list, uint32_t* value, uint32_t* count, const ItemCliMarketEntry** entries) {
    // The cast below treats one type as the other. This checks only their size, so their fields
    // must also be kept in the same order by hand.
    static_assert(sizeof(ItemCliMarketEntry) == sizeof(ItemClient::MarketEntry));
    const ItemClient::MarketList* l = list < ITEM_MARKET_LISTS ? Ctx()->marketLists[list].get() : nullptr;
    if (!l)
        return false;
    *value   = l->value;
    *count   = uint32_t(l->entries.size());
    *entries = reinterpret_cast<const ItemCliMarketEntry*>(l->entries.data());
    return true;
}

void ItemCliSend101(ItemId itemId) {
    ItemAsserted(itemId, "context->itemTable.Get(itemId)");
    Request(101).Put(itemId).Send();
}

void ItemCliBookAddPage(ItemId sourceItemId, ItemId targetItemId, uint32_t page) {
    ItemAsserted(sourceItemId, "context->itemTable.Get(sourceItemId)");
    ItemAsserted(targetItemId, "context->itemTable.Get(targetItemId)");
    Request(102).Put(sourceItemId).Put(targetItemId).Put(page).Send();
}

void ItemCliBookTakePage(ItemId sourceItemId, uint32_t page, int32_t bagSlot, uint32_t slot) {
    ItemAsserted(sourceItemId, "context->itemTable.Get(sourceItemId)");
    ASSERTMSG(page < 18, "page < 18");
    CInventory* inv   = PlayerAsserted();
    uint32_t    bagId = 0;
    // Both -1 and ITEM_BAG_SLOTS mean no particular bag, which the request expresses as bag id 0.
    // A valid slot holding no bag ends the call with nothing sent.
    if (bagSlot != -1 && bagSlot != int32_t(ITEM_BAG_SLOTS)) {
        ASSERT(bagSlot >= 0 && bagSlot < int32_t(ITEM_BAG_SLOTS));
        const CBag* bag = inv->m_bag[bagSlot];
        if (!bag)
            return;
        bagId = bag->m_bagId;
    }
    Request(103).Put(sourceItemId).Put(page).Put(bagId).Put(slot).Send();
}

void ItemCliDestroyItem(ItemId itemId) {
    ItemAsserted(itemId, "context->itemTable.Get(itemId)");
    Request(105).Put(itemId).Send();
}

void ItemCliDyeItem(ItemId dstItemId, uint32_t dyeItemCount, const ItemId dyeItemId[]) {
    ItemAsserted(dstItemId, "context->itemTable.Get(dstItemId)");
    ASSERTMSG(dyeItemCount > 0, "dyeItemCount > 0");
    ASSERTMSG(dyeItemCount <= ITEM_DYE_MIX_MAX, "dyeItemCount <= ITEM_DYE_MIX_MAX");
    for (uint32_t i = 0; i < dyeItemCount; ++i)
        ItemAsserted(dyeItemId[i], "context->itemTable.Get(dyeItemId[index])");
    // The dye ids fill a fixed area padded with zeros, so the record has the same length for one
    // dye as for the maximum.
    Request(106).Put(dstItemId).Put(dyeItemCount).Put32Area(dyeItemId, dyeItemCount, ITEM_DYE_MIX_MAX).Send();
}

void ItemCliEquipBag(ItemId itemId, uint32_t bagSlot) {
    const CItem* item = ItemCliItemFind(itemId);
    ASSERTMSG(item, "item");
    ASSERTMSG(item->m_data.type == ITEM_TYPE_BAG, "item->GetType() == ITEM_TYPE_BAG");
    ASSERTMSG(!item->m_formedBag, "!item->GetBag()");
    // The bag slot is sent one higher, so slot 0 goes out as 1. The item must be a bag that is not
    // in use yet, the reverse of what ItemCliUnequipBag asks for.
    Request(107).Put(itemId).Put(bagSlot + 1).Send();
}

void ItemCliUseItemOnItem(ItemId srcItemId, ItemId dstItemId) {
    ItemAsserted(srcItemId, "context->itemTable.Get(srcItemId)");
    ItemAsserted(dstItemId, "context->itemTable.Get(dstItemId)");
    Request(108).Put(srcItemId).Put(dstItemId).Send();
}

void ItemCliUseTome(ItemId itemId, uint32_t value) {
    ItemAsserted(itemId, "context->itemTable.Get(itemId)");
    Request(109).Put(itemId).Put(value).Send();
}

void ItemCliSend112(ItemId itemId) {
    ItemAsserted(itemId, "context->itemTable.Get(itemId)");
    Request(112).Put(itemId).Send();
}

uint32_t ItemCliMoveItem(ItemId itemId, int32_t bagSlot, uint32_t slot) {
    return SendMove(itemId, nullptr, bagSlot, slot);
}

uint32_t ItemCliMoveQuantity(ItemId itemId, uint32_t quantity, int32_t bagSlot, uint32_t slot) {
    return SendMove(itemId, &quantity, bagSlot, slot);
}

// Does nothing for slots other than the auxiliary one, or when no bag is there.
void ItemCliSend115(int32_t bagSlot) {
    if (bagSlot != int32_t(ITEM_BAG_SLOT_AUX))
        return;
    if (const CBag* bag = PlayerAsserted()->m_bag[ITEM_BAG_SLOT_AUX])
        Request(115).Put(bag->m_bagId).Send();
}

void ItemCliSend116(int32_t bagSlot, int32_t value) {
    if (bagSlot < 0 || value < 0)
        return;
    CInventory* inv = PlayerAsserted();
    // Sends the slot number itself rather than the bag's id, but only if a bag is in that slot.
    if (bagSlot < int32_t(ITEM_BAG_SLOTS) && inv->m_bag[bagSlot])
        Request(116).Put(uint32_t(bagSlot)).Put(uint32_t(value)).Send();
}

void ItemCliUseItemOnInventoryItem(uint32_t targetInventoryId, ItemId sourceItemId, ItemId targetItemId) {
    ASSERTMSG(targetInventoryId, "targetInventoryId");
    ASSERTMSG(sourceItemId, "sourceItemId");
    ASSERTMSG(targetItemId, "targetItemId");
    ASSERTMSG(ItemCliInventoryFind(targetInventoryId), "context->inventoryTable.Get(targetInventoryId)");
    ItemAsserted(sourceItemId, "context->itemTable.Get(sourceItemId)");
    ItemAsserted(targetItemId, "context->itemTable.Get(targetItemId)");
    Request(119).Put(targetInventoryId).Put(sourceItemId).Put(targetItemId).Send();
}

void ItemCliSend120() {
    Request(120).Send();
}

void ItemCliSend121() {
    Request(121).Send();
}

void ItemCliSend122() {
    Request(122).Send();
}

void ItemCliSend123(uint32_t value) {
    Request(123).Put(value).Send();
}

void ItemCliMoveGold(uint32_t gold, uint32_t storageGold) {
    Request(124).Put(gold).Put(storageGold).Send();
}

void ItemCliUnequipBag(ItemId itemId, int32_t bagSlot, uint32_t slot) {
    const CItem* item = ItemCliItemFind(itemId);
    ASSERTMSG(item, "item");
    ASSERTMSG(item->m_data.type == ITEM_TYPE_BAG, "item->GetType() == ITEM_TYPE_BAG");
    ASSERTMSG(item->m_formedBag, "item->GetBag()");
    CInventory* inv   = PlayerAsserted();
    uint32_t    bagId = 0;
    // A slot out of range or without a bag still sends the request, with bag id 0, where
    // ItemCliBookTakePage would give up on an empty slot.
    if (bagSlot >= 0 && bagSlot < int32_t(ITEM_BAG_SLOTS) && inv->m_bag[bagSlot])
        bagId = inv->m_bag[bagSlot]->m_bagId;
    // The slot is sent one higher, so 0 goes out as 1, and the all-ones value wraps to 0.
    Request(125).Put(itemId).Put(bagId).Put(slot + 1).Send();
}

void ItemCliUseItem(ItemId itemId) {
    ASSERTMSG(itemId, "itemId");
    ItemAsserted(itemId, "context->itemTable.Get(itemId)");
    Request(126).Put(itemId).Send();
}

void ItemCliSend127(uint32_t value, ItemId upgradeItemId) {
    ASSERTMSG(upgradeItemId, "upgradeItemId");
    ItemAsserted(upgradeItemId, "context->itemTable.Get(upgradeItemId)");
    Request(127).Put(value).Put(upgradeItemId).Send();
}

void ItemCliSend128(uint32_t targetInventoryId, ItemId targetItemId) {
    ASSERTMSG(targetInventoryId, "targetInventoryId");
    ASSERTMSG(ItemCliInventoryFind(targetInventoryId), "context->inventoryTable.Get(targetInventoryId)");
    ASSERTMSG(targetItemId, "targetItemId");
    ItemAsserted(targetItemId, "context->itemTable.Get(targetItemId)");
    Request(128).Put(targetInventoryId).Put(targetItemId).Send();
}

void ItemCliSend129() {
    Request(129).Send();
}

void ItemCliSend130() {
    Request(130).Send();
}

void ItemCliChooseEquipColor(uint32_t equipSlot, uint32_t color) {
    ASSERTMSG(equipSlot < ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    ASSERTMSG(color < ITEM_COLORS, "color < ITEM_COLORS");
    Request(132).Put(equipSlot).Put(color).Send();
}

// Creates the holder that message 348 needs, or reuses the one from an earlier request. Ready is
// cleared before sending, so that an older spec is not taken for the new answer.
void ItemCliRequestEquipSpec(uint32_t inventoryId) {
    CInventory* inv = ItemCliInventoryFind(inventoryId);
    ASSERTMSG(inv, "inventory");
    if (!inv->m_equipSpec)
        inv->m_equipSpec = std::make_unique<ItemClient::CEquipSpec>();
    inv->m_equipSpec->ready = 0;
    Request(133).Put(inventoryId).Send();
}

void ItemCliCreatePvpItem(uint32_t inventoryId, uint32_t pvpItemIndex, uint32_t unlockCount, const uint32_t unlockId[],
                          uint32_t value, uint32_t equipSlot, uint32_t value2) {
    ASSERTMSG(ItemCliInventoryFind(inventoryId), "context->inventoryTable.Get(inventoryId)");
    ASSERTMSG(unlockCount <= ITEM_UPGRADE_SLOTS, "unlockCount <= ITEM_UPGRADE_SLOTS");
    ASSERTMSG(pvpItemIndex < ITEM_PVP_ITEM_COUNT, "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
    // Equality is allowed here, so ITEM_EQUIP_SLOTS itself may be sent, whereas
    // ItemCliChooseEquipColor accepts only real slots.
    ASSERTMSG(equipSlot <= ITEM_EQUIP_SLOTS, "equipSlot <= ITEM_EQUIP_SLOTS");
    for (uint32_t i = 0; i < unlockCount; ++i)
        ASSERTMSG(unlockId[i] < ITEM_PVP_UNLOCK_COUNT, "unlockId[index] < ITEM_PVP_UNLOCK_COUNT");
    // Strictly less than the area's capacity, so at least one zero follows the last unlock id in
    // the record.
    ASSERTMSG(unlockCount < ITEM_UPGRADE_SLOTS_MAX, "unlockCount < ITEM_UPGRADE_SLOTS_MAX");
    Request(134)
        .Put(inventoryId)
        .Put(pvpItemIndex)
        .Put(unlockCount)
        .Put16Area(unlockId, unlockCount, ITEM_UPGRADE_SLOTS_MAX)
        .Put(value)
        .Put(equipSlot)
        .Put(value2)
        .Send();
}
