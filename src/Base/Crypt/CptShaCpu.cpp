// SHA-1 and SHA-256 block functions on the CPU's SHA instructions. Only this
// file is compiled for them; the choice is made at run time.
#include "Base/Crypt/CptSha.h"
#include <immintrin.h>
#if defined(__clang__)
#include <cpuid.h>
#endif
#include <utility>

extern const uint32_t SHA256_K[64];

#define SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

namespace {

// w is a ring of the latest sixteen schedule words, four to a vector. The two e slots take turns:
// one feeds the current quad while the other keeps abcd for the next.
struct Sha1Lanes {
    __m128i abcd;
    __m128i e[2];
    __m128i w[4];
};

// Four steps; the rounds immediate must be a constant, hence the template.
template <int Q>
SHA_TARGET inline void Sha1Quad(Sha1Lanes& s) {
    __m128i& cur  = s.w[Q & 3];
    __m128i& eCur = s.e[Q & 1];
    eCur = Q == 0 ? _mm_add_epi32(eCur, cur) : _mm_sha1nexte_epu32(eCur, cur);
    s.e[(Q + 1) & 1] = s.abcd;
    // Each later group of words is built over three quads: w[0] for quad 4 gets msg1 in quad 1,
    // the XOR in quad 2 and msg2 here in quad 3. The bounds stop the work once group 19 is done.
    if constexpr (Q >= 3 && Q <= 18)
        s.w[(Q + 1) & 3] = _mm_sha1msg2_epu32(s.w[(Q + 1) & 3], cur);
    // Q / 5 picks the round function and constant, so quads 0 to 4 cover steps 0 to 19.
    s.abcd = _mm_sha1rnds4_epu32(s.abcd, eCur, Q / 5);
    if constexpr (Q >= 1 && Q <= 16)
        s.w[(Q + 3) & 3] = _mm_sha1msg1_epu32(s.w[(Q + 3) & 3], cur);
    if constexpr (Q >= 2 && Q <= 17)
        s.w[(Q + 2) & 3] = _mm_xor_si128(s.w[(Q + 2) & 3], cur);
}

template <int... Q>
SHA_TARGET inline void Sha1AllQuads(Sha1Lanes& s, std::integer_sequence<int, Q...>) {
    (Sha1Quad<Q>(s), ...);
}

SHA_TARGET void Sha1BlocksCpu(uint32_t* state, const uint8_t* blocks, size_t blockCount) {
    // Reverses all sixteen bytes, which makes the words big-endian and puts the first one in the
    // top lane, where the SHA-1 instructions expect it.
    const __m128i mask = _mm_set_epi64x(0x0001020304050607ULL, 0x08090A0B0C0D0E0FULL);
    Sha1Lanes s;
    s.abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    s.e[0] = _mm_set_epi32(int(state[4]), 0, 0, 0);
    for (; blockCount--; blocks += SHA_BLOCK_BYTES) {
        __m128i abcdSave = s.abcd;
        __m128i eSave = s.e[0];
        for (int k = 0; k < 4; ++k)
            s.w[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * k)), mask);
        Sha1AllQuads(s, std::make_integer_sequence<int, 20>());
        // After quad 19, e[0] holds abcd from before the last four steps. The low lanes come from
        // eSave and stay zero, as the plain add in the next block's quad 0 needs.
        s.e[0] = _mm_sha1nexte_epu32(s.e[0], eSave);
        s.abcd = _mm_add_epi32(s.abcd, abcdSave);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(s.abcd, 0x1B));
    state[4] = uint32_t(_mm_extract_epi32(s.e[0], 3));
}

struct Sha256Lanes {
    __m128i state0;  // ABEF
    __m128i state1;  // CDGH
    __m128i w[4];
};

template <int Q>
SHA_TARGET inline void Sha256Quad(Sha256Lanes& s) {
    __m128i& cur = s.w[Q & 3];
    __m128i msg = _mm_add_epi32(cur, _mm_loadu_si128(reinterpret_cast<const __m128i*>(SHA256_K + 4 * Q)));
    // Two rounds turn the old ABEF into the new CDGH, so the two registers swap roles here and
    // swap back in the second half.
    s.state1 = _mm_sha256rnds2_epu32(s.state1, s.state0, msg);
    if constexpr (Q >= 3 && Q <= 14) {
        __m128i& next = s.w[(Q + 1) & 3];
        // Adds w[t - 7] for the next group: at Q = 3 this picks words 9 to 12 for words 16 to 19.
        // It has to read the previous vector before msg1 below changes it.
        next = _mm_add_epi32(next, _mm_alignr_epi8(cur, s.w[(Q + 3) & 3], 4));
        next = _mm_sha256msg2_epu32(next, cur);
    }
    s.state0 = _mm_sha256rnds2_epu32(s.state0, s.state1, _mm_shuffle_epi32(msg, 0x0E));
    if constexpr (Q >= 1 && Q <= 12)
        s.w[(Q + 3) & 3] = _mm_sha256msg1_epu32(s.w[(Q + 3) & 3], cur);
}

template <int... Q>
SHA_TARGET inline void Sha256AllQuads(Sha256Lanes& s, std::integer_sequence<int, Q...>) {
    (Sha256Quad<Q>(s), ...);
}

SHA_TARGET void Sha256BlocksCpu(uint32_t* state, const uint8_t* blocks, size_t blockCount) {
    const __m128i mask = _mm_set_epi64x(0x0C0D0E0F08090A0BULL, 0x0405060700010203ULL);
    Sha256Lanes s;
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    s.state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    // state0 takes F, E, B, A from low to high lane and must come first, since the next line
    // overwrites E and F in state1.
    s.state0 = _mm_alignr_epi8(tmp, s.state1, 8);
    s.state1 = _mm_blend_epi16(s.state1, tmp, 0xF0);
    for (; blockCount--; blocks += SHA_BLOCK_BYTES) {
        __m128i save0 = s.state0;
        __m128i save1 = s.state1;
        for (int k = 0; k < 4; ++k)
            s.w[k] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * k)), mask);
        Sha256AllQuads(s, std::make_integer_sequence<int, 16>());
        s.state0 = _mm_add_epi32(s.state0, save0);
        s.state1 = _mm_add_epi32(s.state1, save1);
    }
    tmp = _mm_shuffle_epi32(s.state0, 0x1B);
    s.state1 = _mm_shuffle_epi32(s.state1, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(tmp, s.state1, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(s.state1, tmp, 8));
}

const ShaBlockProcs SHA_PROCS_CPU = {Sha1BlocksCpu, Sha256BlocksCpu};

}  // namespace

const ShaBlockProcs* ShaCpuProcs() {
#if defined(__clang__)
    // clang's builtin has no "sha" feature name; ask CPUID (leaf 7: EBX bit 29).
    unsigned a, b, c, d;
    bool sha = __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b >> 29 & 1);
#else
    __builtin_cpu_init();
    bool sha = __builtin_cpu_supports("sha");
#endif
    // blend and extract need SSE4.1, the byte shuffle and alignr SSSE3, so SHA support alone is
    // not enough.
    bool ok = sha && __builtin_cpu_supports("sse4.1") && __builtin_cpu_supports("ssse3");
    return ok ? &SHA_PROCS_CPU : nullptr;
}
