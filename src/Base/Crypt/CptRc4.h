// RC4: the plain key schedule and keystream, and the message connection's key
// set-up, which mixes its key first (CptMix.h).
#pragma once
#include <cstdint>

constexpr uint32_t RC4_MSG_KEY_BYTES = 20;

// The message connection copies this record by value.
struct Rc4State {
    uint32_t i;
    uint32_t j;
    uint8_t  s[256];
};
static_assert(sizeof(Rc4State) == 264);

// The standard RC4 key schedule on the key as given.
void Rc4Schedule(Rc4State* state, uint32_t bytes, const void* key);

// Message-key set-up: at most 20 bytes, zero-filled to 20, mixed, scheduled.
void Rc4KeyInit(Rc4State* state, uint32_t length, const void* key);

// output = input XOR keystream; input and output may be the same buffer.
void Rc4Crypt(Rc4State* state, uint32_t length, const void* input, void* output);
