// The command line scenario of the peer's game role: the client sends command
// lines (message 100); once PEER_COMM_LINES have come, the peer asks for the
// kept line of a slot past the table, then for the one of slot
// PEER_COMM_RESEND_SLOT (message 262), which the client sends again on its
// auth connection (message 17).
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_COMM     = 0x71;
constexpr uint32_t PEER_COMM_LINES        = 17;
constexpr uint32_t PEER_COMM_PAST_SLOT    = 16;
constexpr uint32_t PEER_COMM_RESEND_SLOT  = 3;

std::vector<PeerStep> PeerCommSteps();
