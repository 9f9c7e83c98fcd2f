// The fixed mixing steps of the two key set-ups (the message connection's RC4
// key and CptKeyDerive). Client and loopback peer must run this same code:
// its constants are part of the wire protocol.
#pragma once
#include <cstdint>

constexpr uint32_t CPT_MIX_WORDS = 5;

// Each set holds four constants, the first 32 bits of the fractional parts of
// the square roots of consecutive primes: 53 to 67 for the message key, 71 to
// 83 for key derivation. Chosen once; changing them breaks every peer.
extern const uint32_t CPT_MIX_MSG_KEY[4];
extern const uint32_t CPT_MIX_DERIVE[4];

// Eight steps shaped like SHA-1 rounds (choice on even steps, parity on odd
// ones, constant k[step / 2]), then the input words are added back.
void CptMixWords(uint32_t words[CPT_MIX_WORDS], const uint32_t constants[4]);

// The same over 20 bytes read and written as five little-endian words.
void CptMixBytes(uint8_t bytes[4 * CPT_MIX_WORDS], const uint32_t constants[4]);
