// The classes of character agents: the monster classes the server describes,
// the player records standing in for player classes, and the answers the
// views and windows take from an agent's class (name, level, appearance,
// composite parts).
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Const/ConstHero.h"
#include "Engine/Text/Text.h"

namespace {

constexpr TextStringId TEXT_NO_NAME = 3;

// The views' slot of each prop; the one table read both ways.
constexpr uint32_t s_propViewSlot[CHAR_EQUIP_PROPS] = {0, 1, 2, 5, 3, 6, 4, 7, 8};

// A class id packs two fields into one word: the bits under CHAR_CLASS_BASE_MASK name the kind,
// and ClassIndex takes the rest as an index into that kind's array.
uint32_t ClassBase(uint32_t classId) {
    return classId & CHAR_CLASS_BASE_MASK;
}

uint32_t ClassIndex(uint32_t classId) {
    return classId & ~CHAR_CLASS_BASE_MASK;
}

// An empty text gives null, so that the caller can fall back with one null test.
const char16_t* TextOf(const TArray<char16_t>& text) {
    return text.Count() ? text.Ptr() : nullptr;
}

// The agent's shown class: the server's monster class when it gave one.
uint32_t ShownClass(const CharCliAgent* r) {
    return r->m_classShown ? r->m_classShown : r->m_class;
}

// The array is indexed by agent id and grows on demand, so an id past its end has no info. A
// cleared entry is still returned; callers test the field they want.
const CharCliAgentInfo* InfoOf(AgentId agent) {
    const TArray<CharCliAgentInfo>& infos = CharCliGetContext()->agentInfoArray;
    return agent < infos.Count() ? &infos[agent] : nullptr;
}

} // namespace

uint32_t CharCliEquipPropToViewSlot(uint32_t prop) {
    ASSERTMSG(prop < CHAR_EQUIP_PROPS, "No valid case for switch variable 'prop'");
    return s_propViewSlot[prop];
}

// Searches the table backwards: view slot 5 is found at prop 3, because s_propViewSlot[3] is 5.
// The listed values all differ, so a slot has one prop.
uint32_t CharCliEquipViewSlotToProp(uint32_t viewSlot) {
    for (uint32_t prop = 0; prop < CHAR_EQUIP_PROPS; ++prop)
        if (s_propViewSlot[prop] == viewSlot)
            return prop;
    FATAL("No valid case for switch variable 'prop'");
    return 0;
}

// The pointer leads into the array, which CharCliMonsterClassSetFlags can grow; do not keep it
// across such a call.
const CharCliMonsterClass* CharCliMonsterClassGet(uint32_t classId) {
    const TArray<CharCliMonsterClass>& classes = CharCliGetContext()->monsterClassArray;
    if (ClassBase(classId) != CHAR_CLASS_MONSTER_BASE || ClassIndex(classId) >= classes.Count())
        return nullptr;
    return &classes[ClassIndex(classId)];
}

// Monster data and player records share word positions for their readers here: word 2 is the
// appearance and word 7 the level, whichever kind the class is.
const uint32_t* CharCliClassGetInfo(uint32_t classId) {
    if (const CharCliMonsterClass* monster = CharCliMonsterClassGet(classId))
        return monster->classData;
    const TArray<CharCliPlayer>& players = CharCliGetContext()->playerArray;
    if (ClassBase(classId) == CHAR_CLASS_PLAYER_BASE && ClassIndex(classId) < players.Count())
        return players[ClassIndex(classId)].data;
    return nullptr;
}

bool CharCliMonsterClassGetFlags(uint32_t classId, uint32_t* flags) {
    const CharCliMonsterClass* monster = CharCliMonsterClassGet(classId);
    *flags = monster ? monster->classData[4] : 0;
    return monster != nullptr;
}

// Takes the bare index, not a class id. An index past the end grows the array, and
// CharCliMonsterClassGet then finds the new entries even if nothing else has filled them.
void CharCliMonsterClassSetFlags(uint32_t index, uint32_t flags) {
    TArray<CharCliMonsterClass>& classes = CharCliGetContext()->monsterClassArray;
    if (classes.Count() <= index)
        classes.SetCount(index + 1);
    classes[index].classData[4] = flags;
}

