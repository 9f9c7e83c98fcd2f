/*
 * Implements the larger routines of a bit reader and writer that go from the top bit of each byte
 * down, and of a canonical Huffman code read through them. Setting up a decoder takes a fixed
 * order: TrnHuffmanTableInit sets the alphabet and length limit, TrnHuffmanTableRead checks and
 * fills the counts and symbols, and TrnHuffmanDecoderInit derives the lookup arrays. The writer
 * gathers bits in a 32-bit accumulator and needs a final TrnBitFlush to put out a part-filled
 * word.
 */
#include "Engine/Map/Terrain/TrnBitStore.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Base/Rtl/Assert.h"

void TrnBitReaderInit(TrnBitReader* r, const void* start, const void* end) {
    r->start  = static_cast<const uint8_t*>(start);
    r->next   = r->start;
    r->end    = static_cast<const uint8_t*>(end);
    r->buffer = 0;
    r->loaded = 0;
    r->used   = 0;
    r->total  = uint64_t(r->end - r->start) * 8;
    TrnBitRefill(r);
}

// The total is a multiple of 8, so the bits left modulo 8 reach the next boundary: at bit 13 of
// 40, 27 % 8 = 3 leads to 16.
void TrnBitSkipToByte(TrnBitReader* r) {
    if (r->used < r->total)
        TrnBitConsume(r, uint32_t((r->total - r->used) % 8));
}

size_t TrnBitBytesUsed(const TrnBitReader* r) {
    return size_t((std::min(r->used, r->total) + 7) / 8);
}

void TrnBitWriterInit(TrnBitWriter* w, void* start, void* end) {
    w->start    = static_cast<uint8_t*>(start);
    w->next     = w->start;
    w->end      = static_cast<uint8_t*>(end);
    w->acc      = 0;
    w->freeBits = 32;
}

namespace {

void StoreBytes(TrnBitWriter* w, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes && w->next < w->end; ++i)
        *w->next++ = uint8_t(w->acc >> (24 - 8 * i));
    w->acc      = 0;
    w->freeBits = 32;
}

}  // namespace

void TrnBitWrite(TrnBitWriter* w, uint32_t n, uint32_t value) {
    ASSERTMSG(n < 32, "bitCount < 8 * sizeof(dword)");
    ASSERTMSG(!(value & ~((1u << n) - 1)), "!(value & ~((1 << bitCount) - 1))");
    if (n == 0)
        return;
    if (n <= w->freeBits) {
        w->acc |= value << (w->freeBits - n);
        w->freeBits -= n;
        if (w->freeBits == 0)
            StoreBytes(w, 4);
        return;
    }
    // The value straddles two words. With 5 bits free and n = 12, low is 7: the top 5 bits
    // complete this word and the other 7 start the next, leaving 25 free.
    uint32_t low = n - w->freeBits;  // 1 to 30
    w->acc |= value >> low;
    StoreBytes(w, 4);
    w->acc      = value << (32 - low);
    w->freeBits = 32 - low;
}

// Pads the last byte with zero bits; an empty accumulator writes nothing.
void TrnBitFlush(TrnBitWriter* w) {
    StoreBytes(w, (32 - w->freeBits + 7) / 8);
}

uint32_t TrnHuffmanSymbolBits(uint32_t symbolCount) {
    return symbolCount <= 2 ? 1 : uint32_t(std::bit_width(symbolCount - 1));
}

void TrnHuffmanTableInit(TrnHuffmanTable* t, uint32_t symbolCount, uint32_t maxLength) {
    ASSERT(symbolCount >= 1 && symbolCount <= TRN_HUFF_MAX_SYMBOLS);
    ASSERT(maxLength >= 1 && maxLength <= TRN_HUFF_MAX_LENGTH);
    std::memset(t, 0, sizeof *t);
    t->symbolCount = symbolCount;
    t->maxLength   = maxLength;
}

bool TrnHuffmanTableRead(TrnHuffmanTable* t, TrnBitReader* r, uint32_t countWidthBits) {
    uint32_t countBits = TrnBitRead(r, countWidthBits) + 1;
    if (countBits > TRN_HUFF_MAX_COUNT_BITS)
        return false;
    // Kraft's sum in units of 2^-L: an over-subscribed table would hand out
    // codes of 2^len or more and overrun the fast table.
    uint64_t kraft = 0;
    uint64_t total = 0;
    for (uint32_t len = 1; len <= t->maxLength; ++len) {
        uint32_t count = TrnBitRead(r, countBits);
        t->counts[len] = count;
        total += count;
        kraft += uint64_t(count) << (t->maxLength - len);
        // Tested inside the loop to stop early. For L = 3, three codes of length 1 weigh 3 << 2 =
        // 12, above the limit of 8.
        if (total > t->symbolCount || kraft > (uint64_t(1) << t->maxLength))
            return false;
    }
    if (TrnBitExhausted(r))
        return false;
    t->counts[0] = 0;
    t->total     = uint32_t(total);
    uint32_t symbolBits = TrnHuffmanSymbolBits(t->symbolCount);
    for (uint32_t i = 0; i < t->total; ++i) {
        uint32_t symbol = TrnBitRead(r, symbolBits);
        if (symbol >= t->symbolCount)
            return false;
        t->symbols[i] = uint16_t(symbol);
    }
    return true;
}

// Codes count up within a length and double on moving to the next. One code of length 1, one of 2
// and two of 3 give 0, 10, 110 and 111. A short code owns the 8-bit prefixes that begin with it:
// 110 fills fast entries 192 to 223.
void TrnHuffmanDecoderInit(TrnHuffmanDecoder* d, const TrnHuffmanTable* t) {
    d->table = t;
    std::memset(d->length, 0, sizeof d->length);
    std::memset(d->fast, 0, sizeof d->fast);
    uint32_t code  = 0;
    uint32_t index = 0;
    for (uint32_t len = 1; len <= t->maxLength; ++len) {
        uint32_t count    = t->counts[len];
        d->firstIndex[len] = index;
        d->firstCode[len]  = code;
        d->lastCode[len]   = count ? int64_t(code) + count - 1 : -1;
        for (uint32_t k = 0; k < count; ++k, ++index, ++code) {
            uint32_t symbol  = t->symbols[index];
            d->code[symbol]   = code;
            d->length[symbol] = uint8_t(len);
            if (len <= TRN_HUFF_FAST_BITS) {
                uint32_t span = 1u << (TRN_HUFF_FAST_BITS - len);
                ASSERTMSG(code < (1u << len), "code < 1 << len");
                for (uint32_t e = code * span; e < code * span + span; ++e)
                    d->fast[e] = {uint16_t(symbol), uint8_t(len)};
            }
        }
        code <<= 1;
    }
}

uint32_t TrnHuffmanDecodeLong(const TrnHuffmanDecoder* d, TrnBitReader* r) {
    uint32_t b = TrnBitPeek(r, TRN_HUFF_FAST_BITS);
    TrnBitConsume(r, TRN_HUFF_FAST_BITS);
    const TrnHuffmanTable* t = d->table;
    uint64_t v = b;
    for (uint32_t len = TRN_HUFF_FAST_BITS + 1; len <= t->maxLength; ++len) {
        v = 2 * v + TrnBitRead(r, 1);
        // Shorter codes have already been ruled out, so comparing with the last code of this
        // length is enough to recognise a match. Bits that match no code give symbol 0.
        if (d->lastCode[len] != -1 && v <= uint64_t(d->lastCode[len])) {
            uint64_t index = d->firstIndex[len] + v - d->firstCode[len];
            return index < t->total ? t->symbols[index] : 0;
        }
    }
    return 0;
}
