/*
 * Copies, converts and blends rectangles of uncompressed pixels, and finds the kernel for a triple
 * of destination format, source format and mode. ImgBltLookup maps the triple to a registration in
 * s_kernels or in the DXT table, and that registration carries the function to run. The conversion
 * kernels and BlendArgb ask ImgBltGetPath once per call whether to take AVX2 code, so s_path is
 * the mutable state that concurrent blits share. Kernels address a row as base plus y times a
 * signed pitch, which lets a negative pitch walk the rows upwards in memory.
 */
#include <atomic>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgBltKernels.h"
#include "Engine/Gr/Img/ImgBltPixel.h"

using namespace img_blt;

namespace {

// Serves pairs whose pixels need no change, so just the pixel size matters and formats of equal
// size share one instance. The width is widened to size_t before the multiplication, so a row's
// byte count is not cut to 32 bits.
template <uint32_t Bytes>
void Copy(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    CopyRows(destBits, destPitch, sourceBits, sourcePitch, size_t(dims.x) * Bytes, dims.y);
}

// The path in use; chosen on first use, so any thread may blit at any time.
constexpr uint32_t    PATH_UNCHOSEN = ~0u;
// Holds PATH_UNCHOSEN or an ImgBltPath value. Relaxed order is enough, because no other data is
// published through it.
std::atomic<uint32_t> s_path{PATH_UNCHOSEN};

// Forced inline so that the loop is compiled with the instruction set of its caller: inside
// ConvertRowsAvx2 it may become AVX2 code, inside ConvertRows it stays baseline. The restrict
// qualifiers require that source and destination rows do not overlap.
template <EGrFormat D, EGrFormat S>
[[gnu::always_inline]] inline void ConvertRow(uint8_t* __restrict d, const uint8_t* __restrict s,
                                              uint32_t width, const Palette& palette,
                                              const ImgPalInverse* inverse) {
    for (uint32_t x = 0; x < width; ++x)
        Write<D>(d + size_t(x) * PixelBytes<D>(), Read<S>(s + size_t(x) * PixelBytes<S>(), palette),
                 inverse);
}

// One body, built twice: for the baseline processor and for AVX2.
#define CONVERT_ROWS                                                                        \
    const Palette palette(S == GR_FORMAT_P_8 ? sourcePalette : nullptr);                    \
    for (uint32_t y = 0; y < dims.y; ++y)                                                   \
        ConvertRow<D, S>(destBits + ptrdiff_t(y) * destPitch,                               \
                         sourceBits + ptrdiff_t(y) * sourcePitch, dims.x, palette, destInverse); \
    (void)destPalette

template <EGrFormat D, EGrFormat S>
void ConvertRows(IMG_BLT_ARGS) {
    CONVERT_ROWS;
}

#if defined(__x86_64__)
// ARGB 8888 to RGB 565, 16 pixels at a time on 16-bit lanes: the narrowing
// rule exactly, twice as wide as the compiler's 32-bit lanes.
[[gnu::target("avx2")]] void NarrowRow565Avx2(uint8_t* d, const uint8_t* s, uint32_t width) {
    // The pack below saturates signed 32-bit values to unsigned 16-bit ones. Masking to the low
    // word keeps every value at or below 0xFFFF, so green:blue passes through unchanged; the
    // logical shift does the same for alpha:red.
    const __m256i lowWord = _mm256_set1_epi32(0xFFFF), lowByte = _mm256_set1_epi16(0xFF);
    const __m256i four = _mm256_set1_epi16(4), two = _mm256_set1_epi16(2);
    uint32_t      x = 0;
    // Each round reads 64 source bytes and writes 32. The test on x + 16 keeps both inside the
    // row, and the unaligned loads and stores accept any row address.
    for (; x + 16 <= width; x += 16) {
        __m256i p0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x));
        __m256i p1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * x + 32));
        // Green:blue and alpha:red of the 16 pixels, back in pixel order.
        __m256i gb = _mm256_packus_epi32(_mm256_and_si256(p0, lowWord), _mm256_and_si256(p1, lowWord));
        __m256i ar = _mm256_packus_epi32(_mm256_srli_epi32(p0, 16), _mm256_srli_epi32(p1, 16));
        // AVX2 packs within each 128-bit half, which leaves the quadwords in the order p0 low, p1
        // low, p0 high, p1 high. 0xD8 picks quadwords 0, 2, 1, 3 and so restores pixel order.
        gb = _mm256_permute4x64_epi64(gb, 0xD8);
        ar = _mm256_permute4x64_epi64(ar, 0xD8);
        __m256i b = _mm256_and_si256(gb, lowByte), g = _mm256_srli_epi16(gb, 8);
        __m256i r = _mm256_and_si256(ar, lowByte);
        // Scales 0..255 to 0..31 with rounding and without a division: 255 gives (255 - 7 + 4) >>
        // 3 = 31, and 128 gives (128 - 4 + 4) >> 3 = 16. The subtraction cannot go below zero,
        // since the shifted value is never larger than the value itself.
        __m256i b5 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_sub_epi16(b, _mm256_srli_epi16(b, 5)), four), 3);
        __m256i r5 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_sub_epi16(r, _mm256_srli_epi16(r, 5)), four), 3);
        // The same scheme for six bits: 255 gives (255 - 3 + 2) >> 2 = 63. The shift by 8 that
        // produced g has already cleared the upper byte of each lane.
        __m256i g6 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_sub_epi16(g, _mm256_srli_epi16(g, 6)), two), 2);
        // The three fields do not overlap, so OR joins them; full red alone gives 31 << 11 =
        // 0xF800. Alpha is dropped.
        __m256i out = _mm256_or_si256(_mm256_slli_epi16(r5, 11),
                                      _mm256_or_si256(_mm256_slli_epi16(g6, 5), b5));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 2 * x), out);
    }
    // The last 0 to 15 pixels go through the shared scalar code. An unfilled palette and a null
    // inverse are enough here, since neither of these two formats looks at them.
    const Palette none(nullptr);
    for (; x < width; ++x)
        Write<GR_FORMAT_RGB_565>(d + 2 * x, Read<GR_FORMAT_ARGB_8888>(s + 4 * x, none), nullptr);
}

