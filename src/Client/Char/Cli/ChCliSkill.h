// The skill bars of the agents the server reports and the account's skill
// inventory. The server drives them; the interface reads them and changes
// the bars through a few requests that update the local copy and tell the
// server. Values from the server are checked here, where every caller
// passes: a skill id past the table or a hot key past the bar is refused
// with one log line.
//
// The character client's public operations that hand on to these (ChCliApi.h):
//   CharCliSkillbarUse = CharCliSkillbarUseForAgent
//   CharCliSkillbarCancel = CharCliSkillbarSendCancel
//   CharCliSkillbarPlace = CharCliSkillbarSetSlot
//   CharCliSkillbarPlaceAll = CharCliSkillbarSetAll
//   CharCliSkillbarSwap = CharCliSkillbarMoveSlot
//   CharCliSkillInvEnum = CharCliSkillInvNext
//   CharCliSkillInvCopies = CharCliSkillInvGetCopies
//   CharCliSkillbarGetSlot = CharCliSkillbarGetSkill
//   CharCliSkillbarSlotAdrenaline = CharCliSkillbarGetAdrenaline
//   CharCliSkillbarSlotDisabled = CharCliSkillbarIsDisabled
//   CharCliSkillbarSlotPending = CharCliSkillbarIsPending
//   CharCliSkillbarSlotActive = CharCliSkillbarIsActive
//   CharCliSkillbarSlotRecharge = CharCliSkillbarGetRecharge
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Client/Const/ConstSkill.h"
#include "Engine/Agent/Agent.h"

constexpr uint32_t CHAR_SKILL_HOTKEYS = 8;
constexpr uint32_t CHAR_SKILL_NO_SLOT = CHAR_SKILL_HOTKEYS;  // activeSlot: none
// rechargeEnd: recharging until the server says otherwise.
constexpr uint32_t CHAR_SKILL_RECHARGE_INDEFINITE = 0xFFFFFFFF;
// The longest recharge kept, in milliseconds.
constexpr uint32_t CHAR_SKILL_RECHARGE_MAX_MS = 0x7FFFFFFE;
// Adrenaline points of one strike.
constexpr uint32_t CHAR_SKILL_STRIKE = 25;

struct CharCliHotKey {
    uint32_t adrenaline;
    uint32_t adrenalineShown;  // copied from adrenaline by the deferred refresh
    uint32_t rechargeEnd;      // TimeGetMs; 0 ready
    SkillId  skill;            // 0: empty
    uint32_t copy;             // earlier slots of the bar holding the same skill
};

struct CharCliSkillPending {
    uint32_t key;  // skill << 16 | copy
    uint32_t refCount;
};

struct CharCliHotKeyState {
    AgentId                     agent = 0;
    CharCliHotKey               hotKey[CHAR_SKILL_HOTKEYS]{};
    uint32_t                    disabledMask = 0;
    TArray<CharCliSkillPending> pending{64};  // sorted by key
    uint32_t                    activeSlot = CHAR_SKILL_NO_SLOT;
};
template <>
struct TArrayRelocatable<CharCliHotKeyState> : std::true_type {};

// Copies of skills owned more than once (a set owned bit without an entry
// means one copy).
struct CharCliSkillCount {
    SkillId  skill;
    uint32_t copies;
};

struct CharCliSkillInventory {
    BitArray                  available{64};
    BitArray                  owned{64};
    TArray<CharCliSkillCount> m_inventoryCountSortArray{32};  // sorted by skill
};

// ---- Queries (an agent without a bar answers 0) ----

void     CharCliSkillbarGetSkill(AgentId agent, uint32_t hotKey, SkillId* skill, uint32_t* copy);
// Milliseconds left: 0 ready, 0x7FFFFFFF indefinite, at least 1 while the
// server has not ended the recharge.
uint32_t CharCliSkillbarGetRecharge(AgentId agent, uint32_t hotKey);
uint32_t CharCliSkillbarGetAdrenaline(AgentId agent, uint32_t hotKey);
bool     CharCliSkillbarIsDisabled(AgentId agent, uint32_t hotKey);
bool     CharCliSkillbarIsPending(AgentId agent, uint32_t hotKey);
bool     CharCliSkillbarIsActive(AgentId agent, uint32_t hotKey);
const CharCliHotKeyState* CharCliSkillbarFind(AgentId agent);

