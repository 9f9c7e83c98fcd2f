// The observer and score-history scenario of the peer's game role: a match
// watched by an observer while the server sends the score history.
//   1. The clock set to PEER_OBS_CLOCK; two sides of players and team
//      monsters (PEER_OBS_RED and PEER_OBS_BLUE), one monster of no side,
//      and the players' descriptions (89) that name their agents.
//   2. The observer follows a red player (172, selecting it); five seconds
//      of agent time pass in two steps; it follows a blue player far from
//      the red side; another five seconds.
//   3. The score history: its words in messages of at most 64 (191), laid
//      out as PEER_OBS_SLICES slices of the types PEER_OBS_TYPES (193); then
//      slice PEER_OBS_SLICES of those types (191, 194); then a slice of a
//      wrong number, which the client refuses (191, 194).
// PeerObserverScoreWord gives each word, so a test knows them without the
// script.
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_OBSERVER = 0x70;

constexpr uint32_t PEER_OBS_CLOCK   = 40000;
constexpr uint32_t PEER_OBS_RED     = 0x31;
constexpr uint32_t PEER_OBS_BLUE    = 0x32;
constexpr uint32_t PEER_OBS_CLASS   = 3;      // monster class of the team members (class flag 0x10)
constexpr uint32_t PEER_OBS_RED_LEAD  = 81;   // player 1
constexpr uint32_t PEER_OBS_BLUE_LEAD = 84;   // player 2
constexpr uint32_t PEER_OBS_SLICES  = 24;
constexpr uint32_t PEER_OBS_TYPES   = 0b1001010;  // types 1, 3 and 6

// One agent of the match: its side and where it stands.
struct PeerObsAgent {
    uint32_t id, token;
    float    x, y;
    bool     player;        // else a monster of class PEER_OBS_CLASS
    uint32_t playerId;      // players only
};
const std::vector<PeerObsAgent>& PeerObserverAgents();
// A monster of class PEER_OBS_CLASS + 1 (no side) at the blue lead's side.
constexpr uint32_t PEER_OBS_STRAY = 89;

// The observer cameras' match (PEER_SCENARIO_OBSERVER_CAMERAS), in four
// parts, each sent in one write once the client says it is ready
// (PEER_VIEW_REQUEST_READY), so that a test watches the camera between them:
//   1. step 1 above and the follow order to the red lead with its five seconds;
//   2. the follow order to the blue lead and its five seconds;
//   3. the fight of the agents-in-action scenario (PeerAction.h) on the
//      match's clock, ending in its follow order to the wolf and the marker
//      the client does not hold;
//   4. marker PEER_OBS_MARKER placed (141) and followed (173).
constexpr uint32_t PEER_SCENARIO_OBSERVER_CAMERAS = 0xC2;
constexpr uint32_t PEER_OBS_MARKER   = 11;
constexpr float    PEER_OBS_MARKER_X = 2500;
constexpr float    PEER_OBS_MARKER_Y = 2300;
std::vector<PeerStep> PeerObserverCameraSteps();

uint32_t PeerObserverScoreWord(uint32_t type, uint32_t slice, uint32_t column);
std::vector<PeerStep> PeerObserverSteps();
