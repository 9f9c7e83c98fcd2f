/*
 * Builds the smaller levels of an image, each from the level above it. A constant table pairs a
 * format with three shrink functions, one per way the sides can halve, stamped from templates over
 * a texel layout and, for block formats, a block description. ImgMipGenerate looks the format up
 * once, then walks down the chain, using the level just written as the next source. Plain formats
 * go straight through Reduce; block formats are decoded, reduced by the same function and encoded
 * again. Nothing is allocated, so the level table must already point at memory for the requested
 * levels.
 */
#include "Engine/Gr/Img/ImgMip.h"

#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Img/ImgDxt.h"

namespace {

// ---- Texel rules ------------------------------------------------------------------

struct Field {
    uint32_t shift, width;
};

// Decides what alpha does to colour: PLAIN averages each field on its own, WEIGHTED scales colours
// by their texel's alpha, and ONE_BIT averages the colours of texels whose alpha is set.
enum MipRule { MIP_PLAIN, MIP_WEIGHTED, MIP_ONE_BIT };

// A texel layout: colour fields, an optional alpha field, the rule.
struct TexelFmt {
    uint32_t bytes;
    uint32_t colorCount;
    Field    color[3];
    bool     hasAlpha;
    Field    alpha;
    MipRule  rule;
};

constexpr uint32_t FieldOf(uint32_t texel, Field f) {
    return texel >> f.shift & ((1u << f.width) - 1);
}

// Reduces n (2 or 4) texels by the format's rule. Only the equal-alpha case
// rounds; the weighted and one-bit rules truncate.
template <const TexelFmt& F, uint32_t N>
uint32_t Reduce(const uint32_t t[N]) {
    constexpr uint32_t shift = N == 4 ? 2 : 1;
    auto plainColor = [&](uint32_t out) {
        for (uint32_t c = 0; c < F.colorCount; ++c) {
            uint32_t sum = 0;
            for (uint32_t i = 0; i < N; ++i)
                sum += FieldOf(t[i], F.color[c]);
            // Adding N / 2 before the shift rounds halves up: 1, 2, 2, 1 sum to 6, and (6 + 2) >>
            // 2 gives 2 where truncation would give 1.
            out |= ((sum + N / 2) >> shift) << F.color[c].shift;
        }
        return out;
    };
    if (!F.hasAlpha || F.rule == MIP_PLAIN) {
        uint32_t out = plainColor(0);
        if (F.hasAlpha) {
            uint32_t sum = 0;
            for (uint32_t i = 0; i < N; ++i)
                sum += FieldOf(t[i], F.alpha);
            out |= ((sum + N / 2) >> shift) << F.alpha.shift;
        }
        return out;
    }
    uint32_t a[N];
    bool     equal = true;
    for (uint32_t i = 0; i < N; ++i) {
        a[i] = FieldOf(t[i], F.alpha);
        equal &= a[i] == a[0];
    }
    // Equal alphas cancel out of the weighting, so alpha is kept exactly. This also catches the
    // case where all are zero; without it the divisors `total` and `opaque` below could be 0.
    if (equal)
        return plainColor(a[0] << F.alpha.shift);
    // Keeps the colour of see-through texels from bleeding in: a pair with alphas 255 and 0 and
    // colours 200 and 10 gives colour 200 * 255 / 255 = 200 and alpha 255 >> 1 = 127.
    if (F.rule == MIP_WEIGHTED) {
        uint32_t total = 0;
        for (uint32_t i = 0; i < N; ++i)
            total += a[i];
        uint32_t out = (total >> shift) << F.alpha.shift;
        for (uint32_t c = 0; c < F.colorCount; ++c) {
            uint32_t sum = 0;
            for (uint32_t i = 0; i < N; ++i)
                sum += FieldOf(t[i], F.color[c]) * a[i];
            out |= (sum / total) << F.color[c].shift;
        }
        return out;
    }
    // One bit: the opaque samples' mean; of two, the opaque one as it is.
    if (N == 2)
        return a[0] ? t[0] : t[1];
    uint32_t opaque = 0;
    for (uint32_t i = 0; i < N; ++i)
        opaque += a[i] ? 1 : 0;
    // One to three samples are opaque here. Two or more make the result opaque, and the OR yields
    // the set value itself, 1 or 255 by field width; a lone one leaves alpha 0 but still supplies
    // the colour.
    uint32_t out = opaque >= 2 ? a[0] | a[1] | a[2] | a[3] : 0;
    out <<= F.alpha.shift;
    for (uint32_t c = 0; c < F.colorCount; ++c) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < N; ++i)
            sum += a[i] ? FieldOf(t[i], F.color[c]) : 0;
        // Divides by the opaque samples, not by four, so clear ones do not darken the result: 10
        // and 11 beside two clear samples give 21 / 2 = 10.
        out |= (sum / opaque) << F.color[c].shift;
    }
    return out;
}

