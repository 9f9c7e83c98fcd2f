/*
 * Applies a 3x4 colour matrix in place to the levels of an image, and builds such matrices from
 * brightness, contrast, scale and hue steps. Callers start from the identity and add steps, each
 * acting on the result of those before it. ImgAdjApply then converts the matrix to 16.16 fixed
 * point once and runs the kernel registered for the format on each level. Kernels widen channels
 * to 8 bits, transform them and pack them again, leaving alpha out of the matrix. For most block
 * formats only the two endpoint colours are transformed, and the indices are repaired to suit
 * them.
 */
#include "Engine/Gr/Img/ImgAdj.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgPrec.h"
#include "Base/Rtl/ByteOrder.h"

namespace {

// The order blue, green, red matches the matrix rows and columns, and the kernels fill it by
// position, so the fields can't be reordered alone.
struct Rgb {
    uint32_t b, g, r;
};

uint32_t ClampChannel(int64_t v) {
    // The sums are 64-bit: a contrast of some tens already overflows 32.
    if (v < 0)
        return 0;
    // v is 16.16 fixed point, so this is the largest value that still shifts down to 255. A
    // channel of 200 scaled by 1.5 gives 300 and ends here as 255. Fractions are cut off, not
    // rounded.
    if (v > 0xFFFFFF)
        v = 0xFFFFFF;
    return uint32_t(v >> 16);
}

Rgb Transform(const ImgAdjFixed& f, Rgb c) {
    const int32_t* m = f.m;
    // Widened before the products are formed: the coefficients are 32-bit, so the 64-bit operand
    // is what makes each product 64-bit. The fourth coefficient of a row is an offset in 8-bit
    // channel units.
    int64_t b = c.b, g = c.g, r = c.r;
    return {ClampChannel(m[0] * b + m[1] * g + m[2] * r + m[3]),
            ClampChannel(m[4] * b + m[5] * g + m[6] * r + m[7]),
            ClampChannel(m[8] * b + m[9] * g + m[10] * r + m[11])};
}

// Luminance in and out: the value as grey, and the adjusted triple back to one value.
uint32_t TransformLum(const ImgAdjFixed& f, uint32_t lum) {
    Rgb c = Transform(f, {lum, lum, lum});
    // The weights add up to 65793, slightly over 65536, yet a grey comes back exactly: 255 * 65793
    // is 0xFFFFFF, which shifts down to 255.
    return (14443 * c.r + 46649 * c.g + 4701 * c.b) >> 16;
}

uint64_t PixelCount(Coord2u dims) {
    return uint64_t(dims.x) * dims.y;
}

uint64_t BlockCount(Coord2u dims) {
    // Partial blocks count as whole ones: 5 by 2 pixels take 2 * 1 blocks, and a 1 by 1 level
    // still takes one.
    return uint64_t((dims.x + 3) / 4) * ((dims.y + 3) / 4);
}

// ---- Packed formats ----------------------------------------------------------

// Bytes blue, green, red, then (ARGB and XRGB 8888) a top byte that is kept.
template <uint32_t Stride>
void AdjustBytes(uint8_t* p, Coord2u dims, const ImgAdjFixed& m) {
    // Pixels are walked as one tight run, so rows must have no padding between them.
    for (uint64_t i = PixelCount(dims); i--; p += Stride) {
        Rgb c = Transform(m, {p[0], p[1], p[2]});
        p[0] = uint8_t(c.b);
        p[1] = uint8_t(c.g);
        p[2] = uint8_t(c.r);
    }
}

void Adjust4444(uint8_t* p, Coord2u dims, const ImgAdjFixed& m) {
    for (uint64_t i = PixelCount(dims); i--; p += 2) {
        uint32_t v = LoadLe16(p);
        // Channels are widened to 8 bits first because the matrix offsets are in that scale.
        Rgb c = Transform(m, {ImgPrec4To8(v & 0xF), ImgPrec4To8(v >> 4 & 0xF), ImgPrec4To8(v >> 8 & 0xF)});
        StoreLe16(p, (v & 0xF000) | ImgPrec8To4(c.r) << 8 | ImgPrec8To4(c.g) << 4 | ImgPrec8To4(c.b));
    }
}

// RGB 555 and ARGB 1555 differ only in what the top bit keeps.
template <uint32_t TopBitKept>
void Adjust555(uint8_t* p, Coord2u dims, const ImgAdjFixed& m) {
    for (uint64_t i = PixelCount(dims); i--; p += 2) {
        uint32_t v = LoadLe16(p);
        Rgb c = Transform(m, {ImgPrec5To8(v & 0x1F), ImgPrec5To8(v >> 5 & 0x1F), ImgPrec5To8(v >> 10 & 0x1F)});
        // With a TopBitKept of 0 the unused bit is written as zero, whatever it held.
        StoreLe16(p, (v & TopBitKept) | ImgPrec8To5(c.r) << 10 | ImgPrec8To5(c.g) << 5 | ImgPrec8To5(c.b));
    }
}

uint32_t Adjust565Value(const ImgAdjFixed& m, uint32_t v) {
    // The top field needs no mask as long as v fits 16 bits. DXT endpoints pass through here too,
    // being 565 values.
    Rgb c = Transform(m, {ImgPrec5To8(v & 0x1F), ImgPrec6To8(v >> 5 & 0x3F), ImgPrec5To8(v >> 11)});
    return ImgPrec8To5(c.r) << 11 | ImgPrec8To6(c.g) << 5 | ImgPrec8To5(c.b);
}

void Adjust565(uint8_t* p, Coord2u dims, const ImgAdjFixed& m) {
    for (uint64_t i = PixelCount(dims); i--; p += 2)
        StoreLe16(p, Adjust565Value(m, LoadLe16(p)));
}

void AdjustAl88(uint8_t* p, Coord2u dims, const ImgAdjFixed& m) {
    // Only the first byte of each pair is luminance; the second is left as it is.
    for (uint64_t i = PixelCount(dims); i--; p += 2)
        p[0] = uint8_t(TransformLum(m, p[0]));
}

void AdjustAl44(uint8_t* p, Coord2u dims, const ImgAdjFixed& m) {
    for (uint64_t i = PixelCount(dims); i--; ++p)
        *p = uint8_t((*p & 0xF0) | ImgPrec8To4(TransformLum(m, ImgPrec4To8(*p & 0xF))));
}

void AdjustL8(uint8_t* p, Coord2u dims, const ImgAdjFixed& m) {
    for (uint64_t i = PixelCount(dims); i--; ++p)
        *p = uint8_t(TransformLum(m, *p));
}

// ---- Block formats: only the endpoints change ------------------------------------

// Every 2-bit index: 0 and 1 exchange, 2 and 3 stay.
uint32_t SwapLowIndices(uint32_t indices) {
    // The mask has a low bit set wherever an index has its high bit clear, and the exclusive or
    // flips just those. The byte 11100100, holding indices 0, 1, 2, 3 from the low end, becomes
    // 11100001, that is 1, 0, 2, 3.
    return indices ^ (~(indices >> 1) & 0x55555555u);
}

// The inner colours of a block are blends of its endpoints, and an affine map of a blend is the
// blend of the mapped endpoints, so they follow by themselves, apart from clamping and rounding.
void AdjustDxt1(uint8_t* p, Coord2u dims, const ImgAdjFixed& m) {
    for (uint64_t i = BlockCount(dims); i--; p += 8) {
        uint32_t e0 = LoadLe16(p), e1 = LoadLe16(p + 2), indices = LoadLe32(p + 4);
        // The order of the endpoints selects the block's mode: four colours if the first is
        // greater, else three plus transparent black at index 3. The new endpoints have to keep
        // that mode.
        bool     fourColor = e0 > e1;
        uint32_t n0 = Adjust565Value(m, e0), n1 = Adjust565Value(m, e1);
        if (n0 == n1 && fourColor) {
            // Equal endpoints would switch the block to three-colour mode, where index 3 is
            // transparent. Index 0 gives the same single colour to every pixel.
            indices = 0;
        } else if ((n0 > n1) != fourColor) {
            std::swap(n0, n1);
            // With four colours the swap exchanges 0 with 1 and 2 with 3, which flipping each low
            // bit does. With three, index 2 is the midpoint and 3 is transparent, so both must
            // stay.
            indices = fourColor ? indices ^ 0x55555555u : SwapLowIndices(indices);
        }
        StoreLe16(p, n0);
        StoreLe16(p + 2, n1);
        StoreLe32(p + 4, indices);
    }
}

void AdjustDxt2345(uint8_t* p, Coord2u dims, const ImgAdjFixed& m) {
    for (uint64_t i = BlockCount(dims); i--; p += 16) {
        // The first 8 bytes hold alpha and stay untouched.
        uint8_t* color = p + 8;
        uint32_t n0 = Adjust565Value(m, LoadLe16(color)), n1 = Adjust565Value(m, LoadLe16(color + 2));
        uint32_t indices = LoadLe32(color + 4);
        if (n0 == n1) {
            indices = 0;
        } else if (n0 < n1) {
            // These blocks decode with four colours in either order, so the old order needn't be
            // known. Swapping while flipping the low index bits keeps each pixel's colour.
            std::swap(n0, n1);
            indices ^= 0x55555555u;
        }
        StoreLe16(color, n0);
        StoreLe16(color + 2, n1);
        StoreLe32(color + 4, indices);
    }
}

// Unlike the other block kernels, this decodes all 16 pixels, transforms them and encodes the
// block anew, alpha included.
void AdjustDxtl(uint8_t* p, Coord2u dims, const ImgAdjFixed& m) {
    for (uint64_t i = BlockCount(dims); i--; p += 16) {
        ColorArgb pixels[16];
        DxtDecodeBlock(pixels, p, DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_INTENSITY);
        bool changed = false;
        for (ColorArgb& px : pixels) {
            Rgb       c   = Transform(m, {px & 0xFF, px >> 8 & 0xFF, px >> 16 & 0xFF});
            ColorArgb out = (px & 0xFF000000) | c.r << 16 | c.g << 8 | c.b;
            changed |= out != px;
            px = out;
        }
        // Encoding again can only lose: a block the matrix leaves alone stays as it is.
        if (!changed)
            continue;
        uint32_t out[4], count;
        DxtEncodeBlock(out, &count, pixels, DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_INTENSITY);
        std::memcpy(p, out, 16);
    }
}

// The registry: constant data beside its lookup, so it is complete before any
// code runs and cannot be left out by the linker.
constexpr ImgAdjKernel s_kernels[] = {
    {GR_FORMAT_ARGB_8888, AdjustBytes<4>},
    {GR_FORMAT_XRGB_8888, AdjustBytes<4>},
    {GR_FORMAT_ARGB_4444, Adjust4444},
    {GR_FORMAT_ARGB_1555, Adjust555<0x8000>},
    {GR_FORMAT_RGB_888, AdjustBytes<3>},
    {GR_FORMAT_RGB_565, Adjust565},
    {GR_FORMAT_RGB_555, Adjust555<0>},
    {GR_FORMAT_AL_88, AdjustAl88},
    {GR_FORMAT_AL_44, AdjustAl44},
    {GR_FORMAT_AL_8, AdjustL8},
    {GR_FORMAT_L_8, AdjustL8},
    {GR_FORMAT_DXT1, AdjustDxt1},
    {GR_FORMAT_DXT2, AdjustDxt2345},
    {GR_FORMAT_DXT3, AdjustDxt2345},
    {GR_FORMAT_DXT4, AdjustDxt2345},
    {GR_FORMAT_DXT5, AdjustDxt2345},
    {GR_FORMAT_DXTL, AdjustDxtl},
};

int32_t ToFixed(float v) {
    // Widened to double, the product is exact and the range test honest.
    double x = double(v) * 65536.0;
    // Only NaN differs from itself. It has to be caught here because it would pass both range
    // tests and reach the cast.
    if (!(x == x))
        return 0;
    // Out-of-range values saturate, since casting them would be undefined: 40000 becomes
    // INT32_MAX, while 1.5 is simply 98304.
    if (x >= 2147483647.0)
        return INT32_MAX;
    if (x <= -2147483648.0)
        return INT32_MIN;
    return int32_t(x);
}

}  // namespace

