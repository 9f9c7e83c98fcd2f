// Account messages as the game server sends them, for the game-state fuzz
// target's seeds: features, promotions with their countdowns, hero, skill and
// PvP unlocks with batches, and the variants the client must drop.
#pragma once
#include <cstdint>
#include <vector>

void ContentGameStateSeedAccount(std::vector<uint8_t>* out);
void ContentGameStateSeedAccountMalformed(std::vector<uint8_t>* out);
