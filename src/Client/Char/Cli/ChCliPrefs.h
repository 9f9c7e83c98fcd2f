// The character's preference blob on its way to the game server.
#pragma once
#include <cstdint>

// The most the game server keeps of a character's blob (request 69).
constexpr uint32_t CHAR_PREF_DATA_MAX_BYTES = 256;

// Sends the blob as request 69; non-zero when handed over (also named
// CharCliSendPrefs). Without a controlled character nothing is sent.
uint32_t CharCliSendPrefData(uint32_t bytes, const void* data);