// Copying into a zeroed word allows unaligned texels and keeps a 3-byte one clear of its
// neighbour. The field shifts assume a little-endian machine, where the first byte lands in bits 0
// to 7.
uint32_t LoadTexel(const uint8_t* p, uint32_t bytes) {
    uint32_t v = 0;
    std::memcpy(&v, p, bytes);
    return v;
}

void StoreTexel(uint8_t* p, uint32_t v, uint32_t bytes) { std::memcpy(p, &v, bytes); }

uint32_t PackedPitch(uint32_t pitch, uint32_t width, uint32_t bytes) {
    return pitch ? pitch : width * bytes;
}

// `d` is the destination size. The source must have at least 2 * d.x by 2 * d.y texels, as nothing
// is clamped at its edges.
template <const TexelFmt& F>
void ShrinkXY(uint8_t* dest, uint32_t destPitch, Coord2u d, const uint8_t* source,
              uint32_t sourcePitch) {
    destPitch   = PackedPitch(destPitch, d.x, F.bytes);
    sourcePitch = PackedPitch(sourcePitch, d.x * 2, F.bytes);
    for (uint32_t y = 0; y < d.y; ++y) {
        const uint8_t* s0 = source + size_t(2 * y) * sourcePitch;
        const uint8_t* s1 = s0 + sourcePitch;
        uint8_t*       o  = dest + size_t(y) * destPitch;
        for (uint32_t x = 0; x < d.x; ++x, s0 += 2 * F.bytes, s1 += 2 * F.bytes, o += F.bytes) {
            const uint32_t t[4] = {LoadTexel(s0, F.bytes), LoadTexel(s0 + F.bytes, F.bytes),
                                   LoadTexel(s1, F.bytes), LoadTexel(s1 + F.bytes, F.bytes)};
            StoreTexel(o, Reduce<F, 4>(t), F.bytes);
        }
    }
}

template <const TexelFmt& F>
void ShrinkX(uint8_t* dest, uint32_t destPitch, Coord2u d, const uint8_t* source,
             uint32_t sourcePitch) {
    destPitch   = PackedPitch(destPitch, d.x, F.bytes);
    sourcePitch = PackedPitch(sourcePitch, d.x * 2, F.bytes);
    for (uint32_t y = 0; y < d.y; ++y) {
        const uint8_t* s = source + size_t(y) * sourcePitch;
        uint8_t*       o = dest + size_t(y) * destPitch;
        for (uint32_t x = 0; x < d.x; ++x, s += 2 * F.bytes, o += F.bytes) {
            const uint32_t t[2] = {LoadTexel(s, F.bytes), LoadTexel(s + F.bytes, F.bytes)};
            StoreTexel(o, Reduce<F, 2>(t), F.bytes);
        }
    }
}

// Only the height halves, so a packed source row is d.x texels wide, not twice that.
template <const TexelFmt& F>
void ShrinkY(uint8_t* dest, uint32_t destPitch, Coord2u d, const uint8_t* source,
             uint32_t sourcePitch) {
    destPitch   = PackedPitch(destPitch, d.x, F.bytes);
    sourcePitch = PackedPitch(sourcePitch, d.x, F.bytes);
    for (uint32_t y = 0; y < d.y; ++y) {
        const uint8_t* s0 = source + size_t(2 * y) * sourcePitch;
        const uint8_t* s1 = s0 + sourcePitch;
        uint8_t*       o  = dest + size_t(y) * destPitch;
        for (uint32_t x = 0; x < d.x; ++x, s0 += F.bytes, s1 += F.bytes, o += F.bytes) {
            const uint32_t t[2] = {LoadTexel(s0, F.bytes), LoadTexel(s1, F.bytes)};
            StoreTexel(o, Reduce<F, 2>(t), F.bytes);
        }
    }
}

