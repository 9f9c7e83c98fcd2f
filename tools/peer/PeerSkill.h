// The skill bars' and attributes' scenario of the peer's game role.
#pragma once
#include <vector>

#include "peer/PeerScenario.h"

// The controlled character PEER_SKILL_AGENT of player PEER_SKILL_PLAYER_ID
// (team PEER_CHAR_AGENTS_TOKEN); then a wait for the client's attribute
// lowering (14), the test's last request, after which every agent goes. The
// peer keeps every request on the way for the test to read.
std::vector<PeerStep> PeerSkillRequests();

constexpr uint32_t PEER_SKILL_AGENT     = 21;
constexpr uint32_t PEER_SKILL_PLAYER_ID = 7;
