// Channel precision tables: every widening and narrowing of a 4-, 5-, 6- or
// 8-bit channel in the image library reads one constant table, so a value
// converts the same way in every kernel and codec.
#pragma once
#include <array>
#include <cstdint>

// Offsets of the sub-tables in g_imgPrecTable, each indexed by the source value.
constexpr uint32_t IMG_PREC_4_TO_5 = 0;
constexpr uint32_t IMG_PREC_4_TO_6 = 16;
constexpr uint32_t IMG_PREC_4_TO_8 = 32;
constexpr uint32_t IMG_PREC_5_TO_4 = 48;
constexpr uint32_t IMG_PREC_5_TO_6 = 80;
constexpr uint32_t IMG_PREC_5_TO_8 = 112;
constexpr uint32_t IMG_PREC_6_TO_4 = 144;
constexpr uint32_t IMG_PREC_6_TO_5 = 208;
constexpr uint32_t IMG_PREC_6_TO_8 = 272;
constexpr uint32_t IMG_PREC_8_TO_4 = 336;
constexpr uint32_t IMG_PREC_8_TO_5 = 592;
constexpr uint32_t IMG_PREC_8_TO_6 = 848;
constexpr uint32_t IMG_PREC_ENTRIES = 1104;

// Widening replicates the top bits into the low bits; narrowing rounds so that
// widening the result lands as near the original as the narrower width allows.
constexpr uint32_t EQ_UP(uint32_t d, uint32_t s, uint32_t a) {
    return (a << (d - s)) | (a >> (2 * s - d));
}
constexpr uint32_t EQ_DN(uint32_t d, uint32_t s, uint32_t a) {
    return (a - (a >> d) + (1u << (s - d - 1))) >> (s - d);
}

extern const std::array<uint32_t, IMG_PREC_ENTRIES> g_imgPrecTable;

// Checks every entry against its rule (fatal on a damaged entry); runs at start-up.
void ImgPrecValidate();

inline uint32_t ImgPrec4To8(uint32_t a) { return g_imgPrecTable[IMG_PREC_4_TO_8 + a]; }
inline uint32_t ImgPrec5To8(uint32_t a) { return g_imgPrecTable[IMG_PREC_5_TO_8 + a]; }
inline uint32_t ImgPrec6To8(uint32_t a) { return g_imgPrecTable[IMG_PREC_6_TO_8 + a]; }
inline uint32_t ImgPrec8To4(uint32_t a) { return g_imgPrecTable[IMG_PREC_8_TO_4 + a]; }
inline uint32_t ImgPrec8To5(uint32_t a) { return g_imgPrecTable[IMG_PREC_8_TO_5 + a]; }
inline uint32_t ImgPrec8To6(uint32_t a) { return g_imgPrecTable[IMG_PREC_8_TO_6 + a]; }
