/*
 * Works out what a character's hands hold and show, and which animation set and sound class
 * follow. CharEquip and CharUnequip record a hand change in CharEquipState, then fill the slot
 * directly or go through the conjured or the main-hand override path, conjured taking precedence.
 * Those paths read the recorded items and types, so the state has to be updated before they run.
 * Slots, links and idle replays are changed through the CharEquipOps callbacks, while attach keys,
 * slot materials and model scale come from separate helpers.
 */
#include "Client/AgentView/AvCharEquip.h"

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvCharAnim.h"
#include "Client/AgentView/AvSound.h"

uint32_t CharAttachKey(uint32_t type, uint32_t index, uint32_t modelOwnKey, const CAvCharAnimData* charData) {
    uint32_t key;
    switch (type) {
    case CHAR_LINK_HAND:
    case CHAR_LINK_CONJURED_MAIN: key = CHAR_KEY_MAIN_HAND; break;
    case CHAR_LINK_MAP_PROP: key = 0x9a20; break;
    case CHAR_LINK_MARKER: key = CHAR_KEY_DEFAULT; break;
    // In the pair types index 0 is the off hand and any other index the main hand.
    case CHAR_LINK_ITEM_PAIR:
    case CHAR_LINK_EMOTE_PAIR:
    case CHAR_LINK_CONJURED_PAIR: key = index ? CHAR_KEY_MAIN_HAND : CHAR_KEY_OFF_HAND; break;
    case CHAR_LINK_CONJURED_OFF: key = CHAR_KEY_OFF_HAND; break;
    case CHAR_LINK_CONJURED_OFF2: key = 0x2ae38f; break;
    default: key = modelOwnKey; break;
    }
    // A key is used when the character's own data has it; otherwise the link falls back to the
    // default key.
    if (!key || !charData || !HasAttachKey(charData, key))
        return CHAR_KEY_DEFAULT;
    return key;
}

// Translates scattered flag bits into a material mask: 0x801 has bits 0 and 11, giving 0x1 | 0x2 =
// 3. A word with none of the mapped bits gives 8.
uint32_t CharSlotMaterial(uint32_t flagWord) {
    static constexpr struct {
        uint8_t  bit;
        uint16_t material;
    } s_map[] = {{0, 0x1}, {11, 0x2}, {10, 0x4}, {13, 0x10}, {4, 0x20}, {3, 0x40}, {7, 0x80}, {8, 0x100}, {14, 0x200}};
    uint32_t out = 0;
    for (const auto& m : s_map) {
        if (flagWord & (1u << m.bit))
            out |= m.material;
    }
    if (!out && !(flagWord & (1u << 14)))
        out = 8;
    return out;
}

float CharModelScale(float scale, uint32_t agent) {
    // Both bounds are exclusive, and a NaN fails the comparisons too, so it also ends up as 1.
    if (scale > 0.05f && scale < 20.0f)
        return scale;
    LogMsg(LOG_ERROR, "AgentView: model scale %g of agent %u is out of range; 1 is used", double(scale), agent);
    return 1;
}

CharAnimSetChoice CharChooseAnimSet(uint32_t mainType, uint32_t mainMod598, uint32_t mainMod587, uint32_t offType) {
    CharAnimSetChoice c{0, 0};
    switch (mainType) {
    case 2: c = {2, 2}; break;
    case 5: c = {4, 1}; break;
    case 6: c = {mainMod598 ? 3u : 6u, 0}; break;
    case 15: c = {3, 3}; break;
    case 22: c = {7, AvSoundItemClass(mainMod587)}; break;
    case 26: c = {8, AvSoundItemClass(mainMod587)}; break;
    case 27: c = {2, 7}; break;
    case 28:
    case 42: c = {5, 0}; break;
    case 32: c = {9, 4}; break;
    case 35: c = {10, 5}; break;
    case 36: c = {11, 6}; break;
    default: break;
    }
    // An off-hand shield replaces the set but keeps the weapon's sound class: type 2 gives {2, 2},
    // with a shield {1, 2}. Types 22 and 36 keep their own set.
    if (offType == ITEM_TYPE_SHIELD_OFFHAND && mainType != 22 && mainType != 36)
        c.set = 1;
    return c;
}

