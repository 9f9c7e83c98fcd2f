/*
 * Hashes credentials with SHA-1 and draws random bytes from one pool shared by the whole process.
 * The credential functions keep no state; the proof hashes a digest again behind two values. A
 * random draw holds the pool's lock throughout: the caller's buffer is folded into the pool,
 * clocks, counters and kernel bytes are stirred over it, and the pool's hash goes both to the
 * caller and back into the pool.
 */
#include "Net/GameLib/GmAccount.h"

#include <bit>
#include <cstring>

#include "Base/Crypt/CptApi.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/OsCalendar.h"
#include "Base/Os/Lock.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"

static_assert(GM_DIGEST_BYTES == 20);

void GmPasswordDigest(const char16_t accountName[], const char16_t password[],
                      uint8_t digest[GM_DIGEST_BYTES]) {
    char16_t pass[GM_PASSWORD_MAX_CHARS + 1];
    char16_t name[GM_ACCOUNT_NAME_MAX_CHARS + 1];
    StrCopyEx(pass, password, GM_PASSWORD_MAX_CHARS + 1);
    StrCopyEx(name, accountName, GM_ACCOUNT_NAME_MAX_CHARS + 1);
    // Only the name is folded, so "Bob" and "bob" give one digest while the password stays
    // case-sensitive.
    StrLower(name, GM_ACCOUNT_NAME_MAX_CHARS + 1);

    // Code units little-endian, as they lie in memory here.
    static_assert(std::endian::native == std::endian::little);
    // Lengths are in bytes: an 8-character password and a 3-character name hash 16 + 6 = 22 bytes,
    // password first.
    const uint32_t    lengths[]  = {uint32_t(2 * StrLen(pass)), uint32_t(2 * StrLen(name))};
    const void* const pointers[] = {pass, name};
    CptDigest(CPT_ALGORITHM_SHA1, digest, 2, lengths, pointers);
}

void GmPasswordProof(uint32_t first, uint32_t second, const uint8_t digest[GM_DIGEST_BYTES],
                     uint8_t proof[GM_DIGEST_BYTES]) {
    uint8_t data[8 + GM_DIGEST_BYTES];
    // Shifting fixes the byte order whatever the host: 0x01020304 is laid down as 04 03 02 01.
    for (int i = 0; i < 4; ++i) {
        data[i]     = uint8_t(first >> (8 * i));
        data[4 + i] = uint8_t(second >> (8 * i));
    }
    std::memcpy(data + 8, digest, GM_DIGEST_BYTES);
    CptDigest(CPT_ALGORITHM_SHA1, proof, sizeof(data), data);
}

namespace {

struct RandomPool {
    Lock    lock;
    uint8_t bytes[GM_DIGEST_BYTES] = {};

    RandomPool() { LockInit(&lock); }
    ~RandomPool() { LockDestroy(&lock); }
};

// A local static is built on first use, and only once even when threads race here.
RandomPool& Pool() {
    static RandomPool s_pool;
    return s_pool;
}

// Goes through memcpy because a byte array promises no alignment for a 32-bit read.
uint32_t Word(const uint8_t pool[], int index) {
    uint32_t w;
    std::memcpy(&w, pool + 4 * index, 4);
    return w;
}

void XorWord(uint8_t pool[], int index, uint32_t value) {
    uint32_t w = Word(pool, index) ^ value;
    std::memcpy(pool + 4 * index, &w, 4);
}

uint32_t Rotl1(uint32_t w) { return (w << 1) | (w >> 31); }

// The caller holds the pool's lock. Word 0 is carried, rotated by one bit, into words 1 and 3 in
// two rounds, so the second round also spreads the counter xored in between.
void Stir(uint8_t pool[]) {
    XorWord(pool, 0, ExeTimeGetMs());
    XorWord(pool, 1, Rotl1(Word(pool, 0)));
    XorWord(pool, 2, uint32_t(TimeGetSystemFileTime()));
    XorWord(pool, 3, Rotl1(Word(pool, 0)));
    XorWord(pool, 0, uint32_t(IoGetPerfCounter(IOPERF_ACCEPTED)));
    XorWord(pool, 1, Rotl1(Word(pool, 0)));
    XorWord(pool, 2, uint32_t(IoGetPerfCounter(IOPERF_CONNECTS_STARTED)));
    XorWord(pool, 3, Rotl1(Word(pool, 0)));

    // Clocks and counters are guessable from outside; the kernel's bytes are not.
    uint8_t kernel[GM_DIGEST_BYTES];
    if (OsRandomFill(kernel, sizeof(kernel))) {
        for (uint32_t j = 0; j < GM_DIGEST_BYTES; ++j)
            pool[j] ^= kernel[j];
    }
}

} // namespace

void GmRandomBytes(uint32_t count, void* buffer) {
    ASSERT(count && buffer);
    uint8_t*   out   = static_cast<uint8_t*>(buffer);
    // Stepping through the longer of buffer and pool covers both whole: a count of 4 takes 20
    // steps, and each output byte gets five digest bytes.
    uint32_t   steps = count > GM_DIGEST_BYTES ? count : GM_DIGEST_BYTES;
    RandomPool& pool = Pool();
    LockScope scope(&pool.lock);

    // The buffer is read here before anything is written to it, so its old content takes part in
    // the draw.
    for (uint32_t k = 0, i = 0, j = 0; k < steps; ++k) {
        pool.bytes[j] ^= out[i];
        i = i + 1 == count ? 0 : i + 1;
        j = j + 1 == GM_DIGEST_BYTES ? 0 : j + 1;
    }
    Stir(pool.bytes);
    uint8_t digest[GM_DIGEST_BYTES];
    CptDigest(CPT_ALGORITHM_SHA1, digest, GM_DIGEST_BYTES, pool.bytes);
    for (uint32_t k = 0, i = 0, j = 0; k < steps; ++k) {
        out[i] ^= digest[j];
        i = i + 1 == count ? 0 : i + 1;
        j = j + 1 == GM_DIGEST_BYTES ? 0 : j + 1;
    }
    // Changes the pool after the draw, so the next one starts from another state.
    for (uint32_t j = 0; j < GM_DIGEST_BYTES; ++j)
        pool.bytes[j] ^= digest[j];
}

void GmRandomDword(void* buffer) {
    GmRandomBytes(4, buffer);
}

bool GmPasswordIsValid(const char16_t password[]) {
    // Counting stops at 7, which is enough to decide: 6 characters fail, 7 pass.
    uint32_t chars = 0;
    while (password[chars] && chars <= 6)
        ++chars;
    return chars > 6;
}
