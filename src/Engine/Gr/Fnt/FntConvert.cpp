// The converters from band coverage to page pixels, one per pixel size and
// effect. Each reads the ramp once per pixel; the effects only choose which
// sub-ramp the pixel's coverage indexes.
#include <algorithm>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Fnt/FntColor.h"

namespace {

using FntConvertProc = void (*)(uint8_t* dest, uint32_t destPitch, const uint8_t* src, Coord2u dims,
                                const uint32_t* ramp);

struct FntConverter {
    uint32_t       bytes;
    uint32_t       effects;
    FntConvertProc Convert;
};

// Source rows are packed: dims.x coverage bytes each.
struct Src {
    const uint8_t* p;
    Coord2u        d;
    // Anything outside the band reads as 0, so the effects need no edge cases; signed 64-bit
    // arguments let x - 1 go below 0.
    uint32_t At(int64_t x, int64_t y) const {
        return x < 0 || y < 0 || x >= d.x || y >= d.y ? 0 : p[y * d.x + x];
    }
};

// Takes the stronger of the pixel and its left neighbour, which widens strokes by one column to
// the right.
uint32_t Bold(const Src& s, uint32_t x, uint32_t y) {
    return std::max(s.At(x, y), s.At(int64_t(x) - 1, y));
}

uint32_t Inverse(const Src& s, uint32_t x, uint32_t y) {
    return 255 - s.At(x, y);
}

// The coverage within `r` pixels each way, pixels outside the band left out.
uint32_t NeighbourSum(const Src& s, uint32_t x, uint32_t y, int64_t r) {
    uint32_t sum = 0;
    for (int64_t dy = -r; dy <= r; ++dy)
        for (int64_t dx = -r; dx <= r; ++dx)
            sum += s.At(x + dx, y + dy);
    return sum;
}

// Sums the 3 x 3 block, the pixel included, and lets the total choose the strength of the black:
// 300 gives 300 / 32 + 1 = sub-ramp 10, shadow coverage 144. From 512 up it stays at sub-ramp 16;
// below 2 the plain sub-ramp is used.
uint32_t Outline(const Src& s, uint32_t x, uint32_t y) {
    const uint32_t sum = NeighbourSum(s, x, y, 1);
    const uint32_t c = s.At(x, y);
    if (sum >= 512)
        return 256 * 16 + c;
    if (sum >= 2)
        return 256 * (sum / 32 + 1) + c;
    return c;
}

// A neighbour of 200 gives sub-ramp 200 / 16 + 1 = 13, shadow coverage 192. The largest index, 16
// * 256 + 255, is the ramp's last entry.
uint32_t ShadowOf(uint32_t n, uint32_t c) {
    return n ? 256 * (n / 16 + 1) + c : c;
}

// Looking up and to the left puts the shadow below and to the right of the glyph.
uint32_t Shadow(const Src& s, uint32_t x, uint32_t y) {
    return ShadowOf(s.At(int64_t(x) - 1, int64_t(y) - 1), s.At(x, y));
}

// Looks the opposite way, so the shadow lies above and to the left.
uint32_t ReverseShadow(const Src& s, uint32_t x, uint32_t y) {
    return ShadowOf(s.At(int64_t(x) + 1, int64_t(y) + 1), s.At(x, y));
}

// Works like Outline over 5 x 5 pixels on a wider scale: a sum of 1000 gives 1000 / 192 + 1 =
// sub-ramp 6, sums below 12 stay plain, and 3072 or more gives sub-ramp 16.
uint32_t Glow(const Src& s, uint32_t x, uint32_t y) {
    const uint32_t sum = NeighbourSum(s, x, y, 2);
    const uint32_t c = s.At(x, y);
    if (sum / 12 >= 256)
        return 256 * 16 + c;
    if (sum / 12 >= 1)
        return 256 * (sum / 192 + 1) + c;
    return c;
}

template <class Pixel, uint32_t (*Index)(const Src&, uint32_t, uint32_t)>
void Convert(uint8_t* dest, uint32_t destPitch, const uint8_t* src, Coord2u dims, const uint32_t* ramp) {
    const Src s = {src, dims};
    for (uint32_t y = 0; y < dims.y; ++y) {
        // destPitch counts pixels, not bytes. The cast to Pixel below keeps the low bits of a ramp
        // entry, so the packer must put small formats there.
        Pixel* row = reinterpret_cast<Pixel*>(dest) + size_t(y) * destPitch;
        for (uint32_t x = 0; x < dims.x; ++x)
            row[x] = Pixel(ramp[Index(s, x, y)]);
    }
}

// The plain rows without neighbour lookups: the common case.
template <class Pixel>
void ConvertPlain(uint8_t* dest, uint32_t destPitch, const uint8_t* src, Coord2u dims, const uint32_t* ramp) {
    for (uint32_t y = 0; y < dims.y; ++y) {
        Pixel*         row = reinterpret_cast<Pixel*>(dest) + size_t(y) * destPitch;
        const uint8_t* in = src + size_t(y) * dims.x;
        for (uint32_t x = 0; x < dims.x; ++x)
            row[x] = Pixel(ramp[in[x]]);
    }
}

// The registry: the first row of a key is the one used (some keys were
// registered twice with the same converter).
const FntConverter s_converters[] = {
    {1, 0, ConvertPlain<uint8_t>},
    {2, 0, ConvertPlain<uint16_t>},
    {4, 0, ConvertPlain<uint32_t>},
    {4, 0, ConvertPlain<uint32_t>},
    {2, FONT_EFFECT_BOLD, Convert<uint16_t, Bold>},
    {1, FONT_EFFECT_INVERSE, Convert<uint8_t, Inverse>},
    {2, FONT_EFFECT_INVERSE, Convert<uint16_t, Inverse>},
    {4, FONT_EFFECT_INVERSE, Convert<uint32_t, Inverse>},
    {4, FONT_EFFECT_INVERSE, Convert<uint32_t, Inverse>},
    {2, FONT_EFFECT_OUTLINE, Convert<uint16_t, Outline>},
    {1, FONT_EFFECT_SHADOW, Convert<uint8_t, Shadow>},
    {2, FONT_EFFECT_SHADOW, Convert<uint16_t, Shadow>},
    {4, FONT_EFFECT_SHADOW, Convert<uint32_t, Shadow>},
    {4, FONT_EFFECT_SHADOW, Convert<uint32_t, Shadow>},
    {2, FONT_EFFECT_REVERSE_SHADOW, Convert<uint16_t, ReverseShadow>},
    {2, FONT_EFFECT_GLOW, Convert<uint16_t, Glow>},
};
static_assert(sizeof(s_converters) / sizeof(s_converters[0]) == 16);

// The whole effect value must match, so a combination such as bold with shadow finds nothing.
const FntConverter* Lookup(uint32_t bytes, uint32_t effects) {
    for (const FntConverter& c : s_converters)
        if (c.bytes == bytes && c.effects == effects)
            return &c;
    return nullptr;
}

}  // namespace