namespace {

// Item 0 means an empty hand and is answered without asking ops.
uint32_t TypeOf(const CharEquipOps& ops, uint32_t item) {
    return item ? ops.itemType(ops.ctx, item) : ITEM_TYPE_NONE;
}

bool IdleKind(const CharEquipState* s) {
    return s->animKind == 2 || s->animKind == 3;
}

} // namespace

void CharChooseAnimSetItems(CharEquipState* s, const CharEquipOps& ops, uint32_t mainItem, uint32_t offItem) {
    s->weaponItem  = mainItem;
    s->offhandItem = offItem;
    s->weaponType  = TypeOf(ops, mainItem);
    s->offhandType = TypeOf(ops, offItem);
    const uint32_t mod598 = mainItem ? ops.itemModifier(ops.ctx, mainItem, 598) : 0;
    const uint32_t mod587 = mainItem ? ops.itemModifier(ops.ctx, mainItem, 587) : 0;
    const CharAnimSetChoice c = CharChooseAnimSet(s->weaponType, mod598, mod587, s->offhandType);
    // Compared before the new set is stored. A new sound class alone does not restart the idle
    // animation, and other animation kinds are left to play on.
    const bool changed = c.set != s->animSet;
    s->animSet    = c.set;
    s->soundClass = c.soundClass;
    if (changed && IdleKind(s))
        ops.replayIdle(ops.ctx);
}

// The element picks the base plan, then kind may replace its off-hand part. File 0 means the real
// item stays in that hand, and set -1 keeps the current animation set. Element 1 with kind 2 and
// main type 2 gives main file 369360, off file 230701 and set 9.
CharConjurePlan CharConjured(uint32_t element, uint32_t kind, uint32_t mainType) {
    CharConjurePlan p{0, 0, 0, -1};
    switch (element) {
    case 1: p = {369360, 0, 0, 11}; break;
    case 2: p = {369359, 369356, CHAR_LINK_CONJURED_OFF2, 1}; break;
    case 3: p = {mainType == 2 || mainType == 27 ? 14392u : 0u, 0, 0, 1}; break;
    case 4: p = {14392, 158394, CHAR_LINK_CONJURED_OFF, 9}; break;
    case 5: p = {14392, 0, 0, 2}; break;
    default: break;
    }
    if (kind == 1) {
        p.offFile     = 175885;
        p.offLinkType = CHAR_LINK_CONJURED_OFF;
    } else if (kind == 2 && mainType == 2) {
        p.offFile     = 230701;
        p.offLinkType = CHAR_LINK_CONJURED_OFF;
        p.set         = 9;
    }
    return p;
}

void CharApplyConjured(CharEquipState* s, const CharEquipOps& ops) {
    // Earlier conjured links go first, even on the early return below, so repeated calls do not
    // pile up models.
    ops.removeLinks(ops.ctx, CHAR_LINK_CONJURED_PAIR, CHAR_LINK_CONJURED_OFF2);
    // Element is bits 16 to 23 of the status and kind bits 24 to 30; 0x02010000 holds element 1
    // and kind 2.
    const uint32_t element = (s->status >> 16) & 0xff;
    const uint32_t kind    = (s->status >> 24) & 0x7f;
    if (!s->weaponItem && !s->offhandItem && element != 5)
        return;
    // Also the way back: once the conjured bit is clear, both real items return to their slots and
    // the set is chosen from them again.
    if (s->weaponType == 6 || !(s->status & CHAR_STATUS_CONJURED)) {
        ops.setSlot(ops.ctx, 0, s->weaponItem);
        ops.setSlot(ops.ctx, 1, s->offhandItem);
        CharChooseAnimSetItems(s, ops, s->weaponItem, s->offhandItem);
        return;
    }
    const CharConjurePlan p = CharConjured(element, kind, s->weaponType);
    if (p.mainFile) {
        // The slot is emptied so that the real item does not show along with the conjured model.
        ops.setSlot(ops.ctx, 0, 0);
        ops.link(ops.ctx, CHAR_LINK_CONJURED_MAIN, p.mainFile);
    } else {
        ops.setSlot(ops.ctx, 0, s->weaponItem);
    }
    if (p.offFile) {
        ops.setSlot(ops.ctx, 1, 0);
        ops.link(ops.ctx, p.offLinkType, p.offFile);
    } else {
        ops.setSlot(ops.ctx, 1, s->offhandItem);
    }
    // Overrides the set chosen from the items, so CharChooseAnimSetItems must run before this, not
    // after.
    if (p.set >= 0) {
        s->animSet = uint32_t(p.set);
        if (IdleKind(s))
            ops.replayIdle(ops.ctx);
    }
}

