// Gadget and cinematic messages as the game server sends them, for the
// game-state fuzz target's seeds: definitions, gadget agents' commands, prop
// commands and dialogue texts; a cinematic script sent in chunks, bound,
// started, played by tracks and ended.
#pragma once
#include <cstdint>
#include <vector>

void ContentGameStateSeedGadgets(std::vector<uint8_t>* out);
void ContentGameStateSeedCinematic(std::vector<uint8_t>* out);
