// Account digests and the process's source of unpredictable bytes.
#pragma once
#include <cstdint>

constexpr uint32_t GM_DIGEST_BYTES         = 20;
constexpr uint32_t GM_PASSWORD_MAX_CHARS   = 100;
constexpr uint32_t GM_ACCOUNT_NAME_MAX_CHARS = 63;

// SHA-1 of the password (at most 100 units) followed by the account name (at
// most 63 units, A-Z folded to a-z), both as little-endian UTF-16 without terminators.
void GmPasswordDigest(const char16_t accountName[], const char16_t password[],
                      uint8_t digest[GM_DIGEST_BYTES]);

// SHA-1 of the two values (little-endian) and the digest: binds a digest to one exchange.
void GmPasswordProof(uint32_t first, uint32_t second, const uint8_t digest[GM_DIGEST_BYTES],
                     uint8_t proof[GM_DIGEST_BYTES]);

// A password the servers take: longer than six characters.
bool GmPasswordIsValid(const char16_t password[]);

// Mixes the buffer's current content into the pool and combines fresh bytes
// onto it; any thread may draw.
void GmRandomBytes(uint32_t count, void* buffer);
void GmRandomDword(void* buffer);