// On a type without a row it returns false and leaves both outputs untouched.
bool CharMainHandReplacement(uint32_t mainType, uint32_t* linkType, uint32_t* fileId) {
    static constexpr struct {
        uint8_t  type, link;
        uint32_t file;
    } s_rows[] = {{2, 9, 153621},  {5, 8, 153624},  {15, 8, 153627}, {22, 9, 153630}, {26, 9, 153633},
                  {27, 9, 153636}, {32, 7, 164529}, {35, 8, 265607}, {36, 9, 265608}};
    for (const auto& r : s_rows) {
        if (r.type == mainType) {
            *linkType = r.link;
            *fileId   = r.file;
            return true;
        }
    }
    return false;
}

void CharApplyMainHandOverride(CharEquipState* s, const CharEquipOps& ops) {
    // Leaves before removing links, since the range below covers the conjured models as well.
    if (s->status & CHAR_STATUS_CONJURED)
        return;
    ops.removeLinks(ops.ctx, CHAR_LINK_CONJURED_PAIR, CHAR_LINK_CONJURED_OFF2);
    uint32_t linkType = 0, fileId = 0;
    // Without a weapon, the status bit or a row for its type, the real item goes back into slot 0.
    // The off-hand slot is not touched.
    if (s->weaponItem && s->weaponType != 6 && (s->status & CHAR_STATUS_OVERRIDE) &&
        CharMainHandReplacement(s->weaponType, &linkType, &fileId)) {
        ops.setSlot(ops.ctx, 0, 0);
        ops.link(ops.ctx, linkType, fileId);
        return;
    }
    ops.setSlot(ops.ctx, 0, s->weaponItem);
}

void CharEquip(CharEquipState* s, const CharEquipOps& ops, uint32_t slot, uint32_t item) {
    // An unknown item is refused before any state changes, so the previous equipment stays.
    if (!ops.itemKnown(ops.ctx, item)) {
        LogMsg(LOG_ERROR, "(AgentId=%d) equipped unreported item #%d", int32_t(s->agent), int32_t(item));
        return;
    }
    if (slot <= 1) {
        // Slots 0 and 1 are the hands; the one not being changed is passed on with its current
        // item.
        CharChooseAnimSetItems(s, ops, slot == 0 ? item : s->weaponItem, slot == 1 ? item : s->offhandItem);
        if (s->status & CHAR_STATUS_CONJURED) {
            // Refills both hand slots, because the new item's type can change the whole plan.
            CharApplyConjured(s, ops);
            return;
        }
        if (slot == 0 && (s->status & CHAR_STATUS_OVERRIDE)) {
            CharApplyMainHandOverride(s, ops);
            return;
        }
    }
    ops.setSlot(ops.ctx, slot, item);
}

void CharUnequip(CharEquipState* s, const CharEquipOps& ops, uint32_t slot) {
    // A hand already recorded as empty skips the new choice of set.
    if (slot == 0 && s->weaponItem)
        CharChooseAnimSetItems(s, ops, 0, s->offhandItem);
    else if (slot == 1 && s->offhandItem)
        CharChooseAnimSetItems(s, ops, s->weaponItem, 0);
    if (s->status & CHAR_STATUS_CONJURED) {
        CharApplyConjured(s, ops);
        // With both hands empty CharApplyConjured can return before touching the slots, so the
        // removed item has to be cleared here.
        if ((slot == 0 && !s->weaponItem) || (slot == 1 && !s->offhandItem))
            ops.setSlot(ops.ctx, slot, 0);
    } else if (slot == 0 && (s->status & CHAR_STATUS_OVERRIDE)) {
        CharApplyMainHandOverride(s, ops);
        if (!s->weaponItem)
            ops.setSlot(ops.ctx, 0, 0);
    } else {
        ops.setSlot(ops.ctx, slot, 0);
    }
}
