/*
 * Turns a key into RC4 state and XORs data with the keystream that state yields. Rc4KeyInit pads
 * and mixes its key and then hands it to Rc4Schedule, which fills the permutation; Rc4Crypt must
 * come after one of the two. The state moves on with every byte, so both ends have to process the
 * same bytes in the same order.
 */
#include "Base/Crypt/CptRc4.h"
#include "Base/Crypt/CptMix.h"
#include "Base/Rtl/Assert.h"
#include <cstring>

void Rc4Schedule(Rc4State* state, uint32_t bytes, const void* key) {
    ASSERT(state);
    ASSERT(bytes);
    ASSERT(key);
    const uint8_t* k = static_cast<const uint8_t*>(key);
    uint8_t* s = state->s;
    for (uint32_t n = 0; n < 256; ++n)
        s[n] = uint8_t(n);
    uint32_t j = 0;
    uint32_t index1 = 0;
    for (uint32_t n = 0; n < 256; ++n) {
        ASSERT(index1 < bytes);
        j = (j + s[n] + k[index1]) & 0xFF;
        uint8_t t = s[n];
        s[n] = s[j];
        s[j] = t;
        if (++index1 == bytes)
            index1 = 0;
    }
    state->i = 0;
    state->j = 0;
}

void Rc4KeyInit(Rc4State* state, uint32_t length, const void* key) {
    ASSERT(state);
    ASSERT(key || !length);
    ASSERTMSG(length <= RC4_MSG_KEY_BYTES, "init");
    // Unused bytes stay zero, so a short key and the same key followed by zeros give the same
    // state.
    uint8_t block[RC4_MSG_KEY_BYTES] = {};
    if (length)
        memcpy(block, key, length);
    CptMixBytes(block, CPT_MIX_MSG_KEY);
    Rc4Schedule(state, RC4_MSG_KEY_BYTES, block);
}

// One keystream byte; i and j stay below 256.
static inline uint32_t Rc4Next(uint8_t* s, uint32_t& i, uint32_t& j) {
    i = (i + 1) & 0xFF;
    uint32_t si = s[i];
    j = (j + si) & 0xFF;
    uint32_t sj = s[j];
    s[i] = uint8_t(sj);
    s[j] = uint8_t(si);
    // The swap leaves the sum unchanged, so si + sj taken before it still picks the right byte.
    return s[(si + sj) & 0xFF];
}

void Rc4Crypt(Rc4State* state, uint32_t length, const void* input, void* output) {
    ASSERT(state);
    ASSERT((input && output) || !length);
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    uint8_t* s = state->s;
    uint32_t i = state->i & 0xFF;
    uint32_t j = state->j & 0xFF;
    uint32_t n = 0;
    // Eight keystream bytes gathered into one word, XORed with eight input bytes.
    for (; n + 8 <= length; n += 8) {
        uint64_t stream = 0;
        for (uint32_t b = 0; b < 8; ++b)
            stream |= uint64_t(Rc4Next(s, i, j)) << (8 * b);
        uint64_t x;
        memcpy(&x, in + n, 8);
        x ^= stream;
        memcpy(out + n, &x, 8);
    }
    for (; n < length; ++n)
        out[n] = in[n] ^ uint8_t(Rc4Next(s, i, j));
    // Storing both indices lets a later call go on with the next keystream byte, however the data
    // was split.
    state->i = i;
    state->j = j;
}
