// The agents-in-action scenario of the peer's game role: what the server
// tells the character client while a fight goes on, against a clock it sets:
//   1. The clock set to PEER_ACT_CLOCK; the controlled player PEER_ACT_PLAYER
//      and the monsters PEER_ACT_WOLF and PEER_ACT_BOAR, all of one team.
//   2. Pool maximums (events 41 and 42) and rates (157), then time.
//   3. Value events on the player (fractions 33 and 34, rates 43 and 44) and
//      modifiers on the wolf (event 10's pending value, then 16, 52, 55 and
//      62), status words with and without 0x10 (240 and 241), time between.
//   4. Event 32 (pool 2 full), level events 36 and 37, the pending words of
//      an attack (23, 24 then 22); the boar dies (240 with 0x10); eight
//      rounds of blows between the wolf and the player (4, 52, 50, 16).
//   5. The observer follows the wolf (172) and an unknown marker (173);
//      mannequins (135, 137, 136), point actions (164, 167) and a 3D sound
//      (168); the last time step.
// Each time step's message (0x1E) is followed by nothing that changes pools
// at once, so a test reads the pools at PEER_ACT_TIMES.
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_AGENTS_IN_ACTION = 0x72;

constexpr uint32_t PEER_ACT_CLOCK  = 20000;
constexpr uint32_t PEER_ACT_PLAYER_ID = 7;
constexpr uint32_t PEER_ACT_PLAYER = 61;
constexpr uint32_t PEER_ACT_WOLF   = 62;
constexpr uint32_t PEER_ACT_BOAR   = 63;
constexpr uint32_t PEER_ACT_CLASS  = 1;
constexpr uint32_t PEER_ACT_MANNEQUIN = 2;
constexpr uint32_t PEER_ACT_SOUND_FILE = 0x10203;

std::vector<PeerStep> PeerActionSteps();
