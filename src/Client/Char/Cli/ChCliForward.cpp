// The character client's public operations that only reach into one of its
// sub-modules: windows call these, never the sub-modules.
#include "Base/Rtl/Assert.h"
#include "Client/Char/Cli/ChCliContext.h"

namespace {

// Agent 0 names no agent, except to a synthetic client.
void CheckSlotAgent(AgentId agent) {
    // The context is read only when agent is 0; a nonzero id passes without any test that it has a
    // skillbar.
    ASSERTMSG(agent || (CharCliGetContext()->clientFlags & CHAR_CLIENT_FLAG_SYNTH),
              "agent || (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)");
}

} // namespace

// The rank operations add no test of their own: agent and attribute reach the attribute module as
// given, and its own rules apply.
void CharCliAttribRankDown(AgentId agent, uint32_t attribute) {
    CharCliAttribLower(agent, attribute);
}

void CharCliAttribRankUp(AgentId agent, uint32_t attribute) {
    CharCliAttribRaise(agent, attribute);
}

// Entry i of attributes pairs with entry i of ranks, so both arrays must hold count entries.
void CharCliAttribSetRanks(AgentId agent, uint32_t count, const uint32_t attributes[], const uint32_t ranks[]) {
    CharCliAttribSendSet(agent, count, attributes, ranks);
}

// The iterator belongs to the caller and carries the position between calls, so one walk must keep
// passing the same variable.
const CharCliAttribEntry* CharCliAttribEnumEntries(AgentId agent, uint32_t* iterator) {
    return CharCliAttribEnum(agent, iterator);
}

const CharCliAttribEntry* CharCliAttribGet(AgentId agent, uint32_t attribute) {
    // Tested before the lookup, since the attribute serves as an index: CHAR_ATTRIBS itself is
    // already out of range.
    ASSERTMSG(attribute < CHAR_ATTRIBS, "attrib < CHAR_ATTRIBS");
    return CharCliAttribGetEntry(agent, attribute);
}

// Signed, unlike the point total below; keep the sign when storing or comparing the result.
int32_t CharCliAttribGetPointsAvail(AgentId agent) {
    return CharCliAttribGetPointsAvail2(agent);
}

uint32_t CharCliAttribGetPointTotal(AgentId agent) {
    return CharCliAttribGetPointsTotal(agent);
}

uint32_t CharCliAgentGetMorale(AgentId agent) {
    return CharCliMoraleGet(agent);
}

// Unlike the slot queries further down, using, cancelling and changing slots do not go through
// CheckSlotAgent, so agent 0 is passed on even for an ordinary client.
uint32_t CharCliSkillbarUse(AgentId agent, uint32_t hotKey, AgentId target) {
    return CharCliSkillbarUseForAgent(agent, hotKey, target);
}

uint32_t CharCliSkillbarCancel(AgentId agent, uint32_t hotKey) {
    return CharCliSkillbarSendCancel(agent, hotKey);
}

void CharCliSkillbarPlace(AgentId agent, uint32_t hotKey, SkillId skill, uint32_t copy) {
    CharCliSkillbarSetSlot(agent, hotKey, skill, copy);
}

// The skills array must hold count entries; neither the count nor the pointer is tested here.
void CharCliSkillbarPlaceAll(AgentId agent, uint32_t count, const SkillId skills[]) {
    CharCliSkillbarSetAll(agent, count, skills);
}

void CharCliSkillbarSwap(AgentId agent, uint32_t hotKey1, uint32_t hotKey2) {
    CharCliSkillbarMoveSlot(agent, hotKey1, hotKey2);
}

bool CharCliSkillInvEnum(uint32_t* iterator, SkillId* skill, uint32_t* copies) {
    return CharCliSkillInvNext(iterator, skill, copies);
}

uint32_t CharCliSkillInvCopies(SkillId skill) {
    return CharCliSkillInvGetCopies(skill);
}

// The slot queries from here on test the agent before they forward, so a 0 from an unset agent id
// is caught here and not read as an empty slot.
void CharCliSkillbarGetSlot(AgentId agent, uint32_t hotKey, SkillId* skill, uint32_t* copy) {
    CheckSlotAgent(agent);
    CharCliSkillbarGetSkill(agent, hotKey, skill, copy);
}

uint32_t CharCliSkillbarSlotAdrenaline(AgentId agent, uint32_t hotKey) {
    CheckSlotAgent(agent);
    return CharCliSkillbarGetAdrenaline(agent, hotKey);
}

bool CharCliSkillbarSlotDisabled(AgentId agent, uint32_t hotKey) {
    CheckSlotAgent(agent);
    return CharCliSkillbarIsDisabled(agent, hotKey);
}

bool CharCliSkillbarSlotPending(AgentId agent, uint32_t hotKey) {
    CheckSlotAgent(agent);
    return CharCliSkillbarIsPending(agent, hotKey);
}

bool CharCliSkillbarSlotActive(AgentId agent, uint32_t hotKey) {
    CheckSlotAgent(agent);
    return CharCliSkillbarIsActive(agent, hotKey);
}

uint32_t CharCliSkillbarSlotRecharge(AgentId agent, uint32_t hotKey) {
    CheckSlotAgent(agent);
    return CharCliSkillbarGetRecharge(agent, hotKey);
}
