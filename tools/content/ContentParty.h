// Party messages as the game server sends them, for the game-state fuzz
// target's seeds: a party formed and left, and one malformed message per
// case the client must drop.
#pragma once
#include <cstdint>
#include <vector>

void ContentGameStateSeedParty(std::vector<uint8_t>* out);
void ContentGameStateSeedPartyMalformed(std::vector<uint8_t>* out);