constexpr Field BYTE0 = {0, 8}, BYTE1 = {8, 8}, BYTE2 = {16, 8}, BYTE3 = {24, 8};

// Reduce treats the colour fields alike, so their order does not matter and one record serves both
// ARGB and ABGR.
constexpr TexelFmt s_argb32 = {4, 3, {BYTE0, BYTE1, BYTE2}, true, BYTE3, MIP_WEIGHTED};
constexpr TexelFmt s_4444   = {2, 3, {{0, 4}, {4, 4}, {8, 4}}, true, {12, 4}, MIP_WEIGHTED};
constexpr TexelFmt s_1555   = {2, 3, {{0, 5}, {5, 5}, {10, 5}}, true, {15, 1}, MIP_ONE_BIT};
constexpr TexelFmt s_888    = {3, 3, {BYTE0, BYTE1, BYTE2}, false, {}, MIP_PLAIN};
constexpr TexelFmt s_565    = {2, 3, {{0, 5}, {5, 6}, {11, 5}}, false, {}, MIP_PLAIN};
constexpr TexelFmt s_555    = {2, 3, {{0, 5}, {5, 5}, {10, 5}}, false, {}, MIP_PLAIN};
constexpr TexelFmt s_al88   = {2, 1, {BYTE0}, true, BYTE1, MIP_WEIGHTED};
constexpr TexelFmt s_al44   = {1, 1, {{0, 4}}, true, {4, 4}, MIP_WEIGHTED};
constexpr TexelFmt s_8      = {1, 1, {BYTE0}, false, {}, MIP_PLAIN};
// Block texels are ARGB 8888 words; DXT1's alpha is 0 or 255 and counts as one bit.
constexpr TexelFmt s_dxt1   = {4, 3, {BYTE0, BYTE1, BYTE2}, true, BYTE3, MIP_ONE_BIT};
// The same layout as s_argb32, but alpha is averaged as one more field and does not weight the
// colours.
constexpr TexelFmt s_box32  = {4, 3, {BYTE0, BYTE1, BYTE2}, true, BYTE3, MIP_PLAIN};

// ---- Block formats -----------------------------------------------------------------

constexpr uint32_t DXT_BLOCK_CX = 4, DXT_BLOCK_CY = 4;

struct BlockMip {
    uint32_t bytes, alphaEnc, alphaMode;
    bool     premultiplied;
};

void DecodeForMip(const BlockMip& b, const uint8_t* block, ColorArgb px[16]) {
    if (b.alphaMode == DXT_ALPHA_ONLY) {
        // Cleared first so that bits the alpha decoder may leave unwritten are zero, not leftover
        // stack contents.
        for (uint32_t i = 0; i < 16; ++i)
            px[i] = 0;
        DxtDecodeAlpha8(px, block);
        return;
    }
    DxtDecodeBlock(px, block, b.alphaEnc, DXT_ALPHA_PLAIN);
    // The weighting in Reduce expects straight colours; premultiplied ones would count alpha
    // twice.
    if (!b.premultiplied)
        return;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t a = px[i] >> 24;
        if (!a)
            continue;
        uint32_t out = a << 24;
        for (uint32_t shift = 0; shift < 24; shift += 8) {
            // With alpha 128, a colour of 64 becomes 64 * 255 / 128 = 127. Lossy encoding can
            // leave a colour above its alpha: 200 would become 398, and without the cap it would
            // spill into the next channel.
            uint32_t c = (px[i] >> shift & 0xFF) * 255 / a;
            out |= (c > 255 ? 255 : c) << shift;
        }
        px[i] = out;
    }
}

