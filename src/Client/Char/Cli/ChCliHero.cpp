// The hero pool and the hero table: sorted arrays searched by halving, kept
// in step (a pooled hero names the agent it is activated as).
#include "Client/Char/Cli/ChCliHero.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Const/ConstCostume.h"
#include "Client/Item/Cli/ItCliApi.h"
#include "Client/Item/Cli/ItCliInv.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Engine/Frame/Frame.h"

namespace {

// No finite coordinate can equal it, so a commanded point at 0, 0 stays distinct from having none.
constexpr float    NO_POINT        = std::numeric_limits<float>::infinity();
// Slot SLOT_FIRST + i fills equip[i]: slot 2 goes to equip[0] and slot 6 to equip[4].
constexpr uint32_t SLOT_FIRST      = 2;  // equipment slots shown on a hero: 2..6
constexpr uint32_t SLOT_COSTUME    = 7;
constexpr uint32_t SLOT_HEADGEAR   = 8;
constexpr uint32_t VISIBLE_COSTUME  = 0x10;
constexpr uint32_t VISIBLE_HEADGEAR = 0x40;

TArray<CharCliHero>& Heroes() {
    return CharCliGetContext()->heroArray;
}
TArray<CharHeroData>& Pool() {
    return CharCliGetContext()->heroPool;
}

// With heroes 3, 7 and 9 pooled, 7 gives index 1, 8 gives 2 and 10 gives 3, which equals the
// count. Callers must test the index before they read the record.
uint32_t PoolLowerBound(uint32_t hero) {
    const CharHeroData* at = std::lower_bound(Pool().begin(), Pool().end(), hero,
                                              [](const CharHeroData& r, uint32_t h) { return r.hero < h; });
    return uint32_t(at - Pool().begin());
}
CharHeroData* PoolFind(uint32_t hero) {
    uint32_t at = PoolLowerBound(hero);
    return at < Pool().Count() && Pool()[at].hero == hero ? &Pool()[at] : nullptr;
}

// The payload is a local that points at the live record, so a receiver that needs the data later
// must copy it during the broadcast; a later insert or delete can move the record.
void BroadcastRecord(uint32_t code, const void* record) {
    const CharUiRecord payload = {reinterpret_cast<uintptr_t>(record)};
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(&payload), 0);
}

// Removes the agent's record, clearing its pool record's agent; tells the
// interface with a copy of the removed record.
bool Remove(AgentId agent) {
    CharCliHero* record = CharCliSortedFind(Heroes(), agent);
    if (!record)
        return false;
    // Copied before the delete, which shifts later records over this one. The assert ties the nine
    // words to the record's 36 bytes, so a new field has to be added here and in the payload.
    uint32_t words[9];
    static_assert(sizeof(words) == sizeof(CharCliHero));
    std::memcpy(words, record, sizeof(words));
    // Must come before the delete too, as it reads the hero id through the record pointer.
    if (CharHeroData* data = PoolFind(record->hero))
        data->agent = 0;
    // An ordered delete keeps the table sorted by agent, which the lookups by halving depend on.
    Heroes().DeleteOrdered(uint32_t(record - Heroes().begin()));
    CharUiHeroWords payload;
    for (uint32_t i = 0; i < 9; ++i)
        payload.words[i] = words[i];
    // Sent once both tables are updated, so a handler that queries them no longer finds this
    // agent's hero.
    FrameBroadcastMsg(CHAR_UI_HERO_DEACTIVATED, reinterpret_cast<uintptr_t>(&payload), 0);
    return true;
}

// The format must take exactly one %d, for the hero id; callers get null after the log line and do
// nothing more.
CharHeroData* PoolFindLogged(uint32_t hero, const char format[]) {
    CharHeroData* data = PoolFind(hero);
    if (!data)
        LogMsg(LOG_ERROR, format, int32_t(hero));
    return data;
}

