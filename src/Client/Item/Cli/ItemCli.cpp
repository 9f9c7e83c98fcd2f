// The item client's context and item records.
#include "Client/Item/Cli/ItemCli.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/PropSlot.h"
#include "Base/Rtl/Str.h"
#include "Client/AgentView/AvItem.h"
#include "Client/Composite/CompositeItem.h"
#include "Client/Const/ConstItem.h"
#include "Client/Item/Cli/ItCliAssign.h"
#include "Client/Item/Cli/ItCliFile.h"
#include "Client/Item/Cli/ItemCliContext.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Text/Text.h"

using ItemClient::CItem;

namespace {

constexpr uint32_t UI_ITEM_CHANGED   = 0x10000106;
constexpr uint32_t TEXT_FLAGS_ALL    = 0xff;
// Bit 31 of a description's file id is a request marker, not part of the id: 0x80001234 asks for
// file 0x1234, and the record keeps only 0x1234.
constexpr uint32_t ITEM_FILE_REQUEST = 0x80000000;

void ContextFree(ItemCliContext* context);

// Reached from the slot's create callback or from the first ItemCliGetContext that finds the slot
// empty. The world item factory is not registered here but on the first ItemCliGetContext
// afterwards.
ItemCliContext* ContextCreate() {
    auto* context = new ItemCliContext;
    BlockPoolInit(&context->itemPool);
    ItemNameInit(&context->nameBuilder);
    return context;
}

constexpr char ITEM_POOL_TAG[] = "ItemClient::CItem";

// Records come from the context's pool: an inventory is described a
// thousand items at a time, and dropped as many at once.
CItem* NewItem(ItemCliContext* context) {
    return new (BlockPoolAlloc(&context->itemPool, sizeof(CItem), ITEM_POOL_TAG)) CItem;
}

// Null is accepted because the item table has gaps. The destructor is called by hand, since the
// pool takes back only raw memory and the record's arrays must be released first. The size has to
// be the one NewItem asked for.
void DeleteItem(ItemCliContext* context, CItem* item) {
    if (!item)
        return;
    item->~CItem();
    BlockPoolFreeSized(&context->itemPool, item, sizeof(CItem));
}

// The initializer runs at static initialization and exists for its side effect, so the slot's
// callbacks are known without an explicit call.
[[maybe_unused]] const bool s_registered = [] {
    PropRegisterSlotCreate(PROP_SLOT_ITEM, [] { return static_cast<void*>(ContextCreate()); });
    PropRegisterSlotDestroy(PROP_SLOT_ITEM, [](void* value) { ContextFree(static_cast<ItemCliContext*>(value)); });
    return true;
}();

// Takes the record back to the state before its detail: no code, no texts, and the detail flag
// off. The placement, name parameter, agent and description data stay. Clearing the stale mark
// matters, or the next reader would build texts from an empty name.
void FreeDetail(CItem* item) {
    item->m_code.Clear();
    for (TArray<char16_t>* text : {&item->m_customText, &item->m_nameText, &item->m_texts})
        text->Clear();
    for (uint32_t& at : item->m_textAt)
        at = ITEM_TEXT_NONE;
    item->m_flags &= ~ITEM_FLAG_INTERNAL_DETAIL_HIGH;
    item->m_textsStale = false;
}

void DestroyTimers(ItemCliContext* context) {
    // Destroying a timer removes its entry from the map, so the loop takes the first entry anew
    // each time instead of holding an iterator that would become invalid. The item's flag is
    // cleared first, while the timer can still be asked for its item id.
    while (!context->timers.empty()) {
        ItemClient::ItemCliTimer* timer = context->timers.begin()->second;
        if (CItem* item = ItemCliItemFind(timer->m_itemId))
            item->m_flags &= ~ITEM_FLAG_INTERNAL_ASSIGNED;
        timer->Destroy();  // leaves the table
    }
}

// The order matters: the timers find their items through the table, and the bags and inventories
// hold pointers to the records, so both go while the records are still alive.
void DestroyAll(ItemCliContext* context) {
    DestroyTimers(context);
    ItemCliInvResetAll();
    for (CItem*& item : context->m_itemArray)
        DeleteItem(context, item);
    // The table keeps its room: the next map's inventory fills it again.
    context->m_itemArray.SetCount(0);
}

void ContextFree(ItemCliContext* context) {
    if (!context)
        return;
    // The records go before the pool that holds their memory, and the context goes last because
    // the pool is a member of it.
    DestroyAll(context);
    BlockPoolDestroy(&context->itemPool);
    delete context;
}

// The caller has checked that the id is below ITEM_ID_LIMIT and has no record yet; an existing
// pointer would be overwritten and its record lost. With a capacity of 1000, id 1000 grows the
// table to 1500 entries, while id 5000 grows it to 5001.
CItem* Create(ItemCliContext* context, ItemId itemId) {
    TArray<CItem*>& table = context->m_itemArray;
    if (table.Count() <= itemId) {
        // By half again, not by the growth step: a server describing items
        // one id after another would otherwise copy the table at every step.
        if (table.Capacity() <= itemId)
            table.SetCapacity(std::min(std::max(itemId + 1, table.Capacity() + table.Capacity() / 2), ITEM_ID_LIMIT));
        uint32_t old = table.Count();
        table.SetCount(itemId + 1);
        // A null entry is what marks an id without a record, so the entries between the old end
        // and the new id have to be cleared: they are read by lookups and by DestroyAll.
        table.Zero(old, itemId + 1 - old);
    }
    CItem* item    = NewItem(context);
    item->m_itemId = itemId;
    // One past the last formula index stands for no formula, as in ItemCliItemDescribe.
    item->m_formula = ITEM_FORMULAS;
    table[itemId]  = item;
    return item;
}

// Replaces the old text. A null source leaves a count of 0, meaning no text, while an empty string
// still stores its terminator and gives a count of 1.
void SetText(TArray<char16_t>* text, const char16_t* source) {
    text->SetCount(0);
    if (source)
        text->Add(source, StrLen(source) + 1);
}

// The book number is in a modifier word of the code, so this can run only after the detail is
// stored. Pages without a file are skipped, the closing file follows the pages' files, and a book
// that names no file registers nothing.
void RegisterBookFiles(const CItem* item) {
    const uint32_t* word = ItemCliFindMod(item, ITEM_BOOK_MODIFIER);
    if (!word)
        return;
    uint32_t book = ItemModValue18(*word);
    // Books past the table, as well as its none-value, name no files.
    if (book >= ITEM_BOOKS)
        return;
    const ConstItemBook* row = ConstItemGetBook(book);
    TArray<uint32_t>     files;
    for (const ConstItemBookPage* page = row->first; page != row->end; ++page) {
        if (page->fileId)
            files.Add(page->fileId);
    }
    if (row->closingFile)
        files.Add(row->closingFile);
    if (files.Count())
        ItemCliFileTableRegister(item->m_itemId, files.Count(), files.Ptr());
}

// The world-item agents' object: {agent id, item id}.
struct WorldItem {
    uint32_t agentId;
    ItemId   itemId;
};

// Ties an agent to its item record for the agent's lifetime. The object comes from
// WorldItemFactory and is freed at the destroy notification, also when the item was gone by the
// time the agent was created.
void WorldItemNotify(const AgentNotification* notification) {
    auto* object = static_cast<WorldItem*>(notification->object);
    if (!object)
        return;  // refused at creation
    if (notification->code == AGENT_NOTIFY_CREATE) {
        object->agentId = notification->agent;
        CItem* item     = ItemCliItemFind(object->itemId);
        if (!item) {
            LogMsg(LOG_ERROR, "Item: world agent %u names item %u, which was destroyed", notification->agent,
                   object->itemId);
            return;
        }
        item->m_agentId = notification->agent;
        AvItemCreate(notification->agent, object->itemId);
        // The item may have been assigned before this agent existed, so the new view has to be
        // given the running timer's value now.
        if (item->IsAssigned()) {
            const ItemClient::ItemCliTimer* timer = ItemCliFindTimer(object->itemId);
            ASSERTMSG(timer, "ptr");
            AvItemSetTimerValue(notification->agent, timer->m_kind);
        }
    } else if (notification->code == AGENT_NOTIFY_DESTROY) {
        // The item may have been destroyed, described anew or bound to another agent in the
        // meantime. Only the agent the record still names may clear the binding and remove the
        // view.
        if (CItem* item = ItemCliItemFind(object->itemId); item && item->m_agentId == object->agentId) {
            item->m_agentId = 0;
            AvItemDestroy(notification->agent);
        }
        delete object;
    }
}

// An agent whose item is unknown, or that carries server data, gets no view.
void WorldItemFactory(AgentId id, uint32_t itemId, uint32_t serverData, AgentNotifyFunc* func, void** object,
                      float[3], uint32_t[2]) {
    *func   = WorldItemNotify;
    *object = nullptr;
    // The notify function is already set at this point, so a refused agent still has a handler;
    // its null object makes WorldItemNotify return at once.
    if (serverData || !ItemCliValidate(itemId)) {
        LogMsg(LOG_ERROR, "Item: world agent %u refused: item %u%s", id, itemId,
               serverData ? " with server data" : " does not exist");
        return;
    }
    *object = new WorldItem{0, itemId};
}

} // namespace

