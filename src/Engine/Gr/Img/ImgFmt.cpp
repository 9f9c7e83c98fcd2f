/*
 * Answers questions about pixel formats from one constant table and computes level counts and
 * sizes from it. Masks and packed conversions share one model: channels are laid from bit 0 upward
 * in the order ChannelOrder gives, each as wide as the table says, with a running shift.
 * Conversion widens each channel to 8 bits, adjusts between luminance and colour, then narrows
 * into the destination. Luminance travels in the red channel throughout.
 */
#include "Engine/Gr/Img/ImgFmt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Img/ImgPrec.h"

namespace {

struct FormatRow {
    uint32_t          flags;
    ImgFmtInfo        info;
    ImgFmtChannelBits widths;
    const char16_t*   name;
};

// Indexed by EGrFormat, so the rows must follow the enumeration. The flags combine the IMG_FMT
// bits: 0xb2 is packed colour 0x2, colour 0x10, alpha 0x20 and multi-bit alpha 0x80. The widths
// run blue, green, red, alpha.
constexpr FormatRow s_formats[GR_FORMATS] = {
    {0xb2, {32, 8, 0}, {8, 8, 8, 8}, u"ARGB 8888"},
    {0x12, {32, 8, 0}, {8, 8, 8, 0}, u"XRGB 8888"},
    {0xb2, {16, 4, 0}, {4, 4, 4, 4}, u"ARGB 4444"},
    {0x72, {16, 1, 0}, {5, 5, 5, 1}, u"ARGB 1555"},
    {0x12, {24, 0, 0}, {8, 8, 8, 0}, u"RGB 888"},
    {0x12, {16, 0, 0}, {5, 6, 5, 0}, u"RGB 565"},
    {0x12, {16, 0, 0}, {5, 5, 5, 0}, u"RGB 555"},
    {0x100, {32, 0, 0}, {0, 0, 32, 0}, u"R 32F"},
    {0x1a4, {16, 8, 8}, {0, 0, 8, 8}, u"AL 88"},
    {0x1a4, {8, 4, 4}, {0, 0, 4, 4}, u"AL 44"},
    {0x1a4, {8, 8, 8}, {0, 0, 8, 0}, u"AL 8"},
    {0x104, {8, 0, 8}, {0, 0, 8, 0}, u"L 8"},
    {0xa2, {8, 8, 0}, {0, 0, 0, 8}, u"A 8"},
    {0x78, {8, 1, 0}, {0, 0, 0, 0}, u"P 8"},
    {0x400, {16, 0, 0}, {0, 0, 0, 0}, u"VU 88"},
    {0x71, {4, 1, 0}, {0, 0, 0, 0}, u"DXT1"},
    {0xb1, {8, 4, 0}, {0, 0, 0, 0}, u"DXT2"},
    {0xb1, {8, 4, 0}, {0, 0, 0, 0}, u"DXT3"},
    {0xb1, {8, 4, 0}, {0, 0, 0, 0}, u"DXT4"},
    {0xb1, {8, 4, 0}, {0, 0, 0, 0}, u"DXT5"},
    {0xa1, {4, 4, 0}, {0, 0, 0, 0}, u"DXTA"},
    {0x11, {8, 0, 0}, {0, 0, 0, 0}, u"DXTL"},
    {0x201, {8, 0, 0}, {0, 0, 0, 0}, u"DXTN"},
    {0x100, {32, 0, 0}, {24, 8, 0, 0}, u"INTZ"},
    {0x8b2, {32, 8, 0}, {8, 8, 8, 8}, u"ABGR 8888"},
    {0x812, {24, 0, 0}, {8, 8, 8, 0}, u"BGR 888"},
    {0x400, {16, 0, 0}, {8, 8, 0, 0}, u"UV 88"},
};

constexpr uint32_t PACKED = IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE;

enum Channel { CH_BLUE, CH_GREEN, CH_RED, CH_ALPHA, CH_COUNT };

// Channels from bit 0 upward: blue, green, red, alpha, or red first for the
// formats that keep red in the low bits.
void ChannelOrder(EGrFormat format, Channel order[CH_COUNT]) {
    // For RGB 565 this puts blue in bits 0-4, green in 5-10 and red in 11-15; with IMG_FMT_RED_LOW
    // red and blue change places.
    bool redLow = s_formats[format].flags & IMG_FMT_RED_LOW;
    order[0] = redLow ? CH_RED : CH_BLUE;
    order[1] = CH_GREEN;
    order[2] = redLow ? CH_BLUE : CH_RED;
    order[3] = CH_ALPHA;
}

uint32_t ChannelWidth(EGrFormat format, Channel c) {
    const ImgFmtChannelBits& w = s_formats[format].widths;
    switch (c) {
        case CH_BLUE:  return w.blue;
        case CH_GREEN: return w.green;
        case CH_RED:   return w.red;
        case CH_ALPHA: return w.alpha;
        default:       NO_VALID_CASE(c);
    }
}

// An absent channel reads as 255, so a format without alpha comes out opaque and an alpha-only one
// white.
uint32_t Widen(uint32_t value, uint32_t width) {
    switch (width) {
        case 0: return 255;
        case 1: return value ? 255 : 0;
        case 4: return ImgPrec4To8(value);
        case 5: return ImgPrec5To8(value);
        case 6: return ImgPrec6To8(value);
        case 8: return value;
        default: NO_VALID_CASE(width);
    }
}

// One bit keeps the top bit, so 127 gives 0 and 128 gives 1.
uint32_t Narrow(uint32_t value, uint32_t width) {
    switch (width) {
        case 0: return 0;
        case 1: return value >> 7;
        case 4: return ImgPrec8To4(value);
        case 5: return ImgPrec8To5(value);
        case 6: return ImgPrec8To6(value);
        case 8: return value;
        default: NO_VALID_CASE(width);
    }
}

}  // namespace

