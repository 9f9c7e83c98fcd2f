// The game server's side of entering a map, as the loopback peer's game role
// plays it (PeerScenario.h): the character agents, then the controlled
// player's attributes, professions, skill bar, skill inventory, heroes,
// buffs, morale and pets, and the bar's adrenaline, recharges, activation,
// pending uses and disabling (phase 1, ended by the morale of
// PEER_ENTER_PHASE_AGENT); a wait for the client's attribute raise (15);
// then other agents' state changing (phase 2); then values the client must
// refuse with a line each and without a change (phase 3), ended by the
// morale of PEER_ENTER_END_AGENT. The values below are the ones sent.
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_ENTER_MAP = 0x6C;

constexpr uint32_t PEER_ENTER_PLAYER_ID = 7;
constexpr uint32_t PEER_ENTER_SELF      = 41;  // the controlled player's character
constexpr uint32_t PEER_ENTER_HERO      = 42;  // the activated hero's agent
constexpr uint32_t PEER_ENTER_PET       = 43;  // the player's pet, removed in phase 2
constexpr uint32_t PEER_ENTER_OTHER     = 44;  // another player's character
constexpr uint32_t PEER_ENTER_HERO_LATE = 45;  // a hero activated and deactivated in phase 2
constexpr uint32_t PEER_ENTER_OTHER_PET = 46;
constexpr uint32_t PEER_ENTER_PHASE_AGENT = 98;
constexpr uint32_t PEER_ENTER_END_AGENT   = 99;
constexpr uint32_t PEER_ENTER_END_MARKER  = 0x7777;

constexpr uint32_t PEER_ENTER_PRIMARY   = 3;
constexpr uint32_t PEER_ENTER_SECONDARY = 5;
constexpr uint32_t PEER_ENTER_BITS      = 0x28;
constexpr uint32_t PEER_ENTER_RAISED    = 10;  // the attribute the test raises between the phases
constexpr int32_t  PEER_ENTER_MORALE    = -10;

// Attributes of the controlled character: kind, base rank, rank.
struct PeerEnterAttrib {
    uint32_t kind, base, rank;
};
std::vector<PeerEnterAttrib> PeerEnterAttribs();
constexpr uint32_t PEER_ENTER_POINTS_AVAIL = 7;   // as phase 2 leaves them
constexpr uint32_t PEER_ENTER_POINTS_TOTAL = 44;

// The controlled character's bar, slot by slot (0: empty).
constexpr uint32_t PEER_ENTER_BAR[8]       = {10, 11, 12, 13, 0, 14, 0, 0};
constexpr uint32_t PEER_ENTER_OTHER_BAR[2] = {10, 11};

// The skill inventory after phase 2: skill, copies.
std::vector<std::pair<uint32_t, uint32_t>> PeerEnterInventory();
constexpr uint32_t PEER_ENTER_AVAILABLE_WORD = 0x001FFC00;  // skills 10 to 20

// Heroes: the pool after phase 2.
constexpr uint32_t PEER_ENTER_HERO_ID        = 2;   // activated as PEER_ENTER_HERO, disabled in phase 2
constexpr uint32_t PEER_ENTER_HERO_ID_NAMED  = 4;   // activated and deactivated in phase 2
constexpr uint32_t PEER_ENTER_HERO_ID_LONG   = 6;   // its name is 31 characters
constexpr uint32_t PEER_ENTER_HERO_INVENTORY = 0x300;
#define PEER_ENTER_HERO_NAME      u"Koss"
#define PEER_ENTER_HERO_LONG_NAME u"Abcdefghijklmnopqrstuvwxyz01234"

// The player's items, sent at the end of phase 2 into inventory
// PEER_ENTER_INVENTORY (equipment bag PEER_ENTER_BAG): a weapon in slot 2, a
// costume in slot 7 whose file is the first part of body set
// PEER_ENTER_COSTUME_SET for the primary profession, and headgear in slot 8
// of hat set PEER_ENTER_HAT_SET; then visibility PEER_ENTER_VISIBILITY
// (costume and headgear shown) by message 239.
constexpr uint32_t PEER_ENTER_INVENTORY   = 1;
constexpr uint32_t PEER_ENTER_BAG         = 20;
constexpr uint32_t PEER_ENTER_WEAPON      = 101;
constexpr uint32_t PEER_ENTER_COSTUME     = 107;
constexpr uint32_t PEER_ENTER_HEADGEAR    = 108;
constexpr uint32_t PEER_ENTER_WEAPON_FILE = 0x500;
constexpr uint32_t PEER_ENTER_COSTUME_SET = 2;
constexpr uint32_t PEER_ENTER_HAT_SET     = 3;
// The content tables' part ids of those sets for profession 3.
constexpr uint32_t PEER_ENTER_COSTUME_FILE = 71456;
constexpr uint32_t PEER_ENTER_HAT_FILE     = 83357;
constexpr uint32_t PEER_ENTER_ITEM_BYTE    = 0x21;
constexpr uint32_t PEER_ENTER_ITEM_COLOUR  = 0x0BCD;
constexpr uint32_t PEER_ENTER_VISIBILITY   = 0x50;

std::vector<PeerStep> PeerEnterMapSteps();
