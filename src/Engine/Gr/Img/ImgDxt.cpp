/*
 * Compresses blocks of sixteen ARGB pixels into DXT colour and alpha blocks and expands them
 * again. DxtEncodeBlock packs alpha first, may then scale the colours by it, and hands them to the
 * colour encoder; DxtDecodeBlock writes the colours first and lays alpha over them. The colour
 * encoder fits a line through the opaque pixels in a luma/chroma space, takes its ends as 5:6:5
 * endpoints and nudges their fields while the error falls. The order of the two endpoints is part
 * of the data, since it selects the four-colour or three-colour palette. The one-value blocks are
 * built directly, without a search.
 */
#include "Engine/Gr/Img/ImgDxt.h"

#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/Img/ImgPrec.h"
#include "Base/Rtl/ByteOrder.h"

namespace {

uint32_t ChannelB(ColorArgb c) { return c & 0xff; }
uint32_t ChannelG(ColorArgb c) { return (c >> 8) & 0xff; }
uint32_t ChannelR(ColorArgb c) { return (c >> 16) & 0xff; }
uint32_t ChannelA(ColorArgb c) { return c >> 24; }

ColorArgb MakeArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

uint32_t Min(uint32_t a, uint32_t b) { return a < b ? a : b; }
uint32_t Max(uint32_t a, uint32_t b) { return a > b ? a : b; }

uint16_t Pack565(uint32_t r5, uint32_t g6, uint32_t b5) {
    return uint16_t(r5 << 11 | g6 << 5 | b5);
}

// ---- Luma/chroma fixed point: 255 maps to 0xFFFFFF ---------------------------

struct Ycc {
    uint32_t y, cb, cr;
};

// The luma weights add up to 65793, and 65793 * 255 is 0xFFFFFF. In both chromas the positive
// weight is 32897 and the negative ones add up to 32896, so with the offset 0x7FFF80 the results
// run exactly from 0 to 0xFFFFFF and stay unsigned.
Ycc RgbToYcc(uint32_t r, uint32_t g, uint32_t b) {
    int32_t ir = int32_t(r), ig = int32_t(g), ib = int32_t(b);
    return {uint32_t(13992 * ir + 47053 * ig + 4748 * ib),
            uint32_t(32897 * ib - 7540 * ir - 25356 * ig + 0x7FFF80),
            uint32_t(32897 * ir - 3015 * ib - 29881 * ig + 0x7FFF80)};
}

Ycc ArgbToYcc(ColorArgb c) {
    return RgbToYcc(ChannelR(c), ChannelG(c), ChannelB(c));
}

uint32_t ClampByte(int64_t v) {
    return v < 0 ? 0 : v > 255 ? 255 : uint32_t(v);
}

// Works in 64 bits: luma is raised to 40 bits so that the shift by 32 leaves a byte, rounded down.
// The constants take the chroma offsets back out. Ends of a fitted line can lie outside the RGB
// cube, so the results are clamped after the shift.
void DxtYccToRgb(const Ycc& c, uint32_t* r, uint32_t* g, uint32_t* b) {
    int64_t y = int64_t(c.y) * 65536, cb = c.cb, cr = c.cr;
    *r = ClampByte((y + 103197 * cr - 0xC98E600000LL) >> 32);
    *g = ClampByte((y - 12272 * cb - 30688 * cr + 0x53E8400000LL) >> 32);
    *b = ClampByte((y + 121613 * cb - 0xED86500000LL) >> 32);
}

uint32_t AbsDiff(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

// Luma counts double. With components up to 0xFFFFFF an error stays below 2^26, so the sum over
// sixteen pixels fits 32 bits.
uint32_t YccError(const Ycc& a, const Ycc& b) {
    return AbsDiff(a.cr, b.cr) + 2 * AbsDiff(a.y, b.y) + AbsDiff(a.cb, b.cb);
}

// ---- The colour encoder --------------------------------------------------------

// What the encoder knows of the block's pixels.
struct ColorBlock {
    const ColorArgb* pixels;
    Ycc              ycc[16];
    bool             opaque[16];
    uint32_t         opaqueCount;
    bool             transparent;  // some pixel below the threshold
    DxtPath          path;
    // The same luma/chroma by channel, and all ones for an opaque pixel.
    alignas(16) int32_t  y[16];
    alignas(16) int32_t  cb[16];
    alignas(16) int32_t  cr[16];
    // Full-width masks let the SSE2 path drop transparent pixels with a bitwise and instead of a
    // branch.
    alignas(16) uint32_t opaqueMask[16];
};

// One trial of the search. Error, indices and sums are derived from the endpoints by
// DxtAssignIndices and are stale once an endpoint changes.
struct Candidate {
    uint16_t endpoint[2];
    uint32_t indices;
    uint32_t error;
    int32_t  sum[3];  // blue, green, red: pixel minus chosen entry over opaque pixels
};

void DxtPaletteYcc(ColorArgb palette[4], Ycc ycc[4], const uint16_t endpoint[2], bool transparent) {
    // A move of the search can make the endpoints equal. They then read as three-colour mode, but
    // the four entries are the same colour and ties go to the lowest, so opaque pixels take 0 and
    // not the transparent 3.
    if (endpoint[0] != endpoint[1])
        ASSERTMSG((endpoint[0] > endpoint[1]) == (!transparent),
                  "(endpoint[0] > endpoint[1]) == (!transparent)");
    DxtColorPalette(palette, endpoint[0], endpoint[1]);
    for (uint32_t i = 0; i < 4; ++i)
        ycc[i] = ArgbToYcc(palette[i]);
}

// Each opaque pixel's entry of least error (the lowest on ties) among the
// first `entries`; transparent pixels take 3. Returns the opaque pixels' error;
// `index` may be null when only the error is wanted.
uint32_t DxtChooseEntriesPortable(const ColorBlock& block, const Ycc ycc[4], uint32_t entries,
                                  uint8_t index[16]) {
    uint32_t error = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t chosen = 3;
        if (block.opaque[i]) {
            chosen        = 0;
            uint32_t best = YccError(block.ycc[i], ycc[0]);
            for (uint32_t k = 1; k < entries; ++k) {
                uint32_t e = YccError(block.ycc[i], ycc[k]);
                if (e < best) {
                    best   = e;
                    chosen = k;
                }
            }
            error += best;
        }
        if (index)
            index[i] = uint8_t(chosen);
    }
    return error;
}

#if defined(__SSE2__)
// The same, four pixels at a time; the integers are the same.
uint32_t DxtChooseEntriesSse2(const ColorBlock& block, const Ycc ycc[4], uint32_t entries,
                              uint8_t index[16]) {
    // Absolute value without a branch: sign is all ones for a negative d. For d = -5 the xor gives
    // 4, and subtracting -1 gives 5.
    auto absDiff = [](__m128i a, __m128i b) {
        __m128i d    = _mm_sub_epi32(a, b);
        __m128i sign = _mm_srai_epi32(d, 31);
        return _mm_sub_epi32(_mm_xor_si128(d, sign), sign);
    };
    __m128i total = _mm_setzero_si128();
    for (uint32_t v = 0; v < 16; v += 4) {
        const __m128i py  = _mm_load_si128(reinterpret_cast<const __m128i*>(block.y + v));
        const __m128i pcb = _mm_load_si128(reinterpret_cast<const __m128i*>(block.cb + v));
        const __m128i pcr = _mm_load_si128(reinterpret_cast<const __m128i*>(block.cr + v));
        __m128i best = _mm_setzero_si128(), bestIndex = _mm_setzero_si128();
        for (uint32_t k = 0; k < entries; ++k) {
            // The weights of YccError, with the shift doubling luma. The two must stay in step, or
            // the paths would choose different entries.
            __m128i e = _mm_add_epi32(
                _mm_add_epi32(absDiff(pcr, _mm_set1_epi32(int32_t(ycc[k].cr))),
                              _mm_slli_epi32(absDiff(py, _mm_set1_epi32(int32_t(ycc[k].y))), 1)),
                absDiff(pcb, _mm_set1_epi32(int32_t(ycc[k].cb))));
            if (k == 0) {
                best = e;
                continue;
            }
            // Errors stay below 2^27, so the signed compare is exact.
            __m128i less = _mm_cmplt_epi32(e, best);
            // Takes the new value where less is set and the old one elsewhere. The strict compare
            // keeps the lower entry on ties, as the portable loop does.
            best      = _mm_or_si128(_mm_and_si128(less, e), _mm_andnot_si128(less, best));
            bestIndex = _mm_or_si128(_mm_and_si128(less, _mm_set1_epi32(int32_t(k))),
                                     _mm_andnot_si128(less, bestIndex));
        }
        const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(block.opaqueMask + v));
        total = _mm_add_epi32(total, _mm_and_si128(best, mask));
        if (index) {
            alignas(16) uint32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes),
                            _mm_or_si128(_mm_and_si128(mask, bestIndex), _mm_andnot_si128(mask, _mm_set1_epi32(3))));
            for (uint32_t i = 0; i < 4; ++i)
                index[v + i] = uint8_t(lanes[i]);
        }
    }
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(1, 0, 3, 2)));
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(2, 3, 0, 1)));
    return uint32_t(_mm_cvtsi128_si32(total));
}
#endif