// The item's appearance words: (byte 5 << 16) | its first word, and its colour.
bool ItemLook(uint32_t inventory, uint32_t slot, const ItemData** out) {
    uint32_t active = 0;
    // Item 0 is an empty slot. *out is written on every path, so after a false result the caller
    // can still test the pointer; an item whose data is not found counts as empty as well.
    ItemId   item   = ItemCliGetEquippedItem(inventory, slot, &active);
    *out            = item ? ItemCliGetData(item) : nullptr;
    return *out != nullptr;
}

} // namespace

void HeroDataAdd(const CharHeroDataArgs& args) {
    // One search serves twice: it finds a duplicate, whose first record is kept unchanged, and
    // otherwise gives the insert position that keeps the pool sorted.
    uint32_t at = PoolLowerBound(args.hero);
    if (at < Pool().Count() && Pool()[at].hero == args.hero) {
        LogMsg(LOG_ERROR, "HeroDataAdd (hero %d, level %d): Hero already added", int32_t(args.hero),
               int32_t(args.level));
        return;
    }
    // Zeroed first, so agent 0 marks the hero as not activated, and the list's tail, the look and
    // the name stay zero when the arguments leave them out.
    CharHeroData data{};
    data.hero      = args.hero;
    data.level     = args.level;
    data.value1    = args.value1;
    data.value2    = args.value2;
    data.value3    = args.value3;
    data.value4    = args.value4;
    data.value5    = args.value5;
    // Bounds the copy below to the fixed array: a count of 12 is stored as 8 and copies 32 bytes.
    data.listCount = std::min(args.listCount, CHAR_HERO_LIST_MAX);
    if (args.list && data.listCount)
        std::memcpy(data.list, args.list, data.listCount * sizeof(uint32_t));
    data.flags   = args.disabled ? CHAR_HERO_DISABLED : 0;
    data.hasName = args.hasName;
    if (args.appearance) {
        // Words 0 to 4 are the equipment and words 5 to 9 the colours, so a non-null appearance
        // must have all ten.
        std::memcpy(data.equip, args.appearance, sizeof(data.equip));
        std::memcpy(data.equipColor, args.appearance + CHAR_HERO_EQUIP, sizeof(data.equipColor));
    }
    if (args.name)
        StrCopy(data.name, args.name, CHAR_HERO_NAME_CHARS);
    // The insert may move the array, so the address to broadcast is taken afterwards.
    Pool().Insert(at, data);
    BroadcastRecord(CHAR_UI_HERO_DATA_ADDED, &Pool()[at]);
}

// The hero must be pooled first, by HeroDataAdd. Both checks come before any write, so a refused
// activation changes neither table.
void HeroActivate(uint32_t hero, AgentId agent, uint32_t inventoryId, uint32_t aiMode) {
    uint32_t at = CharCliSortedLowerBound(Heroes(), agent);
    if (at < Heroes().Count() && Heroes()[at].agent == agent) {
        LogMsg(LOG_ERROR, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero already activated",
               int32_t(hero), int32_t(agent), int32_t(inventoryId), int32_t(aiMode));
        return;
    }
    CharHeroData* data = PoolFind(hero);
    if (!data) {
        // The server's word was asserted on: a hero the pool lacks has no
        // name, level or look to show.
        LogMsg(LOG_ERROR, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero not in hero pool",
               int32_t(hero), int32_t(agent), int32_t(inventoryId), int32_t(aiMode));
        return;
    }
    // Links the pool record to its agent; Remove sets it back to 0.
    data->agent = agent;
    // Starts without a commanded point; the plane, the extra word and the last value begin at 0.
    Heroes().Insert(at, CharCliHero{hero, agent, inventoryId, aiMode, NO_POINT, NO_POINT, 0, 0, 0});
    BroadcastRecord(CHAR_UI_HERO_ACTIVATED, &Heroes()[at]);
}

void HeroDeactivate(AgentId agent) {
    if (!Remove(agent))
        LogMsg(LOG_ERROR, "HeroDeactivate (agent %d): Hero not activated", int32_t(agent));
}

void CharCliHeroRemoveAgent(AgentId agent) {
    Remove(agent);
}

