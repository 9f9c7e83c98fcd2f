/*
 * Keeps the latest load pair and the 16-byte session key in zero-initialised statics; setters
 * overwrite them whole, and getters copy them into the caller's memory.
 */
#include "Client/Net/Cli/GcApiGame.h"

namespace {
float    s_load;
uint32_t s_loadValue;
}

void GcApiSetServerLoad(float load, uint32_t value) {
    s_load      = load;
    s_loadValue = value;
}

void GcApiGetServerLoad(float* load, uint32_t* value) {
    *load  = s_load;
    *value = s_loadValue;
}

#include <cstring>

namespace {
uint8_t s_sessionKey[16];
}

void GcApiGetSessionKey(uint8_t key[16]) {
    std::memcpy(key, s_sessionKey, 16);
}

void GcApiSetSessionKey(const uint8_t key[16]) {
    std::memcpy(s_sessionKey, key, 16);
}
