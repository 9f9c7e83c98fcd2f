// The mission-display scenario of the peer's game role: the server's side of
// a mission's clock, scores, progress bars, feat boards, observable games and
// tournament schedule, answering the client's requests for them:
//   1. The clock: shown (59 s into a minute), moved, frozen, recaptioned,
//      removed, and shown again counting up.
//   2. Score entries 0 (timed) and 1; 1 removed; 0 stopped and resumed.
//   3. Bars 3 (rate -1 from 0.5) and 4; 4 changed and removed, 3 recaptioned.
//   4. Feat board PEER_MD_BOARD (two entries, complete); once the client asks
//      (141) for PEER_MD_BOARD_ASKED, that board's one entry and completion.
//   5. Once the client asks for the observable games (143): two games, the end
//      of the list.
//   6. The schedule in a batch of three tournaments, one replaced, one removed,
//      one's brackets cleared; registrations added, changed and removed; the
//      participants of one bracket; once the client asks for a bracket (150),
//      that bracket's participants.
//   7. The end marker: the district message with PEER_MD_END_MARKER.
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_MISSION_DISPLAY = 0x6E;

constexpr uint32_t PEER_MD_BAR             = 3;
constexpr uint32_t PEER_MD_BAR_GONE        = 4;
constexpr uint32_t PEER_MD_BOARD           = 300;
constexpr uint32_t PEER_MD_BOARD_ASKED     = 301;
constexpr uint32_t PEER_MD_PART            = 2;
constexpr uint32_t PEER_MD_GAME_A          = 0xabc;
constexpr uint32_t PEER_MD_GAME_B          = 0xdef;
constexpr uint32_t PEER_MD_TOURN           = 5;   // kept, with a registration
constexpr uint32_t PEER_MD_TOURN_REPLACED  = 6;
constexpr uint32_t PEER_MD_TOURN_GONE      = 7;
constexpr uint32_t PEER_MD_BRACKET         = 1;
constexpr uint32_t PEER_MD_BRACKET_ASKED   = 2;
constexpr uint32_t PEER_MD_BRACKET_VALUE   = 42;
constexpr uint32_t PEER_MD_REGISTRATION    = 77;  // value of the registration left
constexpr uint32_t PEER_MD_END_MARKER      = 0x6E6E;

std::vector<PeerStep> PeerMissionDisplaySteps();
