// CRC-32 for everything stored or sent, and a fast byte hash for in-memory tables.
#pragma once
#include <cstddef>
#include <cstdint>

// The standard reflected CRC-32 (polynomial 0xEDB88320, register complemented
// on entry and exit). Pass 0 to start, or a previous result to continue.
uint32_t CrcCompute(uint32_t previous, const void* data, size_t bytes);

// A 32-bit hash for table slots and seeds; never stored or sent.
uint32_t HashComputeBytes(const void* data, size_t bytes);
// The same hash carried on over more bytes: HashComputeBytes of a and then b
// is HashContinueBytes(HashComputeBytes(a), b).
uint32_t HashContinueBytes(uint32_t hash, const void* data, size_t bytes);
// The same hash of a 32-bit key's and of an 8-byte key's bytes in memory order.
uint32_t HashKeyU32(uint32_t key);
uint32_t HashCompute8(const void* key);

// The ways CrcCompute can run; it takes the fastest the processor has. Every
// path gives the same values. Tests and benchmarks name a path directly.
enum CrcPath : uint32_t {
    CRC_PATH_TABLE,    // portable: sixteen bytes per step through tables
    CRC_PATH_CLMUL,    // carry-less multiply folding of 128-bit lanes
    CRC_PATH_VPCLMUL,  // the same over 512-bit registers
    CRC_PATHS
};
bool     CrcPathAvailable(CrcPath path);
uint32_t CrcComputePath(CrcPath path, uint32_t previous, const void* data, size_t bytes);