// May run only after a check that the processor has AVX2; Convert makes that check.
template <EGrFormat D, EGrFormat S>
[[gnu::target("avx2")]] void ConvertRowsAvx2(IMG_BLT_ARGS) {
    // This pair alone has a handwritten row. The other pairs compile the same body as ConvertRows
    // and leave the vectors to the compiler.
    if constexpr (D == GR_FORMAT_RGB_565 && S == GR_FORMAT_ARGB_8888) {
        IMG_BLT_UNUSED;
        for (uint32_t y = 0; y < dims.y; ++y)
            NarrowRow565Avx2(destBits + ptrdiff_t(y) * destPitch,
                             sourceBits + ptrdiff_t(y) * sourcePitch, dims.x);
    } else {
        CONVERT_ROWS;
    }
}
#endif

#undef CONVERT_ROWS

template <EGrFormat D, EGrFormat S>
void Convert(IMG_BLT_ARGS) {
#if defined(__x86_64__)
    // The path is read once per call, so all rows of one blit take the same code. Without the
    // test, a processor lacking AVX2 would stop on an illegal instruction.
    if (ImgBltGetPath() == IMG_BLT_PATH_AVX2) {
        ConvertRowsAvx2<D, S>(destBits, destPalette, destInverse, destPitch, sourceBits,
                              sourcePalette, sourcePitch, dims);
        return;
    }
#endif
    ConvertRows<D, S>(destBits, destPalette, destInverse, destPitch, sourceBits, sourcePalette,
                      sourcePitch, dims);
}

