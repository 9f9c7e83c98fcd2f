// The skill bars and the skill inventory of the character client.
#include "Client/Char/Cli/ChCliSkill.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvChar.h"
#include "Client/Char/CharMsg.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliContext.h"
#include "Client/Const/ConstEffect.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Model/MdlApi.h"

namespace {

constexpr uint32_t SKILL_TYPE_NONE   = 0;
constexpr uint32_t SKILL_TYPE_ATTACK = 14;
constexpr uint32_t SKILL_TYPE_UNUSED = 17;
constexpr uint32_t INF_BITS          = std::bit_cast<uint32_t>(std::numeric_limits<float>::infinity());
// A pending key packs the skill above the low 16 bits and the copy within them, so a larger copy
// would spill into the skill's bits and name another skill. PendingOk keeps such copies out.
constexpr uint32_t PENDING_COPY_MAX  = 0xFFFF;  // the copy's share of a pending key

// Hands the payload to the frames by address. The callers pass temporaries, so the address is good
// only until the call returns; a receiver that needs the values later must copy them.
template <class Payload>
void Broadcast(uint32_t code, const Payload& payload) {
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(&payload), 0);
}

// Message words are integers, so a float travels as its bit pattern and not as a converted number:
// 1.0f goes out as 0x3F800000, not as 1.
uintptr_t FloatBits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// For hot keys that come from our own interface, where a bad one is a programming error. Hot keys
// from the server go through HotKeyOk instead, which logs and refuses them without asserting.
void CheckHotKey(uint32_t hotKey) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < arrsize(hotKeyState->hotKey)");
}

// The server's skill ids index the table, which asserts on ids past it.
bool SkillOk(SkillId skill, AgentId agent, const char what[]) {
    if (skill < CONST_SKILLS)
        return true;
    LogMsg(LOG_ERROR, "Char: agent %u: %s of skill %u past the skill table refused", agent, what, skill);
    return false;
}

bool HotKeyOk(uint32_t hotKey, AgentId agent, const char what[]) {
    if (hotKey < CHAR_SKILL_HOTKEYS)
        return true;
    LogMsg(LOG_ERROR, "Char: agent %u: %s of hot key %u refused", agent, what, hotKey);
    return false;
}

// One record per agent with a bar, kept in agent order because Find and Insert search by that
// order. Add records through Insert only; one appended at the end could break the searches.
TArray<CharCliHotKeyState>& Bars() {
    return CharCliGetContext()->skillbar;
}

// Null when the agent has no bar, which is an ordinary case that the callers answer with a default
// or by doing nothing. The pointer leads into the array, so don't hold it across an Insert or a
// removal.
CharCliHotKeyState* Find(AgentId agent) {
    return CharCliSortedFind(Bars(), agent);
}

// Doesn't look for an existing record: call it only after Find returned null, or the agent ends up
// with two. The address is taken after the insertion, as making room moves the records behind it.
CharCliHotKeyState* Insert(AgentId agent) {
    uint32_t           at = CharCliSortedLowerBound(Bars(), agent);
    CharCliHotKeyState record;
    record.agent = agent;
    Bars().Insert(at, std::move(record));
    return &Bars()[at];
}

// Skill and copy together identify a slot, since the same skill may stand on the bar several
// times. The search takes the lowest matching hot key.
CharCliHotKey* SlotOf(CharCliHotKeyState* state, SkillId skill, uint32_t copy) {
    for (CharCliHotKey& slot : state->hotKey)
        if (slot.skill == skill && slot.copy == copy)
            return &slot;
    return nullptr;
}

// The agent's bar for a server change whose values passed their checks.
CharCliHotKeyState* CheckedBar(bool valuesOk, AgentId agent) {
    return valuesOk ? Find(agent) : nullptr;
}

// The slot holding (skill, copy) that a server change names; null when the
// agent has no bar or no such slot, or (with a line) past the table.
CharCliHotKey* ServerSlot(AgentId agent, SkillId skill, uint32_t copy, const char what[],
                          CharCliHotKeyState** bar = nullptr) {
    if (!SkillOk(skill, agent, what))
        return nullptr;
    // The bar is handed out even when the slot isn't found, but stays unwritten when the skill
    // check fails. Callers may read it only after getting a slot.
    CharCliHotKeyState* state = Find(agent);
    if (bar)
        *bar = state;
    return state ? SlotOf(state, skill, copy) : nullptr;
}

void BroadcastAgent(uint32_t code, AgentId agent) {
    Broadcast(code, CharUiAgent{agent});
}

bool OnGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

// Bars may be changed in an outpost, or on whatever map when the client carries the synth flag.
bool MayEditBar() {
    return MissionCliGetMap() == MISSION_MAP_OUTPOST || (CharCliGetContext()->clientFlags & CHAR_CLIENT_FLAG_SYNTH);
}

// An end time that reads as ready or as indefinite is moved on by one.
uint32_t EndTime(uint32_t now, uint64_t ms) {
    // The clock is a 32-bit millisecond count and the sum may wrap past zero;
    // CharCliSkillbarGetRecharge undoes this with a signed difference. The cap keeps the end near
    // enough for that difference to be read correctly.
    uint32_t end = now + uint32_t(std::min<uint64_t>(ms, CHAR_SKILL_RECHARGE_MAX_MS));
    // Zero in rechargeEnd means ready and the indefinite value means no known end, so a computed
    // time must be neither. It is a loop because stepping off one value could land on the other.
    while (end == 0 || end == CHAR_SKILL_RECHARGE_INDEFINITE)
        ++end;
    return end;
}

