// The game server's side of travelling to a mission, as the loopback peer's
// game role plays it (PeerScenario.h): the map information (409) and the map
// file (420, the content set's map), the map's manifest in phases
// (408/406.../407, type 0) naming the content set's files with every byte
// code, the mission-mask exchange (398; 415 with matching and mismatching
// versions; each 147 answered with a type-3 manifest) and, in the resume
// variant, the close with reason 7.
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_TRAVEL         = 0x5E;
constexpr uint32_t PEER_SCENARIO_TRAVEL_RESUME  = 0x5F;  // ends with the close of reason 7
constexpr uint32_t PEER_SCENARIO_TRAVEL_MISSING = 0x60;  // a manifest of ids no file server has
// The edges of travel: in the outpost, a type-3 manifest while the type-0
// download runs, then a type-0 one while a type-3 runs (each after 136); then
// two pushed connections (421) back to back, to the outpost itself and to
// PEER_TRAVEL_PUSHED_MISSION, both with the opening value 0 (no scenario).
constexpr uint32_t PEER_SCENARIO_TRAVEL_EDGES = 0x81;
constexpr uint32_t PEER_TRAVEL_PUSHED_MISSION = 11;
constexpr uint32_t PEER_TRAVEL_PUSHED_TYPE    = 4;
constexpr uint32_t PEER_TRAVEL_EDGE_FILE      = 0x2030;  // the type-0 manifests' one file
constexpr uint32_t PEER_TRAVEL_EDGE_FILE3     = 0x2000;  // the type-3 manifests' one file

constexpr uint32_t PEER_TRAVEL_MISSION   = 10;  // an outpost whose instance is kept
constexpr uint32_t PEER_TRAVEL_PLAYER    = 5;
constexpr uint32_t PEER_TRAVEL_DISTRICT  = 1;
constexpr uint32_t PEER_TRAVEL_VERSION   = 3;
constexpr uint32_t PEER_TRAVEL_MATCHING  = 40;  // 415: the version a fresh cache holds (0)
constexpr uint32_t PEER_TRAVEL_FETCH_A   = 20;  // 415: mismatching, fetched in this order
constexpr uint32_t PEER_TRAVEL_FETCH_B   = 30;
constexpr uint32_t PEER_TRAVEL_CLOSE_REASON = 7;
// A travel to this district is answered with the resume variant.
constexpr uint32_t PEER_TRAVEL_RESUME_DISTRICT = 7;

// The base ids the map's manifest names, ascending: every byte code occurs.
std::vector<uint32_t> PeerTravelMapFiles();
// The map file's archive id (message 420).
uint32_t PeerTravelMapFileId();

// False when the opening value names none of these scenarios.
bool PeerTravelSteps(uint32_t openingValue, std::vector<PeerStep>* steps);

// The client's messages of the travel that the peer counts (136, 140, 145, 146, 147).
struct PeerTravelCounts {
    uint32_t filesDone;  // 136
    uint32_t ready;      // 145
    uint32_t masks;      // 146
    uint32_t fetches;    // 147
    uint32_t mapRefused; // 140: the map file is not in the client's archive yet
    std::vector<uint32_t> fetched;  // the missions of 147 in order
};
PeerTravelCounts PeerTravelGetCounts();
void             PeerTravelClientMessage(const void* msg);