const ImgAdjKernel* ImgAdjFindKernel(EGrFormat format) {
    for (const ImgAdjKernel& k : s_kernels)
        if (k.format == format)
            return &k;
    return nullptr;
}

ImgAdjFixed ImgAdjToFixed(const ImgAdjMatrix& matrix) {
    ImgAdjFixed f;
    for (uint32_t i = 0; i < 12; ++i)
        f.m[i] = ToFixed(matrix.m[i]);
    return f;
}

void ImgAdjApply(ImgBits bits, EGrFormat format, Coord2u dims, uint32_t levels,
                 const ImgAdjMatrix* matrix) {
    ASSERT(ImgFmtClassify(format) & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE));
    // Paletted pixels are indices into a table, so colour arithmetic on them would be meaningless.
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    ASSERT(levels);
    ASSERT(matrix);
    const ImgAdjKernel* kernel = ImgAdjFindKernel(format);
    ASSERTMSG(kernel, "adj");
    ImgAdjFixed fixed = ImgAdjToFixed(*matrix);
    for (uint32_t level = 0; level < levels; ++level) {
        ASSERT(bits[level]);
        kernel->Adjust(bits[level], dims, fixed);
        // Each level halves, rounding down but not below 1: 5 by 2 is followed by 2 by 1, then 1
        // by 1.
        dims = {dims.x > 1 ? dims.x / 2 : 1, dims.y > 1 ? dims.y / 2 : 1};
    }
}