// GR_FORMATS doubles as "no format" and would index past the table, so it must not be passed to
// this or the other lookups.
uint32_t ImgFmtClassify(EGrFormat format) {
    ASSERT(format < GR_FORMATS);
    return s_formats[format].flags;
}

uint32_t ImgFmtGetBitsPerPixel(EGrFormat format) {
    ASSERT(format < GR_FORMATS);
    return s_formats[format].info.bitsPerPixel;
}

uint32_t ImgFmtGetAlphaBits(EGrFormat format) {
    ASSERT(format < GR_FORMATS);
    return s_formats[format].info.alphaBits;
}

// The reference points into the constant table and stays valid for the whole run.
const ImgFmtInfo& ImgFmtGetInfo(EGrFormat format) {
    ASSERT(format < GR_FORMATS);
    return s_formats[format].info;
}

ImgFmtChannelBits ImgFmtGetChannelBits(EGrFormat format) {
    ASSERT(format < GR_FORMATS);
    return s_formats[format].widths;
}

Coord2u ImgFmtGetBlockSize(EGrFormat format) {
    ASSERT(format < GR_FORMATS);
    return (s_formats[format].flags & IMG_FMT_COMPRESSED) ? Coord2u{4, 4} : Coord2u{1, 1};
}

const char16_t* ImgFmtGetName(EGrFormat format) {
    ASSERT(format < GR_FORMATS);
    return s_formats[format].name;
}

const ImgFmtMasks& ImgFmtGetMasks(ImgFmtMasks* masks, EGrFormat format) {
    ASSERT(format < GR_FORMATS);
    // Luminance and alpha share the same byte here, which a list of consecutive widths cannot
    // express.
    if (format == GR_FORMAT_AL_8) {
        *masks = {0, 0, 0xff, 0xff};
        return *masks;
    }
    // The table holds zero widths for this format, so its two masks are given directly.
    if (format == GR_FORMAT_VU_88) {
        *masks = {0, 0xff00, 0xff, 0};
        return *masks;
    }
    uint32_t m[CH_COUNT] = {};
    Channel  order[CH_COUNT];
    ChannelOrder(format, order);
    uint32_t shift = 0;
    for (Channel c : order) {
        uint32_t width = ChannelWidth(format, c);
        m[c] = width ? MathBitMaskCreate(width) << shift : 0;
        shift += width;
    }
    *masks = {m[CH_BLUE], m[CH_GREEN], m[CH_RED], m[CH_ALPHA]};
    // This is the caller's own structure, so the reference lives only as long as `masks` does.
    return *masks;
}

EGrFormat ImgFmtFindByMasks(const ImgFmtMasks& masks, bool luminance) {
    uint32_t wanted = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    // Table order decides between equal masks. XRGB 8888 and RGB 888 have the same ones, so the
    // search gives XRGB 8888; the pixel size is not compared.
    for (uint32_t f = 0; f < GR_FORMATS; ++f) {
        if (!(s_formats[f].flags & wanted))
            continue;
        ImgFmtMasks m;
        ImgFmtGetMasks(&m, EGrFormat(f));
        if (m.blue == masks.blue && m.green == masks.green && m.red == masks.red &&
            m.alpha == masks.alpha)
            return EGrFormat(f);
    }
    return GR_FORMATS;
}

