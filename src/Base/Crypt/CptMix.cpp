/*
 * Scrambles 20 bytes in place with eight SHA-1-style steps, the data itself being the starting
 * state and the caller's four constants each serving two steps.
 */
#include "Base/Crypt/CptMix.h"
#include <bit>

const uint32_t CPT_MIX_MSG_KEY[4] = {0x47B5481D, 0xAE5F9156, 0xCF6C85D3, 0x2F73477D};
const uint32_t CPT_MIX_DERIVE[4]  = {0x6D1826CA, 0x8B43D457, 0xE360B596, 0x1C456002};

void CptMixWords(uint32_t words[CPT_MIX_WORDS], const uint32_t constants[4]) {
    uint32_t a = words[0], b = words[1], c = words[2], d = words[3], e = words[4];
    for (int step = 0; step < 8; ++step) {
        // Even steps take bits of c where b is set and of d elsewhere; odd steps XOR all three.
        uint32_t f = (step & 1) ? (b ^ c ^ d) : (d ^ (b & (c ^ d)));
        uint32_t t = std::rotl(a, 5) + f + e + constants[step / 2];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = t;
    }
    // Each step alone can be undone; adding the starting words prevents simply running them
    // backwards.
    words[0] += a;
    words[1] += b;
    words[2] += c;
    words[3] += d;
    words[4] += e;
}

void CptMixBytes(uint8_t bytes[4 * CPT_MIX_WORDS], const uint32_t constants[4]) {
    uint32_t words[CPT_MIX_WORDS];
    for (uint32_t k = 0; k < CPT_MIX_WORDS; ++k) {
        const uint8_t* p = bytes + 4 * k;
        words[k] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    CptMixWords(words, constants);
    for (uint32_t k = 0; k < CPT_MIX_WORDS; ++k) {
        uint8_t* p = bytes + 4 * k;
        p[0] = uint8_t(words[k]);
        p[1] = uint8_t(words[k] >> 8);
        p[2] = uint8_t(words[k] >> 16);
        p[3] = uint8_t(words[k] >> 24);
    }
}
