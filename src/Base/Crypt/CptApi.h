// The cipher and digest interface: SHA-1, SHA-256 and RC4 selected by
// algorithm number, cipher keys handed out as handles.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include <cstdint>

constexpr uint32_t CPT_ALGORITHM_SHA1   = 0;  // 20-byte digest, state words little-endian
constexpr uint32_t CPT_ALGORITHM_SHA256 = 1;  // 32-byte digest
constexpr uint32_t CPT_ALGORITHM_RC4    = 2;  // cipher keys and key derivation

constexpr uint32_t CPT_DERIVED_KEY_BYTES = 20;
constexpr uint32_t CPT_KEY_ACCESS        = HandleKey("cryp");

DECLARE_HANDLE(HCryptKey);

// Digest of the concatenation of the buffers in order.
void CptDigest(uint32_t algorithm, void* out, uint32_t bufferCount, const uint32_t lengths[],
               const void* const pointers[]);
void CptDigest(uint32_t algorithm, void* out, uint32_t length, const void* pointer);

// A cipher key over the given key bytes; close it with HandleClose.
HCryptKey CptKeyCreate(uint32_t algorithm, uint32_t bytes, const void* data);

// output becomes input XOR keystream; successive calls continue one stream,
// and enciphering and deciphering are the same operation.
void CptCrypt(HCryptKey key, TArray<uint8_t>* output, uint32_t length, const void* input);

// Writes a 20-byte key derived from the input to the start of output, which
// grows to at least 20 bytes.
void CptKeyDerive(uint32_t algorithm, uint32_t length, const void* input, TArray<uint8_t>* output);
