/*
 * Answers the interface's questions about single items and PvP table rows. An item id is first
 * turned into its record, with assertions that it is known and, where needed, detailed; the answer
 * then comes from a field, from a modifier word found by id, or from a text. Item texts are the
 * cached ones when the request matches what is cached, else they are built through the one name
 * builder in the item context, and descriptions get the custom text and the note at the end. PvP
 * rows go through the same builder without an item record.
 */
#include "Client/Item/Cli/ItCliApi.h"

#include "Base/Rtl/Assert.h"
#include "Client/Const/ConstAttrib.h"
#include "Client/Const/ConstItem.h"
#include "Client/Const/ConstItemPvp.h"
#include "Client/Item/Cli/ItemCliContext.h"

using ItemClient::CItem;

namespace {

// The FLAG_ values are bits of a caller's textFlags, the DATA_FLAG_ values bits of the item's
// m_data.flags. FLAG_NOTE asks for the note, DATA_FLAG_NOTE says that the item has one; both must
// be set.
constexpr uint32_t FLAG_FULL_FORM    = 0x2;
constexpr uint32_t FLAG_CUSTOM_TEXT  = 0x4;
constexpr uint32_t FLAG_NOTE         = 0x10;
constexpr uint32_t DATA_FLAG_NOTE    = 0x40000000;
constexpr uint32_t DATA_FLAG_COUNTED = 0x80;

const CItem* Item(ItemId itemId, const char* text) {
    const CItem* item = ItemCliItemFind(itemId);
    ASSERTMSG(item, text);
    return item;
}

const CItem* Detailed(ItemId itemId, const char* text, const char* detailText) {
    const CItem* item = Item(itemId, text);
    ASSERTMSG(item->IsDetailHigh(), detailText);
    return item;
}

const CItem* Ptr(ItemId itemId) {
    return Detailed(itemId, "ptr", "ptr->IsDetailHigh()");
}

const CItem* ItemDetail(ItemId itemId) {
    return Detailed(itemId, "item", "item->IsDetailHigh()");
}

// The absent value is returned only when no word has the id; a word whose argument is 0 gives 0.
uint32_t Mod10(const CItem* item, uint32_t id, uint32_t absent) {
    const uint32_t* word = ItemCliFindMod(item, id);
    return word ? ItemModArg(*word) : absent;
}

uint32_t Mod18(const CItem* item, uint32_t id, uint32_t absent) {
    const uint32_t* word = ItemCliFindMod(item, id);
    return word ? ItemModValue18(*word) : absent;
}

// A quantity of 0 stands for the item's own. Callers pass null for each output they do not want.
const char16_t* Build(const CItem* item, uint32_t textFlags, uint32_t quantity, uint32_t extra, const char16_t** name,
                      const char16_t** singular, const char16_t** description) {
    return ItemNameBuild(&ItemCliGetContext()->nameBuilder, item->m_nameText.Ptr(),
                         quantity ? quantity : item->m_quantity, item->m_data.type, extra, textFlags,
                         item->m_data.flags, item->m_data.param32, item->m_nameParam, item->m_code.Count(),
                         item->m_code.Ptr(), name, singular, description);
}

// An empty description takes the addition as a whole.
const char16_t* Add(const char16_t* description, uint32_t stringId, const char16_t* param) {
    if (!description || !description[0])
        return param ? TextEncodeStringParams(stringId, TEXT_PARAM_STR1, param, 0u) : TextEncodeString(stringId);
    // String 2 goes between the old text and the addition, so it is appended only when there is
    // old text.
    description = TextAppendString(description, 2);
    return param ? TextAppendStringParams(description, stringId, TEXT_PARAM_STR1, param, 0u)
                 : TextAppendString(description, stringId);
}

// The custom text comes before the note. When neither applies, the description is returned as it
// came, null included.
const char16_t* Additions(const CItem* item, uint32_t textFlags, const char16_t* description) {
    if ((textFlags & FLAG_CUSTOM_TEXT) && item->m_customText.Count())
        description = Add(description, 2503, item->m_customText.Ptr());
    if ((textFlags & FLAG_NOTE) && (item->m_data.flags & DATA_FLAG_NOTE))
        description = Add(description, 77462, nullptr);
    return description;
}

// m_def holds either an item def or a loot def, and ITEM_FLAG_LOOT_DEF tells which. For a detailed
// item exactly one of the two public queries therefore succeeds. The lookup goes past Item()
// because an unknown id is a normal answer here.
bool DefOf(ItemId itemId, uint32_t* def, bool loot) {
    const CItem* item = ItemCliItemFind(itemId);
    // The masked flag must become a bool before the comparison; otherwise a flag bit above bit 0
    // would never equal true.
    bool ok = item && item->IsDetailHigh() && bool(item->m_data.flags & ITEM_FLAG_LOOT_DEF) == loot;
    *def    = ok ? item->m_def : 0;
    return ok;
}

} // namespace

