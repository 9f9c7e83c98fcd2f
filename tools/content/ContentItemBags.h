// Item messages as the game server sends them, for the game-state fuzz
// target's seeds: inventories, bags of every kind, items placed, moved,
// swapped, equipped, timed and destroyed; and one malformed message per case
// the client must drop.
#pragma once
#include <cstdint>
#include <vector>

void ContentGameStateSeedItems(std::vector<uint8_t>* out);
void ContentGameStateSeedItemsMalformed(std::vector<uint8_t>* out);
