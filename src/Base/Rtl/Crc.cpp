/*
 * Computes CRC-32 by one of three interchangeable routines, and a separate table-driven byte hash.
 * The update routines take and return the complemented register, so the wide ones can hand short
 * input and tails to the narrower ones: 512-bit folding to 128-bit folding, and that to the
 * tables. CrcPathFunction ties a path to its routine if the processor can run it, and CrcCompute
 * keeps the fastest such routine for the life of the process. The tables and folding constants are
 * built at compile time.
 */
#include "Base/Rtl/Crc.h"

#include <array>
#include <bit>
#include <cstring>

#include "Base/Rtl/Assert.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define CRC_X86 1
#else
#define CRC_X86 0
#endif

static_assert(std::endian::native == std::endian::little, "the table path reads words little-endian");

namespace {

constexpr uint32_t CRC_POLY = 0xEDB88320;

// Table k maps a byte to its effect on the register k bytes further on, so
// sixteen bytes go through sixteen independent look-ups.
using CrcTables = std::array<std::array<uint32_t, 256>, 16>;

constexpr CrcTables MakeCrcTables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit)
            r = (r >> 1) ^ (CRC_POLY & (0u - (r & 1)));
        t[0][i] = r;
    }
    // Table k is table k - 1 with one more zero byte pushed through the register.
    for (size_t k = 1; k < 16; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}
constexpr CrcTables s_crcTables = MakeCrcTables();

// Each update works on the complemented register.
uint32_t CrcUpdateTable(uint32_t r, const uint8_t* p, size_t n) {
    const auto& t = s_crcTables;
    for (; n >= 16; p += 16, n -= 16) {
        uint64_t a, b;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        // The register overlaps just the first four bytes, so it goes into the low half of a, and
        // the other twelve bytes index the tables as they are. The low byte of a has to be p[0],
        // which is why the words must load little-endian.
        a ^= r;
        r = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^
            t[12][(a >> 24) & 0xFF] ^ t[11][(a >> 32) & 0xFF] ^ t[10][(a >> 40) & 0xFF] ^
            t[9][(a >> 48) & 0xFF] ^ t[8][a >> 56] ^ t[7][b & 0xFF] ^ t[6][(b >> 8) & 0xFF] ^
            t[5][(b >> 16) & 0xFF] ^ t[4][(b >> 24) & 0xFF] ^ t[3][(b >> 32) & 0xFF] ^
            t[2][(b >> 40) & 0xFF] ^ t[1][(b >> 48) & 0xFF] ^ t[0][b >> 56];
    }
    for (; n; ++p, --n)
        r = (r >> 8) ^ t[0][(r ^ *p) & 0xFF];
    return r;
}

#if CRC_X86

// Folding constants: x^n mod P, bit-reflected and shifted left one, so that a
// 64x64 carry-less product of a lane half moves it n - 32 (or n + 32) bits on.
constexpr uint64_t FoldConstant(uint32_t n) {
    uint64_t r = 1;  // x^0, in normal bit order
    for (uint32_t i = 0; i < n; ++i) {
        r <<= 1;
        if (r >> 32)
            r ^= 0x104C11DB7;
    }
    uint32_t reflected = 0;
    for (int bit = 0; bit < 32; ++bit)
        if (r >> bit & 1)
            reflected |= 1u << (31 - bit);
    // For n = 32 the loop leaves r = 0x04C11DB7; its mirror image is 0xEDB88320, and shifted left
    // by one that gives 0x1DB710640.
    return uint64_t(reflected) << 1;
}

// The pair that folds a 128-bit lane `distance` bits forward: the high half
// is multiplied by x^(distance - 32), the low half by x^(distance + 32).
struct FoldPair {
    uint64_t hi, lo;
};
constexpr FoldPair FoldBy(uint32_t distance) {
    return {FoldConstant(distance - 32), FoldConstant(distance + 32)};
}
constexpr FoldPair FOLD_128  = FoldBy(128);
constexpr FoldPair FOLD_256  = FoldBy(256);
constexpr FoldPair FOLD_384  = FoldBy(384);
constexpr FoldPair FOLD_512  = FoldBy(512);
constexpr FoldPair FOLD_2048 = FoldBy(2048);
constexpr uint64_t FOLD_64   = FoldConstant(64);

