// Canonical Huffman codes of the compressed format: built from frequencies,
// described in the stream with the fixed code-length code, decoded by table.
#pragma once
#include "Base/Compress/CmpIo.h"
#include <cstdint>

constexpr uint32_t HUFF_MAX_BITS     = 31;
constexpr uint32_t HUFF_MAX_SYMBOLS  = 65535;
constexpr uint32_t HUFF_LENGTH_CODES = 256;  // symbols of the code-length code

// Bits looked up at once by the decoder; longer codes walk per-length records.
constexpr uint32_t HUFF_FAST_BITS = 11;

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

// Primary entry: the bits it consumes in bits 0-5 and the symbol in bits
// 8-23. A PAIR entry holds two literals (bits 8-15 and 16-23) and the first
// one's length in bits 24-27; other single entries hold in bits 24-28 the
// number of extra bits that follow the symbol's code. A LONG entry sends the
// lookup to the records. LITERAL marks a single literal or a pair, STRIDE a
// single literal of the decoder's stride length.
constexpr uint32_t HUFF_ENTRY_BITS    = 0x3F;
constexpr uint32_t HUFF_ENTRY_LONG    = 0x40;
constexpr uint32_t HUFF_ENTRY_PAIR    = 0x80;
constexpr uint32_t HUFF_ENTRY_LITERAL = 0x40000000;
constexpr uint32_t HUFF_ENTRY_STRIDE  = 0x80000000;

struct HuffDecoder {
    uint32_t        primary[1u << HUFF_FAST_BITS];
    HuffLongRecord  records[HUFF_MAX_BITS];
    uint32_t        recordCount;
    uint16_t*       longSymbols;  // by length, then descending code
    uint32_t        longAlloc;
    uint32_t        symbolCount;
    // Set before building: symbols below literalCount are literals, and
    // extraBits[s] (s below extraCount) counts the bits that follow s's code.
    uint32_t        literalCount;
    const uint8_t*  extraBits;
    uint32_t        extraCount;
    uint32_t        strideBits;   // 0, or the length that nearly every literal code has
};

void HuffDecoderInit(HuffDecoder* decoder);
void HuffDecoderFree(HuffDecoder* decoder);

// Builds the decoding table from lengths; on an error the table is emptied so
// that every decode gives symbol 0 without consuming bits.
bool HuffDecoderBuild(HuffDecoder* decoder, uint32_t count, const uint8_t lengths[]);

// Reads a code description from the stream into the decoder.
bool HuffRead(HuffDecoder* decoder, CmpReader* reader);

// Pairs literals whose two codes fit in one lookup, and sets strideBits (and
// marks those entries) when literal codes of one length of at most 8 bits
// cover at least 90% of the code space (data that is noise).
void HuffDecoderPrepareLiterals(HuffDecoder* decoder);

// A code longer than the fast bits, from the next 32 bits. A value that the
// code leaves unassigned gives symbol 0 and a length of 0.
inline uint32_t HuffDecodeLong(const HuffDecoder* decoder, uint32_t bits, uint32_t* length) {
    for (uint32_t k = 0; k < decoder->recordCount; ++k) {
        const HuffLongRecord& rec = decoder->records[k];
        if (bits >= rec.lowest) {
            uint32_t offset = (bits - rec.lowest) >> (32 - rec.length);
            if (offset > rec.index)
                break;
            *length = rec.length;
            return decoder->longSymbols[rec.index - offset];
        }
    }
    *length = 0;
    return 0;
}

// A value that the code leaves unassigned decodes as symbol 0 and consumes
// nothing, as the empty table does.
inline uint32_t HuffDecode(const HuffDecoder* decoder, CmpReader* reader) {
    uint32_t bits = CmpPeek32(reader);
    uint32_t entry = decoder->primary[bits >> (32 - HUFF_FAST_BITS)];
    if (!(entry & (HUFF_ENTRY_LONG | HUFF_ENTRY_PAIR))) {
        CmpConsume(reader, entry & HUFF_ENTRY_BITS);
        return (entry >> 8) & 0xFFFF;
    }
    if (entry & HUFF_ENTRY_PAIR) {
        CmpConsume(reader, (entry >> 24) & 0xF);
        return (entry >> 8) & 0xFF;
    }
    uint32_t length;
    uint32_t symbol = HuffDecodeLong(decoder, bits, &length);
    CmpConsume(reader, length);
    return symbol;
}