// The pointer leads into the item's own record, so it must not be kept longer than the item.
const ItemData* ItemCliGetData(ItemId itemId) {
    return &Item(itemId, "ptr")->m_data;
}

uint32_t ItemCliGetQuantity(ItemId itemId) {
    return Item(itemId, "ptr")->m_quantity;
}

uint32_t ItemCliGetFormula(ItemId itemId) {
    return Item(itemId, "ptr")->m_formula;
}

uint32_t ItemCliGetFormulaParam(ItemId itemId) {
    const CItem* item = Item(itemId, "ptr");
    // With formula ITEM_FORMULAS the answer is 0, whatever m_formulaParam holds.
    return item->m_formula == ITEM_FORMULAS ? 0 : item->m_formulaParam;
}

uint32_t ItemCliGetMatchCode(ItemId itemId) {
    return Ptr(itemId)->m_matchCode;
}

bool ItemCliHasCustomText(ItemId itemId) {
    return Ptr(itemId)->m_customText.Count();
}

bool ItemCliIsPlainItem(ItemId itemId) {
    const CItem* item = Item(itemId, "item");
    return item->m_quantity <= 1 && !item->m_customText.Count() && !(item->m_data.flags & DATA_FLAG_COUNTED);
}

bool ItemCliGetItemDef(ItemId itemId, uint32_t* def) {
    return DefOf(itemId, def, false);
}

bool ItemCliGetLootDef(ItemId itemId, uint32_t* def) {
    return DefOf(itemId, def, true);
}

uint32_t ItemCliTypeGetEquipSlot(uint32_t type) {
    return ItemTypeGetSlot(type);
}

uint32_t ItemCliGetEquipSlotMask(ItemId itemId) {
    return ItemTypeGetSlotMask(Ptr(itemId)->m_data.type);
}

// The bags are not built yet, so no item lies in bag slot 6's bag.
bool ItemCliIsEquippable(ItemId itemId) {
    const CItem* item = Ptr(itemId);
    // Type 0 is ruled out before the slot mask is looked up.
    return item->m_data.type && ItemTypeGetSlotMask(item->m_data.type);
}

uint32_t ItemCliGetPvpItem(ItemId itemId) {
    const CItem* item = Ptr(itemId);
    if (!(item->m_data.flags & ITEM_FLAG_PVP))
        return 0;
    uint32_t v = Mod18(item, 630, 0);
    // Bounds the index before the table is read. An index out of range, a missing modifier and a
    // row without an item all end as 0, so 0 means no PvP item.
    if (v >= ITEM_PVP_ITEM_COUNT)
        v = 0;
    return ConstItemPvpGetItem(v)->item ? v : 0;
}

uint32_t ItemCliGetModValueA(ItemId itemId) {
    const CItem* item = ItemDetail(itemId);
    // 46 is the answer both for items that are not upgrades and for upgrades without modifier 603.
    return item->m_data.type == ITEM_TYPE_UPGRADE ? Mod10(item, 603, 46) : 46;
}

uint32_t ItemCliGetModValueD(ItemId itemId) {
    return Mod10(Ptr(itemId), 587, 14);
}

uint32_t ItemCliGetElement(ItemId itemId) {
    // Without the modifier this gives ITEM_ELEMENTS, one past the last element, which
    // ItemCliGetElementName turns into string 3.
    return Mod10(Ptr(itemId), 592, ITEM_ELEMENTS);
}

