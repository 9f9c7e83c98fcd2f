/*
 * Resizes 32-bit images by weighing 4 x 4 source pixels for each destination pixel, wrapping at
 * the borders. ImgScale chooses between exact halving and the general filter; both describe their
 * source pixels as taps and pass them to a filter routine picked by path. The portable and SSE2
 * routines only gather sums and share FinishPixel for division and rounding, which keeps their
 * results identical. The destination is written while the source is still being read, so the two
 * must not overlap.
 */
#include "Engine/Gr/Img/ImgScale.h"

#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Base/Rtl/Assert.h"

namespace {

// v & (v - 1) clears the lowest set bit: 12 & 11 leaves 8, 8 & 7 leaves 0. Zero would pass that
// test, hence the first check.
bool IsPow2(uint32_t v) { return v && !(v & (v - 1)); }

// Rounded to nearest, halves away from zero; lrintf would take halves to even.
uint32_t RoundChannel(float v) {
    ASSERT(v >= -0.5f);
    if (v < 0)
        return 0;
    uint32_t whole = uint32_t(v);
    // Compares the fraction instead of adding 0.5, because in float 0.49999997 + 0.5 rounds up to
    // 1. Here 2.5 gives 3.
    return v - float(whole) >= 0.5f ? whole + 1 : whole;
}

float Clamp255(float v) {
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// A source row or column and its weight; four per destination row or column.
struct Tap {
    // Already wrapped into the source, so the filters index without a test.
    uint32_t index;
    float    weight;
};

// Takes the weighted alpha, the weighted colours, and the colours weighted by alpha too. With
// equal weights, a red of 200 at alpha 255 beside a red of 0 at alpha 0 gives 25500 / 127.5 = 200,
// where the plain sum would darken it to 100.
uint32_t FinishPixel(float sumA, const float sumC[3], const float sumCa[3]) {
    float    alphaSum = Clamp255(sumA);
    // The branch below tests the rounded alpha, so whenever it divides, alphaSum is at least 0.5.
    uint32_t alpha    = RoundChannel(alphaSum);
    uint32_t out      = alpha << 24;
    for (uint32_t k = 0; k < 3; ++k) {
        // Partly transparent: colours weighed by their opacity.
        float v = (alpha == 0 || alpha == 255) ? sumC[k] : sumCa[k] / alphaSum;
        out |= RoundChannel(Clamp255(v)) << (8 * k);
    }
    return out;
}

// One destination pixel from 4 x 4 weighted taps, summed row by row.
uint32_t FilterPixelPortable(const uint32_t* source, uint32_t sourceWidth, const Tap rows[4],
                             const Tap cols[4]) {
    float sumA = 0, sumC[3] = {0, 0, 0}, sumCa[3] = {0, 0, 0};
    for (uint32_t r = 0; r < 4; ++r) {
        const uint32_t* row = source + size_t(rows[r].index) * sourceWidth;
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t p  = row[cols[c].index];
            // Weights are multiplied together first, then alpha, then colour. Another grouping
            // would round differently and part this from the SSE2 routine.
            float    w  = rows[r].weight * cols[c].weight;
            float    a  = float(p >> 24);
            float    wa = w * a;
            sumA += wa;
            for (uint32_t k = 0; k < 3; ++k) {
                float v = float(p >> (8 * k) & 0xFF);
                sumC[k] += w * v;
                sumCa[k] += wa * v;
            }
        }
    }
    return FinishPixel(sumA, sumC, sumCa);
}

#if defined(__SSE2__)
// The same sums with the four channels in the lanes of one register: each lane
// sees the same multiplications and additions in the same order, so the bits
// are the same (the alpha lane of the plain sum is the alpha sum).
uint32_t FilterPixelSse2(const uint32_t* source, uint32_t sourceWidth, const Tap rows[4],
                         const Tap cols[4]) {
    const __m128i zero  = _mm_setzero_si128();
    __m128        sumC  = _mm_setzero_ps();
    __m128        sumCa = _mm_setzero_ps();
    for (uint32_t r = 0; r < 4; ++r) {
        const uint32_t* row = source + size_t(rows[r].index) * sourceWidth;
        for (uint32_t c = 0; c < 4; ++c) {
            __m128i p  = _mm_cvtsi32_si128(int32_t(row[cols[c].index]));
            // Interleaving with zero twice widens the four bytes to 32-bit lanes; the lowest byte
            // lands in lane 0, alpha in lane 3.
            __m128  v  = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(p, zero), zero));
            __m128  w  = _mm_set1_ps(rows[r].weight * cols[c].weight);
            __m128  wv = _mm_mul_ps(w, v);
            // Copies the weighted alpha into all four lanes.
            __m128  wa = _mm_shuffle_ps(wv, wv, _MM_SHUFFLE(3, 3, 3, 3));
            sumC  = _mm_add_ps(sumC, wv);
            // Lane 3 gathers alpha times alpha here, which FinishPixel does not read.
            sumCa = _mm_add_ps(sumCa, _mm_mul_ps(wa, v));
        }
    }
    // _mm_store_ps needs 16-byte alignment.
    alignas(16) float c[4], ca[4];
    _mm_store_ps(c, sumC);
    _mm_store_ps(ca, sumCa);
    return FinishPixel(c[3], c, ca);
}
#endif