uint32_t ImgFmtConvertPacked(EGrFormat destFormat, EGrFormat sourceFormat, uint32_t value) {
    ASSERT(destFormat < GR_FORMATS);
    ASSERT(sourceFormat < GR_FORMATS);
    ASSERT(s_formats[destFormat].flags & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE));
    ASSERT(s_formats[sourceFormat].flags & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE));

    uint32_t ch[CH_COUNT];
    Channel  order[CH_COUNT];
    ChannelOrder(sourceFormat, order);
    uint32_t shift = 0;
    for (Channel c : order) {
        uint32_t width = ChannelWidth(sourceFormat, c);
        ch[c] = Widen((value >> shift) & MathBitMaskCreate(width), width);
        shift += width;
    }
    // The single byte serves as both values, so 0x80 becomes 0x80808080 in ARGB 8888, whereas the
    // same byte in L 8 becomes 0xff808080.
    if (sourceFormat == GR_FORMAT_AL_8)
        ch[CH_ALPHA] = ch[CH_RED];

    bool sourceLum = s_formats[sourceFormat].flags & IMG_FMT_PACKED_LUMINANCE;
    bool destLum   = s_formats[destFormat].flags & IMG_FMT_PACKED_LUMINANCE;
    // Blue and green have no width in a luminance source and were widened to 255, so they must be
    // replaced by the value in red.
    if (sourceLum && !destLum) {
        ch[CH_GREEN] = ch[CH_RED];
        ch[CH_BLUE]  = ch[CH_RED];
    } else if (destLum && !sourceLum) {
        // Plain average without weights: opaque pure red gives 255 / 3 = 85, which is 0xff55 in AL
        // 88.
        uint32_t grey = (ch[CH_RED] + ch[CH_GREEN] + ch[CH_BLUE]) / 3;
        ch[CH_RED] = ch[CH_GREEN] = ch[CH_BLUE] = grey;
    }

    ChannelOrder(destFormat, order);
    uint32_t result = 0;
    shift = 0;
    for (Channel c : order) {
        uint32_t width = ChannelWidth(destFormat, c);
        if (width)
            result |= Narrow(ch[c], width) << shift;
        shift += width;
    }
    return result;
}

uint32_t ImgCalcLevelCount(Coord2u dims) {
    ASSERT(dims.x);
    ASSERT(dims.y);
    uint32_t m = dims.x > dims.y ? dims.x : dims.y;
    // The test below looks at the bit under the highest one, so rounding up starts at 1.5 times a
    // power of two: 300 gives 9 levels and 384 gives 10. The extra level repeats the side of 1,
    // since 384 already reaches 1 at level 8.
    uint32_t h = MathHighBitPos(m);
    bool     pow2 = !(m & (m - 1));
    if (h > 0 && !pow2 && (m & (1u << (h - 1))))
        return h + 2;
    return h + 1;
}

namespace {

uint64_t RoundUpSide(uint32_t side, uint32_t multiple) {
    ASSERT(multiple);
    ASSERTMSG(!(multiple & (multiple - 1)), "MathIsPow2(multiple)");
    // Works in 64 bits so that a side near the 32-bit limit does not wrap. The mask is widened
    // before it is inverted, or it would clear the high half. Side 5 with multiple 4 gives 8.
    return (uint64_t(side) + multiple - 1) & ~uint64_t(multiple - 1);
}

}  // namespace

uint64_t ImgCalcLevelSize(uint32_t bitCount, Coord2u blockSize, Coord2u dims, uint32_t level) {
    uint64_t w = RoundUpSide(ImgLevelSide(dims.x, level), blockSize.x);
    uint64_t h = RoundUpSide(ImgLevelSide(dims.y, level), blockSize.y);
    // Multiplying before dividing keeps formats below 8 bits per texel exact. DXT1 at 10 x 10
    // takes 12 * 12 * 4 / 8 = 72 bytes, nine blocks; a 1 x 1 level still takes one whole block of
    // 8.
    return w * h * bitCount / 8;
}

uint64_t ImgCalcFormatLevelSize(EGrFormat format, Coord2u dims, uint32_t level) {
    return ImgCalcLevelSize(ImgFmtGetBitsPerPixel(format), ImgFmtGetBlockSize(format), dims, level);
}