constexpr uint64_t BARRETT_MU   = 0x1F7011641;  // floor(x^64 / P), reflected
constexpr uint64_t BARRETT_POLY = 0x1DB710641;  // P, reflected

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold128(__m128i x, __m128i k, __m128i data) {
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), data);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Pair(uint64_t hi, uint64_t lo) {
    return _mm_set_epi64x(int64_t(hi), int64_t(lo));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Pair(FoldPair k) {
    return Pair(k.hi, k.lo);
}

// 128 bits of folded state down to the 32-bit register.
__attribute__((target("pclmul,sse4.1"))) uint32_t Reduce128(__m128i x) {
    const __m128i k     = Pair(FOLD_128);
    const __m128i mask  = _mm_setr_epi32(-1, 0, 0, 0);
    // The low half is moved 64 bits on and lands on the high half, leaving 96 significant bits.
    // The next multiplication folds the lowest 32 of those and leaves 64.
    __m128i       t     = _mm_clmulepi64_si128(x, k, 0x10);
    x                   = _mm_xor_si128(_mm_srli_si128(x, 8), t);
    t                   = _mm_srli_si128(x, 4);
    x                   = _mm_clmulepi64_si128(_mm_and_si128(x, mask), Pair(0, FOLD_64), 0x00);
    x                   = _mm_xor_si128(x, t);
    const __m128i poly  = Pair(BARRETT_MU, BARRETT_POLY);
    t                   = x;
    // Barrett reduction: the low 32 bits times BARRETT_MU give the quotient, and the quotient
    // times the polynomial cancels those bits, so the remainder stands in bits 32 to 63.
    x                   = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask), poly, 0x10), mask);
    x                   = _mm_xor_si128(_mm_clmulepi64_si128(x, poly, 0x00), t);
    return uint32_t(_mm_extract_epi32(x, 1));
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load128(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Folds whole 16-byte blocks into `x` one at a time; returns the rest.
__attribute__((target("pclmul,sse4.1"))) uint32_t FinishClmul(__m128i x, const uint8_t* p, size_t n) {
    const __m128i k = Pair(FOLD_128);
    for (; n >= 16; p += 16, n -= 16)
        x = Fold128(x, k, Load128(p));
    return CrcUpdateTable(Reduce128(x), p, n);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t CrcUpdateClmul(uint32_t r, const uint8_t* p, size_t n) {
    if (n < 64)
        return CrcUpdateTable(r, p, n);
    // Four lanes in flight hide the multiplier's latency.
    __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(int32_t(r)));
    __m128i x1 = Load128(p + 16), x2 = Load128(p + 32), x3 = Load128(p + 48);
    p += 64;
    n -= 64;
    const __m128i k4 = Pair(FOLD_512);
    for (; n >= 64; p += 64, n -= 64) {
        x0 = Fold128(x0, k4, Load128(p));
        x1 = Fold128(x1, k4, Load128(p + 16));
        x2 = Fold128(x2, k4, Load128(p + 32));
        x3 = Fold128(x3, k4, Load128(p + 48));
    }
    const __m128i k1 = Pair(FOLD_128);
    // Lanes are merged in the order of their bytes: each fold moves x0 on by 16 bytes, which is
    // where the next lane stands.
    x0 = Fold128(x0, k1, x1);
    x0 = Fold128(x0, k1, x2);
    x0 = Fold128(x0, k1, x3);
    return FinishClmul(x0, p, n);
}

#define CRC_AVX512 "avx512f,vpclmulqdq,pclmul,sse4.1"

__attribute__((target(CRC_AVX512))) inline __m512i Fold512(__m512i x, __m512i k, __m512i data) {
    __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
    __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, data, 0x96);  // three-way XOR
}

__attribute__((target(CRC_AVX512))) inline __m512i Load512(const uint8_t* p) {
    return _mm512_loadu_si512(p);
}

__attribute__((target(CRC_AVX512))) inline __m512i Pair4(FoldPair k) {
    auto hi = int64_t(k.hi), lo = int64_t(k.lo);
    return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}

__attribute__((target(CRC_AVX512))) uint32_t CrcUpdateVpclmul(uint32_t r, const uint8_t* p, size_t n) {
    if (n < 256)
        return CrcUpdateClmul(r, p, n);
    // Only the first four bytes take the register, so the rest of the vector must be zero; the
    // zero-extending conversion ensures that, where a plain cast would leave the upper bits
    // undefined.
    __m512i z0 = _mm512_xor_si512(Load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(int32_t(r))));
    __m512i z1 = Load512(p + 64), z2 = Load512(p + 128), z3 = Load512(p + 192);
    p += 256;
    n -= 256;
    const __m512i k4 = Pair4(FOLD_2048);
    for (; n >= 256; p += 256, n -= 256) {
        z0 = Fold512(z0, k4, Load512(p));
        z1 = Fold512(z1, k4, Load512(p + 64));
        z2 = Fold512(z2, k4, Load512(p + 128));
        z3 = Fold512(z3, k4, Load512(p + 192));
    }
    const __m512i k1 = Pair4(FOLD_512);
    z0 = Fold512(z0, k1, z1);
    z0 = Fold512(z0, k1, z2);
    z0 = Fold512(z0, k1, z3);
    for (; n >= 64; p += 64, n -= 64)
        z0 = Fold512(z0, k1, Load512(p));
    // The four lanes, earliest first, each folded onto the last.
    alignas(64) __m128i lane[4];
    _mm512_store_si512(lane, z0);
    // lane[3] holds the latest 16 bytes, so lanes 2, 1 and 0 have 16, 32 and 48 bytes to travel,
    // which is 128, 256 and 384 bits.
    __m128i x = Fold128(lane[2], Pair(FOLD_128), lane[3]);
    x = Fold128(lane[1], Pair(FOLD_256), x);
    x = Fold128(lane[0], Pair(FOLD_384), x);
    return FinishClmul(x, p, n);
}