using FilterProc = uint32_t (*)(const uint32_t*, uint32_t, const Tap[4], const Tap[4]);

FilterProc FilterFor(ImgScalePath path) {
    ASSERT(ImgScalePathAvailable(path));
#if defined(__SSE2__)
    if (path == IMG_SCALE_PATH_SSE2)
        return FilterPixelSse2;
#endif
    return FilterPixelPortable;
}

ImgScalePath BestPath() {
    return ImgScalePathAvailable(IMG_SCALE_PATH_SSE2) ? IMG_SCALE_PATH_SSE2 : IMG_SCALE_PATH_PORTABLE;
}

// Taps of every destination position along one axis of the general filter.
std::vector<Tap> AxisTaps(uint32_t destSide, uint32_t sourceSide, float sharpness) {
    // Worked out once per axis, since the weights of a row or column are the same for each pixel
    // in it.
    std::vector<Tap> taps(size_t(destSide) * 4);
    for (uint32_t d = 0; d < destSide; ++d) {
        // Maps pixel centres: from 8 to 4, position 0 lands on 0.5, so its taps are -1, 0, 1 and
        // 2, and -1 wraps to 7.
        float   pos = (float(d) + 0.5f) * float(sourceSide) / float(destSide) - 0.5f;
        // Floor, not truncation: from 4 to 8 the first position is -0.25, which must give -1 and a
        // fraction of 0.75.
        float   fl  = std::floor(pos);
        int64_t i   = int64_t(fl);
        float   t   = pos - fl;
        const float w[4] = {ImgScaleB0(t, sharpness), ImgScaleB1(t, sharpness),
                            ImgScaleB2(t, sharpness), ImgScaleB3(t, sharpness)};
        for (int64_t k = 0; k < 4; ++k) {
            // A true modulo: the image wraps, -1 is the last row.
            int64_t index = (i - 1 + k) % int64_t(sourceSide);
            // The % operator keeps the dividend's sign, so -1 % 8 is -1 and needs 8 added.
            if (index < 0)
                index += sourceSide;
            taps[size_t(d) * 4 + size_t(k)] = {uint32_t(index), w[k]};
        }
    }
    return taps;
}

}  // namespace

// Weight of the pixel before the position. The four weights add up to 1 for any t and s, so flat
// areas keep their value; s = 0 switches the two outer taps off.
float ImgScaleB0(float t, float s) {
    return 2 * s * t * t - s * t * t * t - s * t;
}

// This is 1 at t = 0 while the others are 0, so a position right on a source pixel returns it
// unchanged.
float ImgScaleB1(float t, float s) {
    return (2 - s) * t * t * t + (s - 3) * t * t + 1;
}

// Mirrors ImgScaleB1: the same weight at 1 - t.
float ImgScaleB2(float t, float s) {
    return (s - 2) * t * t * t + (3 - 2 * s) * t * t + s * t;
}

// Mirrors ImgScaleB0 in the same way.
float ImgScaleB3(float t, float s) {
    return s * t * t * t - s * t * t;
}

