// The lasting skill effects (buffs) the server reports: per agent, the buffs
// it maintains on others (sources) and the buffs it carries (targets), each
// named by the server's buff id. The client never removes a timed buff by
// itself; only the server's removal or the agent's does.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Agent/Agent.h"

struct BuffSource {
    uint32_t skill;
    uint32_t value;
    uint32_t buffId;
    AgentId  targetAgent;  // the agent that carries it
};

struct BuffTarget {
    uint32_t skill;
    uint32_t value;
    uint32_t buffId;
    AgentId  sourceAgent;  // the maintaining agent; 0 for a timed buff
    float    duration;     // seconds; 0 for a maintained buff
    uint32_t startTime;    // TimeGetMs when the duration was set
};

struct BuffState {
    AgentId            agent = 0;
    TArray<BuffSource> sources{16};  // sorted by buff id
    TArray<BuffTarget> targets{10};  // sorted by buff id
};
template <>
struct TArrayRelocatable<BuffState> : std::true_type {};

// ---- The server's updates (63 to 68) ----

void BuffSourceAdd(AgentId carrier, AgentId maintainer, uint32_t skill, uint32_t value, uint32_t buffId);
void BuffSourceRemove(AgentId agent, uint32_t buffId);
void BuffTargetAdd(AgentId agent, AgentId source, uint32_t skill, uint32_t value, uint32_t buffId);
void BuffTargetAddTimed(AgentId agent, uint32_t skill, uint32_t value, uint32_t buffId, float duration);
void BuffTargetExtendTimed(AgentId agent, uint32_t value, uint32_t buffId, float duration);
void BuffTargetRemove(AgentId agent, uint32_t buffId);
// The agent left: its state goes with both lists, without a word.
void BuffRemoveAgent(AgentId agent);

// ---- Queries: from *index 0, the next entry; null at the end or without a state ----

const BuffSource* CharCliBuffEnumSources(AgentId agent, uint32_t* index);
const BuffTarget* CharCliBuffEnumTargets(AgentId agent, uint32_t* index);
