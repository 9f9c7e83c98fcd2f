// The character requests' scenario of the peer's game role, and the peer's
// log of every request the game role gets: one line a request, its fields
// decoded from the message layer's record by the request's format.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_CHAR_REQUESTS = 0x79;

// The controlled character PEER_REQUESTS_AGENT of player
// PEER_REQUESTS_PLAYER_ID (team PEER_CHAR_AGENTS_TOKEN), standing at
// PeerRequestsStart on the ground of the content set's generated path map;
// then a wait for the client's PEER_REQUESTS_END, after which every agent
// goes. Starting it empties the request log.
std::vector<PeerStep> PeerRequestsSteps();

constexpr uint32_t PEER_REQUESTS_AGENT     = 31;
constexpr uint32_t PEER_REQUESTS_PLAYER_ID = 7;
// Requests this client registers but never sends: a test's markers.
constexpr uint32_t PEER_REQUESTS_MARK = 42;
constexpr uint32_t PEER_REQUESTS_END  = 97;

// The middle of the widest ground trapezoid of the generated path map.
void PeerRequestsStart(float* x, float* y);

// "id: field field ...": numbers in decimal, floats and points as their
// shortest decimal ("(x,y)"), texts in quotes (\uXXXX past ASCII), arrays
// as [a,b]; a record too short for its format ends in "<short>".
std::string PeerRequestsDecode(const void* record, uint32_t bytes);
// Logs the request (called by the game role for each one).
void PeerRequestsLog(const void* record, uint32_t bytes);
std::vector<std::string> PeerRequestsLogged();
