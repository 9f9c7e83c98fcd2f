// Mission-display messages as the game server sends them, for the game-state
// fuzz target's seeds: the peer's mission-display scenario (clock, scores,
// bars, feat boards, observable games, tournaments), and one malformed
// message per case the client must drop.
#pragma once
#include <cstdint>
#include <vector>

void ContentGameStateSeedMissionDisplay(std::vector<uint8_t>* out);
void ContentGameStateSeedMissionDisplayMalformed(std::vector<uint8_t>* out);
