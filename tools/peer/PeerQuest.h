// The quests-and-the-map scenario of the peer's game role: what the server
// tells the character client about the player's quests, the quest log, the
// markers and the explored map.
//   1. Quests: PEER_QU_FORD with a marker (73) and PEER_QU_MILL without (80);
//      the mill's description (84 too early, 76, then 84) and its marker
//      placed by a second 73 (its flags kept); the ford moved and made active
//      (83), then removed (82: the active quest becomes 0); PEER_QU_WELL
//      added and completed (80, 74); a quest log group (187, 188) and a bundle (185).
//   2. The explored map: a 512 x 128 image of the content writer in chunks
//      of 64 words, then a 32 x 32 image of PEER_QU_IMAGE_BYTES bytes in one
//      chunk of four words (139, 138), then the cells around (0, 0) and
//      (31, 31) explored (140).
//   3. Map progress (149) and an unlocked map (251); marker PEER_QU_MARKER
//      placed, changed and a second marker placed and removed (141-143); a
//      minimap drawing with knots whose halves are 0xFFFF (145); a file
//      requested twice (106); the list of 78 with zeros.
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_QUESTS = 0x74;

constexpr uint32_t PEER_QU_FORD   = 301;
constexpr uint32_t PEER_QU_MILL   = 302;
constexpr uint32_t PEER_QU_WELL   = 303;
constexpr uint32_t PEER_QU_GROUP  = 12;
constexpr uint32_t PEER_QU_MARKER = 9;
constexpr uint32_t PEER_QU_MAP    = 77;
constexpr uint32_t PEER_QU_FILE   = 0x3456;
constexpr uint32_t PEER_QU_IMAGE_BYTES = 10;

// The image's ten bytes: one block for the first band of 16 rows, whose
// runs are 0 clear, 64 set, then 1 clear and 31 set.
std::vector<uint8_t> PeerQuestImage();
std::vector<PeerStep> PeerQuestSteps();