void HeroDisable(uint32_t hero) {
    if (CharHeroData* data = PoolFindLogged(hero, "HeroDisable (hero %d): Hero not in hero pool")) {
        // Setting the bit again changes nothing, but the interface is still told.
        data->flags |= CHAR_HERO_DISABLED;
        BroadcastRecord(CHAR_UI_HERO_DISABLED, data);
    }
}

void HeroEnable(uint32_t hero) {
    if (CharHeroData* data = PoolFindLogged(hero, "HeroEnable (hero %d): Hero not in hero pool")) {
        data->flags &= ~CHAR_HERO_DISABLED;
        BroadcastRecord(CHAR_UI_HERO_ENABLED, data);
    }
}

void CharHeroDataSetValue(uint32_t hero, uint32_t value) {
    if (CharHeroData* data = PoolFindLogged(hero, "CharHeroDataSetValue (hero %d): Hero not in hero pool")) {
        data->value4 = value;
        BroadcastRecord(CHAR_UI_HERO_VALUE, data);
    }
}

// An agent that is not an activated hero is passed over without a log line, unlike in
// CommandMoveToPoint.
void CharCliHeroSetAiMode(AgentId agent, uint32_t mode) {
    if (CharCliHero* record = CharCliSortedFind(Heroes(), agent)) {
        record->aiMode = mode;
        BroadcastRecord(CHAR_UI_HERO_AI_MODE, record);
    }
}

void CharCliHeroSetFlagValue(AgentId agent, uint32_t value) {
    if (CharCliHero* record = CharCliSortedFind(Heroes(), agent)) {
        record->lastValue = value;
        BroadcastRecord(CHAR_UI_HERO_FLAG_VALUE, record);
    }
}

void CommandMoveToPoint(AgentId agent, float x, float y, uint32_t plane, uint32_t extra) {
    CharCliHero* record = CharCliSortedFind(Heroes(), agent);
    if (!record) {
        LogMsg(LOG_ERROR, "CommandMoveToPoint (agent %d, point %f, %f): Hero not activated", int32_t(agent), double(x),
               double(y));
        return;
    }
    // Stored before the broadcast, so a handler that looks the hero up sees the new point.
    record->pointX     = x;
    record->pointY     = y;
    record->pointPlane = plane;
    record->pointExtra = extra;
    // Coordinates travel as raw float bits, not converted to integers: 1.0f is sent as 0x3F800000.
    const CharUiHeroPoint payload = {agent, std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), plane, extra};
    FrameBroadcastMsg(CHAR_UI_HERO_POINT, reinterpret_cast<uintptr_t>(&payload), 0);
}

// The level lives in the pool, so the agent is first resolved to its hero id and that to the pool
// record. No broadcast follows; readers see the new level at their next query.
void CharCliHeroSetLevel(AgentId agent, uint32_t level) {
    const CharCliHero* record = CharCliSortedFind(Heroes(), agent);
    if (!record)
        return;
    CharHeroData* data = PoolFind(record->hero);
    if (!data) {
        // Asserted on before: the level of an activated hero whose pool
        // record the server never sent.
        LogMsg(LOG_ERROR, "CharCliHeroSetLevel (agent %d, level %d): Hero %d not in hero pool", int32_t(agent),
               int32_t(level), int32_t(record->hero));
        return;
    }
    data->level = level;
}

