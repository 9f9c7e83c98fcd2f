// Skill texts and rules that the skill controls ask of the in-game interface:
// descriptions, kind names, times in quarters of a second, availability on
// the current map and the skill tooltip class. Until their module is built
// they are least stand-ins (GmSkStandIn.cpp): every text is string 1 (no
// text), every skill is available and the tooltip shows nothing.
#pragma once
#include <cstdint>

#include "Client/Const/ConstSkill.h"
#include "Engine/Frame/Frame.h"

using AgentId = uint32_t;

// Coded texts, built in the text module's pool (valid until its next recycle).
const char16_t* GmSkFormatSeconds(float seconds);
const char16_t* GmSkGetDescription(SkillId skill);
const char16_t* GmSkGetDescriptionForRank(SkillId skill, uint32_t rank);
const char16_t* GmSkGetKindText(SkillId skill);
uint32_t        GmSkGetAttributeRank(AgentId agent, SkillId skill);
bool            GmSkIsSkillAvailable(SkillId skill);

// The skill tooltip class and its create record.
struct TipSkillMsgCreate {
    SkillId  skill;
    uint32_t zero;
    uint32_t noAgent;
    AgentId  agent;
};
int32_t GmTipSkillProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