// The definition is compared before the cast, since the agent world hands back an untyped pointer
// and only KV_AGENTDEF_CHAR objects are CharCliAgent records.
CharCliAgent* CharCliAgentLookUp(AgentId agent) {
    uint32_t def    = 0;
    void*    object = nullptr;
    if (!agent || !AgentGetObject(agent, &def, &object) || def != KV_AGENTDEF_CHAR)
        return nullptr;
    return static_cast<CharCliAgent*>(object);
}

const uint32_t* CharCliAgentGetClassInfo(AgentId agent) {
    const CharCliAgent* r = CharCliAgentLookUp(agent);
    return r ? CharCliClassGetInfo(ShownClass(r)) : nullptr;
}

// Reads m_class alone, so a class the server shows in its place does not change the answer.
const uint32_t* CharCliAgentGetBaseClassInfo(AgentId agent) {
    const CharCliAgent* r = CharCliAgentLookUp(agent);
    return r ? CharCliClassGetInfo(r->m_class) : nullptr;
}

// The first source with a name wins: the controlled character's own, the agent's info, the hero
// table, then the class. The last step uses m_class, so a shown class changes the look but not the
// name.
const char16_t* CharCliAgentGetName(AgentId agent) {
    CharCliContext* context = CharCliGetContext();
    if (agent && agent == CharCliAgentGetControlled() && context->controlledName.Count())
        return context->controlledName.Ptr();
    if (const CharCliAgentInfo* info = InfoOf(agent); info && info->name.Count())
        return info->name.Ptr();
    // A hero the server numbered past the table has no fixed name: its class
    // names it.
    if (const CharCliHero* hero = CharCliHeroFind(agent); hero && hero->hero && hero->hero < CONST_HEROES)
        return TextEncodeString(ConstHeroGet(hero->hero)->name);
    const CharCliAgent* r = CharCliAgentLookUp(agent);
    if (!r)
        return TextEncodeString(TEXT_NO_NAME);
    const char16_t* name = nullptr;
    if (const CharCliMonsterClass* monster = CharCliMonsterClassGet(r->m_class))
        name = TextOf(monster->className);
    else if (ClassBase(r->m_class) == CHAR_CLASS_PLAYER_BASE && ClassIndex(r->m_class) < context->playerArray.Count())
        name = TextOf(context->playerArray[ClassIndex(r->m_class)].codedName);
    return name ? name : TextEncodeString(TEXT_NO_NAME);
}

uint32_t CharCliAgentGetAppearance(AgentId agent) {
    const CharCliAgent* r = CharCliAgentLookUp(agent);
    if (!r)
        return 0;
    uint32_t        shown = ShownClass(r);
    const uint32_t* data  = CharCliClassGetInfo(shown);
    if (!data)
        return 0;
    if (ClassBase(shown) == CHAR_CLASS_PLAYER_BASE)
        return data[2];
    // A word whose scale byte is 0 gives no appearance of its own.
    const CharCliAgentInfo* info = InfoOf(agent);
    // For example, 0x64001234 has scale byte 0x64 and is used, while 0x00001234 falls through to
    // the class's word.
    if (info && (info->words[12] >> 24))
        return info->words[12];
    return data[2];
}

// A level of 0 in the agent's info counts as not given, and the shown class's level stands in.
uint32_t CharCliAgentGetLevel(AgentId agent) {
    if (const CharCliAgentInfo* info = InfoOf(agent); info && info->words[11])
        return info->words[11];
    const uint32_t* data = CharCliAgentGetClassInfo(agent);
    return data ? data[7] : 0;
}

// Start with *iterator at 0 and call until false. Bit i of m_compositeHide skips part i: with
// three parts and a mask of 2, the calls give parts 0 and 2, then false. The bit number wraps at
// 32, so part 32 shares the bit of part 0.
bool CharCliCharacterEnumCompositeData(AgentId agent, uint32_t* iterator, uint32_t* id) {
    const CharCliAgent* r = CharCliAgentLookUp(agent);
    const CharCliMonsterClass* monster = r ? CharCliMonsterClassGet(ShownClass(r)) : nullptr;
    if (!monster)
        return false;
    for (uint32_t i = *iterator; i < monster->compositeIds.Count(); ++i) {
        *iterator = i + 1;
        // *iterator has already moved past this part, so a hidden part is not looked at again by
        // the next call.
        if (!((r->m_compositeHide >> (i & 31)) & 1)) {
            *id = monster->compositeIds[i];
            return true;
        }
    }
    return false;
}