ItemCliContext* ItemCliGetContext() {
    // Read on every message and query: the slot without a call.
    auto* context = static_cast<ItemCliContext*>(PropContextGetSlotInline(PROP_SLOT_ITEM));
    if (!context) [[unlikely]] {
        context = ContextCreate();
        PropContextSetSlot(PROP_SLOT_ITEM, context);
    }
    // The agent definitions belong to the same thread context, which is not
    // yet current while the slot is created.
    if (!context->factoryRegistered) {
        // Set before registering, so that a nested call to this function would not register the
        // definition a second time.
        context->factoryRegistered = true;
        AgentDefRegister(KV_AGENTDEF_ITEM, WorldItemFactory);
    }
    return context;
}

// The first match wins, and a terminator ends the search even if words follow it. The pointer
// leads into the item's own code array and holds only until the detail is replaced or freed.
// Before the detail the array is empty and the answer is null.
const uint32_t* ItemCliFindMod(const CItem* item, uint32_t modId) {
    for (const uint32_t& word : item->m_code) {
        if (word == ITEM_CODE_TERMINATOR)
            break;
        if (ItemModId(word) == modId)
            return &word;
    }
    return nullptr;
}

// Empties the context but keeps it, along with its pool and its factory registration, so the next
// map starts on the same one.
void ItemCliReset() {
    ItemCliContext* context = ItemCliGetContext();
    DestroyAll(context);
    ItemCliFileTableReset();
    for (uint32_t list = 0; list < ITEM_MARKET_LISTS; ++list) {
        if (!context->marketLists[list])
            continue;
        // The list is dropped before the broadcast, so a listener that asks for it in response no
        // longer finds it. Lists that do not exist are not announced.
        context->marketLists[list].reset();
        ItemCliBroadcast(ITEM_UI_MARKET_LIST, {list});
    }
    context->marketStaging.clear();
}