// Zeroes both adrenaline words, telling the interface when it showed some.
void DropAdrenaline(AgentId agent, CharCliHotKey* slot) {
    if (slot->adrenalineShown)
        BroadcastAgent(CHAR_UI_ADRENALINE, agent);
    slot->adrenaline = slot->adrenalineShown = 0;
}

// Skill 5 copy 3 gives 0x00050003. Comparing keys as plain numbers therefore orders the pending
// list by skill first and by copy within a skill.
uint32_t PendingKey(SkillId skill, uint32_t copy) {
    return skill << 16 | copy;
}

// The index of the key's entry, or where it would go.
uint32_t PendingLowerBound(const TArray<CharCliSkillPending>& pending, uint32_t key) {
    // Needs the list sorted by key. The result may equal the count, or be the index of a larger
    // key, so callers compare both before they treat it as a match.
    const CharCliSkillPending* at = std::lower_bound(
        pending.begin(), pending.end(), key, [](const CharCliSkillPending& e, uint32_t k) { return e.key < k; });
    return uint32_t(at - pending.begin());
}

bool PendingOk(AgentId agent, SkillId skill, uint32_t copy, const char what[]) {
    if (!SkillOk(skill, agent, what))
        return false;
    if (copy <= PENDING_COPY_MAX)
        return true;
    LogMsg(LOG_ERROR, "Char: agent %u: %s of skill %u copy %u refused", agent, what, skill, copy);
    return false;
}

// ---- Inventory ----

CharCliSkillInventory& Inventory() {
    return CharCliGetContext()->skillInventory;
}

// The skill's entry, or where it would go.
CharCliSkillCount* CountLowerBound(SkillId skill) {
    // The count array is kept sorted by skill. It supplements the owned bits: an owned skill
    // without an entry here counts as one copy, so an entry is needed only for more than one.
    TArray<CharCliSkillCount>& counts = Inventory().m_inventoryCountSortArray;
    return std::lower_bound(counts.begin(), counts.end(), skill,
                            [](const CharCliSkillCount& e, SkillId s) { return e.skill < s; });
}

CharCliSkillCount* CountFind(SkillId skill) {
    CharCliSkillCount* at = CountLowerBound(skill);
    // The end test must come first, as the lower bound of a skill greater than all those stored
    // points past the last entry.
    return at != Inventory().m_inventoryCountSortArray.end() && at->skill == skill ? at : nullptr;
}

// Overwrites the stored number and doesn't add to it. The owned bit is left alone, so callers set
// it themselves.
void CountSet(SkillId skill, uint32_t copies) {
    if (CharCliSkillCount* entry = CountFind(skill)) {
        entry->copies = copies;
        return;
    }
    // The position is searched again as an index, because the insertion must land where the sort
    // order wants it.
    TArray<CharCliSkillCount>& counts = Inventory().m_inventoryCountSortArray;
    counts.Insert(uint32_t(CountLowerBound(skill) - counts.begin()), CharCliSkillCount{skill, copies});
}

// Removing a skill without an entry does nothing. The ordered deletion keeps the rest sorted,
// which CountLowerBound relies on.
void CountRemove(SkillId skill) {
    TArray<CharCliSkillCount>& counts = Inventory().m_inventoryCountSortArray;
    if (CharCliSkillCount* entry = CountFind(skill))
        counts.DeleteOrdered(uint32_t(entry - counts.begin()));
}

// Skill 0 names no skill, so it never stands in the inventory.
bool InvSkillOk(SkillId skill, const char what[]) {
    if (skill && skill < CONST_SKILLS)
        return true;
    LogMsg(LOG_ERROR, "Char: skill inventory: %s of skill %u refused", what, skill);
    return false;
}

// Bits of the server that name no skill (0, or past the table) are dropped.
void ReplaceBits(BitArray* bits, uint32_t wordCount, const uint32_t words[], const char what[]) {
    constexpr uint32_t WORDS    = (CONST_SKILLS + 31) / 32;
    // Keeps the bits of the last word that still lie in the table. With a table of 70 skills there
    // would be 3 words, 70 % 32 is 6, and the mask is 0x3F, for skills 64 to 69.
    constexpr uint32_t LAST_KEEP = (1u << (CONST_SKILLS % 32)) - 1;
    // With a multiple of 32 the shift would be by 0 and the mask 0, so the whole last word would
    // be thrown away though all its bits name skills.
    static_assert(CONST_SKILLS % 32, "the last word is partly past the table");
    bool dropped = false;
    // Words beyond the table aren't copied. They count as dropped only if they hold a set bit, so
    // a message that is merely padded with zeros causes no log line.
    for (uint32_t i = WORDS; i < wordCount; ++i)
        dropped |= words[i] != 0;
    bits->SetCount(0);
    bits->Add(words, std::min(wordCount, WORDS));
    // Fetched after Add, because adding words may move the array's storage.
    uint32_t* w = bits->Ptr();
    // A shorter message has no word that reaches past the table, so the mask applies only when all
    // the words came.
    if (bits->Count() == WORDS) {
        dropped |= (w[WORDS - 1] & ~LAST_KEEP) != 0;
        w[WORDS - 1] &= LAST_KEEP;
    }
    // Bit 0 must be cleared, as CharCliSkillInvNext asserts that it never yields skill 0. The
    // count is tested because an empty message leaves no first word.
    if (bits->Count()) {
        dropped |= (w[0] & 1) != 0;
        w[0] &= ~1u;
    }
    BitArrayTrim(bits, bits->Count());
    if (dropped)
        LogMsg(LOG_ERROR, "Char: skill inventory: %s bits naming no skill ignored", what);
}

} // namespace

