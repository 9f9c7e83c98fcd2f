// What the game-state modules store in and read from the game-server client.
#pragma once
#include <cstdint>

// The load the game server reports (message 410).
void GcApiSetServerLoad(float load, uint32_t value);
void GcApiGetServerLoad(float* load, uint32_t* value);

// The 16-byte key the map server gets back once the map is loaded (message
// 144). No map server hands one out yet: it stays zero until set.
void GcApiGetSessionKey(uint8_t key[16]);
void GcApiSetSessionKey(const uint8_t key[16]);