bool ItemCliValidate(ItemId itemId) {
    const TArray<CItem*>& table = ItemCliGetContext()->m_itemArray;
    return itemId < table.Count() && table[itemId];
}

CItem* ItemCliItemFind(ItemId itemId) {
    const TArray<CItem*>& table = ItemCliGetContext()->m_itemArray;
    return itemId < table.Count() ? table[itemId] : nullptr;
}

// A record described again stays at the same address, so bags and inventories that point to it
// remain valid. Its agent binding also survives; the flags are reset except for the inventory one.
bool ItemCliItemDescribe(const ItemDescribeArgs& a, bool* existed) {
    if (!a.itemId || a.itemId >= ITEM_ID_LIMIT) {
        LogMsg(LOG_ERROR, "Item: description of item id %u refused", a.itemId);
        return false;
    }
    ItemCliContext* context = ItemCliGetContext();
    CItem*          item    = ItemCliItemFind(a.itemId);
    uint32_t        kept    = 0, keptParam = 0;
    // Has to be answered before Create fills the pointer, after which new and old records look
    // alike. On a refused id it is not written.
    if (existed)
        *existed = item;
    if (item) {
        if (item->IsAssigned())
            ItemCliRemoveTimer(a.itemId);
        kept      = item->m_flags & ITEM_FLAG_INTERNAL_INVENTORY;
        keptParam = item->m_nameParam;
        FreeDetail(item);
    } else {
        item = Create(context, a.itemId);
    }
    item->m_data      = {a.fileId & ~ITEM_FILE_REQUEST, uint8_t(a.type), uint8_t(a.param8), uint16_t(a.param16),
                         a.param32, a.dataFlags};
    item->m_nameParam = keptParam;
    item->m_flags     = kept;
    item->m_quantity  = 1;
    item->m_matchCode = 11;
    // The value is shifted by one so that 0 can mean none: 1 selects formula 0, and 5 selects
    // formula 4.
    if (!a.formulaPlusOne) {
        item->m_formula      = ITEM_FORMULAS;
        item->m_formulaParam = 0;
    } else {
        item->m_formula      = uint16_t(a.formulaPlusOne - 1);
        item->m_formulaParam = uint8_t(a.formulaParam);
    }
    // An item in a bag that is detached keeps its bag too, or the bag would
    // hold an item that no longer knows it.
    if (!item->IsInInventory() && !item->m_parentBag) {
        item->m_parentBag    = nullptr;
        item->m_slot         = 0;
        item->m_equipSetMask = 0;
    }
    // A composite item does not have its file registered here, even when the request bit is set.
    if ((a.fileId & ITEM_FILE_REQUEST) && !(a.dataFlags & ITEM_FLAG_COMPOSITE)) {
        uint32_t fileId = item->m_data.fileId;
        ItemCliFileTableRegister(a.itemId, 1, &fileId);
    }
    return true;
}

