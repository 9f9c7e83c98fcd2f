// The game view's scenario of the peer's game role: what a server sends a
// client entering a map, up to the moment the interface makes its game view,
// in one of three set-ups chosen before the connection opens (the scenario's
// opening value is one; the set-up is the peer's own setting):
//   desktop   the map information (409) of player PEER_VIEW_PLAYER in the
//             outpost of the travel's mission (PEER_TRAVEL_MISSION), the
//             wait for the client's ready (145), the player's agent
//             PEER_VIEW_AGENT with its description (89), then control and
//             the first reset of the quest groups (value 3 of 0x22), on
//             which the interface makes the view;
//   mobile    the same, after the server's setting "MobileHUD" 1 (389);
//   observer  the map information with the observer flag on the mission's
//             game map (a match), and the agent of the player it watches
//             (PEER_VIEW_WATCHED) given only the reset (value 2): an
//             observer controls nobody.
// The client's requests are kept as every scenario keeps them.
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_GAME_VIEW = 0xBB;

constexpr uint32_t PEER_VIEW_PLAYER  = 23;
constexpr uint32_t PEER_VIEW_WATCHED = 24;
constexpr uint32_t PEER_VIEW_AGENT   = 61;
constexpr float    PEER_VIEW_X = 1500.0f, PEER_VIEW_Y = 1200.0f;

enum PeerViewSetUp : uint32_t { PEER_VIEW_DESKTOP, PEER_VIEW_MOBILE, PEER_VIEW_OBSERVER, PEER_VIEW_SET_UPS };

// The set-up the next connection with PEER_SCENARIO_GAME_VIEW plays
// (desktop until set); a value past the set-ups is refused (false).
bool     PeerGameViewSetSetUp(uint32_t setUp);
uint32_t PeerGameViewGetSetUp();
std::vector<PeerStep> PeerGameViewSteps(uint32_t setUp);

// The game view's cutscene: the camera held at PEER_VIEW_CUT_DISTANCE, yaw
// PEER_VIEW_CUT_YAW and pitch PEER_VIEW_CUT_PITCH (degrees) from its look-at
// point with a field of view of PEER_VIEW_CUT_FOV degrees; a cut to where
// the game camera looked when the scene began, held for PEER_VIEW_CUT_HOLD_MS,
// then a smooth shot whose look-at point glides to the character of agent
// `agent` (character token 1) over PEER_VIEW_CUT_GLIDE_MS; the scene lasts
// PEER_VIEW_CUT_END_MS and is asked to end at once, which takes effect when
// its timeline is done. The script in its chunks (260), the token (258), its
// start on track 1 (259, 256) and the end request (261).
constexpr uint32_t PEER_VIEW_CUT_DISTANCE = 520;
constexpr int32_t  PEER_VIEW_CUT_YAW      = 300;
constexpr int32_t  PEER_VIEW_CUT_PITCH    = 20;
constexpr uint32_t PEER_VIEW_CUT_FOV      = 50;
constexpr uint32_t PEER_VIEW_CUT_HOLD_MS  = 1000;
constexpr uint32_t PEER_VIEW_CUT_GLIDE_MS = 2000;
constexpr uint32_t PEER_VIEW_CUT_END_MS   = 3500;
std::vector<PeerStep> PeerGameViewCutsceneSteps(uint32_t agent);

// A game connection opened with this value plays the game view's cutscene
// over the agent PeerGameViewSetCutsceneAgent names (PEER_VIEW_AGENT until
// set) once the client says it is ready (145), as a map's opening scene
// waits for the client's load; all its messages in one write, so that a
// client handles the script and its start in the same pass, before its
// camera's next frame.
constexpr uint32_t PEER_SCENARIO_VIEW_CUTSCENE = 0xBE;
constexpr uint32_t PEER_VIEW_REQUEST_READY     = 145;
void     PeerGameViewSetCutsceneAgent(uint32_t agent);
uint32_t PeerGameViewGetCutsceneAgent();