// ---- Queries ----

const CharCliHotKeyState* CharCliSkillbarFind(AgentId agent) {
    return Find(agent);
}

// Without a bar both results are 0, so skill 0 means either no bar or an empty slot.
void CharCliSkillbarGetSkill(AgentId agent, uint32_t hotKey, SkillId* skill, uint32_t* copy) {
    CheckHotKey(hotKey);
    const CharCliHotKeyState* state = Find(agent);
    *skill = state ? state->hotKey[hotKey].skill : 0;
    *copy  = state ? state->hotKey[hotKey].copy : 0;
}

uint32_t CharCliSkillbarGetRecharge(AgentId agent, uint32_t hotKey) {
    CheckHotKey(hotKey);
    const CharCliHotKeyState* state = Find(agent);
    if (!state)
        return 0;
    // The slot stores an end time and not a countdown, so nothing has to be updated while the time
    // passes.
    uint32_t end = state->hotKey[hotKey].rechargeEnd;
    if (!end)
        return 0;
    // A recharge with no known end reads as the largest positive signed value, so callers that
    // only test for nonzero still see the skill as recharging.
    if (end == CHAR_SKILL_RECHARGE_INDEFINITE)
        return 0x7FFFFFFF;
    // The signed difference stays right when the clock wraps: an end of 100 at time 0xFFFFFF9C is
    // 200 ms ahead. A slot whose time has run out still reports 1, because only a change of
    // rechargeEnd to 0 makes it ready.
    int32_t left = int32_t(end - TimeGetMs());
    return left > 0 ? uint32_t(left) : 1;
}

// Returns the shown word, which lags behind the true one until CharCliSkillAdrenalineCallback has
// run. The true value may already be higher.
uint32_t CharCliSkillbarGetAdrenaline(AgentId agent, uint32_t hotKey) {
    CheckHotKey(hotKey);
    const CharCliHotKeyState* state = Find(agent);
    return state ? state->hotKey[hotKey].adrenalineShown : 0;
}

bool CharCliSkillbarIsDisabled(AgentId agent, uint32_t hotKey) {
    CheckHotKey(hotKey);
    const CharCliHotKeyState* state = Find(agent);
    return state && (state->disabledMask >> hotKey & 1);
}

bool CharCliSkillbarIsPending(AgentId agent, uint32_t hotKey) {
    CheckHotKey(hotKey);
    const CharCliHotKeyState* state = Find(agent);
    if (!state)
        return false;
    // Pending uses are kept by skill and copy and not by hot key, so the mark follows a skill that
    // is moved to another slot.
    const CharCliHotKey& slot = state->hotKey[hotKey];
    uint32_t             key  = PendingKey(slot.skill, slot.copy);
    uint32_t             at   = PendingLowerBound(state->pending, key);
    return at < state->pending.Count() && state->pending[at].key == key;
}

bool CharCliSkillbarIsActive(AgentId agent, uint32_t hotKey) {
    CheckHotKey(hotKey);
    const CharCliHotKeyState* state = Find(agent);
    return state && state->activeSlot == hotKey;
}

// Start with *position at 0 and call until it returns false. With skills 3 and 40 owned, the calls
// give 3 (position 4), then 40 (position 41), then false. The position is where the next search
// begins, not a running number.
bool CharCliSkillInvNext(uint32_t* position, SkillId* skill, uint32_t* copies) {
    const BitArray& owned = Inventory().owned;
    if (*position >= owned.Count() * 32)
        return false;
    // The search starts in the word that holds the position, and the mask hides the bits below it.
    // At position 4 the mask is 0xFFFFFFF0, so skill 3 isn't found a second time.
    int32_t bit = BitArrayFindNextSet(owned, *position / 32, ~0u << (*position % 32));
    if (bit < 0)
        return false;
    *skill = SkillId(bit);
    ASSERTMSG(*skill, "*skill");
    const CharCliSkillCount* entry = CountFind(*skill);
    *copies = entry ? entry->copies : 1;
    // Holds because stored counts are never 0: an addition of 0 is refused,
    // CharCliSkillInvSetCopies drops the entry for 0, and a replacement lowers only counts of 2 or
    // more.
    ASSERTMSG(*copies, "*copies");
    *position = uint32_t(bit) + 1;
    return true;
}

// The owned bit decides first; the count is looked up only for an owned skill.
uint32_t CharCliSkillInvGetCopies(SkillId skill) {
    if (!BitArrayTest(Inventory().owned, skill))
        return 0;
    const CharCliSkillCount* entry = CountFind(skill);
    return entry ? entry->copies : 1;
}

// Gives out the live array and not a copy, so later inventory changes show through the pointer.
void CharCliGetSkillInventory(const BitArray** out) {
    *out = &Inventory().owned;
}

const BitArray& CharCliSkillInvGetAvailable() {
    return Inventory().available;
}

// ---- Requests of the interface ----

void CharCliSkillbarSetSlot(AgentId agent, uint32_t hotKey, SkillId skill, uint32_t copy) {
    CheckHotKey(hotKey);
    // The edit is applied here at once, without waiting for an answer from the server. Without a
    // bar or the right to edit, nothing is changed or sent.
    CharCliHotKeyState* state = Find(agent);
    if (!state || !MayEditBar())
        return;
    CharMsgSend92(agent, hotKey, skill, copy);
    // The new skill starts with no adrenaline and no recharge, and the slot's disabled bit goes
    // too, as it belonged to the skill that stood there.
    state->hotKey[hotKey]       = CharCliHotKey{0, 0, 0, skill, copy};
    state->disabledMask        &= ~(1u << hotKey);
    BroadcastAgent(CHAR_UI_SKILLBAR, agent);
}

