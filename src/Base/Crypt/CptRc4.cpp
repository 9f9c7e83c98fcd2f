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
    uint8_t block[RC4_MSG_KEY_BYTES] = {};
    if (length)
        memcpy(block, key, length);
    CptMixBytes(block, CPT_MIX_MSG_KEY);
    Rc4Schedule(state, RC4_MSG_KEY_BYTES, block);
}

void Rc4Crypt(Rc4State* state, uint32_t length, const void* input, void* output) {
    ASSERT(state);
    ASSERT((input && output) || !length);
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    uint8_t* s = state->s;
    uint8_t i = uint8_t(state->i);
    uint8_t j = uint8_t(state->j);
    for (uint32_t n = 0; n < length; ++n) {
        i = uint8_t(i + 1);
        uint8_t si = s[i];
        j = uint8_t(j + si);
        uint8_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        out[n] = in[n] ^ s[uint8_t(si + sj)];
    }
    state->i = i;
    state->j = j;
}
