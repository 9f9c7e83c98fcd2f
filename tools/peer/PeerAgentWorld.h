// The agents-in-the-world scenario of the peer's game role: a party on the
// lake's near shore of the content set's map, a fight, a death that leaves
// an item, and the own character walking to the item and taking it. Played
// in parts, each sent in one write once the client says it is ready
// (PEER_VIEW_REQUEST_READY), so that a test draws and checks between them
// on its own clock; each part ends with the agent time it lets pass:
//   1. The party standing: the map (409: the own player, mission
//      PEER_AW_MISSION); the clock set to PEER_AW_CLOCK; the player's team
//      (242, PEER_AW_PARTY_TEAM); the creature's
//      class (86, 87: the content set's monster and its composite parts);
//      the own player
//      PEER_AW_OWN (player PEER_AW_OWN_PLAYER) made the controlled agent,
//      the bow player PEER_AW_BOW (player PEER_AW_BOW_PLAYER), the hostile
//      creature PEER_AW_CREATURE of another team, and the item
//      PEER_AW_GROUND_ITEM lying on the ground as agent PEER_AW_GROUND; the
//      players described (89) with their professions; the own player's
//      armour (350 and 110: five pieces of its profession, the chest dyed); their
//      held items (109: the own player's sword, the other's bow and
//      shield); the
//      fighters' attack timings (53);
//      the pools' maximums (41) and the health maximums (42); the bow
//      player at 99 % health (163).
//   2. The fight: the bow player's held items the bow alone (109: its
//      shield lowered to shoot); its emote
//      (pending words 23 and 24, then 22), its attack on the creature (4)
//      and the shot it looses (164 at the creature's
//      point: the target's id, the flight time PEER_AW_ARROW_FLIGHT and the
//      effect row PEER_AW_ARROW_EFFECT in its three words, in that order);
//      the own character's sword blow on the creature (4) and the hit (1)
//      that the blow's damage (value event 16) is bound to; its skill (50)
//      and the skill's end (58); the creature's blow on the own character
//      (4) with its damage (16).
//   3. The creature dead (240 with 0x10); the item it dropped,
//      PEER_AW_DROP_ITEM, as agent PEER_AW_DROP at PEER_AW_DROP_X/Y.
//   4. The bow player's shield taken up again (109); the own character
//      walking to the dropped item (0x29) in time steps.
//   5. The own character picking it up (event 39: the pick-up's bend).
//   6. The item taken (its agent destroyed); a rest; the bow player
//      walking slowly (0x2B: half its speed, 100 units a second) ahead of
//      the party; a second creature of the class, PEER_AW_ROAMER, coming
//      out across the shore at the same pace.
//   7. The roamer running (0x2B: its full speed) on along the shore.
//   8. Every agent going.
// Messages are built from these values by the generated formats; nothing of
// the client's handlers is used.
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_AGENT_WORLD = 0xD8;