uint32_t ItemCliGetModValueC(ItemId itemId) {
    return Mod10(ItemDetail(itemId), 606, ITEM_TOOLS);
}

uint32_t ItemCliGetBook(ItemId itemId) {
    return Mod18(ItemDetail(itemId), ITEM_BOOK_MODIFIER, ITEM_BOOKS);
}

uint32_t ItemCliGetModValueE(ItemId itemId) {
    return Mod18(ItemDetail(itemId), 648, 0);
}

uint32_t ItemCliGetModValueF(ItemId itemId) {
    return Mod18(ItemDetail(itemId), 598, 0);
}

uint32_t ItemCliGetModValueG(ItemId itemId) {
    return Mod18(Ptr(itemId), 614, 0);
}

uint32_t ItemCliGetComponents(ItemId itemId, uint32_t* components) {
    const CItem* item = Ptr(itemId);
    ASSERTMSG(components, "components");
    const uint32_t* word = ItemCliFindMod(item, 590);
    *components          = word ? ItemModValue18(*word) : 0;
    // Without modifier 590 the result is 14 while *components is 0; with it both are the same
    // value, so a stored 0 returns 0 and not 14.
    return word ? *components : 14;
}

const char16_t* ItemCliGetName(ItemId itemId, uint32_t textFlags, uint32_t quantity) {
    const CItem* item = Ptr(itemId);
    // The cached full name serves only when bits 0x1 and 0x2 are both set and no quantity is
    // given: flags 3 or 7 with quantity 0 use it, while flags 2, or quantity 5, go to the builder.
    if ((textFlags & 3) == 3 && !quantity)
        return ItemCliText(ItemCliItemTexts(item), ITEM_TEXT_FULL);
    const char16_t* text = nullptr;
    if (textFlags & FLAG_FULL_FORM)
        Build(item, textFlags, quantity, 0, &text, nullptr, nullptr);
    else
        Build(item, textFlags, quantity, 0, nullptr, &text, nullptr);
    return text;
}

const char16_t* ItemCliGetDescription(ItemId itemId, uint32_t textFlags, uint32_t extra) {
    const CItem*    item        = Ptr(itemId);
    const char16_t* description = nullptr;
    // The cached description needs bits 0x1, 0x4, 0x20, 0x40 and 0x80 together and no extra; the
    // other bits do not matter. Flags 0xf7 pass, 0xe1 lacks 0x4 and is built.
    if (!extra && (textFlags & 0xe5) == 0xe5)
        description = ItemCliText(ItemCliItemTexts(item), ITEM_TEXT_DESCRIPTION);
    else
        Build(item, textFlags, 0, extra, nullptr, nullptr, &description);
    // Runs after both branches, since the custom text and the note are added on each request, to a
    // cached description as well.
    return Additions(item, textFlags, description);
}

// name must not be null, as the cached path writes through it untested; description may be null.
void ItemCliBuildText(ItemId itemId, uint32_t textFlags, uint32_t quantity, uint32_t extra, const char16_t** name,
                      const char16_t** description) {
    const CItem* item = Ptr(itemId);
    // Every low bit except 0x2 must be set, so 0xfd and 0xff pass; 0x2 then only chooses between
    // the short and the full cached name.
    if ((textFlags & 0xfd) == 0xfd && !quantity) {
        ItemCliItemTexts(item);
        *name = ItemCliText(item, textFlags & FLAG_FULL_FORM ? ITEM_TEXT_FULL : ITEM_TEXT_SHORT);
        if (description)
            *description = ItemCliText(item, ITEM_TEXT_DESCRIPTION);
    } else if (textFlags & FLAG_FULL_FORM) {
        Build(item, textFlags, quantity, extra, name, nullptr, description);
    } else {
        // Without 0x2 the caller's name pointer takes the builder's singular output instead of its
        // full one.
        Build(item, textFlags, quantity, extra, nullptr, name, description);
    }
    if (description)
        *description = Additions(item, textFlags, *description);
}