// Slots past count are emptied, so a short list replaces the whole bar and not just its first
// slots.
void CharCliSkillbarSetAll(AgentId agent, uint32_t count, const SkillId skills[]) {
    CharCliHotKeyState* state = Find(agent);
    if (!state || !MayEditBar())
        return;
    count               = std::min(count, CHAR_SKILL_HOTKEYS);
    state->disabledMask = 0;
    for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        CharCliHotKey& slot = state->hotKey[i];
        slot                = CharCliHotKey{};
        if (i >= count)
            continue;
        slot.skill = skills[i];
        // Numbers the copies by counting the earlier slots with the same skill. Skills 7, 9, 7, 7
        // get the copies 0, 0, 1, 2. It reads only slots already filled in this pass, so the loop
        // must run upwards.
        for (uint32_t j = 0; j < i; ++j)
            slot.copy += state->hotKey[j].skill == skills[i];
    }
    BroadcastAgent(CHAR_UI_SKILLBAR, agent);
    CharMsgSend93(agent, skills, count);
}

void CharCliSkillbarMoveSlot(AgentId agent, uint32_t hotKey1, uint32_t hotKey2) {
    ASSERTMSG(hotKey1 < CHAR_SKILL_HOTKEYS, "hotKey1 < arrsize(hotKeyState->hotKey)");
    ASSERTMSG(hotKey2 < CHAR_SKILL_HOTKEYS, "hotKey2 < arrsize(hotKeyState->hotKey)");
    CharCliHotKeyState* state = Find(agent);
    if (!state)
        return;
    // The server is told of the slots as they stood.
    const CharCliHotKey a = state->hotKey[hotKey1], b = state->hotKey[hotKey2];
    // The whole slot moves, so adrenaline and recharge travel with the skill.
    std::swap(state->hotKey[hotKey1], state->hotKey[hotKey2]);
    // The disabled bits aren't part of the slot and have to be exchanged separately. For hot keys
    // 1 and 3 with mask 0b0010, the bits read are 1 and 0, both are cleared, and the mask becomes
    // 0b1000.
    uint32_t bit1 = state->disabledMask >> hotKey1 & 1, bit2 = state->disabledMask >> hotKey2 & 1;
    state->disabledMask &= ~((1u << hotKey1) | (1u << hotKey2));
    state->disabledMask |= bit1 << hotKey2 | bit2 << hotKey1;
    BroadcastAgent(CHAR_UI_SKILLBAR, agent);
    // Two skills are sent as an exchange; one skill and an empty slot as a move to the hot key it
    // now has. Two empty slots need no message.
    if (a.skill && b.skill)
        CharMsgSend94(agent, a.skill, a.copy, b.skill, b.copy);
    else if (a.skill)
        CharMsgSend95(agent, a.skill, a.copy, hotKey2);
    else if (b.skill)
        CharMsgSend95(agent, b.skill, b.copy, hotKey1);
}

// Returns the current map in every case, so the caller can tell why nothing was sent. A missing
// bar isn't reported. Unlike CharCliSkillUse, it adds no pending use.
uint32_t CharCliSkillbarUseForAgent(AgentId agent, uint32_t hotKey, AgentId target) {
    CheckHotKey(hotKey);
    uint32_t map = MissionCliGetMap();
    if (map != MISSION_MAP_GAME)
        return map;
    if (const CharCliHotKeyState* state = Find(agent))
        CharMsgSend28(agent, state->hotKey[hotKey].skill, state->hotKey[hotKey].copy, target);
    return map;
}

uint32_t CharCliSkillbarSendCancel(AgentId agent, uint32_t hotKey) {
    CheckHotKey(hotKey);
    uint32_t map = MissionCliGetMap();
    if (map != MISSION_MAP_GAME)
        return map;
    if (const CharCliHotKeyState* state = Find(agent))
        CharMsgSend29(agent, state->hotKey[hotKey].skill, state->hotKey[hotKey].copy);
    return map;
}

void CharCliSkillUse(AgentId agent, uint32_t hotKey, AgentId target, uint8_t extra) {
    ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < CHAR_SKILL_HOTKEYS");
    if (!OnGameMap())
        return;
    // The dead test looks at the controlled character, whatever agent was passed; agent only
    // selects the bar.
    CharCliAgent* controlled = CharCliGetControlledChar();
    if (!controlled || (controlled->m_status & CHAR_STATUS_DEAD))
        return;
    SkillId  skill;
    uint32_t copy;
    CharCliSkillbarGetSkill(agent, hotKey, &skill, &copy);
    // An empty slot or one that isn't ready ends here, before the character is stopped or a
    // pending use recorded.
    if (!skill || CharCliSkillbarGetRecharge(agent, hotKey))
        return;
    const SkillData* row = ConstSkillGet(skill);
    if (row->type == SKILL_TYPE_NONE || row->type == SKILL_TYPE_UNUSED)
        return;
    // The character halts before the use unless the skill's type or its own flag lets it keep
    // moving.
    if (!ConstSkillIsTypeNoStop(row->type) && !(row->flags & SKILLFLAG_NO_STOP))
        CharCliAgentStop(controlled);
    // Counted before the message goes out, so that the entry exists when
    // CharCliSkillbarPendingDone comes for it.
    CharCliSkillbarPendingAdd(agent, skill, copy);
    if (row->type == SKILL_TYPE_ATTACK)
        CharMsgSend39(skill, copy, target, extra);
    else
        CharMsgSend70(skill, copy, target, extra);
}