uint32_t DxtChooseEntries(const ColorBlock& block, const Ycc ycc[4], uint32_t entries,
                          uint8_t index[16]) {
#if defined(__SSE2__)
    if (block.path == DXT_PATH_SSE2)
        return DxtChooseEntriesSse2(block, ycc, entries, index);
#endif
    return DxtChooseEntriesPortable(block, ycc, entries, index);
}

// With a transparent pixel in the block, index 3 is reserved for transparency, so opaque pixels
// choose among the first three entries.
uint32_t DxtEntries(const ColorBlock& block) {
    return block.opaqueCount == 16 ? 4 : 3;
}

// The endpoints must already be in the order that the block's mode wants. Pixel i takes bits 2i
// and 2i + 1 of the indices.
void DxtAssignIndices(Candidate* c, const ColorBlock& block) {
    ColorArgb palette[4];
    Ycc       ycc[4];
    uint8_t   index[16];
    DxtPaletteYcc(palette, ycc, c->endpoint, block.transparent);
    c->error   = DxtChooseEntries(block, ycc, DxtEntries(block), index);
    c->indices = 0;
    c->sum[0] = c->sum[1] = c->sum[2] = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        c->indices |= uint32_t(index[i]) << (2 * i);
        if (!block.opaque[i])
            continue;
        // A positive sum means that the pixels are on the whole brighter in that channel than the
        // entries they got; the search reads its direction from the sign.
        ColorArgb p = block.pixels[i], q = palette[index[i]];
        c->sum[0] += int32_t(ChannelB(p)) - int32_t(ChannelB(q));
        c->sum[1] += int32_t(ChannelG(p)) - int32_t(ChannelG(q));
        c->sum[2] += int32_t(ChannelR(p)) - int32_t(ChannelR(q));
    }
}

