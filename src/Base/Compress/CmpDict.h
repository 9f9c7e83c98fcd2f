// The dictionary coder behind the compression container: LZ77 over a 32 KiB
// window with Huffman-coded blocks, and (method 1) matches into an older copy
// of the same data.
#pragma once
#include "Base/Compress/CmpIo.h"
#include <cstdint>

constexpr uint32_t CMP_MIN_LENGTH     = 3;  // window matches
constexpr uint32_t CMP_MIN_LENGTH_OLD = 6;  // old-copy matches
constexpr uint32_t CMP_MAX_LENGTH     = CMP_MIN_LENGTH + 255;
constexpr uint32_t CMP_MAX_LENGTH_OLD = CMP_MIN_LENGTH_OLD + 255;
constexpr uint32_t CMP_WINDOW         = 32768;
constexpr uint32_t CMP_BLOCK_STEP     = 4096;  // symbols per unit of a block's size field

constexpr uint32_t CMP_LENGTH_CODES       = 29;
constexpr uint32_t CMP_MAIN_SYMBOLS       = 256 + CMP_LENGTH_CODES;      // 285
constexpr uint32_t CMP_MAIN_SYMBOLS_OLD   = 256 + 2 * CMP_LENGTH_CODES;  // 314
constexpr uint32_t CMP_DISTANCE_SYMBOLS   = 32;
constexpr uint32_t CMP_DISTANCE_CODES     = 30;
constexpr uint32_t CMP_DELTA_SYMBOLS      = 124;

// Length codes: base and extra bits of code k; s_codeLength maps a length
// value (match length minus the minimum of its kind) to its code.
extern const uint8_t CMP_LENGTH_BASE[CMP_LENGTH_CODES];
extern const uint8_t CMP_LENGTH_EXTRA[CMP_LENGTH_CODES];
uint32_t CmpLengthCode(uint32_t lengthValue);

// Distance codes (value = distance - 1) and delta classes share one progression.
uint32_t CmpDistanceCode(uint32_t value);
constexpr uint32_t CmpDistanceBase(uint32_t code) {
    return code < 4 ? code : (2u + (code & 1)) << ((code >> 1) - 1);
}
constexpr uint32_t CmpDistanceExtraBits(uint32_t code) {
    return code < 4 ? 0 : (code >> 1) - 1;
}

// Write the header and blocks after the container's method nibble.
void CmpDictCompress(CmpWriter* writer, const uint8_t* source, uint32_t sourceBytes);
void CmpDictCompressOld(CmpWriter* writer, const uint8_t* source, uint32_t sourceBytes,
                        const uint8_t* old, uint32_t oldBytes);

// False for corrupt data; the output then holds what was decoded before it
// (and may hold scratch bytes past it). Without `fast`, every symbol is read
// by the checked loop that otherwise only finishes blocks: the reference the
// tests hold the fast loop to.
bool CmpDictDecompress(uint8_t* output, uint32_t outputBytes, CmpReader* reader, bool fast = true);
bool CmpDictDecompressOld(uint8_t* output, uint32_t outputBytes, CmpReader* reader,
                          const uint8_t* old, uint32_t oldBytes, bool fast = true);