// ---- The server's changes ----

void CharCliSkillbarLoadSlot(AgentId agent, uint32_t hotKey, SkillId skill, uint32_t copy) {
    // The checks are joined so that a bad hot key is logged alone and the skill isn't looked at.
    // Both must hold, as one indexes the slots and the other the skill table.
    bool                valuesOk = HotKeyOk(hotKey, agent, "slot load") && SkillOk(skill, agent, "slot load");
    CharCliHotKeyState* state    = CheckedBar(valuesOk, agent);
    if (!state)
        return;
    state->hotKey[hotKey] = CharCliHotKey{0, 0, 0, skill, copy};
    // Effects are loaded ahead only on a game map.
    if (OnGameMap())
        CharCliSkillPreloadEffects(skill);
    BroadcastAgent(CHAR_UI_SKILLBAR, agent);
}

// With reset, a missing bar is created and each slot starts fresh. Without it, a missing bar is
// ignored, and a skill that was already on the bar keeps its adrenaline and recharge, even at
// another hot key.
void CharCliSkillbarLoad(AgentId agent, uint32_t count, const SkillId skills[], const uint32_t copies[],
                         uint32_t reset) {
    CharCliHotKeyState* state = Find(agent);
    if (!state && !reset)
        return;
    if (!state)
        state = Insert(agent);
    CharCliHotKey old[CHAR_SKILL_HOTKEYS];
    uint32_t      oldCount = 0;
    if (!reset) {
        // The old slots are copied out before the bar is cleared, then sorted by skill and copy so
        // that each new slot can find its former state by binary search.
        std::memcpy(old, state->hotKey, sizeof(old));
        oldCount = CHAR_SKILL_HOTKEYS;
        std::sort(old, old + oldCount, [](const CharCliHotKey& x, const CharCliHotKey& y) {
            return x.skill != y.skill ? x.skill < y.skill : x.copy < y.copy;
        });
    }
    state->activeSlot   = CHAR_SKILL_NO_SLOT;
    state->disabledMask = 0;
    for (CharCliHotKey& slot : state->hotKey)
        slot = CharCliHotKey{};
    count = std::min(count, CHAR_SKILL_HOTKEYS);
    for (uint32_t i = 0; i < count; ++i) {
        // A refused skill leaves its slot empty, and the ones after it keep their own hot keys.
        if (!SkillOk(skills[i], agent, "bar load"))
            continue;
        CharCliHotKey& slot = state->hotKey[i];
        slot.skill          = skills[i];
        slot.copy           = copies[i];
        // The order must be the same as in the sort above. After a reset oldCount is 0, so the
        // search returns the end at once and the unfilled array isn't read.
        const CharCliHotKey* kept = std::lower_bound(
            old, old + oldCount, slot, [](const CharCliHotKey& x, const CharCliHotKey& y) {
                return x.skill != y.skill ? x.skill < y.skill : x.copy < y.copy;
            });
        // Takes over the full old slot. If skill 40 copy 0 was recharging at hot key 2 and now
        // stands at 5, its end time comes along.
        if (kept != old + oldCount && kept->skill == slot.skill && kept->copy == slot.copy)
            slot = *kept;
        if (OnGameMap())
            CharCliSkillPreloadEffects(slot.skill);
    }
    BroadcastAgent(CHAR_UI_SKILLBAR, agent);
}

// Gains go into the true word only; the shown word follows through CharCliSkillAdrenalineCallback,
// once the character's present actions are over.
void CharCliSkillbarAddAdrenaline(AgentId agent, uint32_t amount) {
    CharCliHotKeyState* state = Find(agent);
    if (!state)
        return;
    bool changed = false;
    for (CharCliHotKey& slot : state->hotKey) {
        // A skill that is recharging gains nothing, and an empty slot has no cost to look up.
        if (slot.rechargeEnd || !slot.skill)
            continue;
        uint32_t cost = ConstSkillGet(slot.skill)->adrenaline;
        if (!cost)
            continue;
        // Held at the skill's cost: at cost 100, 90 plus 25 gives 100. The sum is made in 64 bits
        // so that a huge amount can't wrap to a small value.
        uint32_t value  = uint32_t(std::min<uint64_t>(cost, uint64_t(slot.adrenaline) + amount));
        changed        |= value != slot.adrenaline;
        slot.adrenaline = value;
    }
    if (!changed)
        return;
    Broadcast(CHAR_UI_ADRENALINE_GAIN, CharUiAdrenalineGain{agent, FloatBits(float(CHAR_SKILL_STRIKE))});
    // One queue entry is added for each callback scheduled, and each callback takes one off.
    // Changing only one side would break the callback's assertion or leave agents waiting.
    CharCliGetContext()->skillAdrenalineUpdateArray.Add(agent);
    AvCharRunAfterActions(CharCliSkillAdrenalineCallback, nullptr);
}

void CharCliSkillAdrenalineCallback(void*) {
    TArray<AgentId>& queue = CharCliGetContext()->skillAdrenalineUpdateArray;
    ASSERTMSG(queue.Count(), "context->skillAdrenalineUpdateArray.Count()");
    // The entry is removed before the bar is looked up, so the queue stays in step with the
    // callbacks even when the agent's bar is gone by now.
    AgentId agent = queue[0];
    queue.DeleteOrdered(0);
    CharCliHotKeyState* state = Find(agent);
    if (!state)
        return;
    // Copies the present values and not those at the time of the gain, so it may already show a
    // later gain or a loss.
    for (CharCliHotKey& slot : state->hotKey)
        slot.adrenalineShown = slot.adrenaline;
    BroadcastAgent(CHAR_UI_ADRENALINE, agent);
}