// Most moves of the search do not improve: only a new best needs its indices.
uint32_t DxtCandidateError(const ColorBlock& block, const uint16_t endpoint[2]) {
    ColorArgb palette[4];
    Ycc       ycc[4];
    DxtPaletteYcc(palette, ycc, endpoint, block.transparent);
    return DxtChooseEntries(block, ycc, DxtEntries(block), nullptr);
}

// Converting a double outside the range of uint32_t is undefined in C++, so both sides are caught
// first. A fraction is cut off, not rounded.
uint32_t ClampFit(double v) {
    if (v < 0)
        return 0;
    if (v > 4294967295.0)
        return 0xFFFFFFFFu;
    return uint32_t(v);
}

// A straight line of q over p through the opaque pixels, in double precision
// with the sums taken in pixel order, valued at the ends of p's range.
void DxtFitChannel(const uint32_t p[], const uint32_t q[], uint32_t n, uint32_t pMin, uint32_t pMax,
                   uint32_t* atMin, uint32_t* atMax) {
    double sumP = 0, sumQ = 0;
    for (uint32_t i = 0; i < n; ++i) {
        sumP += double(p[i]);
        sumQ += double(q[i]);
    }
    double meanP = sumP / double(n);
    double num = 0, den = 0;
    for (uint32_t i = 0; i < n; ++i) {
        double d = double(p[i]) - meanP;
        // The mean of q need not be taken off: the deviations d add up to zero, so a constant part
        // of q cancels.
        num += d * double(q[i]);
        den += d * d;
    }
    double slope = 0, intercept = sumQ / double(n);
    // If p hardly varies, or the slope is steeper than 100 either way, both ends get the mean of q
    // instead. Two pixels one unit apart give den = 0.5 and end up here.
    if (den >= 1) {
        double s = num / den;
        if (s <= 100 && s >= -100) {
            slope     = s;
            intercept = (sumQ - slope * sumP) / double(n);
        }
    }
    *atMin = ClampFit(slope * double(pMin) + intercept);
    *atMax = ClampFit(slope * double(pMax) + intercept);
}