bool ItemCliItemSetDetail(ItemId itemId, uint32_t def, uint32_t quantity, const char16_t* nameText, uint32_t count,
                          const uint32_t code[]) {
    CItem*      item  = ItemCliItemFind(itemId);
    // The checks run in order, and the later ones rely on the earlier: the last word is read only
    // when there is one. All of them come before the first write, so a refusal leaves the record
    // as it was.
    const char* fault = !item                                                   ? "no such item"
                        : count && code[count - 1] == ITEM_CODE_TERMINATOR      ? "code ends with its terminator"
                        : !TextValidateCoded(nameText)                          ? "name is not coded text"
                        : StrLen(nameText) > ITEM_NAME_TEXT_MAX                 ? "name too long"
                                                                                : nullptr;
    if (fault) {
        LogMsg(LOG_ERROR, "Item: detail of item %u refused: %s", itemId, fault);
        return false;
    }
    item->m_def      = def;
    item->m_quantity = uint16_t(quantity);
    item->m_code.SetCount(0);
    item->m_code.Add(code, count);
    // The terminator is added here, which is why a list that already ends with one is refused.
    // Three words give a CodeCount of 4, and an empty list gives 1.
    item->m_code.Add(ITEM_CODE_TERMINATOR);
    SetText(&item->m_nameText, nameText);
    ItemCliItemRebuildTexts(item);
    item->m_flags |= ITEM_FLAG_INTERNAL_DETAIL_HIGH;
    if (item->m_data.type == ITEM_TYPE_BOOK)
        RegisterBookFiles(item);
    return true;
}

// Only marks the texts, so several changes in a row cost a single build at the next read.
void ItemCliItemRebuildTexts(CItem* item) {
    item->m_textsStale = true;
}

// Must be called before ItemCliText, which reads the offsets without looking at the stale mark.
// The build uses the current name, quantity, name parameter, data and code, so a change to one of
// these needs ItemCliItemRebuildTexts.
const CItem* ItemCliItemTexts(const CItem* item) {
    if (!item->m_textsStale)
        return item;
    // The texts are a cache of the record's own fields: filling them in
    // changes nothing a reader can tell apart.
    CItem*          texts = const_cast<CItem*>(item);
    const char16_t *full = nullptr, *shortName = nullptr, *description = nullptr;
    ItemNameBuild(&ItemCliGetContext()->nameBuilder, item->m_nameText.Ptr(), item->m_quantity, item->m_data.type, 0,
                  TEXT_FLAGS_ALL, item->m_data.flags, item->m_data.param32, item->m_nameParam, item->m_code.Count(),
                  item->m_code.Ptr(), &full, &shortName, &description);
    const char16_t* const built[] = {full, shortName, description};
    uint32_t              length[3] = {};
    uint32_t              total     = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        length[i] = built[i] ? StrLen(built[i]) + 1 : 0;
        total += length[i];
    }
    texts->m_texts.SetCount(total);
    // Offsets are running sums of the lengths, terminators included. Texts of 5 units, none and 3
    // units have lengths 6, 0 and 4: a buffer of 10, with offsets 0, ITEM_TEXT_NONE and 6.
    for (uint32_t i = 0, at = 0; i < 3; at += length[i], ++i) {
        texts->m_textAt[i] = built[i] ? at : ITEM_TEXT_NONE;
        if (built[i])
            std::memcpy(texts->m_texts.Ptr() + at, built[i], length[i] * sizeof(char16_t));
    }
    texts->m_textsStale = false;
    return item;
}

