// The arithmetic every conversion kernel shares: one pixel of a format widened
// to ARGB 8888 and narrowed back, luminance, the 16-level blend and palette
// lookups. Kernels are built from these, so a direct kernel and the two passes
// through ARGB 8888 give the same bytes by construction.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Engine/Gr/Img/ImgAlpha.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgPrec.h"

namespace img_blt {

// Copying the bytes allows any alignment, which rows with arbitrary pitches need. The value is in
// the processor's byte order.
inline uint32_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
// Bits above the low 16 are dropped.
inline void Store16(uint8_t* p, uint32_t v) {
    uint16_t w = uint16_t(v);
    std::memcpy(p, &w, 2);
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline uint32_t A(ColorArgb c) { return c >> 24; }
inline uint32_t R(ColorArgb c) { return c >> 16 & 0xFF; }
inline uint32_t G(ColorArgb c) { return c >> 8 & 0xFF; }
inline uint32_t B(ColorArgb c) { return c & 0xFF; }
// Nothing is masked: a component above 255 would spill into its neighbour, so callers must pass
// 0..255.
inline ColorArgb Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
// Its own inverse, so reading and writing ABGR share it: 0x11223344 becomes 0x11443322, with alpha
// and green in place.
inline ColorArgb SwapRedBlue(ColorArgb c) {
    return (c & 0xFF00FF00) | (c >> 16 & 0xFF) | (c & 0xFF) << 16;
}

// Weights add up to 65793, so grey levels map to themselves.
inline uint32_t Luminance(ColorArgb c) {
    // White gives 255 * 65793 = 16777215, which fits 32 bits and shifts down to 255. Pure red
    // gives 255 * 14443 >> 16 = 56.
    return (R(c) * 14443 + G(c) * 46649 + B(c) * 4701) >> 16;
}

// The blend level of an 8-bit alpha: 0..15.
inline uint32_t BlendLevel(uint32_t alpha) { return (15 * alpha + 128) / 255; }

inline uint32_t Max(uint32_t a, uint32_t b) { return a > b ? a : b; }

// The source over the destination at 16 levels; the larger alpha.
inline ColorArgb Blend16(ColorArgb s, ColorArgb d) {
    // The table is indexed by level, then by channel value. The two levels add up to 15, and each
    // pair of entries must sum to at most 255, since Argb does not clamp.
    const auto& t = g_alphaBlendTable;
    // Alpha 128 gives (1920 + 128) / 255 = level 8. Alpha up to 8 falls to level 0, and from 247
    // up it reaches level 15.
    uint32_t    f = BlendLevel(A(s));
    return Argb(Max(A(s), A(d)), t[f][R(s)] + t[15 - f][R(d)], t[f][G(s)] + t[15 - f][G(d)],
                t[f][B(s)] + t[15 - f][B(d)]);
}

// The inverse must not be null. Colours below the opacity threshold share one index, whatever
// their red, green and blue.
inline uint32_t PaletteIndex(ColorArgb c, const ImgPalInverse* inverse) {
    if (A(c) < IMG_PAL_OPAQUE_ALPHA)
        return inverse[IMG_PAL_TRANSPARENT_INDEX];
    // The key has the layout of an RGB 565 pixel, so colours that agree in those reduced bits get
    // the same palette index.
    return inverse[ImgPrec8To5(R(c)) << 11 | ImgPrec8To6(G(c)) << 5 | ImgPrec8To5(B(c))];
}

// A palette as 256 words, copied once per call.
struct Palette {
    uint32_t entry[IMG_PAL_ENTRIES];
    // A null pointer leaves the entries uninitialised, which is allowed only where no pixel is
    // looked up. Otherwise the full table is read, with no alignment required.
    explicit Palette(const uint8_t* bytes) {
        if (bytes)
            std::memcpy(entry, bytes, sizeof(entry));
    }
};

// The precision tables' rules computed, which the compiler can vectorise; the
// tables are checked against the same rules at start-up.
constexpr uint32_t Up4(uint32_t a) { return EQ_UP(8, 4, a); }
// The widening rules expect a value already cut to their bit count; Read masks each field before
// the call.
constexpr uint32_t Up5(uint32_t a) { return EQ_UP(8, 5, a); }
constexpr uint32_t Up6(uint32_t a) { return EQ_UP(8, 6, a); }
constexpr uint32_t Dn4(uint32_t a) { return EQ_DN(4, 8, a); }
// NarrowRow565Avx2 spells out this rule and that of Dn6 on vectors. A change here must be repeated
// there, or the last pixels of a row would round differently from the rest.
constexpr uint32_t Dn5(uint32_t a) { return EQ_DN(5, 8, a); }
constexpr uint32_t Dn6(uint32_t a) { return EQ_DN(6, 8, a); }

template <EGrFormat F>
constexpr uint32_t PixelBytes() {
    switch (F) {
        case GR_FORMAT_ARGB_8888: case GR_FORMAT_XRGB_8888: case GR_FORMAT_R_32F:
        case GR_FORMAT_ABGR_8888: return 4;
        case GR_FORMAT_RGB_888: case GR_FORMAT_BGR_888: return 3;
        case GR_FORMAT_AL_44: case GR_FORMAT_AL_8: case GR_FORMAT_L_8: case GR_FORMAT_A_8:
        case GR_FORMAT_P_8: return 1;
        // Any format not listed above counts as 2 bytes, so a new format of another size must be
        // added to the switch.
        default: return 2;
    }
}

// R 32F: negative and NaN give 0 and values from 1 up give 255, so that the
// float noise of a depth or height map never wraps to black.
inline uint32_t WidenFloat(float v) {
    // Written as a negation because each comparison with NaN is false; v <= 0 would let NaN
    // through.
    if (!(v > 0.0f))
        return 0;
    // Must come before the conversion below, since turning an infinite or too large float into an
    // integer is undefined.
    if (v >= 1.0f)
        return 255;
    // The conversion truncates: 0.5 gives 127.5 and then 127.
    float    product = 255.0f * v;
    uint32_t g       = uint32_t(product);
    return g > 255 ? 255 : g;
}

template <EGrFormat F>
inline ColorArgb Read(const uint8_t* p, const Palette& palette) {
    if constexpr (F == GR_FORMAT_ARGB_8888) {
        return Load32(p);
    } else if constexpr (F == GR_FORMAT_XRGB_8888) {
        // The stored top byte is ignored and replaced by full alpha. BlendArgb does not come
        // through here and does use that byte.
        return Load32(p) | 0xFF000000;
    } else if constexpr (F == GR_FORMAT_ABGR_8888) {
        return SwapRedBlue(Load32(p));
    } else if constexpr (F == GR_FORMAT_ARGB_4444) {
        uint32_t v = Load16(p);
        return Argb(Up4(v >> 12), Up4(v >> 8 & 0xF), Up4(v >> 4 & 0xF),
                    Up4(v & 0xF));
    } else if constexpr (F == GR_FORMAT_ARGB_1555 || F == GR_FORMAT_RGB_555) {
        uint32_t v = Load16(p);
        // The single alpha bit becomes 0 or 255; for RGB 555 the top bit is ignored.
        uint32_t a = F == GR_FORMAT_RGB_555 || (v & 0x8000) ? 255 : 0;
        return Argb(a, Up5(v >> 10 & 0x1F), Up5(v >> 5 & 0x1F),
                    Up5(v & 0x1F));
    } else if constexpr (F == GR_FORMAT_RGB_565) {
        uint32_t v = Load16(p);
        return Argb(255, Up5(v >> 11), Up6(v >> 5 & 0x3F), Up5(v & 0x1F));
    } else if constexpr (F == GR_FORMAT_RGB_888) {
        // Blue lies at the lowest address, red at the highest; BGR 888 has them the other way
        // round.
        return Argb(255, p[2], p[1], p[0]);
    } else if constexpr (F == GR_FORMAT_BGR_888) {
        return Argb(255, p[0], p[1], p[2]);
    } else if constexpr (F == GR_FORMAT_R_32F) {
        float v;
        std::memcpy(&v, p, 4);
        uint32_t g = WidenFloat(v);
        return Argb(255, g, g, g);
    } else if constexpr (F == GR_FORMAT_AL_88) {
        return Argb(p[1], p[0], p[0], p[0]);
    } else if constexpr (F == GR_FORMAT_AL_44) {
        uint32_t l = Up4(p[0] & 0xF);
        return Argb(Up4(p[0] >> 4), l, l, l);
    } else if constexpr (F == GR_FORMAT_AL_8) {
        // One byte serves as alpha and as all three colours: 0x80 becomes 0x80808080.
        return p[0] * 0x01010101u;
    } else if constexpr (F == GR_FORMAT_L_8) {
        return Argb(255, p[0], p[0], p[0]);
    } else if constexpr (F == GR_FORMAT_A_8) {
        // The colour is white, so only alpha carries information.
        return Argb(p[0], 255, 255, 255);
    } else if constexpr (F == GR_FORMAT_P_8) {
        return palette.entry[p[0]];
    } else if constexpr (F == GR_FORMAT_VU_88) {
        // Flipping the top bit turns signed components into unsigned ones: -128 becomes 0, 0
        // becomes 128 and 127 becomes 255. Blue is a constant 255.
        return Argb(255, p[0] ^ 0x80u, p[1] ^ 0x80u, 255);
    } else {
        // Depends on F, so it fails only when an unsupported format is instantiated.
        static_assert(F == GR_FORMAT_ARGB_8888, "no widening for this format");
    }
}

template <EGrFormat F>
inline void Write(uint8_t* p, ColorArgb c, const ImgPalInverse* inverse) {
    if constexpr (F == GR_FORMAT_ARGB_8888 || F == GR_FORMAT_XRGB_8888) {
        // For XRGB the alpha of c lands in the top byte as it is.
        Store32(p, c);
    } else if constexpr (F == GR_FORMAT_ABGR_8888) {
        Store32(p, SwapRedBlue(c));
    } else if constexpr (F == GR_FORMAT_ARGB_4444) {
        Store16(p, Dn4(A(c)) << 12 | Dn4(R(c)) << 8 | Dn4(G(c)) << 4 |
                       Dn4(B(c)));
    } else if constexpr (F == GR_FORMAT_ARGB_1555 || F == GR_FORMAT_RGB_555) {
        // Alpha from 128 up sets the bit: 0x80 << 8 = 0x8000.
        uint32_t top = F == GR_FORMAT_ARGB_1555 ? (A(c) & 0x80) << 8 : 0;
        Store16(p, top | Dn5(R(c)) << 10 | Dn5(G(c)) << 5 | Dn5(B(c)));
    } else if constexpr (F == GR_FORMAT_RGB_565) {
        Store16(p, Dn5(R(c)) << 11 | Dn6(G(c)) << 5 | Dn5(B(c)));
    } else if constexpr (F == GR_FORMAT_RGB_888) {
        // Written byte by byte, because a 32-bit store would overwrite the first byte of the next
        // pixel.
        p[0] = uint8_t(B(c));
        p[1] = uint8_t(G(c));
        p[2] = uint8_t(R(c));
    } else if constexpr (F == GR_FORMAT_BGR_888) {
        p[0] = uint8_t(R(c));
        p[1] = uint8_t(G(c));
        p[2] = uint8_t(B(c));
    } else if constexpr (F == GR_FORMAT_AL_88) {
        p[0] = uint8_t(Luminance(c));
        p[1] = uint8_t(A(c));
    } else if constexpr (F == GR_FORMAT_AL_44) {
        p[0] = uint8_t(Dn4(A(c)) << 4 | Dn4(Luminance(c)));
    } else if constexpr (F == GR_FORMAT_AL_8 || F == GR_FORMAT_L_8) {
        // Alpha is discarded for AL 8 too. A value that came from AL 8 still survives, as its
        // alpha equals its luminance.
        p[0] = uint8_t(Luminance(c));
    } else if constexpr (F == GR_FORMAT_A_8) {
        p[0] = uint8_t(A(c));
    } else if constexpr (F == GR_FORMAT_P_8) {
        p[0] = uint8_t(PaletteIndex(c, inverse));
    } else if constexpr (F == GR_FORMAT_VU_88) {
        // Undoes the bit flip of Read; blue and alpha are lost.
        p[0] = uint8_t(R(c) ^ 0x80);
        p[1] = uint8_t(G(c) ^ 0x80);
    } else {
        static_assert(F == GR_FORMAT_ARGB_8888, "no narrowing for this format");
    }
}

// Rows of bytes; one copy when both sides are packed alike.
inline void CopyRows(uint8_t* dest, int32_t destPitch, const uint8_t* source, int32_t sourcePitch,
                     size_t rowBytes, uint32_t rows) {
    // A negative pitch converts to a huge size_t and so takes the row loop. Rows with padding go
    // there too, which leaves the destination's padding untouched.
    if (destPitch == sourcePitch && size_t(destPitch) == rowBytes) {
        std::memcpy(dest, source, rowBytes * rows);
        return;
    }
    // The cast to ptrdiff_t keeps the product signed; unsigned y times a negative pitch would
    // otherwise wrap to a large positive offset.
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(dest + ptrdiff_t(y) * destPitch, source + ptrdiff_t(y) * sourcePitch, rowBytes);
}

}  // namespace img_blt

// The parameters of every kernel body.
#define IMG_BLT_ARGS                                                                     \
    uint8_t *destBits, const uint8_t *destPalette, const ImgPalInverse *destInverse,      \
        int32_t destPitch, const uint8_t *sourceBits, const uint8_t *sourcePalette,       \
        int32_t sourcePitch, Coord2u dims
// For bodies that ignore palettes and inverse, to keep unused-parameter warnings away while every
// kernel has the same signature.
#define IMG_BLT_UNUSED (void)destPalette, (void)destInverse, (void)sourcePalette