// Needs at least one opaque pixel; without one, lo and hi would keep their start values and the
// fit would divide by zero.
void DxtInitialEndpoints(uint16_t endpoint[2], const ColorBlock& block) {
    uint32_t ch[3][16];  // y, cb, cr of the opaque pixels in pixel order
    uint32_t lo[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, hi[3] = {0, 0, 0};
    uint32_t n = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        if (!block.opaque[i])
            continue;
        const uint32_t v[3] = {block.ycc[i].y, block.ycc[i].cb, block.ycc[i].cr};
        for (uint32_t c = 0; c < 3; ++c) {
            ch[c][n] = v[c];
            lo[c]    = Min(lo[c], v[c]);
            hi[c]    = Max(hi[c], v[c]);
        }
        ++n;
    }
    uint32_t range[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    uint32_t principal = 0;
    // Luma is the axis unless a chroma range is more than twice as wide. For y, cb and cr, ranges
    // of 100, 250 and 300 pick cr, 100, 250 and 180 pick cb, and 100, 200 and 200 stay with luma.
    if (range[2] > 2 * range[0] && range[2] > range[1])
        principal = 2;
    else if (range[1] > 2 * range[0])
        principal = 1;

    uint32_t a[3], b[3];
    a[principal] = lo[principal];
    b[principal] = hi[principal];
    for (uint32_t c = 0; c < 3; ++c)
        if (c != principal)
            DxtFitChannel(ch[principal], ch[c], n, lo[principal], hi[principal], &a[c], &b[c]);

    uint32_t ar, ag, ab, br, bg, bb;
    DxtYccToRgb({a[0], a[1], a[2]}, &ar, &ag, &ab);
    DxtYccToRgb({b[0], b[1], b[2]}, &br, &bg, &bb);
    // One end is rounded down and the other up, so that quantising does not shrink the span. A
    // channel at 100 gives 3100 / 255 = 12 here and (3100 + 254) / 255 = 13 at the other end.
    uint16_t lowA = Pack565(ar * 31 / 255, ag * 63 / 255, ab * 31 / 255);
    uint16_t highB = Pack565((br * 31 + 254) / 255, (bg * 63 + 254) / 255, (bb * 31 + 254) / 255);
    // Equal endpoints could not express the four-colour order, so one blue step parts them.
    // Testing for a full blue field first keeps the step from carrying into green.
    if (lowA == highB) {
        if ((highB & 0x1F) == 0x1F)
            --lowA;
        else
            ++highB;
    }
    bool ascending = block.transparent;  // three-colour mode wants endpoint 0 < endpoint 1
    // A fitted channel may fall while the principal one rises, so lowA can be the larger packed
    // number; the order is settled by value.
    uint16_t small = Min(lowA, highB), large = Max(lowA, highB);
    endpoint[0] = ascending ? small : large;
    endpoint[1] = ascending ? large : small;
}

struct Move {
    uint16_t mask, step;
    uint32_t channel;  // index into Candidate::sum
};

// Blue, green and red fields of a 5:6:5 endpoint.
constexpr Move s_moves[3] = {{0x001F, 1, 0}, {0x07E0, 32, 1}, {0xF800, 2048, 2}};

}  // namespace

// Endpoint 0 above endpoint 1 gives blends at one and two thirds; otherwise entries 2 and 3 are
// both the midpoint. Blending follows the widening to eight bits: channels of 30 and 90 give 50
// and 70. Alpha is 0xFF in all four entries, so treating entry 3 as transparent is left to the
// caller.
void DxtColorPalette(ColorArgb palette[4], uint16_t endpoint0, uint16_t endpoint1) {
    uint32_t c[2][3];
    const uint16_t e[2] = {endpoint0, endpoint1};
    for (uint32_t i = 0; i < 2; ++i) {
        c[i][0] = ImgPrec5To8(e[i] >> 11);
        c[i][1] = ImgPrec6To8((e[i] >> 5) & 0x3F);
        c[i][2] = ImgPrec5To8(e[i] & 0x1F);
    }
    uint32_t p2[3], p3[3];
    for (uint32_t k = 0; k < 3; ++k) {
        if (endpoint0 > endpoint1) {
            p2[k] = (2 * c[0][k] + c[1][k] + 1) / 3;
            p3[k] = (c[0][k] + 2 * c[1][k] + 1) / 3;
        } else {
            p2[k] = p3[k] = (c[0][k] + c[1][k] + 1) / 2;
        }
    }
    palette[0] = MakeArgb(0xFF, c[0][0], c[0][1], c[0][2]);
    palette[1] = MakeArgb(0xFF, c[1][0], c[1][1], c[1][2]);
    palette[2] = MakeArgb(0xFF, p2[0], p2[1], p2[2]);
    palette[3] = MakeArgb(0xFF, p3[0], p3[1], p3[2]);
}

// With alpha0 above alpha1 there are six blends; otherwise, equality included, four blends and the
// fixed values 0 and 255. Half the divisor is added for rounding: 100 and 150 give 110, 120, 130
// and 140 as entries 2 to 5.
void DxtAlphaPalette(uint32_t palette[8], uint32_t alpha0, uint32_t alpha1) {
    palette[0] = alpha0;
    palette[1] = alpha1;
    if (alpha0 > alpha1) {
        for (uint32_t k = 2; k < 8; ++k)
            palette[k] = ((8 - k) * alpha0 + (k - 1) * alpha1 + 3) / 7;
    } else {
        for (uint32_t k = 2; k < 6; ++k)
            palette[k] = ((6 - k) * alpha0 + (k - 1) * alpha1 + 2) / 5;
        palette[6] = 0;
        palette[7] = 255;
    }
}

// The answer depends on how the code was compiled, not on a test of the processor at run time.
bool DxtPathAvailable(DxtPath path) {
#if defined(__SSE2__)
    return path == DXT_PATH_PORTABLE || path == DXT_PATH_SSE2;
#else
    return path == DXT_PATH_PORTABLE;
#endif
}