void FontConvert(uint8_t* const* pageLevels, Coord2u pos, uint32_t pageWidth,
                 uint8_t* const* bandLevels, Coord2u bandDims, uint32_t levels, uint32_t effects,
                 const uint32_t* ramp, uint32_t bytesPerPixel) {
    ASSERTMSG(pageWidth >= bandDims.x, "destWidth >= bandDims.x");
    const uint32_t      masked = effects & FONT_EFFECT_MASK;
    const FntConverter* conv = Lookup(bytesPerPixel, masked);
    // Falls back to the plain converter of the same pixel size; a size other than 1, 2 or 4 has
    // none and trips the assert.
    if (!conv) {
        LogMsg(LOG_ERROR, "FontConvert(): No converter available for effects 0x%x", masked);
        conv = Lookup(bytesPerPixel, 0);
    }
    ASSERTMSG(conv, "conv");
    // Each level is converted from its own coverage, so a one-pixel effect at level n spans 2^n
    // pixels of level 0.
    for (uint32_t n = 0; n < levels; ++n) {
        const uint32_t pitch = std::max(pageWidth >> n, 1u);
        // The position halves with each level: a band at row 32 of a 256-wide page with 4-byte
        // pixels starts, at level 2, at row 8 with pitch 64, which is byte 2048.
        uint8_t* dest = pageLevels[n] + size_t(bytesPerPixel) * ((size_t(pos.y >> n)) * pitch + (pos.x >> n));
        const Coord2u dims = {std::max(bandDims.x >> n, 1u), std::max(bandDims.y >> n, 1u)};
        conv->Convert(dest, pitch, bandLevels[n], dims, ramp);
    }
}