// Announces nothing by itself; ItemCliItemNotifyChanged does that.
void ItemCliItemSetQuantity(CItem* item, uint32_t quantity) {
    item->m_quantity = uint16_t(quantity);
    ItemCliItemRebuildTexts(item);
}

// An empty text counts as none, which keeps the rule that a count of 0 means no custom text. The
// name builder is not given this text, so the cached texts stay valid.
void ItemCliItemSetCustomText(CItem* item, const char16_t* text) {
    SetText(&item->m_customText, text && *text ? text : nullptr);
}

bool ItemCliItemSetNameParam(ItemId itemId, uint32_t value) {
    CItem* item = ItemCliItemFind(itemId);
    if (!item) {
        LogMsg(LOG_ERROR, "Item: name parameter of unknown item %u refused", itemId);
        return false;
    }
    item->m_nameParam = value;
    // Without a detail there is no name to build from. The value is kept, and ItemCliItemSetDetail
    // marks the texts when the detail arrives.
    if (item->IsDetailHigh())
        ItemCliItemRebuildTexts(item);
    return true;
}

bool ItemCliItemDestroy(ItemId itemId) {
    CItem* item = ItemCliItemFind(itemId);
    if (!item) {
        LogMsg(LOG_ERROR, "Item: destruction of unknown item %u refused", itemId);
        return false;
    }
    if (item->IsAssigned())
        ItemCliRemoveTimer(itemId);
    // The inventory side lets go of the item while the record is still whole, since its bag and
    // slot are needed to find where it is held.
    ItemCliInvForgetItem(item);
    FreeDetail(item);
    TArray<CItem*>& table = ItemCliGetContext()->m_itemArray;
    ASSERTMSG(table[itemId] == item, "m_itemArray[itemId] == item");
    // The entry is cleared before the record is freed, so a lookup cannot return a dangling
    // pointer. The table does not shrink, and the id can be described again.
    table[itemId] = nullptr;
    DeleteItem(ItemCliGetContext(), item);
    return true;
}

// The world view is rebuilt only for an item bound to an agent; the interface and the composites
// are told in either case.
void ItemCliItemNotifyChanged(CItem* item) {
    if (item->m_agentId)
        AvItemRebuild(item->m_agentId);
    ItemCliBroadcast(UI_ITEM_CHANGED, {item->m_itemId});
    CompositeOnItemChanged(item->m_itemId);
}

ItemId ItemCliAgentGetItem(uint32_t agentId) {
    uint32_t def    = 0;
    void*    object = nullptr;
    uint32_t result = AgentGetObject(agentId, &def, &object);
    ASSERTMSG(result, "result");
    ASSERTMSG(def == KV_AGENTDEF_ITEM, "def == KV_AGENTDEF_ITEM");
    // An agent refused at creation (its item unknown) has no object.
    return object ? static_cast<WorldItem*>(object)->itemId : 0;
}

uint32_t ItemCliInventoryGetAgent() {
    return ItemCliGetContext()->playerInventoryAgent;
}

uint32_t ItemCliGetDetailClass(ItemId itemId) {
    const CItem* item = ItemCliItemFind(itemId);
    ASSERTMSG(item, "ptr");
    // The class is a byte, 0 to 255, so the none-value of 0x100 cannot collide with a real one.
    return item->IsDetailHigh() ? item->m_data.param8 : ITEM_DETAIL_CLASS_NONE;
}