void DxtEncodeColorBlock(uint16_t endpoints[2], uint32_t* indices, const ColorArgb pixels[16],
                         uint32_t alphaThreshold) {
    DxtEncodeColorBlockPath(DxtPathAvailable(DXT_PATH_SSE2) ? DXT_PATH_SSE2 : DXT_PATH_PORTABLE,
                            endpoints, indices, pixels, alphaThreshold);
}

void DxtEncodeColorBlockPath(DxtPath path, uint16_t endpoints[2], uint32_t* indices,
                             const ColorArgb pixels[16], uint32_t alphaThreshold) {
    ASSERT(DxtPathAvailable(path));
    ColorBlock block;
    block.path        = path;
    block.pixels      = pixels;
    block.opaqueCount = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        // Threshold 0 makes every pixel opaque, whatever its alpha.
        block.opaque[i] = ChannelA(pixels[i]) >= alphaThreshold;
        block.opaqueCount += block.opaque[i];
        block.opaqueMask[i] = block.opaque[i] ? 0xFFFFFFFFu : 0;
        block.ycc[i] = ArgbToYcc(pixels[i]);
        block.y[i]   = int32_t(block.ycc[i].y);
        block.cb[i]  = int32_t(block.ycc[i].cb);
        block.cr[i]  = int32_t(block.ycc[i].cr);
    }
    block.transparent = block.opaqueCount < 16;

    if (!block.opaqueCount) {
        // Nothing shows: keep pixel 0's colour so that a filter reading the
        // block still finds something near it.
        uint32_t c = Pack565(ImgPrec8To5(ChannelR(pixels[0])), ImgPrec8To6(ChannelG(pixels[0])),
                             ImgPrec8To5(ChannelB(pixels[0])));
        // Three-colour mode, where index 3 is transparent, needs the smaller value first: hence c
        // - 1 and c, or 0 and 1 when c is 0.
        endpoints[0] = c ? uint16_t(c - 1) : 0;
        endpoints[1] = c ? uint16_t(c) : 1;
        *indices     = 0xFFFFFFFFu;
        return;
    }

    Candidate best;
    DxtInitialEndpoints(best.endpoint, block);
    DxtAssignIndices(&best, block);

    // Only a candidate that improves on the first can end the search early.
    const uint32_t goodEnough = block.opaqueCount * 0x80000;
    bool           done       = false;
    // Six moves: blue, green and red, for endpoint 0 and then endpoint 1. A move repeats while it
    // lowers the error, which falls strictly, so the inner loop ends.
    for (uint32_t m = 0; m < 6 && !done; ++m) {
        const Move& move  = s_moves[m / 2];
        uint32_t    which = m % 2;
        for (;;) {
            Candidate c;
            c.endpoint[0] = best.endpoint[0];
            c.endpoint[1] = best.endpoint[1];
            uint32_t field = c.endpoint[which] & move.mask;
            // Steps down for a sum of zero or less, otherwise up. The mask makes a field wrap
            // within its own bits instead of disturbing its neighbour: blue 0 minus 1 becomes 31.
            // Such a jump is kept only if it lowers the error.
            field = (best.sum[move.channel] < 1 ? field - move.step : field + move.step) & move.mask;
            c.endpoint[which] = uint16_t((c.endpoint[which] & ~move.mask) | field);
            bool wrongOrder = block.transparent ? c.endpoint[0] > c.endpoint[1]
                                                : c.endpoint[0] < c.endpoint[1];
            // A step can push one endpoint past the other, which would switch the palette mode;
            // swapping them keeps the mode. The next round then moves whichever colour now sits at
            // this position.
            if (wrongOrder) {
                uint16_t t    = c.endpoint[0];
                c.endpoint[0] = c.endpoint[1];
                c.endpoint[1] = t;
            }
            if (DxtCandidateError(block, c.endpoint) >= best.error)
                break;
            DxtAssignIndices(&c, block);
            best = c;
            // The limit is 0x80000 = 524288 per opaque pixel. One grey level costs 2 * 65793 + 1 +
            // 1 = 131588, so the search stops at a mean error of just under four grey levels.
            if (best.error < goodEnough) {
                done = true;
                break;
            }
        }
    }
    endpoints[0] = best.endpoint[0];
    endpoints[1] = best.endpoint[1];
    *indices     = best.indices;
}

// ---- Alpha blocks --------------------------------------------------------------

void DxtEncodeAlpha4(uint8_t block[8], const ColorArgb pixels[16]) {
    std::memset(block, 0, 8);
    for (uint32_t i = 0; i < 16; ++i) {
        // Rounds to the nearest of sixteen steps: alpha 136 gives (2040 + 128) / 255 = 8, and
        // DxtApplyAlpha4 turns 8 * 17 back into 136. Even pixels take the low nibble.
        uint32_t nibble = (ChannelA(pixels[i]) * 15 + 128) / 255;
        block[i / 2] |= uint8_t(nibble << (4 * (i & 1)));
    }
}