bool ImgScalePathAvailable(ImgScalePath path) {
#if defined(__SSE2__)
    return path == IMG_SCALE_PATH_PORTABLE || path == IMG_SCALE_PATH_SSE2;
#else
    return path == IMG_SCALE_PATH_PORTABLE;
#endif
}

void ImgScaleHalve(uint32_t* dest, const uint32_t* source, Coord2u sourceDims, float sharpness) {
    ImgScaleHalvePath(BestPath(), dest, source, sourceDims, sharpness);
}

void ImgScaleGeneral(uint32_t* dest, Coord2u destDims, const uint32_t* source, Coord2u sourceDims,
                     float sharpness) {
    ImgScaleGeneralPath(BestPath(), dest, destDims, source, sourceDims, sharpness);
}

void ImgScaleHalvePath(ImgScalePath path, uint32_t* dest, const uint32_t* source, Coord2u sourceDims,
                       float sharpness) {
    const FilterProc filter = FilterFor(path);
    ASSERT(IsPow2(sourceDims.x) && sourceDims.x >= 2);
    ASSERT(IsPow2(sourceDims.y) && sourceDims.y >= 2);
    // The general filter's weights at 0.5, taken from it so that halving and
    // the general filter agree to the bit: outer -s/8, inner (4 + s)/8.
    const float b12 = ImgScaleB2(0.5f, sharpness), b03 = ImgScaleB3(0.5f, sharpness);
    ASSERTMSG(b12 == ImgScaleB2(0.5f, sharpness), "b12 == B2(0.5f, sharpness)");
    ASSERTMSG(b03 == ImgScaleB3(0.5f, sharpness), "b03 == B3(0.5f, sharpness)");
    // At 0.5 the weights are symmetric, so two values serve four taps: sharpness 1 gives -0.125,
    // 0.625, 0.625, -0.125.
    const float    w[4] = {b03, b12, b12, b03};
    // The mask stands in for the modulo, which works only for powers of two: at y = 0 the first
    // tap wraps to 0xFFFFFFFF, and masking with 7 gives row 7.
    const uint32_t maskX = sourceDims.x - 1, maskY = sourceDims.y - 1;
    const uint32_t width = sourceDims.x / 2, height = sourceDims.y / 2;
    for (uint32_t y = 0; y < height; ++y) {
        Tap rows[4];
        for (uint32_t k = 0; k < 4; ++k)
            rows[k] = {(2 * y - 1 + k) & maskY, w[k]};
        for (uint32_t x = 0; x < width; ++x) {
            Tap cols[4];
            for (uint32_t k = 0; k < 4; ++k)
                cols[k] = {(2 * x - 1 + k) & maskX, w[k]};
            dest[size_t(y) * width + x] = filter(source, sourceDims.x, rows, cols);
        }
    }
}

void ImgScaleGeneralPath(ImgScalePath path, uint32_t* dest, Coord2u destDims,
                         const uint32_t* source, Coord2u sourceDims, float sharpness) {
    ASSERT(destDims.x && destDims.y && sourceDims.x && sourceDims.y);
    const FilterProc filter = FilterFor(path);
    std::vector<Tap> rowTaps = AxisTaps(destDims.y, sourceDims.y, sharpness);
    std::vector<Tap> colTaps = AxisTaps(destDims.x, sourceDims.x, sharpness);
    for (uint32_t y = 0; y < destDims.y; ++y)
        for (uint32_t x = 0; x < destDims.x; ++x)
            dest[size_t(y) * destDims.x + x] =
                filter(source, sourceDims.x, &rowTaps[size_t(y) * 4], &colTaps[size_t(x) * 4]);
}

void ImgScale(uint32_t* dest, Coord2u destDims, const uint32_t* source, Coord2u sourceDims,
              float sharpness) {
    ASSERT(destDims.x && destDims.y);
    // Both sides must halve exactly; 6 to 3, or halving one axis alone, takes the general filter.
    // The product is 64-bit because doubling a side of 2^31 would wrap to 0.
    if (IsPow2(destDims.x) && IsPow2(destDims.y) && uint64_t(destDims.x) * 2 == sourceDims.x &&
        uint64_t(destDims.y) * 2 == sourceDims.y)
        ImgScaleHalve(dest, source, sourceDims, sharpness);
    else
        ImgScaleGeneral(dest, destDims, source, sourceDims, sharpness);
}
