// The terrain's own bit streams, most significant bit first (the core
// runtime's BitReader is least significant bit first), and the canonical
// Huffman code its height records carry per chunk.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Base/Rtl/Assert.h"

// Reads [start, end) without owning it; bits past the end read as 0.
struct TrnBitReader {
    const uint8_t* start;
    const uint8_t* next;    // next byte to load
    const uint8_t* end;
    uint64_t       buffer;  // loaded stream bits from bit 63 down
    uint32_t       loaded;  // bits in buffer, zero padding past the end included
    uint64_t       used;    // bits consumed since start
    uint64_t       total;   // real bits in the range
};

// Keeps at least 33 bits in the buffer so a 32-bit peek never needs a load;
// loads come in bursts, once the buffer is down to 32 bits.
inline void TrnBitRefill(TrnBitReader* r) {
    if (r->loaded > 32)
        return;
    if (r->end - r->next >= 4) {
        uint32_t word = uint32_t(r->next[0]) << 24 | uint32_t(r->next[1]) << 16 |
                        uint32_t(r->next[2]) << 8 | r->next[3];
        r->buffer |= uint64_t(word) << (32 - r->loaded);
        r->next += 4;
        r->loaded += 32;
    }
    while (r->loaded <= 56) {
        uint64_t byte = r->next < r->end ? *r->next++ : 0;
        r->buffer |= byte << (56 - r->loaded);
        r->loaded += 8;
    }
}

void TrnBitReaderInit(TrnBitReader* r, const void* start, const void* end);

// The top n bits of the window (n <= 32).
inline uint32_t TrnBitPeek(const TrnBitReader* r, uint32_t n) {
    ASSERTMSG(n <= 32, "bitCount <= 32");
    return n ? uint32_t(r->buffer >> (64 - n)) : 0;
}

inline void TrnBitConsume(TrnBitReader* r, uint32_t n) {
    ASSERTMSG(n < 32, "bitCount < 8 * sizeof(dword)");
    r->buffer <<= n;
    r->loaded -= n;
    r->used += n;
    TrnBitRefill(r);
}

inline uint32_t TrnBitRead(TrnBitReader* r, uint32_t n) {
    ASSERTMSG(n >= 1, "bitCount");
    uint32_t v = TrnBitPeek(r, n);
    TrnBitConsume(r, n);
    return v;
}

void TrnBitSkipToByte(TrnBitReader* r);
// Real stream bits left in the 32-bit window; 0 once the range is used up.
inline uint32_t TrnBitValidBits(const TrnBitReader* r) {
    return r->used >= r->total ? 0 : uint32_t(r->total - r->used < 32 ? r->total - r->used : 32);
}
// Consumed bits rounded up to whole bytes, never past the range.
size_t   TrnBitBytesUsed(const TrnBitReader* r);
inline bool TrnBitExhausted(const TrnBitReader* r) { return TrnBitValidBits(r) == 0; }

// Writes into [start, end); bits past the end are dropped.
struct TrnBitWriter {
    uint8_t* start;
    uint8_t* next;
    uint8_t* end;
    uint32_t acc;       // filled from bit 31 down
    uint32_t freeBits;  // 32 when empty
};

void TrnBitWriterInit(TrnBitWriter* w, void* start, void* end);
void TrnBitWrite(TrnBitWriter* w, uint32_t n, uint32_t value);
void TrnBitFlush(TrnBitWriter* w);

constexpr uint32_t TRN_HUFF_MAX_SYMBOLS    = 1024;
constexpr uint32_t TRN_HUFF_MAX_LENGTH     = 24;
constexpr uint32_t TRN_HUFF_MAX_COUNT_BITS = 31;
constexpr uint32_t TRN_HUFF_FAST_BITS      = 8;

struct TrnHuffmanTable {
    uint32_t symbolCount;  // N
    uint32_t maxLength;    // L
    uint32_t counts[TRN_HUFF_MAX_LENGTH + 1];  // codes per length; counts[0] is 0
    uint32_t total;        // T
    uint16_t symbols[TRN_HUFF_MAX_SYMBOLS];    // in code order
};

struct TrnHuffmanDecoder {
    const TrnHuffmanTable* table;
    uint32_t code[TRN_HUFF_MAX_SYMBOLS];   // per symbol of the list
    uint8_t  length[TRN_HUFF_MAX_SYMBOLS]; // 0 for a symbol not in the list
    struct Fast {
        uint16_t symbol;
        uint8_t  length;  // 0: no code of up to 8 bits covers this prefix
    } fast[1u << TRN_HUFF_FAST_BITS];
    uint32_t firstIndex[TRN_HUFF_MAX_LENGTH + 1];
    uint32_t firstCode[TRN_HUFF_MAX_LENGTH + 1];
    int64_t  lastCode[TRN_HUFF_MAX_LENGTH + 1];  // -1 when the length has no codes
};

void TrnHuffmanTableInit(TrnHuffmanTable* t, uint32_t symbolCount, uint32_t maxLength);
// Fails on a stream that ends inside the counts, a count width over 31 bits,
// more codes than symbols, counts that over-subscribe the code space, or a
// listed symbol outside the alphabet.
bool TrnHuffmanTableRead(TrnHuffmanTable* t, TrnBitReader* r, uint32_t countWidthBits);
// The table must have passed TrnHuffmanTableRead's checks (or been built to
// satisfy them) and outlive the decoder.
void     TrnHuffmanDecoderInit(TrnHuffmanDecoder* d, const TrnHuffmanTable* t);
// Codes longer than the fast table's, walked bit by bit.
uint32_t TrnHuffmanDecodeLong(const TrnHuffmanDecoder* d, TrnBitReader* r);
inline uint32_t TrnHuffmanDecode(const TrnHuffmanDecoder* d, TrnBitReader* r) {
    const TrnHuffmanDecoder::Fast& fast = d->fast[TrnBitPeek(r, TRN_HUFF_FAST_BITS)];
    if (!fast.length)
        return TrnHuffmanDecodeLong(d, r);
    TrnBitConsume(r, fast.length);
    return fast.symbol;
}
// Bits needed to store a symbol of an alphabet of n (1 for n <= 2).
uint32_t TrnHuffmanSymbolBits(uint32_t symbolCount);