void CharCliSkillbarClearAdrenaline(AgentId agent) {
    CharCliHotKeyState* state = Find(agent);
    if (!state)
        return;
    // Both words are cleared, so a callback still waiting from an earlier gain can't bring the old
    // value back.
    for (CharCliHotKey& slot : state->hotKey)
        slot.adrenaline = slot.adrenalineShown = 0;
    BroadcastAgent(CHAR_UI_ADRENALINE, agent);
}

void CharCliSkillbarSetAdrenaline(AgentId agent, SkillId skill, uint32_t copy, uint32_t value) {
    // Empty slots hold skill 0, so without this test the search could match one and give it
    // adrenaline.
    if (!skill) {
        LogMsg(LOG_ERROR, "Char: agent %u: adrenaline of skill 0 refused", agent);
        return;
    }
    CharCliHotKey* slot = ServerSlot(agent, skill, copy, "adrenaline");
    if (!slot)
        return;
    // A value set by the server shows at once, without waiting for the actions as a gain does.
    slot->adrenaline = slot->adrenalineShown = value;
    BroadcastAgent(CHAR_UI_ADRENALINE, agent);
}

void CharCliSkillbarSpendAdrenaline(AgentId agent, SkillId skill, uint32_t copy) {
    CharCliHotKeyState* state = CheckedBar(SkillOk(skill, agent, "adrenaline spending"), agent);
    if (!state)
        return;
    // The slot used loses everything; every other filled slot loses one strike.
    for (CharCliHotKey& slot : state->hotKey) {
        if (!slot.skill)
            continue;
        if (slot.skill == skill && slot.copy == copy) {
            slot.adrenaline = slot.adrenalineShown = 0;
            continue;
        }
        // Each word is lowered by itself, since the two may differ while a gain waits to be shown.
        // The comparison stops the unsigned subtraction from wrapping: one below a strike becomes
        // 0, a strike plus 10 becomes 10.
        for (uint32_t* word : {&slot.adrenaline, &slot.adrenalineShown})
            *word = *word <= CHAR_SKILL_STRIKE ? 0 : *word - CHAR_SKILL_STRIKE;
    }
    BroadcastAgent(CHAR_UI_ADRENALINE, agent);
}

void CharCliSkillbarSetDisabled(AgentId agent, uint32_t hotKey, uint32_t on) {
    CharCliHotKeyState* state = CheckedBar(HotKeyOk(hotKey, agent, "disabling"), agent);
    if (!state)
        return;
    if (on)
        state->disabledMask |= 1u << hotKey;
    else
        state->disabledMask &= ~(1u << hotKey);
    Broadcast(CHAR_UI_SKILL_DISABLED, CharUiSkillDisabled{agent, hotKey, on ? 1u : 0u});
}

void CharCliSkillbarSetDisabledMask(AgentId agent, uint32_t mask) {
    CharCliHotKeyState* state = Find(agent);
    if (!state)
        return;
    // The exclusive or marks the slots that differ, and only these are announced. From 0b0101 to
    // 0b0110 it is 0b0011: slot 0 is reported enabled, slot 1 disabled.
    uint32_t changed    = state->disabledMask ^ mask;
    state->disabledMask = mask;
    for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        if (changed >> i & 1)
            Broadcast(CHAR_UI_SKILL_DISABLED, CharUiSkillDisabled{agent, i, mask >> i & 1});
}

void CharCliSkillbarSetActive(AgentId agent, SkillId skill, uint32_t copy) {
    CharCliHotKeyState* state;
    CharCliHotKey*      slot = ServerSlot(agent, skill, copy, "activation", &state);
    if (!slot)
        return;
    // ServerSlot returned a pointer into this bar's array, so the difference is the hot key.
    uint32_t index = uint32_t(slot - state->hotKey);
    if (index == state->activeSlot)
        return;
    // At most one slot is active, so the previous one is reported off before the new one is
    // reported on.
    if (state->activeSlot != CHAR_SKILL_NO_SLOT) {
        const CharCliHotKey& previous = state->hotKey[state->activeSlot];
        Broadcast(CHAR_UI_SKILL_ACTIVE, CharUiSkillFlag{agent, previous.skill, previous.copy, 0});
    }
    state->activeSlot = index;
    Broadcast(CHAR_UI_SKILL_ACTIVE, CharUiSkillFlag{agent, skill, copy, 1});
}

void CharCliSkillbarClearActive(AgentId agent) {
    CharCliHotKeyState* state = Find(agent);
    if (!state || state->activeSlot == CHAR_SKILL_NO_SLOT)
        return;
    // The reference is bound to the slot itself, so resetting activeSlot on the next line doesn't
    // affect the values sent.
    const CharCliHotKey& previous = state->hotKey[state->activeSlot];
    state->activeSlot             = CHAR_SKILL_NO_SLOT;
    Broadcast(CHAR_UI_SKILL_ACTIVE, CharUiSkillFlag{agent, previous.skill, previous.copy, 0});
}

void CharCliSkillbarStartRecharge(AgentId agent, SkillId skill, uint32_t copy, uint32_t seconds) {
    CharCliHotKey* slot = ServerSlot(agent, skill, copy, "recharge");
    if (!slot)
        return;
    // A skill that starts to recharge loses its adrenaline, and CharCliSkillbarAddAdrenaline gives
    // it none until the recharge is ended.
    DropAdrenaline(agent, slot);
    // In 64 bits: seconds x 1000 passes 32 bits from 49.7 days on.
    slot->rechargeEnd = seconds ? EndTime(TimeGetMs(), uint64_t(seconds) * 1000) : 0;
    Broadcast(CHAR_UI_SKILL_RECHARGE,
              CharUiSkillRecharge{agent, skill, copy, FloatBits(float(seconds)), FloatBits(float(seconds))});
}