// Each source block gives its share of the destination block: 2 x 2 texels of
// each of four blocks (XY), 2 x 4 of two blocks side by side (X) or 4 x 2 of
// two blocks one above the other (Y). A source block whose share starts
// outside the destination level is not read: its share repeats the block read last.
template <const BlockMip& B, const TexelFmt& F, uint32_t SX, uint32_t SY>
void ShrinkBlocks(uint8_t* dest, uint32_t destPitch, Coord2u d, const uint8_t* source,
                  uint32_t sourcePitch) {
    constexpr uint32_t blocksX = SX, blocksY = SY;  // source blocks per destination block
    constexpr uint32_t shareX = DXT_BLOCK_CX / SX, shareY = DXT_BLOCK_CY / SY;
    // Sizes round up to whole blocks: a source 10 texels wide gives d.x = 5, so 2 destination
    // blocks are built from (10 + 3) / 4 = 3 source blocks.
    uint32_t across = (d.x + 3) / 4, down = (d.y + 3) / 4;
    uint32_t sourceAcross = (d.x * SX + 3) / 4;
    destPitch   = destPitch ? destPitch : across * B.bytes;
    sourcePitch = sourcePitch ? sourcePitch : sourceAcross * B.bytes;
    for (uint32_t by = 0; by < down; ++by) {
        const uint8_t* row = source + size_t(by) * SY * sourcePitch;
        for (uint32_t bx = 0; bx < across; ++bx) {
            // `decoded` outlives the share loops of one destination block, which is what lets a
            // skipped share reuse the last block read.
            ColorArgb out[16], decoded[16];
            for (uint32_t j = 0; j < blocksY; ++j)
                for (uint32_t i = 0; i < blocksX; ++i) {
                    uint32_t x0 = i * shareX, y0 = j * shareY;
                    // For a 2 x 2 destination the source is a single 4 x 4 block; shares at x0 = 2
                    // or y0 = 2 start outside, and decoding blocks for them would read past the
                    // level. The first share is decoded unconditionally, so `decoded` is filled
                    // before its first use.
                    if ((i == 0 && j == 0) || (bx * 4 + x0 < d.x && by * 4 + y0 < d.y))
                        DecodeForMip(B, row + size_t(j) * sourcePitch + size_t(bx * SX + i) * B.bytes,
                                     decoded);
                    for (uint32_t y = 0; y < shareY; ++y)
                        for (uint32_t x = 0; x < shareX; ++x) {
                            uint32_t sx = x * SX, sy = y * SY, o = (y0 + y) * 4 + x0 + x;
                            if (SX == 2 && SY == 2) {
                                const uint32_t t[4] = {decoded[sy * 4 + sx], decoded[sy * 4 + sx + 1],
                                                       decoded[sy * 4 + 4 + sx], decoded[sy * 4 + 5 + sx]};
                                out[o] = Reduce<F, 4>(t);
                            } else {
                                // The second sample lies one step along the halved axis: the next
                                // column when SX is 2, the next row when SY is 2.
                                const uint32_t t[2] = {decoded[sy * 4 + sx],
                                                       decoded[(sy + SY - 1) * 4 + sx + SX - 1]};
                                out[o] = Reduce<F, 2>(t);
                            }
                        }
                }
            uint32_t words[4], count;
            // The encoder reports its length in 32-bit words, hence count * 4 below; four words
            // hold the largest block, 16 bytes.
            DxtEncodeBlock(words, &count, out, B.alphaEnc, B.alphaMode);
            std::memcpy(dest + size_t(by) * destPitch + size_t(bx) * B.bytes, words, count * 4);
        }
    }
}

constexpr BlockMip s_mipDxt1 = {8, DXT_BLOCK_ALPHA_1BIT, DXT_ALPHA_PLAIN, false};
constexpr BlockMip s_mipDxt2 = {16, DXT_BLOCK_ALPHA_4BIT, DXT_ALPHA_PREMULTIPLY, true};
constexpr BlockMip s_mipDxt3 = {16, DXT_BLOCK_ALPHA_4BIT, DXT_ALPHA_PLAIN, false};
constexpr BlockMip s_mipDxt4 = {16, DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_PREMULTIPLY, true};
constexpr BlockMip s_mipDxt5 = {16, DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_PLAIN, false};
constexpr BlockMip s_mipDxta = {8, DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_ONLY, false};
// Takes the same codec settings as DXT5 but is registered with s_box32, so its colours are
// averaged without regard to alpha.
constexpr BlockMip s_mipDxtl = {16, DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_PLAIN, false};

// The order must follow ImgMipKernel: both sides, width, height. The three functions share one
// type, so a swap would compile unnoticed.
#define MIP_TEXELS(format, fmt) {format, ShrinkXY<fmt>, ShrinkX<fmt>, ShrinkY<fmt>}
#define MIP_BLOCKS(format, block, fmt)                                                  \
    {format, ShrinkBlocks<block, fmt, 2, 2>, ShrinkBlocks<block, fmt, 2, 1>,             \
     ShrinkBlocks<block, fmt, 1, 2>}

