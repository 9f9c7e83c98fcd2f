// Guild messages as the game server sends them, for the game-state fuzz
// target's seeds: a guild roster built, changed and left, and one malformed
// message per case the client must drop.
#pragma once
#include <cstdint>
#include <vector>

void ContentGameStateSeedGuild(std::vector<uint8_t>* out);
void ContentGameStateSeedGuildMalformed(std::vector<uint8_t>* out);