void CharHeroDataSetAppearance(uint32_t hero, uint32_t present) {
    CharHeroData* data = PoolFindLogged(hero, "HeroEnable (hero %d): Hero not in hero pool");
    if (!data)
        return;
    // Set before the early returns, so it follows the message even when no look can be built.
    data->hasName = present;
    if (!present) {
        std::memset(data->equip, 0, sizeof(data->equip));
        std::memset(data->equipColor, 0, sizeof(data->equipColor));
        return;
    }
    const uint32_t visibility = CharCliGetContext()->visibilityFlags;
    const uint32_t inventory  = ItemCliInventoryGetAgent();
    // Without an inventory the earlier equipment, colours and name stay as they were.
    if (!inventory)
        return;
    for (uint32_t i = 0; i < CHAR_HERO_EQUIP; ++i) {
        const ItemData* item;
        // A byte of 0x12 and a fileId of 0x3456 pack into 0x123456. ItemLook runs before the
        // colour line, which relies on the null it leaves for an empty slot.
        data->equip[i]      = ItemLook(inventory, SLOT_FIRST + i, &item) ? (uint32_t(item->param8) << 16) | item->fileId : 0;
        data->equipColor[i] = item ? item->param16 : 0;
    }
    // A player without a profession has no costume parts: the tables stop
    // at the tenth profession.
    const uint32_t profession = CharCliAgentGetPrimaryProfession(CharCliAgentGetControlled()) - 1;
    const ItemData* item;
    // Profession 0 less one wraps to 0xFFFFFFFF and fails the range test, so the single comparison
    // covers both ends. It comes first, as the costume tables are indexed by profession.
    if (profession < COSTUME_PROFESSIONS && (visibility & VISIBLE_COSTUME) && ItemLook(inventory, SLOT_COSTUME, &item)) {
        // A set of 0 means no body costume matches the item, and the worn equipment filled in
        // above stays.
        if (uint32_t set = ConstCostumeFindBody(item->fileId, profession)) {
            // The arrays pair up: equip[0] takes part 3, equip[1] part 1, equip[3] part 0 and
            // equip[4] part 2. Index 2 is left to the headgear. All four share the costume item's
            // byte and colour.
            const uint32_t slots[4] = {0, 1, 3, 4}, parts[4] = {3, 1, 0, 2};
            for (uint32_t i = 0; i < 4; ++i) {
                data->equip[slots[i]] = ConstCostumeGetBodyPart(set, parts[i], profession) | (uint32_t(item->param8) << 16);
                data->equipColor[slots[i]] = item->param16;
            }
        }
    }
    // Runs after the equipment loop, as it replaces equip[2]; it depends on its own visibility bit
    // and not on a costume being worn.
    if (profession < COSTUME_PROFESSIONS && (visibility & VISIBLE_HEADGEAR) && ItemLook(inventory, SLOT_HEADGEAR, &item)) {
        if (uint32_t set = ConstCostumeFindHat(item->fileId, profession)) {
            data->equip[2]      = ConstCostumeGetHatPart(set, profession) | (uint32_t(item->param8) << 16);
            data->equipColor[2] = item->param16;
        }
    }
    const char16_t* name = CharCliPlayerGetAcctName(MissionCliGetPlayerId());
    // A null account name is stored as an empty string; the limit of 20 units includes the
    // terminator.
    StrCopy(data->name, name ? name : u"", CHAR_HERO_NAME_CHARS);
}

// The index moves only when a record is returned, so calls past the end keep giving null. Adding
// or removing heroes during a walk shifts the records and can skip or repeat one.
const CharCliHero* CharCliHeroEnum(uint32_t* index) {
    return *index < Heroes().Count() ? &Heroes()[(*index)++] : nullptr;
}

const CharHeroData* CharCliHeroPoolEnum(uint32_t* index) {
    return *index < Pool().Count() ? &Pool()[(*index)++] : nullptr;
}

uint32_t CharCliHeroCount() {
    return Heroes().Count();
}

uint32_t CharCliHeroPoolCount() {
    return Pool().Count();
}

// Points into the pool array, so the pointer should not be held across a HeroDataAdd, which may
// move the records.
const CharHeroData* CharCliHeroLookup(uint32_t hero) {
    return PoolFind(hero);
}

const CharCliHero* CharCliHeroFind(AgentId agent) {
    return CharCliSortedFind(Heroes(), agent);
}

// A hero missing from the pool reads as not disabled; use CharCliHeroLookup to tell the two apart.
bool CharCliHeroIsDisabled(uint32_t hero) {
    const CharHeroData* data = PoolFind(hero);
    return data && (data->flags & CHAR_HERO_DISABLED);
}
