// The stats-and-dialogue scenario of the peer's game role: what the server
// tells the character client about the player's stats, factions and titles,
// an NPC dialogue and the lists it collects over several messages.
//   1. Stats (233) with stat 0 at 0, the same values again, a gain of stat 2
//      and a loss of stat 0 (238); factions (234-237) and the visibility
//      word (239, twice, the second under a narrower mask).
//   2. Titles: PEER_ST_TITLE described (246) and advanced (245), a value
//      for an undescribed title (245); a display title (243).
//   3. The dialogue with PEER_ST_NPC (196): two items (195, 201); the
//      values {7, 8, 9} and a text (132, 197); list 0 as pairs (215, 203
//      kind 10).
//   4. Lists: 224 with 2, 1 and 3, then both handed over (212); 131 of every
//      kind; entries (120); two texts, twice (192); an item of 16 values
//      (199) and two full lists handed over (249, 132, 225); the client
//      flags (91); the character blob of PeerStateBlob (181).
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_STATS = 0x78;

constexpr uint32_t PEER_ST_NPC   = 0x2E;
constexpr uint32_t PEER_ST_TITLE = 6;
constexpr uint32_t PEER_ST_DISPLAY_TITLE = 2;
constexpr uint32_t PEER_ST_FLAGS = 2;  // the synthetic-input flag
// Coded texts as a server writes them: strings 2372 and 2374 (id + 0x100).
#define PEER_ST_TITLE_NAME  u"\u0a44"
#define PEER_ST_TITLE_TEXT2 u"\u0a46"

// The stats of the first 233: stat 0 at 0, stat i at 10 + i.
std::vector<uint32_t> PeerStateStats();
// The character preference blob the scenario hands the client.
std::vector<uint8_t>  PeerStateBlob();
std::vector<PeerStep> PeerStateSteps();