void ImgAdjIdentity(ImgAdjMatrix* matrix) {
    *matrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}};
}

// Computes step x matrix, so the step acts after what the matrix already does. Adding an offset of
// 10 to a doubling gives 2v + 10; the other order would give 2v + 20.
void ImgAdjConcat(const ImgAdjMatrix& step, ImgAdjMatrix* matrix) {
    const float* s = step.m;
    const float* m = matrix->m;
    // Built apart because every output row reads all three rows of the old matrix.
    ImgAdjMatrix out;
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 4; ++c)
            out.m[r * 4 + c] = s[r * 4 + 0] * m[c] + s[r * 4 + 1] * m[4 + c] + s[r * 4 + 2] * m[8 + c];
        // The implied fourth row is (0, 0, 0, 1), so the step's offset enters the last column
        // only.
        out.m[r * 4 + 3] += s[r * 4 + 3];
    }
    *matrix = out;
}

void ImgAdjChannelBrightness(float blueBrightness, float greenBrightness, float redBrightness,
                             float contrast, ImgAdjMatrix* matrix) {
    // The offset makes each channel contrast * (v - 128) + 128 + 256 * brightness, so contrast
    // pivots about 128, and brightness 0 with contrast 1 changes nothing. At contrast 2 and
    // brightness 0, 100 becomes 72 and 128 stays.
    ImgAdjMatrix step = {{contrast, 0, 0, (2 * blueBrightness + 1 - contrast) * 128,
                          0, contrast, 0, (2 * greenBrightness + 1 - contrast) * 128,
                          0, 0, contrast, (2 * redBrightness + 1 - contrast) * 128}};
    ImgAdjConcat(step, matrix);
}