// This makes the slot ready: an end time that has merely passed still reads as 1 ms left.
void CharCliSkillbarEndRecharge(AgentId agent, SkillId skill, uint32_t copy) {
    if (CharCliHotKey* slot = ServerSlot(agent, skill, copy, "recharge end"))
        slot->rechargeEnd = 0;
}

void CharCliSkillbarDisableRecharge(AgentId agent, SkillId skill, uint32_t copy) {
    CharCliHotKey* slot = ServerSlot(agent, skill, copy, "recharge");
    if (!slot)
        return;
    DropAdrenaline(agent, slot);
    // Stays until another recharge change or a new slot content replaces it; the passing of time
    // doesn't end it.
    slot->rechargeEnd = CHAR_SKILL_RECHARGE_INDEFINITE;
    Broadcast(CHAR_UI_SKILL_RECHARGE, CharUiSkillRecharge{agent, skill, copy, INF_BITS, INF_BITS});
}

void CharCliSkillbarSetRecharge(AgentId agent, SkillId skill, uint32_t copy, float total, float remaining) {
    CharCliHotKey* slot = ServerSlot(agent, skill, copy, "recharge");
    if (!slot)
        return;
    // A remaining time that is no number or below 0 counts as ready; one
    // past the longest recharge is held there.
    if (!std::isfinite(total) || total < 0)
        total = 0;
    // Written as a negation because every comparison with NaN is false: a plain test for below 0
    // would let NaN through to the integer conversion.
    if (!(remaining >= 0)) {
        LogMsg(LOG_ERROR, "Char: agent %u: recharge of skill %u: remaining time %g taken as 0", agent, skill,
               double(remaining));
        remaining = 0;
    }
    if (remaining == 0) {
        slot->rechargeEnd = 0;
    } else {
        // 1.5 seconds become 1500 ms. A tiny remainder such as 0.0001 rounds to 0 ms but still
        // sets an end time, so the slot counts as recharging.
        double   ms      = std::nearbyint(double(remaining) * 1000.0);
        // Compared while still a double, since converting a value too large for the integer, or
        // infinity, is undefined.
        uint64_t clamped = ms >= double(CHAR_SKILL_RECHARGE_MAX_MS) ? CHAR_SKILL_RECHARGE_MAX_MS : uint64_t(ms);
        slot->rechargeEnd = EndTime(TimeGetMs(), clamped);
    }
    Broadcast(CHAR_UI_SKILL_RECHARGE, CharUiSkillRecharge{agent, skill, copy, FloatBits(total), FloatBits(remaining)});
}

// Counts uses that are sent but unanswered. Only the first one for a skill and copy is announced;
// further ones raise the count silently.
void CharCliSkillbarPendingAdd(AgentId agent, SkillId skill, uint32_t copy) {
    CharCliHotKeyState* state = CheckedBar(PendingOk(agent, skill, copy, "pending use"), agent);
    if (!state)
        return;
    uint32_t key = PendingKey(skill, copy);
    uint32_t at  = PendingLowerBound(state->pending, key);
    if (at < state->pending.Count() && state->pending[at].key == key) {
        ++state->pending[at].refCount;
        return;
    }
    state->pending.Insert(at, CharCliSkillPending{key, 1});
    Broadcast(CHAR_UI_SKILL_PENDING, CharUiSkillFlag{agent, skill, copy, 1});
}

void CharCliSkillbarPendingDone(AgentId agent, SkillId skill, uint32_t copy) {
    CharCliHotKeyState* state = CheckedBar(PendingOk(agent, skill, copy, "pending answer"), agent);
    if (!state)
        return;
    uint32_t key = PendingKey(skill, copy);
    uint32_t at  = PendingLowerBound(state->pending, key);
    // An answer without a matching use is logged and ignored, so the count can't fall below zero.
    if (at == state->pending.Count() || state->pending[at].key != key) {
        LogMsg(LOG_ERROR, "Pending skill %u copy %d not found", skill, int32_t(copy));
        return;
    }
    CharCliSkillPending& entry = state->pending[at];
    ASSERTMSG(entry.refCount, "pending->refCount");
    // The mark stays until every counted use is answered: after two additions, the first answer
    // only lowers the count and the second removes the entry and tells the interface.
    if (--entry.refCount)
        return;
    state->pending.DeleteOrdered(at);
    Broadcast(CHAR_UI_SKILL_PENDING, CharUiSkillFlag{agent, skill, copy, 0});
}

// The target skill isn't checked here but is looked up in the skill table below, so callers must
// pass one inside it, as CharCliSkillInvReplace does.
void CharCliSkillbarReplaceSkill(AgentId agent, SkillId targetSkill, SkillId sourceSkill, uint32_t sourceSkillCopy) {
    CharCliHotKeyState* state = Find(agent);
    if (!state)
        return;
    for (CharCliHotKey& slot : state->hotKey) {
        if (slot.skill != sourceSkill)
            continue;
        // Copies stay numbered without a gap. With copies 0, 1 and 2 on the bar and copy 1
        // replaced, that slot gets the target skill as copy 0, copy 2 becomes 1, and copy 0 stays.
        if (slot.copy == sourceSkillCopy)
            slot = CharCliHotKey{0, 0, 0, targetSkill, 0};
        else if (slot.copy > sourceSkillCopy)
            --slot.copy;
    }
    CharCliSkillPreloadEffects(targetSkill);
    BroadcastAgent(CHAR_UI_SKILLBAR, agent);
}

