// The item client: the client's copy of every item the game server has
// described (module slot 16), the records' creation, description, detail
// and destruction, and the binding of items lying in the world to their
// agents. The record operations are driven by the item messages; each
// checks what came from the server, logs one line and changes nothing when
// it refuses.
#pragma once
#include <cstdint>

using ItemId = uint32_t;

constexpr uint32_t KV_AGENTDEF_ITEM = 4;
// Item ids from here up are refused: the table is indexed by id.
constexpr ItemId   ITEM_ID_LIMIT    = 1u << 24;
// Longer names are refused: the builder nests a name two levels deeper, and
// a short name cannot reach the text module's nesting bound.
constexpr uint32_t ITEM_NAME_TEXT_MAX = 63;

constexpr uint32_t ITEM_TYPE_BAG     = 3;
constexpr uint32_t ITEM_TYPE_BUNDLE  = 6;
constexpr uint32_t ITEM_TYPE_UPGRADE = 8;
constexpr uint32_t ITEM_TYPE_BOOK    = 43;

// Data flags.
constexpr uint32_t ITEM_FLAG_COMPOSITE  = 0x4;
constexpr uint32_t ITEM_FLAG_LOOT_DEF   = 0x40;
constexpr uint32_t ITEM_FLAG_TWO_HANDED = 0x200000;
constexpr uint32_t ITEM_FLAG_PVP        = 0x10000000;

// Internal flags.
constexpr uint32_t ITEM_FLAG_INTERNAL_ASSIGNED    = 0x1;
constexpr uint32_t ITEM_FLAG_INTERNAL_DETAIL_HIGH = 0x2;
constexpr uint32_t ITEM_FLAG_INTERNAL_INVENTORY   = 0x4;

constexpr uint32_t ITEM_BOOK_MODIFIER = 647;
// ItemCliGetDetailClass without a detail.
constexpr uint32_t ITEM_DETAIL_CLASS_NONE = 0x100;

struct ItemData {
    uint32_t fileId;  // bit 31 clear
    uint8_t  type;
    uint8_t  param8;
    uint16_t param16;
    uint32_t param32;
    uint32_t flags;
};

struct ItemDescribeArgs {
    ItemId   itemId;
    uint32_t fileId;  // bit 31: ask for the file
    uint32_t type;
    uint32_t param8;
    uint32_t param16;
    uint32_t formulaPlusOne;  // 0: no formula
    uint32_t formulaParam;
    uint32_t dataFlags;
    uint32_t param32;
};

namespace ItemClient {
struct CItem;
}

void ItemCliReset();
bool ItemCliValidate(ItemId itemId);

// Describing creates the record or describes it again (keeping its
// placement and name parameter, dropping its detail and timer). existed
// (may be null) tells whether it was there before, when the caller sends
// the change notification. False for an id of 0 or of ITEM_ID_LIMIT and up.
bool ItemCliItemDescribe(const ItemDescribeArgs& args, bool* existed);
// False, changing nothing, for an unknown item, a list whose last word is the
// terminator or a name that is not well-formed coded text of at most
// ITEM_NAME_TEXT_MAX units.
bool ItemCliItemSetDetail(ItemId itemId, uint32_t def, uint32_t quantity, const char16_t* nameText, uint32_t count,
                          const uint32_t code[]);
bool ItemCliItemSetNameParam(ItemId itemId, uint32_t value);
bool ItemCliItemDestroy(ItemId itemId);
ItemClient::CItem* ItemCliItemFind(ItemId itemId);
// The cached texts (full name, second name form, description) are built
// again when next read; ItemCliItemTexts builds them then and answers the item.
void ItemCliItemRebuildTexts(ItemClient::CItem* item);
const ItemClient::CItem* ItemCliItemTexts(const ItemClient::CItem* item);
// 313: the full name and the description follow the new quantity, the
// second name form does not (it is built for a quantity of one whatever the
// item's). The item has its detail.
void ItemCliItemSetQuantity(ItemClient::CItem* item, uint32_t quantity);
void ItemCliItemSetCustomText(ItemClient::CItem* item, const char16_t* text);
void ItemCliItemNotifyChanged(ItemClient::CItem* item);

// The item id of a world item agent (a caller contract: asserted); 0 for
// an item agent refused at creation.
ItemId   ItemCliAgentGetItem(uint32_t agentId);
// The agent of the player's inventory; 0 until the server creates it.
uint32_t ItemCliInventoryGetAgent();
// The class byte that the character creation screens read (6 and 9: head
// pieces without colour). The item client keeps no other byte that classes
// an item than the description's param8, so that is the one answered, once
// the detail is known; ITEM_DETAIL_CLASS_NONE before.
uint32_t ItemCliGetDetailClass(ItemId itemId);

// The mission client's 427: from now on until the reset, the items whose
// files arrive are announced (the value is the mission client's).
void ItemCliSetFileNotify(uint32_t value);