void ImgAdjBrightnessContrast(float brightness, float contrast, ImgAdjMatrix* matrix) {
    ImgAdjChannelBrightness(brightness, brightness, brightness, contrast, matrix);
}

void ImgAdjScale(float blueScale, float greenScale, float redScale, ImgAdjMatrix* matrix) {
    ImgAdjMatrix step = {{blueScale, 0, 0, 0, 0, greenScale, 0, 0, 0, 0, redScale, 0}};
    ImgAdjConcat(step, matrix);
}

void ImgAdjHue(float angle, float saturation, float value, ImgAdjMatrix* matrix) {
    // A basis whose last axis is grey: the hue turns about it, saturation scales
    // the two axes across it, and value scales along it.
    const float r2 = 1 / std::sqrt(2.0f), r6 = 1 / std::sqrt(6.0f), r3 = 1 / std::sqrt(3.0f);
    const ImgAdjMatrix toBasis = {{r2, 0, -r2, 0, -r6, 2 * r6, -r6, 0, r3, r3, r3, 0}};
    // The basis is orthonormal, so its transpose is its inverse; a change to one matrix needs the
    // same change in the other.
    const ImgAdjMatrix fromBasis = {{r2, -r6, r3, 0, 0, 2 * r6, r3, 0, -r2, -r6, r3, 0}};
    const float sc = saturation * std::cos(angle), ss = saturation * std::sin(angle);
    // The angle is in radians. A turn of 2 * pi / 3 takes pure red to pure green, and greys are
    // unaffected by angle and saturation. At saturation 0 and value 1 each channel becomes the
    // plain mean: 30, 60, 90 all turn into 60.
    const ImgAdjMatrix turn = {{sc, ss, 0, 0, -ss, sc, 0, 0, 0, 0, value, 0}};
    ImgAdjConcat(toBasis, matrix);
    ImgAdjConcat(turn, matrix);
    ImgAdjConcat(fromBasis, matrix);
}