void CharCliSkillbarRemove(AgentId agent) {
    CharCliSortedRemove(Bars(), agent);
}

void CharCliSkillPreloadEffects(SkillId skill) {
    for (uint32_t effect : ConstSkillGet(skill)->effect) {
        // Entries past the effect table name no effect and must be skipped before the lookup.
        if (effect >= CONST_EFFECTS)
            continue;
        uint32_t model = ConstEffectGet(effect)->model;
        if (!model)
            continue;
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(model, name);
        ModelPreload(name);
    }
}

// ---- Inventory ----

bool CharCliSkillInvReplace(SkillId targetSkill, SkillId sourceSkill, int32_t sourceSkillCopy) {
    // Every check comes before the first change: the server's values were
    // asserted on here.
    if (!InvSkillOk(targetSkill, "replacement") || !InvSkillOk(sourceSkill, "replacement"))
        return false;
    if (targetSkill == sourceSkill) {
        LogMsg(LOG_ERROR, "Char: skill inventory: replacement of skill %u by itself refused", sourceSkill);
        return false;
    }
    uint32_t copies = CharCliSkillInvGetCopies(sourceSkill);
    // The sign is tested first, as a negative copy would turn into a huge unsigned number. An
    // unowned source has 0 copies, so every copy is refused.
    if (sourceSkillCopy < 0 || uint32_t(sourceSkillCopy) >= copies) {
        LogMsg(LOG_ERROR, "Char: skill inventory: replacement of skill %u copy %d of %u refused", sourceSkill,
               sourceSkillCopy, copies);
        return false;
    }
    if (CountFind(targetSkill)) {
        LogMsg(LOG_ERROR, "Char: skill inventory: replacement by skill %u, owned more than once, refused",
               targetSkill);
        return false;
    }
    CharCliSkillInventory& inv = Inventory();
    BitArraySetBit(&inv.owned, targetSkill);
    Broadcast(CHAR_UI_SKILL_INV_ADDED, CharUiSkillInvAdded{targetSkill, 0, 0xFFFFFFFF});
    CharCliSkillCount* entry = CountFind(sourceSkill);
    // With 2 or more copies the source stays owned and loses one. Otherwise this was the last
    // copy, and both its entry and its owned bit go.
    if (entry && entry->copies >= 2) {
        --entry->copies;
    } else {
        CountRemove(sourceSkill);
        BitArrayClear(&inv.owned, sourceSkill);
    }
    Broadcast(CHAR_UI_SKILL_INV_REMOVED, CharUiSkillCopy{sourceSkill, uint32_t(sourceSkillCopy)});
    // The inventory is settled first, then the same replacement is made on the controlled
    // character's bar, which renumbers the remaining copies.
    CharCliSkillbarReplaceSkill(CharCliAgentGetControlled(), targetSkill, sourceSkill, uint32_t(sourceSkillCopy));
    return true;
}

void CharCliSkillInvSetBits(uint32_t wordCount, const uint32_t words[]) {
    ReplaceBits(&Inventory().owned, wordCount, words, "owned");
    FrameBroadcastMsg(CHAR_UI_SKILL_INV, 0, 0);
}

void CharCliSkillInvSetAvailable(uint32_t wordCount, const uint32_t words[]) {
    ReplaceBits(&Inventory().available, wordCount, words, "available");
}

void CharCliSkillInvAdd(SkillId skill, uint32_t copies) {
    if (!InvSkillOk(skill, "addition"))
        return;
    if (!copies) {
        LogMsg(LOG_ERROR, "Char: skill inventory: addition of 0 copies of skill %u refused", skill);
        return;
    }
    BitArraySetBit(&Inventory().owned, skill);
    // The number given is the new total and replaces the old one. The message names the highest
    // copy, so a total of 3 is announced as copy 2.
    CountSet(skill, copies);
    Broadcast(CHAR_UI_SKILL_INV_ADDED, CharUiSkillInvAdded{skill, copies - 1, 0xFFFFFFFF});
}

// Sets the total without telling the interface. For 0 both the bit and the entry go; for 1 the bit
// alone says it; from 2 on an entry holds the number.
void CharCliSkillInvSetCopies(SkillId skill, uint32_t copies) {
    if (!InvSkillOk(skill, "copies"))
        return;
    BitArray& owned = Inventory().owned;
    if (!copies) {
        BitArrayClear(&owned, skill);
        CountRemove(skill);
    } else if (copies == 1) {
        BitArraySetBit(&owned, skill);
        CountRemove(skill);
    } else {
        BitArraySetBit(&owned, skill);
        CountSet(skill, copies);
    }
}

void CharCliSkillInvRemove(SkillId skill) {
    if (!InvSkillOk(skill, "removal"))
        return;
    const CharCliSkillCount* entry = CountFind(skill);
    // Read before the entry is removed, as the pointer leads into the array that CountRemove
    // changes.
    uint32_t                 n     = entry ? entry->copies : 1;
    BitArrayClear(&Inventory().owned, skill);
    CountRemove(skill);
    // Reports the copies from the highest down to 0: for 3 copies the messages name 2, 1 and 0.
    // The test comes before the decrement, so the unsigned counter doesn't wrap inside the loop.
    for (uint32_t copy = n; copy-- > 0;)
        Broadcast(CHAR_UI_SKILL_INV_REMOVED, CharUiSkillCopy{skill, copy});
}
