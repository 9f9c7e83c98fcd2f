// The character's preference blob on its way to the game server.
#pragma once
#include <cstdint>

// Non-zero when handed over (also named CharCliSendPrefs).
uint32_t CharCliSendPrefData(uint32_t bytes, const void* data);
