/*
 * Computes SHA-1 and SHA-256 over data that arrives in pieces. A digest runs as Init, then updates
 * of any size, then Final; ShaFeed cuts the input into 64-byte blocks and ShaPad closes the
 * message, both calling the block function that s_procs holds at that moment. The bit count serves
 * twice: it goes into the padding and also tells how full the block buffer is. SHA-1 keeps its
 * state in the caller's digest buffer, SHA-256 in its context.
 */
#include "Base/Crypt/CptSha.h"
#include "Base/Rtl/Assert.h"
#include <cstring>

static const ShaBlockProcs* ChooseProcs() {
    const ShaBlockProcs* cpu = ShaCpuProcs();
    return cpu ? cpu : &SHA_PROCS_PORTABLE;
}

// Both sets work on the same plain state words, so a digest can go on with the other set after a
// switch.
static const ShaBlockProcs* s_procs = ChooseProcs();

void ShaSelectProcs(const ShaBlockProcs* procs) {
    s_procs = procs ? procs : ChooseProcs();
}

static void StoreBe32(uint8_t* dest, uint32_t value) {
    dest[0] = uint8_t(value >> 24);
    dest[1] = uint8_t(value >> 16);
    dest[2] = uint8_t(value >> 8);
    dest[3] = uint8_t(value);
}

// The 64-bit sum carries into countHi: a countLo of 0xFFFFFFF8 plus one byte gives countLo 0 and
// countHi 1.
static void AddBitCount(uint32_t* countLo, uint32_t* countHi, size_t bytes) {
    uint64_t count = (uint64_t(*countHi) << 32 | *countLo) + (uint64_t(bytes) << 3);
    *countLo = uint32_t(count);
    *countHi = uint32_t(count >> 32);
}

// Feeds bytes through a 64-byte buffer whose fill is `buffered`; whole blocks
// of the input go to the block function straight from the caller's memory.
static void ShaFeed(ShaBlockProc proc, uint32_t* state, uint8_t* data, uint32_t buffered,
                    const uint8_t* src, size_t bytes) {
    // With 60 bytes buffered and 200 coming in, 4 fill the block, 192 go through as three blocks
    // and 4 are left in the buffer.
    if (buffered) {
        size_t take = SHA_BLOCK_BYTES - buffered;
        if (take > bytes)
            take = bytes;
        memcpy(data + buffered, src, take);
        src += take;
        bytes -= take;
        if (buffered + take < SHA_BLOCK_BYTES)
            return;
        proc(state, data, 1);
    }
    if (size_t blocks = bytes / SHA_BLOCK_BYTES) {
        proc(state, src, blocks);
        src += blocks * SHA_BLOCK_BYTES;
        bytes -= blocks * SHA_BLOCK_BYTES;
    }
    memcpy(data, src, bytes);
}

static void ShaPad(ShaBlockProc proc, uint32_t* state, uint8_t* data, uint32_t buffered,
                   uint32_t countLo, uint32_t countHi) {
    data[buffered++] = 0x80;
    // The length needs the last 8 bytes. A fill of 55 becomes 56 and still fits in one block; 56
    // becomes 57 and takes a second.
    if (buffered > SHA_BLOCK_BYTES - 8) {
        memset(data + buffered, 0, SHA_BLOCK_BYTES - buffered);
        proc(state, data, 1);
        buffered = 0;
    }
    memset(data + buffered, 0, SHA_BLOCK_BYTES - 8 - buffered);
    StoreBe32(data + 56, countHi);
    StoreBe32(data + 60, countLo);
    proc(state, data, 1);
}

// The digest buffer holds the state words; it need not be aligned.
static uint32_t* DigestWords(uint8_t digest[], uint32_t words[5]) {
    memcpy(words, digest, 5 * sizeof(uint32_t));
    return words;
}

void Sha1Init(ShaInfo* shsInfo, uint8_t digest[SHA1_DIGEST_BYTES]) {
    ASSERT(shsInfo);
    ASSERT(digest);
    static constexpr uint32_t INITIAL[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    memcpy(digest, INITIAL, sizeof(INITIAL));
    shsInfo->countLo = 0;
    shsInfo->countHi = 0;
}

void Sha1Update(ShaInfo* shsInfo, uint8_t digest[SHA1_DIGEST_BYTES], const void* buffer, size_t bytes) {
    ASSERT(shsInfo);
    ASSERT(digest);
    ASSERT(buffer || !bytes);
    // The old fill has to be read before the count grows: after 100 bytes countLo is 800, which
    // gives 100 % 64 = 36.
    uint32_t buffered = (shsInfo->countLo >> 3) % SHA_BLOCK_BYTES;
    AddBitCount(&shsInfo->countLo, &shsInfo->countHi, bytes);
    uint32_t words[5];
    ShaFeed(s_procs->sha1, DigestWords(digest, words), shsInfo->data, buffered,
            static_cast<const uint8_t*>(buffer), bytes);
    memcpy(digest, words, sizeof(words));
}

// Overwrites the state with the digest, so the next message needs Sha1Init first.
void Sha1Final(ShaInfo* shsInfo, uint8_t digest[SHA1_DIGEST_BYTES]) {
    ASSERT(shsInfo);
    ASSERT(digest);
    uint32_t words[5];
    ShaPad(s_procs->sha1, DigestWords(digest, words), shsInfo->data, (shsInfo->countLo >> 3) % SHA_BLOCK_BYTES,
           shsInfo->countLo, shsInfo->countHi);
    // Each state word little-endian: the program's own digest byte order.
    for (int k = 0; k < 5; ++k) {
        uint32_t w = words[k];
        uint8_t bytes[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
        memcpy(digest + 4 * k, bytes, 4);
    }
}

void Sha256Init(Sha256Info* info) {
    ASSERT(info);
    static constexpr uint32_t INITIAL[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                            0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
    memcpy(info->state, INITIAL, sizeof(INITIAL));
    info->bufferBytes = 0;
    info->countLo = 0;
    info->countHi = 0;
}

void Sha256Update(Sha256Info* info, const void* buffer, size_t bytes) {
    ASSERT(info);
    ASSERT(buffer || !bytes);
    AddBitCount(&info->countLo, &info->countHi, bytes);
    ShaFeed(s_procs->sha256, info->state, info->data, info->bufferBytes,
            static_cast<const uint8_t*>(buffer), bytes);
    // Recomputed from the new count, since ShaFeed does not report the fill back.
    info->bufferBytes = (info->countLo >> 3) % SHA_BLOCK_BYTES;
}

// ShaPad changes info->state, so the next message needs Sha256Init first. The words go out
// big-endian, unlike those of Sha1Final.
void Sha256Final(Sha256Info* info, uint8_t digest[SHA256_DIGEST_BYTES]) {
    ASSERT(info);
    ASSERT(digest);
    ShaPad(s_procs->sha256, info->state, info->data, info->bufferBytes, info->countLo, info->countHi);
    for (int k = 0; k < 8; ++k)
        StoreBe32(digest + 4 * k, info->state[k]);
}