// The destination widened (without alpha it counts as opaque), the source
// blended over it, the result narrowed back.
template <EGrFormat D, EGrFormat S>
void Blend(IMG_BLT_ARGS) {
    // A palette is loaded only for a paletted side. For other formats the entries stay
    // uninitialised, which is fine because Read touches them for P 8 alone.
    const Palette sourceColors(S == GR_FORMAT_P_8 ? sourcePalette : nullptr);
    const Palette destColors(D == GR_FORMAT_P_8 ? destPalette : nullptr);
    // Source and destination are both read before the destination pixel is written. Destination
    // alpha comes out as the larger of the two, so a destination format without alpha, read as
    // 255, stays opaque through the blend.
    for (uint32_t y = 0; y < dims.y; ++y) {
        uint8_t*       d = destBits + ptrdiff_t(y) * destPitch;
        const uint8_t* s = sourceBits + ptrdiff_t(y) * sourcePitch;
        for (uint32_t x = 0; x < dims.x; ++x, d += PixelBytes<D>(), s += PixelBytes<S>())
            Write<D>(d, Blend16(Read<S>(s, sourceColors), Read<D>(d, destColors)), destInverse);
    }
}

#if defined(__x86_64__)
namespace sse2 {
// Four-pixel vector operations under the same names as avx2::Vec, so that the row code included
// after each struct compiles against either width. SSE2 belongs to the x86-64 baseline, so this
// version needs no processor check.
struct Vec {
    using T = __m128i;
    static constexpr uint32_t PIXELS = 4;
    static T    Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const T*>(p)); }
    static void Store(uint8_t* p, T v) { _mm_storeu_si128(reinterpret_cast<T*>(p), v); }
    static T    Zero() { return _mm_setzero_si128(); }
    static T    Set16(int v) { return _mm_set1_epi16(int16_t(v)); }
    static T    Set32(int32_t v) { return _mm_set1_epi32(v); }
    // Works on channels widened to 16 bits, two pixels to a register. Alpha is the fourth word of
    // each pixel, and selector 0xFF copies word 3 over words 0 to 3 and word 7 over words 4 to 7.
    static T    BroadcastAlpha(T v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF); }
    static T    UnpackLo8(T a, T b) { return _mm_unpacklo_epi8(a, b); }
    static T    UnpackHi8(T a, T b) { return _mm_unpackhi_epi8(a, b); }
    // Takes its input as signed words and clamps them to 0..255, so a word of 0x8000 or more would
    // become 0 rather than 255.
    static T    PackUs16(T a, T b) { return _mm_packus_epi16(a, b); }
    static T    Add16(T a, T b) { return _mm_add_epi16(a, b); }
    static T    Sub16(T a, T b) { return _mm_sub_epi16(a, b); }
    static T    Mullo(T a, T b) { return _mm_mullo_epi16(a, b); }
    // The high half of an unsigned product, whereas Min16 and CmpGt16 compare as signed. Words
    // handed to those two must stay below 0x8000 to be ordered as unsigned values.
    static T    Mulhi(T a, T b) { return _mm_mulhi_epu16(a, b); }
    static T    Srli16(T a, int n) { return _mm_srli_epi16(a, n); }
    static T    Min16(T a, T b) { return _mm_min_epi16(a, b); }
    static T    CmpGt16(T a, T b) { return _mm_cmpgt_epi16(a, b); }
    static T    MaxU8(T a, T b) { return _mm_max_epu8(a, b); }
    static T    And(T a, T b) { return _mm_and_si128(a, b); }
    // Inverts the first operand, not the second: the result is (~a) & b.
    static T    AndNot(T a, T b) { return _mm_andnot_si128(a, b); }
    static T    Or(T a, T b) { return _mm_or_si128(a, b); }
};
#include "Engine/Gr/Img/ImgBltBlendRow.inc"
}  // namespace sse2