void DxtApplyAlpha4(ColorArgb pixels[16], const uint8_t block[8]) {
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t nibble = (block[i / 2] >> (4 * (i & 1))) & 0xF;
        pixels[i]       = (pixels[i] & 0xFFFFFF) | (nibble * 17) << 24;
    }
}

void DxtEncodeAlpha8(uint8_t block[8], const ColorArgb pixels[16]) {
    // lo becomes the least alpha above 0 and hi the greatest below 255. With nothing in between
    // they stay at 255 and 0, which leads to the six-value branch.
    uint32_t lo = 255, hi = 0;
    bool     any0 = false, any255 = false;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t a = ChannelA(pixels[i]);
        if (a)
            lo = Min(lo, a);
        else
            any0 = true;
        if (a < 255)
            hi = Max(hi, a);
        else
            any255 = true;
    }
    uint32_t top    = any255 ? 255 : hi;
    uint32_t bottom = any0 ? 0 : lo;

    uint64_t bits = 0;
    // Picks the mode with the finer step: a seventh of the full span, or a fifth of the span
    // without 0 and 255. Alphas of 0, 100 to 150 and 255 give 7 * 50 = 350 against 5 * 255 = 1275,
    // so the six-value mode wins and keeps 0 and 255 exact. lo < hi also rules out a zero span.
    if (lo < hi && 7 * (hi - lo) >= 5 * (top - bottom)) {
        static const uint32_t remapTable[8] = {1, 7, 6, 5, 4, 3, 2, 0};
        block[0] = uint8_t(top);
        block[1] = uint8_t(bottom);
        uint32_t span = top - bottom;
        for (uint32_t i = 0; i < 16; ++i) {
            // The index is the rank counted from bottom, rounded by half a step; the table turns
            // it into a palette code, as codes 2 to 7 run down from the top. Between 0 and 255,
            // alpha 128 gives (18 + 128) * 7 / 255 = 4, code 4, which decodes to 146.
            uint32_t index = (span / 14 + ChannelA(pixels[i]) - bottom) * 7 / span;
            ASSERT(index < std::size(remapTable));
            bits |= uint64_t(remapTable[index]) << (3 * i);
        }
    } else {
        static const uint32_t remapTable[6] = {0, 2, 3, 4, 5, 1};
        // Holding e to 254 lets e + 1 fit a byte. f stays above e, which selects the six-value
        // mode and keeps the divisor f - e from being zero.
        uint32_t e = Min(lo, 254);
        uint32_t f = Max(e + 1, hi);
        block[0] = uint8_t(e);
        block[1] = uint8_t(f);
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t a = ChannelA(pixels[i]), code;
            if (a == 0) {
                code = 6;
            } else if (a == 255) {
                code = 7;
            } else {
                // Alpha 120 between 100 and 150 gives (5 + 20) * 5 / 50 = 2, and its code 3
                // decodes to 120 again.
                uint32_t index = ((f - e) / 10 + a - e) * 5 / (f - e);
                ASSERT(index <= 5);
                code = remapTable[index];
            }
            bits |= uint64_t(code) << (3 * i);
        }
    }
    // Sixteen codes of three bits fill 48 bits, stored lowest byte first whatever the machine's
    // byte order.
    for (uint32_t b = 0; b < 6; ++b)
        block[2 + b] = uint8_t(bits >> (8 * b));
}

// Replaces alpha and keeps the colour bits, so the colours must be in pixels beforehand.
void DxtDecodeAlpha8(ColorArgb pixels[16], const uint8_t block[8]) {
    uint32_t palette[8];
    DxtAlphaPalette(palette, block[0], block[1]);
    uint64_t bits = 0;
    for (uint32_t b = 0; b < 6; ++b)
        bits |= uint64_t(block[2 + b]) << (8 * b);
    for (uint32_t i = 0; i < 16; ++i)
        pixels[i] = (pixels[i] & 0xFFFFFF) | palette[(bits >> (3 * i)) & 7] << 24;
}

// ---- Blocks --------------------------------------------------------------------

