// Party messages as a hostile game server may send them, for the game-state
// fuzz target's seeds: one malformed message per case the client must drop.
// The party formed and left is the loopback peer's scenario (PeerSeeds.h).
#pragma once
#include <cstdint>
#include <vector>

void ContentGameStateSeedPartyMalformed(std::vector<uint8_t>* out);