// Every function of this namespace may use AVX2; callers check the processor.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
namespace avx2 {
// The eight-pixel counterpart of sse2::Vec; the two must keep the same member names and meanings.
struct Vec {
    using T = __m256i;
    static constexpr uint32_t PIXELS = 8;
    static T    Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const T*>(p)); }
    static void Store(uint8_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<T*>(p), v); }
    static T    Zero() { return _mm256_setzero_si256(); }
    static T    Set16(int v) { return _mm256_set1_epi16(int16_t(v)); }
    static T    Set32(int32_t v) { return _mm256_set1_epi32(v); }
    static T    BroadcastAlpha(T v) { return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xFF), 0xFF); }
    // Unpacking and packing both work within 128-bit halves. Unpacking low and high and then
    // packing the two results therefore returns the pixels in their original order, without the
    // permute that NarrowRow565Avx2 needs.
    static T    UnpackLo8(T a, T b) { return _mm256_unpacklo_epi8(a, b); }
    static T    UnpackHi8(T a, T b) { return _mm256_unpackhi_epi8(a, b); }
    static T    PackUs16(T a, T b) { return _mm256_packus_epi16(a, b); }
    static T    Add16(T a, T b) { return _mm256_add_epi16(a, b); }
    static T    Sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
    static T    Mullo(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static T    Mulhi(T a, T b) { return _mm256_mulhi_epu16(a, b); }
    static T    Srli16(T a, int n) { return _mm256_srli_epi16(a, n); }
    static T    Min16(T a, T b) { return _mm256_min_epi16(a, b); }
    static T    CmpGt16(T a, T b) { return _mm256_cmpgt_epi16(a, b); }
    static T    MaxU8(T a, T b) { return _mm256_max_epu8(a, b); }
    static T    And(T a, T b) { return _mm256_and_si256(a, b); }
    static T    AndNot(T a, T b) { return _mm256_andnot_si256(a, b); }
    static T    Or(T a, T b) { return _mm256_or_si256(a, b); }
};
#include "Engine/Gr/Img/ImgBltBlendRow.inc"
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

// ARGB 8888 over ARGB 8888: Blend16 at every pixel, on the widest vectors the
// row holds; a row of one to three pixels (short rows, such as glyphs, are
// common) in one vector loaded and stored piecewise.
void BlendRowArgb(uint8_t* __restrict d, const uint8_t* __restrict s, uint32_t width, bool avx2) {
#if defined(__x86_64__)
    // With AVX2, a width of 8 or more takes the wide row, 4 to 7 the SSE2 row and 1 to 3 the
    // piecewise branch; a width of 0 does nothing. The width passed on need not be a multiple of
    // the vector size.
    if (avx2 && width >= avx2::Vec::PIXELS) {
        avx2::BlendRow(d, s, width);
    } else if (width >= sse2::Vec::PIXELS) {
        sse2::BlendRow(d, s, width);
    } else if (width) {
        // Reads exactly 4, 8 or 12 bytes for one, two or three pixels, so it never touches memory
        // past the row's end. The unused upper lanes are zero.
        auto load = [&](const uint8_t* p) {
            __m128i v = width == 1 ? _mm_cvtsi32_si128(int32_t(Load32(p)))
                                   : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
            return width == 3 ? _mm_unpacklo_epi64(v, _mm_cvtsi32_si128(int32_t(Load32(p + 8)))) : v;
        };
        // All four lanes are blended, but only those holding real pixels are stored below.
        __m128i out = sse2::BlendPixels(load(s), load(d));
        if (width == 1) {
            Store32(d, uint32_t(_mm_cvtsi128_si32(out)));
        } else {
            // Two pixels go out as 8 bytes. For a third, the register is shifted down by 8 bytes
            // to bring that pixel to the bottom, so nothing beyond 4 * width bytes is overwritten.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), out);
            if (width == 3)
                Store32(d + 8, uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(out, 8))));
        }
    }
#else
    (void)avx2;
    for (uint32_t x = 0; x < width; ++x)
        Store32(d + 4 * x, Blend16(Load32(s + 4 * x), Load32(d + 4 * x)));
#endif
}