constexpr uint32_t PEER_AW_CLOCK       = 30000;
constexpr uint32_t PEER_AW_OWN         = 0xD1;
constexpr uint32_t PEER_AW_OWN_PLAYER  = 7;
constexpr uint32_t PEER_AW_BOW         = 0xD2;
constexpr uint32_t PEER_AW_BOW_PLAYER  = 9;
constexpr uint32_t PEER_AW_OWN_PROFESSION = 5;
constexpr uint32_t PEER_AW_BOW_PROFESSION = 2;
constexpr uint32_t PEER_AW_CREATURE    = 0xD3;
constexpr uint32_t PEER_AW_CREATURE_CLASS = 1;
constexpr uint32_t PEER_AW_GROUND      = 0xD4;
constexpr uint32_t PEER_AW_DROP        = 0xD5;
constexpr uint32_t PEER_AW_GROUND_ITEM = 0xD801;
constexpr uint32_t PEER_AW_DROP_ITEM   = 0xD802;
constexpr uint32_t PEER_AW_SWORD       = 0xD803;  // the own player's, in its main hand
constexpr uint32_t PEER_AW_BOW_ITEM    = 0xD804;  // the other's bow and shield
constexpr uint32_t PEER_AW_SHIELD      = 0xD805;
// The own player's armour: item ids from here on, one a piece, in
// PeerWorldRoadArmour's order (its profession's pieces, undyed but the
// chest, whose colour in the field form turns the hue by 20 of the field's
// 31 steps of a turn and leaves the rest as it is).
constexpr uint32_t PEER_AW_ARMOUR_FIRST = 0xD806;
constexpr uint32_t PEER_AW_CHEST_COLOUR = 0xEA38;
constexpr uint32_t PEER_AW_PARTY_TEAM  = 0x55;
constexpr uint32_t PEER_AW_FOE_TEAM    = 0x66;
constexpr uint32_t PEER_AW_OWN_LEVEL   = 12;
// The own player's health maximum (event 42) and the share of it the
// creature's blow takes in the fight.
constexpr uint32_t PEER_AW_OWN_HEALTH  = 480;
constexpr float    PEER_AW_CREATURE_BLOW = 0.1f;
// The own character's attack interval (53), in seconds: its blow lands
// (0.2 s after it starts) before the fight's part is over.
constexpr float    PEER_AW_OWN_ATTACK = 0.5f;
// A PvP mission on a map of kind 2 (team colours; bars over the others).
constexpr uint32_t PEER_AW_MISSION     = 45;
// Where they stand (the map's units): the own player between the shore's
// barrels, facing the lake (+y); the others about it.
constexpr float PEER_AW_OWN_X      = 4608, PEER_AW_OWN_Y      = 1700;
constexpr float PEER_AW_BOW_X      = 4508, PEER_AW_BOW_Y      = 1680;
constexpr float PEER_AW_CREATURE_X = 4660, PEER_AW_CREATURE_Y = 1830;
constexpr float PEER_AW_GROUND_X   = 4700, PEER_AW_GROUND_Y   = 1720;
constexpr float PEER_AW_DROP_X     = 4630, PEER_AW_DROP_Y     = 1800;
// The own character's walk: to just short of the dropped item, at the
// characters' speed of 200 units a second, in WALK_STEPS time messages of
// WALK_STEP_MS (the walk ends within them).
constexpr float    PEER_AW_WALK_X       = 4630, PEER_AW_WALK_Y = 1780;
constexpr uint32_t PEER_AW_WALK_STEPS   = 4;
constexpr uint32_t PEER_AW_WALK_STEP_MS = 250;
// Part 6's moves, at half the characters' speed (under the 150 units a
// second a run needs): the bow player ahead towards the lake, the roamer
// from the shore's right across the view; then part 7's run on to the
// left at the full 200. Each part lets MOVE_STEPS times MOVE_STEP_MS pass.
constexpr uint32_t PEER_AW_ROAMER       = 0xD6;
constexpr float    PEER_AW_SLOW         = 0.5f;
constexpr float    PEER_AW_STROLL_X     = 4530, PEER_AW_STROLL_Y = 1870;
constexpr float    PEER_AW_ROAMER_X     = 4800, PEER_AW_ROAMER_Y = 1660;
constexpr float    PEER_AW_ROAMER_WALK_X = 4600;
constexpr float    PEER_AW_ROAMER_RUN_X  = 4520;
constexpr uint32_t PEER_AW_REST_MS      = 5000;  // part 6's pause before the moves
constexpr uint32_t PEER_AW_MOVE_STEPS   = 4;
constexpr uint32_t PEER_AW_MOVE_STEP_MS = 250;
// The agent time each of parts 1-3 and 5 lets pass.
constexpr uint32_t PEER_AW_PART_MS = 500;
// The bow player's shot at the creature (164): the effect row whose model it
// flies as (an even row: the set's arrow) and its flight time in seconds.
constexpr uint32_t PEER_AW_ARROW_EFFECT = 2;
constexpr float    PEER_AW_ARROW_FLIGHT = 0.6f;
constexpr uint32_t PEER_AW_PARTS   = 8;

std::vector<PeerStep> PeerAgentWorldSteps();
