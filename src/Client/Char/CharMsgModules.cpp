// The character messages that only unpack their fields, in wire order, and
// hand them to one operation of a sub-module (attributes, buffs, heroes,
// pets, professions, skills, morale) or of the party client. The operations
// check the server's values; these handlers add only what is their own.
#include <cstring>

#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Engine/Frame/Frame.h"
#include "Net/Msg/MsgFields.h"

namespace {

constexpr uint32_t NAME_CHARS      = 32;  // string(31) with its terminator
// Room for 16 triples of three words each; OnAttribLoad divides what arrives by 3, so this should
// stay a multiple of 3.
constexpr uint32_t ATTRIB_VALUES   = 48;
constexpr uint32_t BIT_WORDS       = 128;
// Two words for each equipment place of a hero. OnHeroData reads them from consecutive fields
// starting at 10, with the name at field 20, so a value above 10 would run the loop into the name.
constexpr uint32_t APPEARANCE_WORDS = 2 * CHAR_HERO_EQUIP;

// An array field's 32-bit elements, copied out of the packed record (the
// decoder bounds the count to the field's capacity, Max).
template <uint32_t Max>
uint32_t Words(const MsgFields& m, uint32_t field, uint32_t (&out)[Max]) {
    uint32_t       count = 0;
    const uint8_t* bytes = m.Array(field, &count);
    // A second bound on the copy, so that the memcpy stays inside out whatever count the record
    // gave. Elements past the returned count are left as they were: a caller must go by the count
    // or zero the array first.
    count                = count < Max ? count : Max;
    std::memcpy(out, bytes, count * sizeof(uint32_t));
    return count;
}

// The values come as three columns, not as interleaved triples: first n of one kind, then n of the
// next, then n of the last. With 9 words n is 3 and the columns start at values, values + 3 and
// values + 6.
void OnAttribLoad(const MsgFields& m) {
    uint32_t values[ATTRIB_VALUES];
    uint32_t n = Words(m, 2, values) / 3;  // a value past the last triple is not read
    CharCliAttribLoad(m.U(1), n, values, values + n, values + 2 * n);
}

// Messages 115 and 116 share fields 1 to 6 and then part: 115 brings a list, 116 appearance words
// and a name. The braces zero the arguments, so whatever one layout lacks reaches HeroDataAdd as 0
// or null.
void OnHeroData(uint32_t msgId, const MsgFields& m) {
    CharHeroDataArgs args{};
    args.hero   = m.U(1);
    args.level  = m.U(2);
    args.value1 = m.U(3);
    args.value2 = m.U(4);
    args.value3 = m.U(5);
    args.value4 = m.U(6);
    // These three buffers are declared outside the branches because args points into them until
    // HeroDataAdd has returned.
    uint32_t list[CHAR_HERO_LIST_MAX];
    uint32_t appearance[APPEARANCE_WORDS];
    char16_t name[NAME_CHARS];
    if (msgId == 115) {
        args.listCount = Words(m, 7, list);
        args.list      = list;
        args.value5    = m.U(9);
        args.disabled  = m.U(10);
    } else {
        args.value5   = m.U(7);
        args.disabled = m.U(8);
        args.hasName  = m.U(9);
        for (uint32_t i = 0; i < APPEARANCE_WORDS; ++i)
            appearance[i] = m.U(10 + i);
        args.appearance = appearance;
        args.name       = m.TextAt(20, name, NAME_CHARS);
    }
    HeroDataAdd(args);
}

// The skill count alone sets the length of the bar; the count of the copies field is ignored. If 5
// skills come with 3 copies, the last two skills get 0 from the zeroed array.
void OnSkillbarLoad(const MsgFields& m) {
    SkillId  skills[CHAR_SKILL_HOTKEYS];
    uint32_t copies[CHAR_SKILL_HOTKEYS] = {};
    uint32_t count = Words(m, 2, skills);
    Words(m, 4, copies);  // copies the server left out are 0
    CharCliSkillbarLoad(m.U(1), count, skills, copies, m.U(6));
}

// Both bit messages have the same single array field, so the id only picks the operation: 211 sets
// the available skills, 219 the other set of bits.
void OnSkillBits(uint32_t msgId, const MsgFields& m) {
    uint32_t words[BIT_WORDS];
    uint32_t count = Words(m, 1, words);
    if (msgId == 211)
        CharCliSkillInvSetAvailable(count, words);
    else
        CharCliSkillInvSetBits(count, words);
}

// Returns false for an id without a case here. HandModules sends the whole range 54 to 68 this
// way, so 60, 61 and 62 end in the default; 60 and 62 have their cases in HandPlayers.
[[gnu::always_inline]] inline bool OnAttribOrBuff(uint32_t msgId, const MsgFields& m) {
    switch (msgId) {
    case 54: CharCliAttribAckChange(m.U(1), m.U(2)); return true;
    case 55: CharCliAttribSetPoints(m.U(1), m.U(2), m.U(3)); return true;
    case 56: CharCliAttribUpdatePoints(m.U(1), m.U(2)); return true;
    case 57: CharCliAttribUpdateTotal(m.U(1), m.U(2)); return true;
    case 58: OnAttribLoad(m); return true;
    case 59: CharCliAttribSetValue(m.U(1), m.U(2), m.U(3), m.U(4)); return true;
    case 63: BuffSourceAdd(m.U(1), m.U(2), m.U(3), m.U(4), m.U(5)); return true;
    case 64: BuffSourceRemove(m.U(1), m.U(2)); return true;
    case 65: BuffTargetAdd(m.U(1), m.U(2), m.U(3), m.U(4), m.U(5)); return true;
    // The timed forms carry a float in their last field, hence F and not U; the untimed add above
    // reads an integer in the same place.
    case 66: BuffTargetAddTimed(m.U(1), m.U(2), m.U(3), m.U(4), m.F(5)); return true;
    case 67: BuffTargetExtendTimed(m.U(1), m.U(2), m.U(3), m.F(4)); return true;
    case 68: BuffTargetRemove(m.U(1), m.U(2)); return true;
    default: return false;
    }
}

[[gnu::always_inline]] inline bool OnHeroPetOrProfession(uint32_t msgId, const MsgFields& m) {
    // Lent to TextAt for messages 178 and 180; it has to outlive the call that is given the
    // resulting text.
    char16_t name[NAME_CHARS];
    switch (msgId) {
    // Nothing here tells a hero from a pet, so both operations get the same agent and value.
    // Message 99 below is handled in the same way.
    case 98:
        CharCliHeroSetAiMode(m.U(1), m.U(2));
        CharCliPetSetAiMode(m.U(1), m.U(2));
        return true;
    case 99:
        CharCliHeroSetFlagValue(m.U(1), m.U(2));
        CharCliPetSetValue(m.U(1), m.U(2));
        return true;
    case 102: {
        float x, y;
        // A point takes one field number for both coordinates, which is why the next value is
        // field 3 and not 4.
        m.Point(2, &x, &y);
        CommandMoveToPoint(m.U(1), x, y, m.U(3), 0);
        return true;
    }
    case 114: HeroActivate(m.U(1), m.U(2), m.U(3), m.U(4)); return true;
    case 115:
    case 116: OnHeroData(msgId, m); return true;
    case 117: HeroDeactivate(m.U(1)); return true;
    case 118: HeroDisable(m.U(1)); return true;
    case 119: HeroEnable(m.U(1)); return true;
    case 121: CharHeroDataSetValue(m.U(1), m.U(2)); return true;
    case 178:
        PetAdd(m.U(1), m.U(2), m.TextAt(3, name, NAME_CHARS), m.U(4), m.U(5), m.U(6));
        return true;
    case 179: PetRemove(m.U(1)); return true;
    case 180:
        PetRename(m.U(1), m.TextAt(2, name, NAME_CHARS));
        return true;
    case 182: OnProfessionSecondaryBits(m.U(1), m.U(2)); return true;
    case 183:
        // The recompute comes second so that it runs with the new professions already set for the
        // same agent; swapped, it would work from the old ones.
        CharCliProfessionSet(m.U(1), m.U(2), m.U(3), m.U(4));
        CharCliAttribRecompute(m.U(1));
        return true;
    case 156: CharCliMoraleSet(m.U(1), m.U(2)); return true;
    // Id 52 lies below the first range that HandModules tests, so it arrives here without passing
    // another switch.
    case 52: PartyCliSetPlayerTarget(m.U(1), m.U(2)); return true;
    default: return false;
    }
}

[[gnu::always_inline]] inline bool OnSkill(uint32_t msgId, const MsgFields& m) {
    switch (msgId) {
    case 100: CharCliSkillbarSetDisabled(m.U(1), m.U(2), m.U(3)); return true;
    case 101: CharCliSkillbarSetDisabledMask(m.U(1), m.U(2)); return true;
    case 104: CharCliSkillbarSetActive(m.U(1), m.U(2), m.U(3)); return true;
    case 105: CharCliSkillbarClearActive(m.U(1)); return true;
    case 207: CharCliSkillbarAddAdrenaline(m.U(1), m.U(2)); return true;
    case 208: CharCliSkillbarClearAdrenaline(m.U(1)); return true;
    case 209: CharCliSkillbarSetAdrenaline(m.U(1), m.U(2), m.U(3), m.U(4)); return true;
    case 210: CharCliSkillbarSpendAdrenaline(m.U(1), m.U(2), m.U(3)); return true;
    case 211:
    case 219: OnSkillBits(msgId, m); return true;
    // The third field is signed: 0xFFFFFFFF is handed on as -1. The broadcast goes out only when
    // the replacement reports success, but the message counts as handled either way.
    case 214:
        if (CharCliSkillInvReplace(m.U(1), m.U(2), int32_t(m.U(3))))
            FrameBroadcastMsg(CHAR_UI_SKILL_REPLACED, m.U(1), 0);
        return true;
    case 217: CharCliSkillbarLoadSlot(m.U(1), m.U(2), m.U(3), m.U(4)); return true;
    case 218: OnSkillbarLoad(m); return true;
    case 220: CharCliSkillInvAdd(m.U(1), m.U(2)); return true;
    case 221: CharCliSkillInvSetCopies(m.U(1), m.U(2)); return true;
    case 222: CharCliSkillInvRemove(m.U(1)); return true;
    case 226:
    case 227: CharCliSkillbarPendingDone(m.U(1), m.U(2), m.U(3)); return true;
    case 228:
        // The controlled agent's pending skills are the client's own.
        if (m.U(1) != CharCliAgentGetControlled())
            CharCliSkillbarPendingAdd(m.U(1), m.U(2), m.U(3));
        return true;
    case 229: CharCliSkillbarStartRecharge(m.U(1), m.U(2), m.U(3), m.U(4)); return true;
    case 230: CharCliSkillbarEndRecharge(m.U(1), m.U(2), m.U(3)); return true;
    case 231: CharCliSkillbarDisableRecharge(m.U(1), m.U(2), m.U(3)); return true;
    case 232: CharCliSkillbarSetRecharge(m.U(1), m.U(2), m.U(3), m.F(4), m.F(5)); return true;
    default: return false;
    }
}

[[gnu::always_inline]] inline bool HandModules(uint32_t msgId, const MsgFields& m) {
    // Straight to the one switch that may hold the id (skill bar traffic is
    // the bulk): a switch that misses costs a jump through its table.
    if (msgId >= 54 && msgId <= 68)
        return OnAttribOrBuff(msgId, m);
    // A miss in OnSkill must fall through, not return: 102 lies between the skill ids 100 and 105
    // but belongs to the hero switch. Ids from 207 up that OnSkill does not know also go on and
    // end as false there.
    if (((msgId >= 100 && msgId <= 105) || msgId >= 207) && OnSkill(msgId, m))
        return true;
    return OnHeroPetOrProfession(msgId, m);
}

} // namespace

// True means that a case took the id, not that the operation accepted the values. False leaves the
// message to the caller.
bool CharMsgHandToModules(uint32_t msgId, const MsgFields& m) {
    return HandModules(msgId, m);
}

// The table is made from the same HandModules as the direct call above, so a new case serves both
// ways in. An id outside the ranges tested in HandModules needs no change there if its case is in
// the last switch.
const CharMsgHandler* CharMsgToModulesById() {
    return CharMsgByIdTable<HandModules>(std::make_index_sequence<CHAR_MSG_IDS>());
}
