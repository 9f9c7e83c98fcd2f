// The terrain's own bit streams, most significant bit first (the core
// runtime's BitReader is least significant bit first), and the canonical
// Huffman code its height records carry per chunk.
#pragma once
#include <cstddef>
#include <cstdint>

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

void     TrnBitReaderInit(TrnBitReader* r, const void* start, const void* end);
// The top n bits of the window (n <= 32).
uint32_t TrnBitPeek(const TrnBitReader* r, uint32_t n);
void     TrnBitConsume(TrnBitReader* r, uint32_t n);
uint32_t TrnBitRead(TrnBitReader* r, uint32_t n);
void     TrnBitSkipToByte(TrnBitReader* r);
// Real stream bits left in the 32-bit window; 0 once the range is used up.
uint32_t TrnBitValidBits(const TrnBitReader* r);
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
uint32_t TrnHuffmanDecode(const TrnHuffmanDecoder* d, TrnBitReader* r);
// Bits needed to store a symbol of an alphabet of n (1 for n <= 2).
uint32_t TrnHuffmanSymbolBits(uint32_t symbolCount);