// The registry: constant data beside its lookup.
constexpr ImgMipKernel s_mipKernels[] = {
    MIP_TEXELS(GR_FORMAT_ARGB_8888, s_argb32), MIP_TEXELS(GR_FORMAT_ABGR_8888, s_argb32),
    MIP_TEXELS(GR_FORMAT_XRGB_8888, s_argb32), MIP_TEXELS(GR_FORMAT_ARGB_4444, s_4444),
    MIP_TEXELS(GR_FORMAT_ARGB_1555, s_1555),   MIP_TEXELS(GR_FORMAT_RGB_888, s_888),
    MIP_TEXELS(GR_FORMAT_BGR_888, s_888),      MIP_TEXELS(GR_FORMAT_RGB_565, s_565),
    MIP_TEXELS(GR_FORMAT_RGB_555, s_555),      MIP_TEXELS(GR_FORMAT_AL_88, s_al88),
    MIP_TEXELS(GR_FORMAT_AL_44, s_al44),       MIP_TEXELS(GR_FORMAT_AL_8, s_8),
    MIP_TEXELS(GR_FORMAT_L_8, s_8),            MIP_TEXELS(GR_FORMAT_A_8, s_8),
    MIP_BLOCKS(GR_FORMAT_DXT1, s_mipDxt1, s_dxt1),
    MIP_BLOCKS(GR_FORMAT_DXT2, s_mipDxt2, s_argb32),
    MIP_BLOCKS(GR_FORMAT_DXT3, s_mipDxt3, s_argb32),
    MIP_BLOCKS(GR_FORMAT_DXT4, s_mipDxt4, s_argb32),
    MIP_BLOCKS(GR_FORMAT_DXT5, s_mipDxt5, s_argb32),
    MIP_BLOCKS(GR_FORMAT_DXTA, s_mipDxta, s_box32),
    MIP_BLOCKS(GR_FORMAT_DXTL, s_mipDxtl, s_box32),
};

#undef MIP_TEXELS
#undef MIP_BLOCKS

}  // namespace

// Returns null for a format without a kernel; otherwise a pointer into constant data, which the
// caller must not free.
const ImgMipKernel* ImgMipLookup(EGrFormat format) {
    for (const ImgMipKernel& k : s_mipKernels)
        if (k.format == format)
            return &k;
    return nullptr;
}

void ImgMipGenerate(ImgBits bits, EGrFormat format, Coord2u dims, const uint32_t* pitches,
                    uint32_t levelsProvided, uint32_t levelsRequested) {
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(levelsProvided);
    ASSERT(levelsProvided <= levelsRequested);
    const ImgMipKernel* kernel = ImgMipLookup(format);
    ASSERTMSG(kernel, "shrink");
    uint32_t p = levelsProvided;
    // `dims` is the size of level 0, so the first source's size is derived from it: with 3 levels
    // provided, level 2 is the first source.
    Coord2u  prevDims = {ImgLevelSide(dims.x, p - 1), ImgLevelSide(dims.y, p - 1)};
    uint32_t sourcePitch = pitches ? pitches[p - 1] : 0;
    for (uint32_t level = p; level < levelsRequested; ++level) {
        // A side must be 1 or even, since halving an odd one would drop its last column or row: 6
        // x 4 gives 3 x 2 and can go no further.
        ASSERT((prevDims.x == 1) || !(prevDims.x & 1));
        ASSERT((prevDims.y == 1) || !(prevDims.y & 1));
        Coord2u  nextDims  = ImgHalveDims(prevDims);
        uint32_t destPitch = pitches ? pitches[level] : 0;
        ImgMipProc shrink;
        // An 8 x 2 image goes to 4 x 1 by ShrinkXY, then to 2 x 1 and 1 x 1 by ShrinkX.
        if (nextDims.x < prevDims.x) {
            shrink = nextDims.y < prevDims.y ? kernel->ShrinkXY : kernel->ShrinkX;
        } else {
            // A 1 x 1 level shrinks on neither side and fails here, so levelsRequested must not
            // exceed the full chain.
            ASSERT(prevDims.y > nextDims.y);
            shrink = kernel->ShrinkY;
        }
        shrink(bits[level], destPitch, nextDims, bits[level - 1], sourcePitch);
        prevDims    = nextDims;
        sourcePitch = destPitch;
    }
}