void DxtEncodeBlock(uint32_t out[4], uint32_t* resultCount, ColorArgb pixels[16],
                    uint32_t alphaEnc, uint32_t alphaMode) {
    // pixels is scratch space too: the premultiply and intensity modes overwrite it. The count
    // ends at 4 words for alpha and colour, 2 for one of them, and 0 for DXT_ALPHA_ONLY with the
    // 1-bit encoding, which has no alpha block of its own.
    ASSERT(alphaEnc <= DXT_BLOCK_ALPHA_INTERP);
    ASSERT(alphaMode <= DXT_ALPHA_ONLY);
    *resultCount = 0;
    if (alphaMode == DXT_ALPHA_INTENSITY)
        for (uint32_t i = 0; i < 16; ++i) {
            ColorArgb p = pixels[i];
            pixels[i]   = (p & 0xFFFFFF) | Max(ChannelR(p), Max(ChannelG(p), ChannelB(p))) << 24;
        }

    uint8_t alphaBlock[8];
    if (alphaEnc == DXT_BLOCK_ALPHA_4BIT)
        DxtEncodeAlpha4(alphaBlock, pixels);
    else if (alphaEnc == DXT_BLOCK_ALPHA_INTERP)
        DxtEncodeAlpha8(alphaBlock, pixels);
    if (alphaEnc >= DXT_BLOCK_ALPHA_4BIT) {
        std::memcpy(out, alphaBlock, 8);
        *resultCount = 2;
    }
    if (alphaMode == DXT_ALPHA_ONLY)
        return;

    if (alphaMode == DXT_ALPHA_PREMULTIPLY || alphaMode == DXT_ALPHA_INTENSITY) {
        // Colours are weighed by the alpha the decoder will see, not the original.
        if (alphaEnc == DXT_BLOCK_ALPHA_4BIT)
            DxtApplyAlpha4(pixels, alphaBlock);
        else if (alphaEnc == DXT_BLOCK_ALPHA_INTERP)
            DxtDecodeAlpha8(pixels, alphaBlock);
        for (uint32_t i = 0; i < 16; ++i) {
            ColorArgb p = pixels[i];
            uint32_t  a = ChannelA(p), c[3] = {ChannelR(p), ChannelG(p), ChannelB(p)};
            // Intensity divides by the alpha that DxtDecodeBlock will multiply by. Packed alpha
            // can be smaller than the channel: 120 becomes nibble 7, which is 119, and (120 * 255
            // + 59) / 119 = 257, hence the limit of 255.
            for (uint32_t& v : c) {
                if (alphaMode == DXT_ALPHA_PREMULTIPLY)
                    v = (v * a + 128) / 255;
                else
                    v = a ? Min(255, (v * 255 + a / 2) / a) : 0;
            }
            pixels[i] = MakeArgb(a, c[0], c[1], c[2]);
        }
    }

    uint16_t endpoints[2];
    uint32_t indices;
    // Where alpha has its own block, threshold 0 keeps transparent index 3 out of the colour part.
    DxtEncodeColorBlock(endpoints, &indices, pixels, alphaEnc == DXT_BLOCK_ALPHA_1BIT ? 128 : 0);
    out[(*resultCount)++] = uint32_t(endpoints[0]) | uint32_t(endpoints[1]) << 16;
    out[(*resultCount)++] = indices;
}

// For the encodings with an alpha block the colour part is read even under DXT_ALPHA_ONLY, so the
// caller must supply all sixteen bytes.
void DxtDecodeBlock(ColorArgb pixels[16], const void* blockBytes, uint32_t alphaEnc,
                    uint32_t alphaMode) {
    const uint8_t* block = static_cast<const uint8_t*>(blockBytes);
    const uint8_t* color;
    switch (alphaEnc) {
        case DXT_BLOCK_ALPHA_1BIT:   color = block; break;
        case DXT_BLOCK_ALPHA_4BIT:
        case DXT_BLOCK_ALPHA_INTERP: color = block + 8; break;
        default:                     NO_VALID_CASE(alphaEnc);
    }
    uint16_t  e0 = LoadLe16(color), e1 = LoadLe16(color + 2);
    uint32_t  indices = LoadLe32(color + 4);
    ColorArgb palette[4];
    DxtColorPalette(palette, e0, e1);
    bool threeColor = e0 <= e1;
    for (uint32_t i = 0; i < 16; ++i) {
        uint32_t k = (indices >> (2 * i)) & 3;
        pixels[i]  = palette[k];
        if (alphaEnc == DXT_BLOCK_ALPHA_1BIT && threeColor && k == 3)
            pixels[i] &= 0xFFFFFF;
    }
    if (alphaEnc == DXT_BLOCK_ALPHA_4BIT)
        DxtApplyAlpha4(pixels, block);
    else if (alphaEnc == DXT_BLOCK_ALPHA_INTERP)
        DxtDecodeAlpha8(pixels, block);

    switch (alphaMode) {
        case DXT_ALPHA_PLAIN:
            break;
        case DXT_ALPHA_PREMULTIPLY:
            for (uint32_t i = 0; i < 16; ++i) {
                ColorArgb p = pixels[i];
                uint32_t  a = ChannelA(p);
                // Zero alpha cannot be divided out; such a pixel keeps its decoded colour.
                if (!a)
                    continue;
                auto un = [a](uint32_t c) { return Min(255, (c * 255 + a / 2) / a); };
                pixels[i] = MakeArgb(a, un(ChannelR(p)), un(ChannelG(p)), un(ChannelB(p)));
            }
            break;
        case DXT_ALPHA_INTENSITY:
            for (uint32_t i = 0; i < 16; ++i) {
                ColorArgb p  = pixels[i];
                uint32_t  a  = ChannelA(p);
                auto      mul = [a](uint32_t c) { return (c * a + 128) / 255; };
                // Alpha carried the intensity, so it goes back into the colour and the pixel comes
                // out opaque.
                pixels[i] = MakeArgb(0xFF, mul(ChannelR(p)), mul(ChannelG(p)), mul(ChannelB(p)));
            }
            break;
        case DXT_ALPHA_ONLY:
            for (uint32_t i = 0; i < 16; ++i)
                pixels[i] &= 0xFF000000;
            break;
        default:
            NO_VALID_CASE(alphaMode);
    }
}