#endif  // CRC_X86

using CrcUpdateFn = uint32_t (*)(uint32_t, const uint8_t*, size_t);

// Null means that this build or processor cannot run the path. The 512-bit path asks for the
// 128-bit one as well, because CrcUpdateVpclmul calls that code for short input and for the tail.
CrcUpdateFn CrcPathFunction(CrcPath path) {
    switch (path) {
        case CRC_PATH_TABLE:
            return CrcUpdateTable;
#if CRC_X86
        case CRC_PATH_CLMUL:
            if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"))
                return CrcUpdateClmul;
            return nullptr;
        case CRC_PATH_VPCLMUL:
            if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("vpclmulqdq") &&
                CrcPathFunction(CRC_PATH_CLMUL))
                return CrcUpdateVpclmul;
            return nullptr;
#endif
        default:
            return nullptr;
    }
}

CrcUpdateFn CrcFastest() {
    // Counting down tries the widest path first, so CrcPath has to stay ordered from slowest to
    // fastest. The table path exists on every build and ends the search.
    for (uint32_t path = CRC_PATHS; path-- > 0;)
        if (CrcUpdateFn fn = CrcPathFunction(CrcPath(path)))
            return fn;
    return CrcUpdateTable;
}

// The byte hash's table: any fixed, well-mixed words serve.
constexpr std::array<uint32_t, 256> MakeHashTable() {
    std::array<uint32_t, 256> t{};
    uint32_t                  x = 0;
    for (uint32_t& word : t) {
        x += 0x9E3779B9;
        uint32_t z = x;
        z    = (z ^ (z >> 16)) * 0x85EBCA6B;
        z    = (z ^ (z >> 13)) * 0xC2B2AE35;
        word = z ^ (z >> 16);
    }
    return t;
}
constexpr std::array<uint32_t, 256> s_hashTable = MakeHashTable();

}  // namespace

uint32_t CrcCompute(uint32_t previous, const void* data, size_t bytes) {
    ASSERTMSG(data || !bytes, "data || !bytes");
    // The processor is examined on the first call only; C++ makes the initialisation of a
    // function's static thread-safe.
    static const CrcUpdateFn s_update = CrcFastest();
    // Complementing at both ends lets calls chain: the complement of a finished value is the
    // register it ended with. Zero bytes therefore return previous unchanged.
    return ~s_update(~previous, static_cast<const uint8_t*>(data), bytes);
}

bool CrcPathAvailable(CrcPath path) {
    return CrcPathFunction(path) != nullptr;
}

uint32_t CrcComputePath(CrcPath path, uint32_t previous, const void* data, size_t bytes) {
    ASSERTMSG(data || !bytes, "data || !bytes");
    CrcUpdateFn update = CrcPathFunction(path);
    // A path the processor lacks has no function to call, so callers ask CrcPathAvailable first.
    ASSERT(update);
    return ~update(~previous, static_cast<const uint8_t*>(data), bytes);
}

uint32_t HashComputeBytes(const void* data, size_t bytes) {
    // The constant is the hash of empty input, and changing it changes every hash.
    return HashContinueBytes(0x325D1EAE, data, bytes);
}

uint32_t HashContinueBytes(uint32_t h, const void* data, size_t bytes) {
    ASSERTMSG(data || !bytes, "data || !bytes");
    auto* p = static_cast<const uint8_t*>(data);
    // The right side reads h as it was before this byte, so the same bytes in another order take
    // different table words.
    for (size_t i = 0; i < bytes; ++i)
        h += s_hashTable[h >> 24] ^ s_hashTable[p[i]] ^ (h >> 6);
    return h;
}

uint32_t HashKeyU32(uint32_t key) {
    return HashComputeBytes(&key, sizeof(key));
}

uint32_t HashCompute8(const void* key) {
    return HashComputeBytes(key, 8);
}
