// Portable SHA-1 and SHA-256 block functions (FIPS 180-4).
#include "Base/Crypt/CptSha.h"
#include <bit>

// Reads byte by byte, so the blocks may sit at any address; the casts come first because a byte
// shifted by 24 as int could reach the sign bit.
static inline uint32_t LoadBe32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Runs the 80 SHA-1 steps on every block and adds the result to state, which carries the digest
// from block to block. With a block count of zero nothing changes.
static void Sha1Blocks(uint32_t* state, const uint8_t* blocks, size_t blockCount) {
    for (; blockCount--; blocks += SHA_BLOCK_BYTES) {
        uint32_t w[80];
        for (int t = 0; t < 16; ++t)
            w[t] = LoadBe32(blocks + 4 * t);
        for (int t = 16; t < 80; ++t)
            w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        // f is computed by the caller from the old b, c and d before the step moves them along; t
        // holds the new a because the moves below still need the old one.
        auto step = [&](uint32_t f, uint32_t k, uint32_t wt) {
            uint32_t t = std::rotl(a, 5) + f + e + k + wt;
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = t;
        };
        // Choice without a branch: where a bit of b is 1 the result is the bit of c, otherwise
        // that of d.
        for (int t = 0; t < 20; ++t)
            step(d ^ (b & (c ^ d)), 0x5A827999, w[t]);
        for (int t = 20; t < 40; ++t)
            step(b ^ c ^ d, 0x6ED9EBA1, w[t]);
        for (int t = 40; t < 60; ++t)
            step((b & c) | (d & (b | c)), 0x8F1BBCDC, w[t]);
        for (int t = 60; t < 80; ++t)
            step(b ^ c ^ d, 0xCA62C1D6, w[t]);
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
}

// extern is needed because a const object at namespace scope is otherwise local to its file, and
// the CPU version reads this table too.
extern const uint32_t SHA256_K[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5,
    0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3, 0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174,
    0xE49B69C1, 0xEFBE4786, 0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147, 0x06CA6351, 0x14292967,
    0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13, 0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85,
    0xA2BFE8A1, 0xA81A664B, 0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A, 0x5B9CCA4F, 0x682E6FF3,
    0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208, 0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2,
};

static void Sha256Blocks(uint32_t* state, const uint8_t* blocks, size_t blockCount) {
    for (; blockCount--; blocks += SHA_BLOCK_BYTES) {
        uint32_t w[64];
        for (int t = 0; t < 16; ++t)
            w[t] = LoadBe32(blocks + 4 * t);
        for (int t = 16; t < 64; ++t) {
            uint32_t s0 = std::rotr(w[t - 15], 7) ^ std::rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            uint32_t s1 = std::rotr(w[t - 2], 17) ^ std::rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; ++t) {
            uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
            uint32_t ch = g ^ (e & (f ^ g));
            uint32_t t1 = h + s1 + ch + SHA256_K[t] + w[t];
            uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
            uint32_t maj = (a & b) | (c & (a | b));
            uint32_t t2 = s0 + maj;
            // Shifted from h down, so that each variable is read before it is overwritten; e takes
            // the old d.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

// The order has to match ShaBlockProcs, sha1 first; the two functions have the same type, so the
// compiler would accept a swap.
const ShaBlockProcs SHA_PROCS_PORTABLE = {Sha1Blocks, Sha256Blocks};
