// The character client's scenarios of the peer's game role.
#pragma once
#include <vector>

#include "peer/PeerScenario.h"

// Notices and chat: the account name data, the relayed values, chat lines
// closed by each of 94-97 (valid, invalid, empty and from the ignored
// speaker PEER_CHAR_IGNORED), the dialogue text and the last message 253.
// Without faults, as a sound server plays it (the whole game): no invalid or
// empty line and no shake of a negative time.
std::vector<PeerStep> PeerCharNoticesAndChat(bool faults = true);

#define PEER_CHAR_IGNORED u"Pest"

// Values the character client drops with a line each, and goes on: 49 and
// 50 before the account name data, 48 twice (the second replaces the
// first), a hint with the client's bit, a chat line and a dialogue text each
// grown past PEER_CHAR_MENDS_UNITS units in chunks and then closed; a
// stat past the stats (238), a dialogue text (197, after 196 opening the
// dialogue of PEER_CHAR_MENDS_SPEAKER) with no collected values, title
// indexes past 65,535 (246, 243), collected lists of different counts closed
// by 134; then a valid chat line (97) and the end, 253 with
// PEER_CHAR_MENDS_END.
constexpr uint32_t PEER_SCENARIO_CHAR_MENDS = 0xA2;
constexpr uint32_t PEER_CHAR_MENDS_UNITS    = 65536;
constexpr uint32_t PEER_CHAR_MENDS_END      = 0xA2;
constexpr uint32_t PEER_CHAR_MENDS_SPEAKER  = 77;
std::vector<PeerStep> PeerCharMends();

// Character agents (definition 1) in creation order: a monster of class 1,
// the player PEER_CHAR_AGENTS_PLAYER_ID, the player PEER_CHAR_AGENTS_PLAYER_ID_B
// and a monster of class 2, all of team PEER_CHAR_AGENTS_TOKEN. After the
// client's first turn request (64) the second player is taken under control
// and the quest groups reset; after the second it is destroyed; after the
// third every agent goes.
std::vector<PeerStep> PeerCharAgents();

constexpr uint32_t PEER_CHAR_AGENTS_MONSTER_A  = 11;
constexpr uint32_t PEER_CHAR_AGENTS_PLAYER_A   = 12;
constexpr uint32_t PEER_CHAR_AGENTS_PLAYER_B   = 13;
constexpr uint32_t PEER_CHAR_AGENTS_MONSTER_B  = 14;
constexpr uint32_t PEER_CHAR_AGENTS_PLAYER_ID   = 7;
constexpr uint32_t PEER_CHAR_AGENTS_PLAYER_ID_B = 9;
constexpr uint32_t PEER_CHAR_AGENTS_TOKEN       = 0x55;

// The steps of the character agents' scenario that others build on: a
// standing character of team PEER_CHAR_AGENTS_TOKEN, and every agent going.
PeerStep PeerCharCreateStep(uint32_t id, uint32_t classId, float x, float y,
                            uint32_t teamToken = PEER_CHAR_AGENTS_TOKEN);
// The same character facing (facingX, facingY), a unit vector.
PeerStep PeerCharCreateFacingStep(uint32_t id, uint32_t classId, float x, float y, float facingX, float facingY);
PeerStep PeerCharAllGoStep();
