// The game server's cinematic and gadget messages, as the loopback peer's
// game role plays them (PeerScenario.h). The cinematic: the content set's
// scene script in 260 chunks and the empty 260, character tokens for two
// agents, 259, tracks 1 and 2, 255, then a wait for the player's skip (99),
// 261 and a cinematic without data (257). The gadgets: definitions (263,
// 264), gadget agents of definition 2, dialogue texts (265 to 268), the
// agents' commands (269, 274 to 277) and prop commands on the content set's
// props (270 to 273), then every agent goes.
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_CINEMATIC = 0x65;
// The camera's cutscene: a scene whose look-at point glides for 2 s (a smooth
// shot) and then holds while the angle and the field of view turn for 1 s
// (cuts), started on track 1 and asked to end at once (261), which takes
// effect when its timeline is done.
constexpr uint32_t PEER_SCENARIO_CINE_CAMERA = 0x7C;

constexpr uint32_t PEER_CINE_AGENT_A   = 7;
constexpr uint32_t PEER_CINE_AGENT_B   = 8;
constexpr uint32_t PEER_GADGET_AGENT_A = 40;
constexpr uint32_t PEER_GADGET_AGENT_B = 41;
constexpr uint32_t PEER_GADGET_DEF     = 2;
constexpr uint32_t PEER_GADGET_HIDDEN  = 3;  // the definition 264 marks: no view
constexpr uint32_t PEER_GADGET_PROP    = 1;
#define PEER_GADGET_NAME u"Lever"
#define PEER_GADGET_TEXT u"Pull the lever."

// Items on the ground: a chest gadget (the content set's chest model) holding
// an item, a creature carrying one, another player's item and two items to be
// picked up, all created near the middle of the content set's path map; then
// the chest opens (277), the creature dies (240) and the server takes the
// second picked item away. The drops, the owner and the pick-ups reach the
// views from the client's own side (PEER_GROUND_* below name the agents).
constexpr uint32_t PEER_SCENARIO_GROUND_ITEMS = 0xD7;
constexpr uint32_t PEER_GROUND_CHEST_DEF      = 4;  // targetable (flag 0x2)
constexpr uint32_t PEER_GROUND_CHEST          = 50;
constexpr uint32_t PEER_GROUND_CREATURE       = 51;
constexpr uint32_t PEER_GROUND_CREATURE_CLASS = 0x20000000 | 1;  // the set's monster class
constexpr uint32_t PEER_GROUND_HELD           = 60;  // in the chest
constexpr uint32_t PEER_GROUND_LOOT           = 61;  // the creature's
constexpr uint32_t PEER_GROUND_OTHERS         = 62;  // another player's
constexpr uint32_t PEER_GROUND_GRAB_SLOW      = 63;  // picked by a character with a view
constexpr uint32_t PEER_GROUND_GRAB_FAST      = 64;  // picked by an agent without one
constexpr uint32_t PEER_GROUND_ITEM_BASE      = 0x700;  // item id = base + agent - PEER_GROUND_HELD
constexpr uint32_t PEER_GROUND_ITEM_TYPES[5]  = {7, 20, 0, 2, 10};
#define PEER_GROUND_CHEST_NAME u"Chest"
// The same scenario on the agent world's shore (PeerAgentWorld.h), a step
// short of the own player's place, played in parts, each sent in one write
// once the client says it is ready (PEER_VIEW_REQUEST_READY): 1. the
// definitions, the items' records, the chest and the creature; 2. the five
// items' agents; 3. the chest's opening; 4. the creature's death; 5. the
// second picked item taken away.
constexpr uint32_t PEER_SCENARIO_GROUND_PARTS = 0xD9;
constexpr uint32_t PEER_GROUND_PARTS          = 5;
void               PeerGroundPartsCentre(float* x, float* y);
// A gadget agent of the definition standing at (x, y), and an agent of the
// item lying at (x, y) on the ground.
PeerStep PeerGadgetCreateStep(uint32_t id, uint32_t definition, float x, float y);
PeerStep PeerGroundItemCreateStep(uint32_t agent, uint32_t item, float x, float y);
// The place of the scenario's agents: the path map's middle, and the x step between them.
void     PeerGroundCentre(float* x, float* y);
constexpr float PEER_GROUND_STEP = 40;

// False when the opening value names none of these scenarios.
bool PeerCinematicSteps(uint32_t openingValue, std::vector<PeerStep>* steps);