// Owned skills from *position on: false at the end; else the skill, its
// copies, and *position moved past it.
bool     CharCliSkillInvNext(uint32_t* position, SkillId* skill, uint32_t* copies);
uint32_t CharCliSkillInvGetCopies(SkillId skill);
// The owned-skill bits.
void     CharCliGetSkillInventory(const BitArray** out);
const BitArray& CharCliSkillInvGetAvailable();

// ---- Requests of the interface ----

void     CharCliSkillbarSetSlot(AgentId agent, uint32_t hotKey, SkillId skill, uint32_t copy);
void     CharCliSkillbarSetAll(AgentId agent, uint32_t count, const SkillId skills[]);
void     CharCliSkillbarMoveSlot(AgentId agent, uint32_t hotKey1, uint32_t hotKey2);
// Both answer the map kind; they send only on a game map.
uint32_t CharCliSkillbarUseForAgent(AgentId agent, uint32_t hotKey, AgentId target);
uint32_t CharCliSkillbarSendCancel(AgentId agent, uint32_t hotKey);
// The player's use of a slot of the controlled character's bar: tested,
// marked pending and sent (39 for attack skills, else 70).
void     CharCliSkillUse(AgentId agent, uint32_t hotKey, AgentId target, uint8_t extra);

// ---- The server's changes ----

void CharCliSkillbarLoadSlot(AgentId agent, uint32_t hotKey, SkillId skill, uint32_t copy);
void CharCliSkillbarLoad(AgentId agent, uint32_t count, const SkillId skills[], const uint32_t copies[],
                         uint32_t reset);
void CharCliSkillbarAddAdrenaline(AgentId agent, uint32_t amount);
void CharCliSkillbarClearAdrenaline(AgentId agent);
void CharCliSkillbarSetAdrenaline(AgentId agent, SkillId skill, uint32_t copy, uint32_t value);
void CharCliSkillbarSpendAdrenaline(AgentId agent, SkillId skill, uint32_t copy);
void CharCliSkillbarSetDisabled(AgentId agent, uint32_t hotKey, uint32_t on);
void CharCliSkillbarSetDisabledMask(AgentId agent, uint32_t mask);
void CharCliSkillbarSetActive(AgentId agent, SkillId skill, uint32_t copy);
void CharCliSkillbarClearActive(AgentId agent);
void CharCliSkillbarStartRecharge(AgentId agent, SkillId skill, uint32_t copy, uint32_t seconds);
void CharCliSkillbarEndRecharge(AgentId agent, SkillId skill, uint32_t copy);
void CharCliSkillbarDisableRecharge(AgentId agent, SkillId skill, uint32_t copy);
void CharCliSkillbarSetRecharge(AgentId agent, SkillId skill, uint32_t copy, float total, float remaining);
void CharCliSkillbarPendingAdd(AgentId agent, SkillId skill, uint32_t copy);
void CharCliSkillbarPendingDone(AgentId agent, SkillId skill, uint32_t copy);
void CharCliSkillbarReplaceSkill(AgentId agent, SkillId targetSkill, SkillId sourceSkill, uint32_t sourceSkillCopy);
void CharCliSkillbarRemove(AgentId agent);
// The deferred copy of adrenaline into the shown value, oldest agent first.
void CharCliSkillAdrenalineCallback(void* param);
// Reads ahead the models of the skill's effects.
void CharCliSkillPreloadEffects(SkillId skill);

// False when refused (nothing changed).
bool CharCliSkillInvReplace(SkillId targetSkill, SkillId sourceSkill, int32_t sourceSkillCopy);
void CharCliSkillInvSetBits(uint32_t wordCount, const uint32_t words[]);
void CharCliSkillInvAdd(SkillId skill, uint32_t copies);
void CharCliSkillInvSetCopies(SkillId skill, uint32_t copies);
void CharCliSkillInvRemove(SkillId skill);
void CharCliSkillInvSetAvailable(uint32_t wordCount, const uint32_t words[]);