void ItemCliBuildTextSimple(ItemId itemId, uint32_t textFlags, uint32_t quantity, const char16_t** name,
                            const char16_t** description) {
    ItemCliBuildText(itemId, textFlags, quantity, 0, name, description);
}

const char16_t* ItemCliGetElementName(uint32_t element) {
    return TextEncodeString(element < ITEM_ELEMENTS ? ConstItemGetElement(element)->text : 3);
}

const char16_t* ItemCliFormatGold(uint32_t amount) {
    return ItemFormatMoney(amount, 1);
}

void ItemCliGetPvpItemText(uint32_t pvpItemIndex, uint32_t textFlags, const char16_t** name,
                           const char16_t** description) {
    ASSERTMSG(pvpItemIndex < ITEM_PVP_ITEM_COUNT, "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
    const ConstItemPvpItem* row = ConstItemPvpGetItem(pvpItemIndex);
    // The row's kind, count and list stand in for an item's type and modifier words, with quantity
    // 1 and bit 0 of the row's flags cleared. The name is taken from the full output even when
    // textFlags lacks 0x2.
    ItemNameBuild(&ItemCliGetContext()->nameBuilder, TextEncodeString(row->name), 1, row->kind, 0, textFlags,
                  row->flags & ~1u, 0, 0, row->count, row->list, name, nullptr, description);
}

// The unlock row's flags are its word after the upgrade mask (ConstItemPvp.h).
void ItemCliGetPvpUnlockText(uint32_t unlockIndex, uint32_t textFlags, uint32_t modifierCount,
                             const uint32_t modifiers[], const char16_t** name, const char16_t** description) {
    ASSERTMSG(unlockIndex < ITEM_PVP_UNLOCK_COUNT, "unlockIndex < ITEM_PVP_UNLOCK_COUNT");
    const ConstItemPvpUnlock* row = ConstItemPvpGetUnlock(unlockIndex);
    ItemNameBuild(&ItemCliGetContext()->nameBuilder, TextEncodeString(row->name), 1, ITEM_TYPE_UPGRADE, 0, textFlags,
                  row->flags & ~1u, 0, 0, modifierCount, modifiers, name, nullptr, description);
}

// Modifier 633 decides at once and returns true. Modifier 1 only fills the outputs and the scan
// goes on, so ids 1 then 633 give the values of 633 and true, while ids 1 and 1 give the last
// one's values and false. With neither, the outputs stay CHAR_ATTRIBS and 0.
bool ItemCliGetPvpItemAttribute(uint32_t pvpItemIndex, uint32_t* attribute, uint32_t* value) {
    const ConstItemPvpItem* row = ConstItemPvpGetItem(pvpItemIndex);
    *attribute                  = CHAR_ATTRIBS;
    *value                      = 0;
    for (uint32_t i = 0; i < row->count; ++i) {
        uint32_t word = row->list[i], id = ItemModId(word);
        if (id == 633 || id == 1) {
            *attribute = ItemModArg(word);
            *value     = word & 0xff;
            if (id == 633)
                return true;
        }
    }
    return false;
}

bool ItemCliCanApplyUpgrade(ItemId baseItemId, ItemId componentItemId) {
    const CItem* base      = Detailed(baseItemId, "baseItem", "baseItem->IsDetailHigh()");
    const CItem* component = Detailed(componentItemId, "componentItem", "componentItem->IsDetailHigh()");
    // Match code 11 on the component fits every base; any other must equal the base's, so 4 on a
    // base with 5 is refused.
    if (component->m_data.type != ITEM_TYPE_UPGRADE ||
        (component->m_matchCode != 11 && component->m_matchCode != base->m_matchCode))
        return false;
    if (!ItemTypeAcceptsModifier(component->m_data.flags, base->m_data.type, base->m_data.flags, 1))
        return false;
    for (const uint32_t& word : component->m_code) {
        // Words behind the terminator do not count.
        if (word == ITEM_CODE_TERMINATOR)
            break;
        // One accepted 603 word is enough, so a refused one does not end the search; a component
        // without any 603 word cannot be applied.
        if (ItemModId(word) == 603 && ItemTypeAcceptsUpgrade(ItemModArg(word), base->m_data.type))
            return true;
    }
    return false;
}
