// What a character holds and how it shows: the animation set and swing
// sound class its weapons choose, conjured weapons and replaced main-hand
// items, the attachment keys of linked models, the sound material of an
// equipment slot and the model scale check.
//
// The rules act on the character's looks through a table of operations
// (CharEquipOps): the view fills it with its composites and linked models,
// a test with a record of slots and links.
#pragma once
#include <cstdint>

class CAvCharAnimData;

constexpr uint32_t ITEM_TYPE_NONE  = 46;
constexpr uint32_t ITEM_TYPE_SHIELD_OFFHAND = 24;

// Link types of the models a character links (LinkObject).
constexpr uint32_t CHAR_LINK_HAND        = 0;
constexpr uint32_t CHAR_LINK_AURA        = 1;
constexpr uint32_t CHAR_LINK_MAP_PROP    = 2;
constexpr uint32_t CHAR_LINK_MARKER      = 3;
constexpr uint32_t CHAR_LINK_ITEM_PAIR   = 4;
constexpr uint32_t CHAR_LINK_EMOTE_PAIR  = 5;
constexpr uint32_t CHAR_LINK_STATUS      = 6;
constexpr uint32_t CHAR_LINK_CONJURED_PAIR = 7;
constexpr uint32_t CHAR_LINK_CONJURED_OFF  = 8;
constexpr uint32_t CHAR_LINK_CONJURED_MAIN = 9;
constexpr uint32_t CHAR_LINK_CONJURED_OFF2 = 10;

constexpr uint32_t CHAR_KEY_DEFAULT    = 0x8ebf;
constexpr uint32_t CHAR_KEY_MAIN_HAND  = 0x5f19ea9b;
constexpr uint32_t CHAR_KEY_OFF_HAND   = 0x932b878;
constexpr uint32_t CHAR_KEY_BOTH_HANDS = 0x1d0cf4fe;

// Status bits of the record that the equipment reads.
constexpr uint32_t CHAR_STATUS_OVERRIDE = 0x8000;
constexpr uint32_t CHAR_STATUS_CONJURED = 0x7fff0000;  // element bits 16-23, kind bits 24-30

// The key a model of the link type is linked at: index 0 or 1 of the two-model
// types. A key of 0 or one the character's model lacks becomes CHAR_KEY_DEFAULT.
uint32_t CharAttachKey(uint32_t type, uint32_t index, uint32_t modelOwnKey, const CAvCharAnimData* charData);

// The sound material bits of an equipment slot's 16-bit flag word.
uint32_t CharSlotMaterial(uint32_t flagWord);

// A composite's scale outside (0.05, 20) (a monster's scale byte from the
// server) is logged and taken as 1.
float CharModelScale(float scale, uint32_t agent);

struct CharAnimSetChoice {
    uint32_t set;
    uint32_t soundClass;
};
// The set and sound class of a main-hand type (with the item's modifiers 598
// and 587) and an off-hand type.
CharAnimSetChoice CharChooseAnimSet(uint32_t mainType, uint32_t mainMod598, uint32_t mainMod587, uint32_t offType);

struct CharEquipOps {
    void* ctx;
    // The item data of an item: false for one the item client does not know.
    bool (*itemKnown)(void* ctx, uint32_t item);
    uint32_t (*itemType)(void* ctx, uint32_t item);  // ITEM_TYPE_NONE for none
    uint32_t (*itemModifier)(void* ctx, uint32_t item, uint32_t modifier);
    // Shows the item (0: nothing) in the slot of the character's composites.
    void (*setSlot)(void* ctx, uint32_t slot, uint32_t item);
    void (*link)(void* ctx, uint32_t linkType, uint32_t fileId);
    void (*removeLinks)(void* ctx, uint32_t firstType, uint32_t lastType);
    // The set changed under an idle kind: the movement or idle choice again.
    void (*replayIdle)(void* ctx);
};

struct CharEquipState {
    uint32_t agent      = 0;
    uint32_t status     = 0;
    uint32_t animKind   = 63;
    uint32_t animSet    = 0;
    uint32_t soundClass = 0;
    uint32_t weaponItem = 0, offhandItem = 0;
    uint32_t weaponType = ITEM_TYPE_NONE, offhandType = ITEM_TYPE_NONE;
};

void CharChooseAnimSetItems(CharEquipState* s, const CharEquipOps& ops, uint32_t mainItem, uint32_t offItem);
void CharEquip(CharEquipState* s, const CharEquipOps& ops, uint32_t slot, uint32_t item);
void CharUnequip(CharEquipState* s, const CharEquipOps& ops, uint32_t slot);
void CharApplyConjured(CharEquipState* s, const CharEquipOps& ops);
void CharApplyMainHandOverride(CharEquipState* s, const CharEquipOps& ops);

// Files of conjured weapons by element (1..5) and kind (1, 2).
struct CharConjurePlan {
    uint32_t mainFile, offFile, offLinkType;
    int32_t  set;  // -1: the set stays
};
CharConjurePlan CharConjured(uint32_t element, uint32_t kind, uint32_t mainType);
// The replacement of a main-hand type: false when the type has none.
bool CharMainHandReplacement(uint32_t mainType, uint32_t* linkType, uint32_t* fileId);
