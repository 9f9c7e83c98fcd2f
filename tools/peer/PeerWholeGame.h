// "A whole game" of the peer's game role: the travel into the content set's
// outpost (PeerTravel.h), then the agent world of the character client with
// the controlled player PEER_REQUESTS_AGENT (player PEER_TRAVEL_PLAYER,
// taken under control, alone in its own party PEER_WHOLE_GAME_PARTY), a
// crowd of players and monsters on the ground of the set's path map, the
// character scenarios that need no agent of their own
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
// The player's own party, which the player leads alone.
constexpr uint32_t PEER_WHOLE_GAME_PARTY    = 1;

std::vector<PeerStep> PeerWholeGameSteps();

// The whole game for a long run (opening value 0xB4), without the travel:
// the same world with the player's companions (below), then rounds for
// about `ms` of the crowd's time, each one of the parts below (each in turn,
// then chosen at random, seeded) with the crowd's moves between its messages
// at random, a few seconds of the crowd alone, the team token
// PEER_WHOLE_GAME_ROUND + the round's index for the crowd's first agent
// (PEER_WHOLE_GAME_HERALD: once the client has it, it has the whole round),
// and a wait for the client's marker request PEER_REQUESTS_MARK, where the
// client's state can be read against what the round sent. No crowd agent is
// sent twice in a row to the same point. At the end, after the client's
// PEER_REQUESTS_END (which ends the peer's walk of the player), every agent
// goes, as when the player leaves the game. `kinds` receives each round's
// part.
//
// The parts: the notices and chat with their hostile part (8 lines that are
// not coded text); the stats; the quests; the companions' orders (behaviours,
// values, the hero's commanded point, its pool value, enabled or disabled,
// the crowd pet's name, each chosen at random) with their hostile part, a
// commanded point for an agent that is no hero and a name for one that is no
// pet (a line each).
constexpr uint32_t PEER_SCENARIO_WHOLE_GAME_SOAK = 0xB4;
constexpr uint32_t PEER_WHOLE_GAME_HERALD = PEER_WHOLE_GAME_FIRST;
constexpr uint32_t PEER_WHOLE_GAME_ROUND  = 0x7000;
enum : uint32_t {
    PEER_WHOLE_GAME_CHAT,
    PEER_WHOLE_GAME_STATS,
    PEER_WHOLE_GAME_QUESTS,
    PEER_WHOLE_GAME_COMPANIONS,
    PEER_WHOLE_GAME_PARTS
};
std::vector<PeerStep> PeerWholeGameSoakSteps(uint32_t ms, std::vector<uint32_t>* kinds = nullptr);
// The length the opening value plays (60 s until set).
void     PeerWholeGameSoakSetMs(uint32_t ms);
uint32_t PeerWholeGameSoakMs();
// The companions: hero PEER_WHOLE_GAME_HERO of the account's pool, activated
// as agent PEER_WHOLE_GAME_HERO_AGENT; the player's pet PEER_WHOLE_GAME_PET
// and PEER_WHOLE_GAME_CROWD_PET, the pet of the crowd's first agent (a
// player).
constexpr uint32_t PEER_WHOLE_GAME_HERO       = 2;
constexpr uint32_t PEER_WHOLE_GAME_HERO_AGENT = 190;
constexpr uint32_t PEER_WHOLE_GAME_PET        = 191;
constexpr uint32_t PEER_WHOLE_GAME_CROWD_PET  = 192;
// The lines each hostile part leaves.
constexpr uint32_t PEER_WHOLE_GAME_CHAT_LINES       = 8;
constexpr uint32_t PEER_WHOLE_GAME_COMPANIONS_LINES = 2;

// The whole game in rounds on kv's own connection (opening value 0xB9): the
// travel, the world and companions of the long run, its rounds for
// PEER_WHOLE_GAME_MS without the markers' waits, then the game closes as
// when the player leaves: every agent goes, and the server ends the game
// (message 11 with PEER_WHOLE_GAME_CLOSE_REASON), on which the client drops
// the connection and leaves the game.
constexpr uint32_t PEER_SCENARIO_WHOLE_GAME_ROUNDS = 0xB9;
// The game ended in order: neither a lost connection to resume (7) nor an
// error to show.
constexpr uint32_t PEER_WHOLE_GAME_CLOSE_REASON = 1;
std::vector<PeerStep> PeerWholeGameRoundsSteps(std::vector<uint32_t>* kinds = nullptr);

// The world road's game: the same travel and controlled player, with two
// players and two creatures standing still around the start point, a chest
// and an item on the ground beside it, and no other traffic, so that the
// road's pictures of the world hold still; the controlled character has the
// appearance the selection showed it with and wears its profession's armour
// (described, then put on the agent).
constexpr uint32_t PEER_SCENARIO_WORLD_ROAD = 0xB6;
// The world road character's armour: item ids from here on, one a piece, in
// PeerWorldRoadArmour's order.
constexpr uint32_t PEER_WORLD_ROAD_FIRST_ITEM = 0xB601;
struct PeerWorldRoadPiece {
    uint32_t piece;  // ContentPlayerPiece
    uint32_t prop;   // the equipment prop it is worn in
};
std::vector<PeerWorldRoadPiece> PeerWorldRoadArmour();
// How long at most the world road's game holds the player back after the
// travel, the loading screen showing: the road releases it once it has its
// settled picture of the screen (PeerScenarioRelease), however long a loaded
// machine takes over that.
constexpr uint32_t PEER_WORLD_ROAD_LOADING_MS = 180000;
// The chest and the item lying on the ground beside the start point, to
// either side of the character, in the standing picture: the chest gadget
// of definition PEER_WORLD_ROAD_CHEST_DEF (the set's chest model) and the
// item PEER_WORLD_ROAD_GROUND_ITEM (the set's item model).
constexpr uint32_t PEER_WORLD_ROAD_CHEST        = PEER_WHOLE_GAME_FIRST + 4;
constexpr uint32_t PEER_WORLD_ROAD_ITEM_AGENT   = PEER_WHOLE_GAME_FIRST + 5;
constexpr uint32_t PEER_WORLD_ROAD_CHEST_DEF    = 1;
constexpr uint32_t PEER_WORLD_ROAD_GROUND_ITEM  = 0xB610;
std::vector<PeerStep> PeerWorldRoadSteps();
// The world road's controlled character: at the start point (*x, *y),
// facing (*facingX, *facingY) 15 degrees left of the set's larger barrel, so
// that the standing picture holds a prop beside the character.
void PeerWorldRoadStart(float* x, float* y, float* facingX, float* facingY);
