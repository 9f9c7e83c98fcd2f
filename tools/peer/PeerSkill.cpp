/*
 * Builds a three-step script: create the agent, wait for 14, remove all agents.
 */
#include "peer/PeerSkill.h"

#include "peer/PeerChar.h"

std::vector<PeerStep> PeerSkillRequests() {
    return {
        PeerCharCreateStep(PEER_SKILL_AGENT, 0x30000000 | PEER_SKILL_PLAYER_ID, 1000, 1000),
        {PeerStep::WAIT_ID, 0, {}, {14}},
        PeerCharAllGoStep(),
    };
}