// ---- One-value blocks ----------------------------------------------------------

void DxtSolidColorBlock(uint8_t block[8], ColorArgb color, bool allowThreeColor) {
    // Per channel (red, green, blue): the value pair (l, m) whose interpolation
    // comes nearest, and where the colour lies between f and f + 1 in twelfths.
    const uint32_t x[3] = {ChannelR(color), ChannelG(color), ChannelB(color)};
    const uint32_t bits[3] = {5, 6, 5};
    uint32_t l[3], m[3], q[3];
    uint32_t sum = 0, n = 0;
    for (uint32_t c = 0; c < 3; ++c) {
        // The subtraction before the shift lowers f where a plain shift would land too high: 32
        // gives 3 instead of 4. This matters because x[c] - wf below is unsigned and must not go
        // under zero.
        uint32_t f = bits[c] == 5 ? (x[c] - (x[c] >> 5)) >> 3 : (x[c] - (x[c] >> 6)) >> 2;
        uint32_t wf = EQ_UP(8, bits[c], f);
        // x == widen(f) needs no f + 1 (which for 255 lies outside the field).
        q[c] = x[c] == wf ? 0 : 12 * (x[c] - wf) / (EQ_UP(8, bits[c], f + 1) - wf);
        // l is the end nearer the colour, so channels that lean up and channels that lean down can
        // share one index. With q = 4, l is f; with q = 8, l is f + 1; both lie four twelfths from
        // l.
        if (q[c] <= 1) {
            l[c] = m[c] = f;
        } else if (q[c] <= 5) {
            l[c] = f;
            m[c] = f + 1;
        } else if (q[c] <= 9) {
            l[c] = f + 1;
            m[c] = f;
        } else {
            l[c] = m[c] = f + 1;
        }
        if (l[c] != m[c]) {
            sum += l[c] == f ? q[c] : 12 - q[c];
            ++n;
        }
    }
    // One index serves the three channels, so the distance from l is averaged, rounded, over those
    // that need blending.
    uint32_t v = n ? (sum + n / 2) / n : 0;
    // Five or six twelfths is met best by the midpoint of three-colour mode. A colour that needs
    // no blending can use it too, with equal endpoints.
    bool threeColor = allowThreeColor && (v == 5 || v == 6 || n == 0);
    uint16_t L = Pack565(l[0], l[1], l[2]), M = Pack565(m[0], m[1], m[2]);
    // Four-colour mode needs unequal endpoints, so the spare one moves by one and v names the
    // exact one: 0 for L, 12 for M. 0xFFFF cannot go up, so there L goes down.
    if (!threeColor && n == 0) {
        if (M == 0xFFFF) {
            --L;
            v = 12;
        } else {
            ++M;
            v = 0;
        }
    }
    uint16_t e0, e1;
    uint32_t indices;
    if (threeColor) {
        e0      = L <= M ? L : M;
        e1      = L <= M ? M : L;
        indices = 0xAAAAAAAAu;
    } else {
        e0 = L > M ? L : M;
        e1 = L > M ? M : L;
        // v counts from L but the palette from endpoint 0, so it is turned round when M took that
        // place. The multiplication below copies the two-bit index to sixteen pixels: 2 gives
        // 0xAAAAAAAA.
        uint32_t w = e0 == L ? v : 12 - v;
        uint32_t index = w <= 1 ? 0 : w <= 5 ? 2 : w <= 9 ? 3 : 1;
        indices = index * 0x55555555u;
    }
    StoreLe16(block, e0);
    StoreLe16(block + 2, e1);
    StoreLe32(block + 4, indices);
}

void DxtSolidAlphaBlock(uint8_t block[8], uint32_t alpha) {
    ASSERT(alpha <= 0xff);
    std::memset(block, 0, 8);
    // The code bytes stay zero, so the pixels take entry 0, which is alpha0 in both modes of
    // DxtAlphaPalette.
    block[0] = block[1] = uint8_t(alpha);
}