// Also registered for XRGB destinations. There the raw top bytes act as alpha, and the larger of
// the two is written back.
void BlendArgb(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    const bool avx2 = ImgBltGetPath() == IMG_BLT_PATH_AVX2;
    for (uint32_t y = 0; y < dims.y; ++y)
        BlendRowArgb(destBits + ptrdiff_t(y) * destPitch, sourceBits + ptrdiff_t(y) * sourcePitch, dims.x,
                     avx2);
}

// Paletted colours blend all or nothing: the source entry wins when opaque.
void BlendPaletted(IMG_BLT_ARGS) {
    // Both palettes must be given: Palette leaves its entries unset on null, and every pixel may
    // read from either.
    const Palette sourceColors(sourcePalette), destColors(destPalette);
    for (uint32_t y = 0; y < dims.y; ++y) {
        uint8_t*       d = destBits + ptrdiff_t(y) * destPitch;
        const uint8_t* s = sourceBits + ptrdiff_t(y) * sourcePitch;
        for (uint32_t x = 0; x < dims.x; ++x) {
            ColorArgb c = sourceColors.entry[s[x]];
            // A transparent source pixel falls back to the destination's colour, which is then
            // indexed again through the inverse. The stored index may therefore change when
            // several entries share a colour.
            if (A(c) < IMG_PAL_OPAQUE_ALPHA)
                c = destColors.entry[d[x]];
            d[x] = uint8_t(PaletteIndex(c, destInverse));
        }
    }
}

// UV 88 is VU 88 with its two bytes exchanged.
void Copy2Swapped(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    for (uint32_t y = 0; y < dims.y; ++y) {
        uint8_t*       d = destBits + ptrdiff_t(y) * destPitch;
        const uint8_t* s = sourceBits + ptrdiff_t(y) * sourcePitch;
        for (uint32_t x = 0; x < dims.x; ++x) {
            // The first byte is held back before anything is written, so the exchange also works
            // when source and destination are the same row.
            uint8_t v = s[2 * x];
            d[2 * x]  = s[2 * x + 1];
            d[2 * x + 1] = v;
        }
    }
}


constexpr EGrFormat ARGB = GR_FORMAT_ARGB_8888, XRGB = GR_FORMAT_XRGB_8888,
                    C4444 = GR_FORMAT_ARGB_4444, C1555 = GR_FORMAT_ARGB_1555,
                    C888 = GR_FORMAT_RGB_888, C565 = GR_FORMAT_RGB_565, C555 = GR_FORMAT_RGB_555,
                    R32F = GR_FORMAT_R_32F, AL88 = GR_FORMAT_AL_88, AL44 = GR_FORMAT_AL_44,
                    AL8 = GR_FORMAT_AL_8, L8 = GR_FORMAT_L_8, A8 = GR_FORMAT_A_8,
                    P8 = GR_FORMAT_P_8, VU88 = GR_FORMAT_VU_88, ABGR = GR_FORMAT_ABGR_8888,
                    BGR = GR_FORMAT_BGR_888, UV88 = GR_FORMAT_UV_88;

