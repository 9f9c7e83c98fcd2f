#include "Client/Char/Cli/ChCliMapBits.h"

#include <algorithm>

#include "Base/Rtl/Assert.h"
#include "Client/Char/Cli/ChCliContext.h"

namespace {

// Words a run writes past its first one whatever its length, when the band
// has them: a short run (most are) then costs no branch on its length.
constexpr uint32_t FILL_AHEAD = 3;

// Gives cells from .. to - 1 of a band of `words` words the run's value (0
// or all ones), least significant bit first. The cells below `from` stay;
// those from `to` on up to FILL_AHEAD words past `from`'s word may be
// written too, for the next run (or the block's end) to put right.
void FillRun(uint32_t* band, uint32_t words, uint32_t from, uint32_t to, uint32_t value) {
    const uint32_t first = from / 32, last = std::min(to / 32, words - 1);
    const uint32_t upper = ~0u << (from % 32);
    band[first] = (band[first] & ~upper) | (value & upper);
    uint32_t w = first + 1;
    if (first + FILL_AHEAD < words) {
        static_assert(FILL_AHEAD == 3);
        band[w] = band[w + 1] = band[w + 2] = value;
        w += FILL_AHEAD;
    }
    for (; w <= last; ++w)
        band[w] = value;
}

// One block's runs into its band of `words` words; cells past the band are
// dropped.
void DecodeBlock(const uint8_t* p, const uint8_t* end, uint32_t* band, uint32_t words) {
    const uint32_t cells = words * 32;
    uint32_t       at    = 0;
    uint32_t       value = 0;  // the run's: clear first
    bool           first = true;
    while (p < end && at < cells) {
        uint32_t sum = 0;
        for (;;) {
            const uint8_t byte = *p++;
            sum += byte;
            if (byte < 255 || p >= end)
                break;
        }
        const uint32_t stop = uint32_t(std::min<uint64_t>(uint64_t(at) + sum + !first, cells));
        FillRun(band, words, at, stop, value);
        at    = stop;
        first = false;
        value = ~value;
    }
    // From `at` on every cell is clear, and a word is kept only when its 32
    // cells are all there: the incomplete last word and the words the last
    // runs wrote ahead are cleared.
    for (uint32_t w = at / 32; w < std::min(words, at / 32 + FILL_AHEAD + 1); ++w)
        band[w] = 0;
}

bool Test(const BitArray& bits, uint32_t bit) {
    return BitArrayTest(bits, bit);
}

void DecodeImage(CharCliContext* c, const uint32_t dims[2], const TArray<uint8_t>& image) {
    const uint32_t x = dims[0], y = dims[1];
    ASSERTMSG(!(x % (8 * sizeof(unsigned))), "!(context->accumMapInitDims.x % (8 * sizeof(unsigned)))");
    c->mapDims[0] = x;
    c->mapDims[1] = y;
    const uint32_t words = uint32_t(uint64_t(x) * y / 32);
    c->mapBits.SetCount(0);
    c->mapBits.SetCount(words);
    std::fill(c->mapBits.begin(), c->mapBits.end(), 0u);

    const uint8_t* data  = image.Ptr();
    const uint32_t size  = image.Count();
    const uint32_t bands = y / CHAR_MAP_BAND_ROWS;
    const uint32_t bandWords = x / 2;  // 16 rows of x cells
    uint64_t       o     = 0;
    for (uint32_t b = 0; b < bands && o + 2 <= size; ++b) {
        const uint32_t length = data[o] | uint32_t(data[o + 1]) << 8;
        const uint64_t start = o + 2, end = std::min<uint64_t>(start + length, size);
        DecodeBlock(data + start, data + end, c->mapBits.Ptr() + uint64_t(b) * bandWords, bandWords);
        o = start + length;
    }
}

// The map as its readers see it: an image set and not decoded yet is
// decoded now, and its bytes freed.
CharCliContext* Settled() {
    CharCliContext* c = CharCliGetContext();
    if (c->mapImagePending) {
        c->mapImagePending = false;
        DecodeImage(c, c->mapImageDims, c->mapImageData);
        c->mapImageData.Clear();
    }
    return c;
}

} // namespace

const uint32_t* CharCliGetMapDims() {
    return Settled()->mapDims;
}

const TArray<uint32_t>& CharCliGetMapBits() {
    return Settled()->mapBits;
}

void CharCliMapDecode() {
    CharCliContext* c  = CharCliGetContext();
    c->mapImagePending = false;
    c->mapImageData.Clear();
    DecodeImage(c, c->accumMapInitDims, c->accumMapInitData);
}

void CharCliMapSetImage() {
    CharCliContext* c = CharCliGetContext();
    std::swap(c->mapImageData, c->accumMapInitData);
    c->accumMapInitData.Clear();
    c->mapImageDims[0] = c->accumMapInitDims[0];
    c->mapImageDims[1] = c->accumMapInitDims[1];
    c->mapImagePending = true;
}

void CharCliMapMarkSpan(uint32_t x, uint32_t y, uint32_t count) {
    CharCliContext* c = Settled();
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
