// Trade messages as the game server sends them, for the game-state fuzz
// target's seeds: the peer's trade scenario (an inventory, a trade closed
// mid-way, one completed and the items changing hands), and one malformed
// message per case the client must drop.
#pragma once
#include <cstdint>
#include <vector>

void ContentGameStateSeedTrade(std::vector<uint8_t>* out);
void ContentGameStateSeedTradeMalformed(std::vector<uint8_t>* out);