// The registry of the uncompressed kernels: constant data beside its lookup,
// complete before any code runs and never dropped by the linker.
constexpr ImgBltKernel s_kernels[] = {
    // Copies; formats without alpha also copy when asked to blend.
    {ARGB, ARGB, 0, Copy<4>}, {XRGB, XRGB, 0, Copy<4>}, {R32F, R32F, 0, Copy<4>},
    {C4444, C4444, 0, Copy<2>}, {C1555, C1555, 0, Copy<2>}, {C565, C565, 0, Copy<2>},
    {C555, C555, 0, Copy<2>}, {AL88, AL88, 0, Copy<2>}, {VU88, VU88, 0, Copy<2>},
    {C565, C565, 1, Copy<2>}, {C555, C555, 1, Copy<2>}, {VU88, VU88, 1, Copy<2>},
    {C888, C888, 0, Copy<3>}, {C888, C888, 1, Copy<3>},
    {AL44, AL44, 0, Copy<1>}, {AL8, AL8, 0, Copy<1>}, {L8, L8, 0, Copy<1>},
    {A8, A8, 0, Copy<1>}, {P8, P8, 0, Copy<1>}, {L8, L8, 1, Copy<1>},
    // Widening to ARGB 8888.
    {ARGB, XRGB, 0, Convert<ARGB, XRGB>}, {ARGB, C4444, 0, Convert<ARGB, C4444>},
    {ARGB, C1555, 0, Convert<ARGB, C1555>}, {ARGB, C888, 0, Convert<ARGB, C888>},
    {ARGB, C565, 0, Convert<ARGB, C565>}, {ARGB, C555, 0, Convert<ARGB, C555>},
    {ARGB, AL88, 0, Convert<ARGB, AL88>}, {ARGB, AL44, 0, Convert<ARGB, AL44>},
    {ARGB, AL8, 0, Convert<ARGB, AL8>}, {ARGB, L8, 0, Convert<ARGB, L8>},
    {ARGB, A8, 0, Convert<ARGB, A8>}, {ARGB, R32F, 0, Convert<ARGB, R32F>},
    {ARGB, P8, 0, Convert<ARGB, P8>}, {ARGB, VU88, 0, Convert<ARGB, VU88>},
    // Narrowing from ARGB 8888.
    {XRGB, ARGB, 0, Convert<XRGB, ARGB>}, {C4444, ARGB, 0, Convert<C4444, ARGB>},
    {C1555, ARGB, 0, Convert<C1555, ARGB>}, {C888, ARGB, 0, Convert<C888, ARGB>},
    {C565, ARGB, 0, Convert<C565, ARGB>}, {C555, ARGB, 0, Convert<C555, ARGB>},
    {AL88, ARGB, 0, Convert<AL88, ARGB>}, {AL44, ARGB, 0, Convert<AL44, ARGB>},
    {AL8, ARGB, 0, Convert<AL8, ARGB>}, {L8, ARGB, 0, Convert<L8, ARGB>},
    {A8, ARGB, 0, Convert<A8, ARGB>}, {P8, ARGB, 0, Convert<P8, ARGB>},
    {VU88, ARGB, 0, Convert<VU88, ARGB>},
    // Direct conversions, each equal to its two passes.
    {C888, P8, 0, Convert<C888, P8>}, {C4444, A8, 0, Convert<C4444, A8>},
    {C565, L8, 0, Convert<C565, L8>}, {ABGR, P8, 0, Convert<ABGR, P8>},
    {ARGB, ABGR, 0, Convert<ARGB, ABGR>}, {ABGR, ARGB, 0, Convert<ABGR, ARGB>},
    {ABGR, C4444, 0, Convert<ABGR, C4444>}, {BGR, ARGB, 0, Convert<BGR, ARGB>},
    {BGR, C888, 0, Convert<BGR, C888>}, {UV88, VU88, 0, Copy2Swapped},
    // Blending into the same format; XRGB's top byte stands in for alpha.
    {ARGB, ARGB, 1, BlendArgb}, {XRGB, XRGB, 1, BlendArgb},
    {C4444, C4444, 1, Blend<C4444, C4444>}, {C1555, C1555, 1, Blend<C1555, C1555>},
    {AL88, AL88, 1, Blend<AL88, AL88>}, {AL44, AL44, 1, Blend<AL44, AL44>},
    {AL8, AL8, 1, Blend<AL8, AL8>}, {A8, A8, 1, Blend<A8, A8>}, {P8, P8, 1, BlendPaletted},
    // Blending ARGB 8888 into other formats.
    {XRGB, ARGB, 1, BlendArgb}, {C4444, ARGB, 1, Blend<C4444, ARGB>},
    {C1555, ARGB, 1, Blend<C1555, ARGB>}, {C888, ARGB, 1, Blend<C888, ARGB>},
    {C565, ARGB, 1, Blend<C565, ARGB>}, {C555, ARGB, 1, Blend<C555, ARGB>},
    {AL88, ARGB, 1, Blend<AL88, ARGB>}, {AL44, ARGB, 1, Blend<AL44, ARGB>},
    {AL8, ARGB, 1, Blend<AL8, ARGB>}, {L8, ARGB, 1, Blend<L8, ARGB>},
    {A8, ARGB, 1, Blend<A8, ARGB>}, {P8, ARGB, 1, Blend<P8, ARGB>},
};

