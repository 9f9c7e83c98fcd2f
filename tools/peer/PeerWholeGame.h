// "A whole game" of the peer's game role: the travel into the content set's
// outpost (PeerTravel.h), then the agent world of the character client with
// the controlled player PEER_REQUESTS_AGENT (player PEER_TRAVEL_PLAYER,
// taken under control), a crowd of players and monsters on the ground of the
// set's path map, the character scenarios that need no agent of their own
// (notices and chat, stats, quests) in turn, and the crowd's move orders at
// random (seeded) for PEER_WHOLE_GAME_MS. The player's own moves are walked
// by the peer (PeerMove.h) as in the character requests' scenario.
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_WHOLE_GAME = 0x7A;
constexpr uint32_t PEER_WHOLE_GAME_MS       = 20000;
constexpr uint32_t PEER_WHOLE_GAME_CROWD    = 36;
constexpr uint32_t PEER_WHOLE_GAME_FIRST    = 200;  // the crowd's first agent id
constexpr uint32_t PEER_WHOLE_GAME_SEED     = 2026;

std::vector<PeerStep> PeerWholeGameSteps();
