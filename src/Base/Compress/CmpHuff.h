// Canonical Huffman codes of the compressed format: built from frequencies,
// described in the stream with the fixed code-length code, decoded by table.
#pragma once
#include "Base/Compress/CmpIo.h"
#include <cstdint>

constexpr uint32_t HUFF_MAX_BITS     = 31;
constexpr uint32_t HUFF_MAX_SYMBOLS  = 65535;
constexpr uint32_t HUFF_LENGTH_CODES = 256;  // symbols of the code-length code

// Bits looked up at once by the decoder; longer codes walk per-length records.
constexpr uint32_t HUFF_FAST_BITS = 10;

struct HuffCode {
    uint32_t bitCount;
    uint32_t value;
};

// Lengths of the fixed code-length code, indexed by its symbol B.
extern const uint8_t HUFF_LENGTH_CODE_BITS[HUFF_LENGTH_CODES];

// Fills codes[0 .. count) from the frequencies (symbols past the last one that
// occurs get no code) and writes the code's description when writer is given.
void HuffBuild(uint32_t count, const uint32_t freq[], HuffCode codes[], CmpWriter* writer);

inline void HuffEncode(const HuffCode codes[], CmpWriter* writer, uint32_t symbol) {
    CmpWrite(writer, codes[symbol].value, codes[symbol].bitCount);
}

// Gives each symbol its canonical code from its length (length 0: no code,
// except for a lone symbol). False when the lengths over-subscribe the space.
bool HuffAssignCodes(uint32_t count, const uint8_t lengths[], HuffCode codes[]);

struct HuffLongRecord {
    uint32_t lowest;  // lowest code of this length, left-aligned in 32 bits
    uint32_t index;   // long-symbol index of the symbol that has it
    uint32_t length;
};

// Primary entry: symbol in the low 16 bits, bit count above; HUFF_ENTRY_LONG
// marks a code longer than the fast bits.
constexpr uint32_t HUFF_ENTRY_LONG = 0xFFFFFFFF;

struct HuffDecoder {
    uint32_t        primary[1u << HUFF_FAST_BITS];
    HuffLongRecord  records[HUFF_MAX_BITS];
    uint32_t        recordCount;
    uint16_t*       longSymbols;  // by length, then descending code
    uint32_t        longAlloc;
    uint32_t        symbolCount;
};

void HuffDecoderInit(HuffDecoder* decoder);
void HuffDecoderFree(HuffDecoder* decoder);

// Builds the decoding table from lengths; on an error the table is emptied so
// that every decode gives symbol 0 without consuming bits.
bool HuffDecoderBuild(HuffDecoder* decoder, uint32_t count, const uint8_t lengths[]);

// Reads a code description from the stream into the decoder.
bool HuffRead(HuffDecoder* decoder, CmpReader* reader);

// A value that the code leaves unassigned decodes as symbol 0 and consumes
// nothing, as the empty table does.
inline uint32_t HuffDecode(const HuffDecoder* decoder, CmpReader* reader) {
    uint32_t bits = CmpPeek32(reader);
    uint32_t entry = decoder->primary[bits >> (32 - HUFF_FAST_BITS)];
    if (entry != HUFF_ENTRY_LONG) {
        CmpConsume(reader, entry >> 16);
        return entry & 0xFFFF;
    }
    for (uint32_t k = 0; k < decoder->recordCount; ++k) {
        const HuffLongRecord& rec = decoder->records[k];
        if (bits >= rec.lowest) {
            uint32_t offset = (bits - rec.lowest) >> (32 - rec.length);
            if (offset > rec.index)
                return 0;
            CmpConsume(reader, rec.length);
            return decoder->longSymbols[rec.index - offset];
        }
    }
    return 0;
}
