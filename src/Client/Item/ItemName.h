// The item-name builder: what the server says of an item (its base name as
// coded text, type, flags, quantity and modifier words) made into coded
// texts: the display name, the singular name and a description of up to
// three blocks of lines. Also the item-type table and the money formatter.
#pragma once
#include <cstdint>

#include "Engine/Text/Text.h"

constexpr uint32_t ITEM_TYPES            = 46;
constexpr uint32_t ITEM_EQUIP_SLOTS      = 9;  // also the slot of items that are not equipped
constexpr uint32_t ITEM_CODE_TERMINATOR  = 0xc0000000;

// Modifier words: bits 30-31 kind (0xc0000000 and above are not modifiers),
// 20-29 id, 19 ends a group, 18 skips the word, 8-17 argument, 0-7 value.
constexpr uint32_t ItemModId(uint32_t word) { return (word >> 20) & 0x3ff; }
constexpr uint32_t ItemModArg(uint32_t word) { return (word >> 8) & 0x3ff; }
constexpr uint32_t ItemModValue18(uint32_t word) { return word & 0x3ffff; }
constexpr uint32_t ItemModWord(uint32_t id, uint32_t arg, uint32_t value) {
    return (id & 0x3ff) << 20 | (arg & 0x3ff) << 8 | (value & 0xff);
}

// Request flags of ItemNameBuild.
constexpr uint32_t ITEM_NAME_COLORS       = 0x1;
constexpr uint32_t ITEM_NAME_EXTRA_PRICE  = 0x8;
constexpr uint32_t ITEM_NAME_TYPE_CLOSING = 0x20;
constexpr uint32_t ITEM_NAME_TYPE_HEADER  = 0x40;
constexpr uint32_t ITEM_NAME_PRICE        = 0x80;
constexpr uint32_t ITEM_NAME_NO_PARTS     = 0x100;
constexpr uint32_t ITEM_NAME_BIT9         = 0x200;
constexpr uint32_t ITEM_NAME_ALWAYS_COUNT = 0x400;

struct ItemName {
    uint32_t        m_attribValue    = 0;
    uint32_t        m_attribRestrict = 51;
    const char16_t* m_baseName       = nullptr;
    uint32_t        m_colorCurr      = 9;
    uint32_t        m_damageType     = 14;
    uint32_t        m_flags          = 0;
    uint32_t        m_inscription    = TEXT_STRING_NONE;
    uint32_t        m_itemFlags      = 0;
    uint32_t        m_itemType       = ITEM_TYPES;
    uint32_t        m_value          = 0;
    uint32_t        m_kind           = 12;
    uint32_t        m_valuePart      = 0;  // the name part the previous word was: 1 inscription, 2 prefix, 4 suffix
    uint32_t        m_block          = 3;
    bool            m_lineHeld       = false;  // a line begun but not written (no description asked for)
    TextBuffer      m_condition{128};
    TextBuffer      m_prefix{128};
    TextBuffer      m_line{128};
    TextBuffer      m_blocks[3]{TextBuffer(128), TextBuffer(128), TextBuffer(128)};
    TextBuffer      m_suffix{128};
    TextBuffer      m_name{128}, m_singular{128}, m_description{128};
    TextBuffer      m_scratch[3]{TextBuffer(128), TextBuffer(128), TextBuffer(128)};
};

void ItemNameInit(ItemName* builder);
// Each asked-for output (non-null pointer) gets a text owned by the builder,
// valid until its next build; the description is null when it has no line.
// Returns the last text built (name, singular name, description in turn).
const char16_t* ItemNameBuild(ItemName* builder, const char16_t* baseName, uint32_t quantity, uint32_t itemType,
                              uint32_t value, uint32_t requestFlags, uint32_t itemFlags, uint32_t count2,
                              uint32_t extraValue, uint32_t modifierCount, const uint32_t modifiers[],
                              const char16_t** name, const char16_t** singularName, const char16_t** description);

// Item types of 46 and above answer as having no slot, name or compatibility.
uint32_t ItemTypeGetSlot(uint32_t type);
uint32_t ItemTypeGetSlotMask(uint32_t type);
uint32_t ItemTypeGetNameId(uint32_t type);
uint32_t ItemTypeGetFlags(uint32_t type);
uint32_t ItemTypeAcceptsUpgrade(uint32_t upgradeType, uint32_t type);
uint32_t ItemTypeAcceptsModifier(uint32_t modFlags, uint32_t type, uint32_t itemFlags, uint32_t strict);
uint32_t ItemTypeNameStringId(uint32_t type);

// The text module's pooled buffer, and the same into the caller's buffer.
const char16_t* ItemFormatMoney(uint32_t amount, uint32_t flag);
const char16_t* ItemFormatMoneyInto(TextBuffer* out, uint32_t amount, uint32_t flag);

// The description families of modifier ids 514-650, for tests and tools.
constexpr uint32_t ITEM_MOD_FIRST = 514;
constexpr uint32_t ITEM_MOD_LAST  = 650;
struct ItemModRow {
    uint16_t id;
    uint8_t  family;     // ItemModFamily
    uint8_t  number;     // ItemModNumber
    uint32_t condition;  // 0: none
    uint8_t  condParam;  // ItemModCondParam
    uint32_t condLabel;  // ITEM_COND_LABEL_ARG: the condition's text parameter
    uint32_t line;
    uint32_t label;
    uint8_t  block;
    uint8_t  colour;
};
enum ItemModFamily : uint8_t {
    ITEM_MOD_NOTHING,
    ITEM_MOD_LINE,       // line `line` with `label` and a number, after an optional condition
    ITEM_MOD_SIGNED,     // the argument as a signed number: 2430 or 2431 with `label`
    ITEM_MOD_NAME_PART,
    ITEM_MOD_DAMAGE,     // damage line
    ITEM_MOD_SKILL,      // skill line: skill id in bits 0-12, rank in 13-14
    ITEM_MOD_PER_VALUE,  // the line, and one condition per set bit of the argument
    ITEM_MOD_SCALED3,    // three lines scaled by 1, 2 and 3
};
enum ItemModNumber : uint8_t { ITEM_NUM_VALUE, ITEM_NUM_ARG, ITEM_NUM_100_MINUS_ARG };
enum ItemModCondParam : uint8_t { ITEM_COND_PLAIN, ITEM_COND_DAMAGE, ITEM_COND_KIND, ITEM_COND_LABEL_ARG };
// Null for an id outside 514-650.
const ItemModRow* ItemNameGetModRow(uint32_t id);
