// The command line scenario of the peer's game role: the client sends command
// lines (message 100); the peer asks for kept lines again by their slot
// (message 262), which the client answers on its auth connection (message 17).
//   1. After PEER_COMM_FIRST_LINES lines, the peer asks for an empty slot
//      and for one past the table: the client sends nothing.
//   2. After PEER_COMM_LINES lines in all, the peer asks for slot
//      PEER_COMM_RESEND_SLOT.
#pragma once
#include <cstdint>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_COMM     = 0x71;
constexpr uint32_t PEER_COMM_FIRST_LINES  = 2;
constexpr uint32_t PEER_COMM_LINES        = 17;
constexpr uint32_t PEER_COMM_EMPTY_SLOT   = 5;
constexpr uint32_t PEER_COMM_PAST_SLOT    = 16;
constexpr uint32_t PEER_COMM_RESEND_SLOT  = 3;

std::vector<PeerStep> PeerCommSteps();
