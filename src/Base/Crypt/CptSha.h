// SHA-1 and SHA-256 contexts. The block functions come in two versions, the
// CPU's SHA instructions and portable C++, chosen once at run time; both give
// identical results.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t SHA1_DIGEST_BYTES   = 20;
constexpr uint32_t SHA256_DIGEST_BYTES = 32;
constexpr uint32_t SHA_BLOCK_BYTES     = 64;

// The caller's 20-byte digest buffer holds the five state words while the
// digest runs; the finished digest is those words, each little-endian.
struct ShaInfo {
    uint32_t countLo;  // message length in bits
    uint32_t countHi;
    uint8_t  data[SHA_BLOCK_BYTES];
};

struct Sha256Info {
    uint32_t bufferBytes;
    uint32_t countLo;  // message length in bits
    uint32_t countHi;
    uint32_t state[8];
    uint8_t  data[SHA_BLOCK_BYTES];
};

void Sha1Init(ShaInfo* shsInfo, uint8_t digest[SHA1_DIGEST_BYTES]);
void Sha1Update(ShaInfo* shsInfo, uint8_t digest[SHA1_DIGEST_BYTES], const void* buffer, size_t bytes);
void Sha1Final(ShaInfo* shsInfo, uint8_t digest[SHA1_DIGEST_BYTES]);

void Sha256Init(Sha256Info* info);
void Sha256Update(Sha256Info* info, const void* buffer, size_t bytes);
void Sha256Final(Sha256Info* info, uint8_t digest[SHA256_DIGEST_BYTES]);

// Block functions: state words, whole 64-byte blocks, block count.
using ShaBlockProc = void (*)(uint32_t* state, const uint8_t* blocks, size_t blockCount);

struct ShaBlockProcs {
    ShaBlockProc sha1;
    ShaBlockProc sha256;
};

extern const ShaBlockProcs SHA_PROCS_PORTABLE;
// Null procs when the CPU lacks the SHA instructions.
const ShaBlockProcs* ShaCpuProcs();
// Tests run every digest through each path; null restores the run-time choice.
void ShaSelectProcs(const ShaBlockProcs* procs);
