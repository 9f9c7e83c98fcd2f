// Base64 text of byte strings (RFC 4648 alphabet; the decoder also takes "-"
// for 63).
#pragma once
#include <cstdint>

constexpr uint32_t Base64EncodeSize(uint32_t srcChars) {
    return 4 * srcChars / 3 + 4;
}

constexpr uint32_t Base64DecodeSize(uint32_t srcChars) {
    return 3 * srcChars / 4 + 3;
}

// Returns the characters written, terminator included.
uint32_t Base64Encode(uint32_t srcChars, const uint8_t srcData[], uint32_t dstChars, char dstData[]);

// Returns the bytes written. Stops at the first group whose third or fourth
// character lies outside the alphabet.
uint32_t Base64Decode(uint32_t srcChars, const char srcData[], uint32_t dstChars, uint8_t dstData[]);
