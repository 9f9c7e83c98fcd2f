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

// False when the opening value names none of these scenarios.
bool PeerCinematicSteps(uint32_t openingValue, std::vector<PeerStep>* steps);
