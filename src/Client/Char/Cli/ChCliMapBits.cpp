#include "Client/Char/Cli/ChCliMapBits.h"

#include <algorithm>

#include "Base/Rtl/Assert.h"
#include "Client/Char/Cli/ChCliContext.h"

namespace {

// Sets cells from .. to - 1 (from < to) of a band that starts clear, least
// significant bit first: a mask at each end and whole words between, so that
// a run costs its words, not its cells.
void SetCells(uint32_t* band, uint32_t from, uint32_t to) {
    uint32_t       word = from / 32;
    const uint32_t last = (to - 1) / 32;
    const uint32_t head = ~0u << (from % 32), tail = ~0u >> (31 - (to - 1) % 32);
    if (word == last) {
        band[word] |= head & tail;
        return;
    }
    band[word] |= head;
    while (++word < last)
        band[word] = ~0u;
    band[last] |= tail;
}

// One block's runs into its band of `cells` cells (a multiple of 32), which
// is clear; cells past the band are dropped.
void DecodeBlock(const uint8_t* p, const uint8_t* end, uint32_t* band, uint32_t cells) {
    uint32_t at    = 0;
    bool     first = true, set = false;
    while (p < end && at < cells) {
        uint32_t sum = 0;
        for (;;) {
            const uint8_t byte = *p++;
            sum += byte;
            if (byte < 255 || p >= end)
                break;
        }
        const uint32_t stop = uint32_t(std::min<uint64_t>(uint64_t(at) + sum + !first, cells));
        if (set && stop > at)
            SetCells(band, at, stop);
        at    = stop;
        first = false;
        set   = !set;
    }
    // A word is kept only when its 32 cells are all there: the cells of an
    // incomplete last word stay clear.
    if (at % 32)
        band[at / 32] = 0;
}

bool Test(const BitArray& bits, uint32_t bit) {
    return BitArrayTest(bits, bit);
}

} // namespace

const uint32_t* CharCliGetMapDims() {
    return CharCliGetContext()->mapDims;
}

const TArray<uint32_t>& CharCliGetMapBits() {
    return CharCliGetContext()->mapBits;
}

void CharCliMapDecode() {
    CharCliContext* c = CharCliGetContext();
    const uint32_t  x = c->accumMapInitDims[0], y = c->accumMapInitDims[1];
    ASSERTMSG(!(x % (8 * sizeof(unsigned))), "!(context->accumMapInitDims.x % (8 * sizeof(unsigned)))");
    c->mapDims[0] = x;
    c->mapDims[1] = y;
    const uint32_t words = uint32_t(uint64_t(x) * y / 32);
    c->mapBits.SetCount(0);
    c->mapBits.SetCount(words);
    std::fill(c->mapBits.begin(), c->mapBits.end(), 0u);

    const uint8_t* data  = c->accumMapInitData.Ptr();
    const uint32_t size  = c->accumMapInitData.Count();
    const uint32_t bands = y / CHAR_MAP_BAND_ROWS;
    const uint32_t bandWords = x / 2;  // 16 rows of x cells
    uint64_t       o     = 0;
    for (uint32_t b = 0; b < bands && o + 2 <= size; ++b) {
        const uint32_t length = data[o] | uint32_t(data[o + 1]) << 8;
        const uint64_t start = o + 2, end = std::min<uint64_t>(start + length, size);
        DecodeBlock(data + start, data + end, c->mapBits.Ptr() + uint64_t(b) * bandWords, bandWords * 32);
        o = start + length;
    }
}

void CharCliMapMarkSpan(uint32_t x, uint32_t y, uint32_t count) {
    CharCliContext* c = CharCliGetContext();
    ASSERTMSG(x + count <= c->mapDims[0], "x + markSpanCount <= context->mapDims.x");
    ASSERTMSG(y < c->mapDims[1], "y < context->mapDims.y");
    ASSERTMSG(count, "markSpanCount");
    const uint64_t first = uint64_t(y) * c->mapDims[0] + x;
    for (uint64_t cell = first; cell < first + count; ++cell)
        c->mapBits[uint32_t(cell / 32)] |= 1u << (cell % 32);
}

uint32_t CharCliMissionGetProgress(uint32_t mapId) {
    const CharCliContext* c = CharCliGetContext();
    return (Test(c->mapProgressBits[1], mapId) ? 1 : 0) | (Test(c->mapProgressBits[0], mapId) ? 2 : 0);
}

uint32_t CharCliMissionGetProgressAlt(uint32_t mapId) {
    const CharCliContext* c = CharCliGetContext();
    return (Test(c->mapProgressBits[3], mapId) ? 1 : 0) | (Test(c->mapProgressBits[2], mapId) ? 2 : 0);
}

const BitArray* CharCliGetProgressBitsA() { return &CharCliGetContext()->mapProgressBits[0]; }
const BitArray* CharCliGetProgressBitsB() { return &CharCliGetContext()->mapProgressBits[1]; }
const BitArray* CharCliGetProgressBitsC() { return &CharCliGetContext()->mapProgressBits[2]; }
const BitArray* CharCliGetProgressBitsD() { return &CharCliGetContext()->mapProgressBits[3]; }
const BitArray* CharCliGetMapExtraBits() { return &CharCliGetContext()->mapExtraBits; }
const BitArray* CharCliGetMapUnlockBits() { return &CharCliGetContext()->mapUnlockBits; }

void CharCliGetPendingMove(uint32_t out[4]) {
    const CharCliPosition& p = CharCliGetContext()->pendingMove;
    out[0] = p.x, out[1] = p.y, out[2] = p.plane, out[3] = p.hint;
}