// Indices below this count refer to s_kernels; the DXT registrations follow from here on.
constexpr uint32_t s_kernelCount = sizeof(s_kernels) / sizeof(s_kernels[0]);

}  // namespace

// The portable path is available everywhere, AVX2 only on an x86-64 processor that reports it.
bool ImgBltPathAvailable(ImgBltPath path) {
#if defined(__x86_64__)
    if (path == IMG_BLT_PATH_AVX2) {
        // Fills the data that the next call reads. It may be repeated, and it makes the query
        // valid even before static constructors have run.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    }
#endif
    return path == IMG_BLT_PATH_PORTABLE;
}

// Threads that arrive together on first use may each run the detection, but they reach the same
// answer. Later calls cost one relaxed load.
ImgBltPath ImgBltGetPath() {
    uint32_t path = s_path.load(std::memory_order_relaxed);
    if (path == PATH_UNCHOSEN) {
        path = ImgBltPathAvailable(IMG_BLT_PATH_AVX2) ? IMG_BLT_PATH_AVX2 : IMG_BLT_PATH_PORTABLE;
        s_path.store(path, std::memory_order_relaxed);
    }
    return ImgBltPath(path);
}

// A kernel already running keeps the path it read at its start; later calls see the new one.
void ImgBltSetPath(ImgBltPath path) {
    ASSERT(ImgBltPathAvailable(path));
    s_path.store(path, std::memory_order_relaxed);
}

uint32_t ImgBltKernelCount() { return s_kernelCount + g_imgBltDxtKernelCount; }

// The result refers to an element of a constant table, so its address may be kept.
const ImgBltKernel& ImgBltKernelAt(uint32_t index) {
    ASSERT(index < ImgBltKernelCount());
    return index < s_kernelCount ? s_kernels[index] : g_imgBltDxtKernels[index - s_kernelCount];
}

const ImgBltKernel* ImgBltLookup(EGrFormat dest, EGrFormat source, uint32_t mode) {
    // Every blit looks its kernels up: an index of every triple, built once
    // (backwards, so that the first registration of a triple answers).
    constexpr uint32_t MODES = 8;
    struct Index {
        // Zero means that no kernel is registered, which is why positions are stored plus one.
        uint16_t at[GR_FORMATS][GR_FORMATS][MODES] = {};
        Index() {
            // Keeps the largest stored value, the count itself, within 16 bits.
            ASSERT(ImgBltKernelCount() < 0xFFFF);
            // Runs from count - 1 down to 0, so a lower index overwrites a higher one; s_kernels
            // thereby takes precedence over the DXT table.
            for (uint32_t i = ImgBltKernelCount(); i--;) {
                const ImgBltKernel& k = ImgBltKernelAt(i);
                ASSERT(k.dest < GR_FORMATS && k.source < GR_FORMATS && k.mode < MODES);
                at[k.dest][k.source][k.mode] = uint16_t(i + 1);
            }
        }
    };
    // Built on the first lookup; the language makes other threads wait until the constructor has
    // finished.
    static const Index s_index;
    // The casts turn a negative format value into a large one, so a single comparison rejects both
    // ends of the range.
    if (uint32_t(dest) >= GR_FORMATS || uint32_t(source) >= GR_FORMATS || mode >= MODES)
        return nullptr;
    const uint32_t at = s_index.at[dest][source][mode];
    return at ? &ImgBltKernelAt(at - 1) : nullptr;
}
